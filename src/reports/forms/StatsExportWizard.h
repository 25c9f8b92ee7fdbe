// "Export Item Response Statistics": the wizard of the statistics export.
// Page 1 picks the type, the candidates and the statistics; page 2 orders
// the columns; page 3 the names row and delimiters; page 4 creates the file.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/resfile/OpenResponseFile.h"
#include "reports/exports/StatsExportOptions.h"

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace km {

namespace ini {
class CustomIniFile;
}
class CandidateRowSource;
class Clock;
class FilePicker;
class MessageService;
class RegionalSettings;
class ScoringList;
class TExamInfo;
struct TReportOptions;
struct TSheetDef;
struct TSystemRec;

struct StatsExportInput {
    TSystemRec& settings;
    ini::CustomIniFile& settingsFile;
    bool settingsWritable = true;
    const ScoringList& scoring;
    TExamInfo& root;
    const TSheetDef& sheet;
    CandidateRowSource& candidates;
    int selectedCount = 0;
    std::uint16_t firstQuestionNumber = 1; // the response file's number of question 1
};

struct StatsExportServices {
    MessageService& messages;
    FilePicker& files;
    const RegionalSettings& regional;
    const Clock& clock;
    // The subject and date asked before a question-bank export; the exam
    // details dialog when empty.
    TestNumberPrompt examDetails = {};
};

class TfrmExportStatsOptions : public TfrmBase {
    Q_OBJECT
public:
    TfrmExportStatsOptions(StatsExportInput input, StatsExportServices services, QWidget* parent = nullptr);
    ~TfrmExportStatsOptions() override;

    // The response window's folder and base name, without extension.
    void SetResponseFileName(const std::string& path);
    const std::string& ExportFileName() const noexcept { return m_exportFileName; }
    std::string GetHelpSubject(QWidget* control) const override;

    void cbxExamChange();
    void rbCustomExportClick();
    void cbQuestionStatsClick();
    void cbRespStatsClick();
    void btnExportFileClick();
    void btnNextClick();
    void btnBackClick();
    void bMoveItemClick(int by);
    void btnCreateClick();

    QComboBox* cbxExam;
    QLineEdit* txRespFileName;
    QLineEdit* txExportFileName;
    QPushButton* btnExportFile;
    QStackedWidget* nbWizard;
    QRadioButton* rbCustomExport;
    QRadioButton* rbIVLTExport;
    QRadioButton* rbSelected;
    QRadioButton* rbAll;
    QCheckBox* cbIncludeTest;
    QCheckBox* cbClassify;
    QWidget* pnlStats;
    QCheckBox* cbQuestionStats;
    QWidget* pnlQuestionStats;
    QCheckBox* cbRespStats;
    QWidget* pnlRespStats;
    QCheckBox* chkVoid;
    QCheckBox* chkSACAT;
    std::vector<QCheckBox*> columnBoxes; // by the column catalogue's order
    QListWidget* lbExportfields;
    QCheckBox* cbExportFieldNames;
    QCheckBox* chkShortNames;
    QRadioButton* rbComma;
    QRadioButton* rbTab;
    QRadioButton* rbSpace;
    QRadioButton* rbOther;
    QLineEdit* txField;
    QRadioButton* rbCRLF;
    QRadioButton* rbCROnly;
    QRadioButton* rbLFOnly;
    QPlainTextEdit* memo;
    QWidget* pnlProgress;
    QLabel* lblStatus;
    QProgressBar* gauge;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCreate;
    QPushButton* btnCancel;

private:
    void showForm();
    void LoadOptions();
    void SaveOptions();
    void UpdateFileNames();
    int BuildFieldList();
    bool ValidatePage();
    std::string FieldDelimiter() const;
    std::string RecordDelimiter() const;
    void UpdateButtons();
    StatsExportOptions currentOptions() const;
    bool questionBank() const;
    std::optional<TestNumberAnswer> askExamDetails(const TestNumberRequest& request);

    StatsExportInput m_input;
    StatsExportServices m_services;
    std::unique_ptr<TReportOptions> m_reportOptions;
    std::vector<TExamInfo*> m_exams;
    std::vector<StatColumn> m_fields; // the output order
    std::string m_chosenFileName;
    std::string m_chosenFolder;
    std::string m_exportFileName;
    bool m_hasGroupField = false;
    int m_groupFieldNo = 0;
    bool m_saved = false;
};

struct ResponseReportsInput;
// File > Export Statistics of a response-file window: the wizard, modally.
void ExportStatistics(ResponseReportsInput& input, QWidget* parent);

} // namespace km
