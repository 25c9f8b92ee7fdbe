// "Export File" (File > Export): the candidates, test questions and files by
// centre of the custom export; Record and Fields open the two layout
// dialogs; OK asks for the file and runs the export.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <filesystem>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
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
class TextPrompt;
class TfraButtons;
struct TSheetDef;
struct TSystemRec;

// What the export dialogs work on: the settings and the active response
// window's file.
struct ExportDialogInput {
    TSystemRec& settings;
    ini::CustomIniFile& settingsFile;
    bool settingsWritable;
    const ScoringList& scoring;
    TExamInfo& root;
    const TSheetDef& sheet;
    CandidateRowSource& candidates;
    std::string responseBase; // the response file's name without folder and extension
    bool hasSelected = false;
};

struct ExportDialogServices {
    MessageService& messages;
    FilePicker& files;
    TextPrompt& prompt;
    const RegionalSettings& regional;
    const Clock& clock;
};

class TfrmExportFile : public TfrmBase {
    Q_OBJECT
public:
    TfrmExportFile(ExportDialogInput input, ExportDialogServices services, QWidget* parent = nullptr);

    void FormShow();
    // OK: the export, then the dialog closes whatever the outcome.
    void bExportClick();

private:
    void btnFieldsClick();
    void btnRecordClick();
    void runExport();
    int candidateChoice() const;

    ExportDialogInput m_in;
    ExportDialogServices m_services;
    int m_centreField = 0; // 1-based user field of the files by centre, 0 none

    QRadioButton* rbSelect[4] = {};
    QWidget* pnlTestQns = nullptr;
    QCheckBox* chkIncludeTest = nullptr;
    QWidget* pnlSort = nullptr;
    QCheckBox* chkSortByCentre = nullptr;
    QPushButton* btnRecord = nullptr;
    QPushButton* btnFields = nullptr;
    QWidget* pnlExportStatus = nullptr;
    QLabel* lblExportStatus = nullptr;
    QProgressBar* ggeExportProgress = nullptr;
    TfraButtons* fraButtons = nullptr;
};

// File > Export for the active response window.
void ExportCustomFile(ExportDialogInput input, ExportDialogServices services, QWidget* parent);

} // namespace km
