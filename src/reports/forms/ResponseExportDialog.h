// "Response Export": the dialog of File > Export Responses over the active
// response window's candidates.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/exports/ResponseExport.h"

#include <filesystem>
#include <string>
#include <vector>

// Declares the response export dialog, the bundle of services and data it works on, and the
// function that runs it. The caller fills a ResponseExportInput and passes it to ExportResponses;
// the form refers to that bundle throughout instead of copying it. Used directly, the form needs
// SetFileNames and FormShow before it is shown.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace km {

class CandidateRowSource;
class FilePicker;
class MessageService;
class Progress;
class RegionalSettings;
class ScoringList;
class TExamInfo;
class TfraButtons;
struct TSheetDef;
struct TSystemRec;

// Apart from the table path these are references, so the objects behind them must live until the
// dialog has closed.
struct ResponseExportInput {
    const TSystemRec& settings;
    MessageService& messages;
    FilePicker& files;
    Progress& progress; // the main window's hint and gauge
    const RegionalSettings& regional;
    const ScoringList& scoring;
    TExamInfo& root;
    const TSheetDef& sheet;
    CandidateRowSource& candidates;
    std::filesystem::path table; // the candidate table, for the file names
};

class TfrmRespScoreExport : public TfrmBase {
    Q_OBJECT
public:
    TfrmRespScoreExport(ResponseExportInput& input, QWidget* parent = nullptr);

    void SetFileNames(const std::filesystem::path& exportFileName, const std::filesystem::path& responseFileName,
        const std::string& extension);
    void FormShow();
    void cboExamsChange();
    void chkScoresClick();
    void btnBrowseClick();
    void btnOKClick();
    void LoadDefaults();
    void SaveDefaults();

    // The constructor creates these controls, and Qt deletes them with the form through their
    // parents.
    QComboBox* cboExams;
    QCheckBox* chkSubExams;
    QCheckBox* chkHeader;
    QCheckBox* chkCandNo;
    QCheckBox* chkCandName;
    QCheckBox* chkSA;
    QListWidget* lvLookups;
    QRadioButton* chkScores;
    QWidget* pnlDecimals;
    QSpinBox* speDecimals;
    QRadioButton* chkResponses;
    QCheckBox* chkCommaSeparated;
    QRadioButton* chkCounts;
    QRadioButton* chkFeedback;
    QCheckBox* chkIncorrectOnly;
    QLineEdit* txExportFileName;
    QPushButton* btnBrowse;
    TfraButtons* fraButtons;

private:
    ResponseExportOptions optionsFromControls() const;

    ResponseExportInput& m_in;
    // One entry for each row of cboExams, in the same order; the form does not own the nodes.
    std::vector<TExamInfo*> m_nodes;
    // One-based lookup numbers, parallel to m_captions and to the rows of lvLookups.
    std::vector<int> m_fields;
    std::vector<std::string> m_captions;
    std::filesystem::path m_responseFile;
    std::string m_extension;
};

// File > Export Responses: the dialog with the main window's file names,
// shown modally.
void ExportResponses(ResponseExportInput& input, QWidget* parent);

} // namespace km
