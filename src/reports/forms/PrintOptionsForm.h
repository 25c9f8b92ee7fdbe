// "Print Reports": choose a report, the exam or sub-test, the candidates,
// the centre filter and test questions; set the report's options; print it
// to the preview, a printer or a file.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/reporting/ReportOptions.h"
#include "platform/print/Printers.h"
#include "reports/PrintSetup.h"
#include "reports/ReportCentres.h"
#include "reports/ReportJob.h"
#include "reports/printed/ReportTable.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace km {

namespace ini {
class CustomIniFile;
}
class CandidateRowSource;
class Clock;
class FilePicker;
class KeyState;
class MessageService;
class Progress;
class ScoringList;
class Shell;
class TExamInfo;
class TfrmPrintSetup;
class TfrmReportPreview;
struct TSheetDef;
struct TSystemRec;

// What the response window remembers between report runs.
struct ReportOutputMemory {
    std::filesystem::path lastReportFolder;
    OutputDevice device = OutputDevice::None;
    std::string printer;
    std::filesystem::path file;
};

// The open response file the reports are printed from.
struct PrintReportsInput {
    TSystemRec& settings;
    const ScoringList& scoring;
    TExamInfo& root;
    const TSheetDef& sheet;
    CandidateRowSource& candidates;
    std::string responseFileName; // as the page header shows it
    bool hasSelected = false;     // the file has selected candidates
    std::string jobTitle;         // the print job's title
    ReportOutputMemory& memory;
    // The settings file for the centre choice and the organisation header;
    // none when it cannot be written.
    ini::CustomIniFile* settingsFile = nullptr;
    std::filesystem::path responseFile; // its companions (the feedback file) sit beside it
};

struct PrintReportsServices {
    MessageService& messages;
    const KeyState& keys;
    FilePicker& files;
    Shell& shell;
    Progress& progress;
    const Clock& clock;
    const ReportWriters& writers;
    const canvas::FontMetrics& metrics;
    std::shared_ptr<canvas::FontCatalog> fonts;
    // Opens a report's options dialog (those dialogs belong to the reports).
    std::function<void(ReportOptionsKind, TReportOptions&, ReportRunContext&)> showOptions;
    // The program's Options dialog at its Reporting page (required).
    std::function<void()> showReportingOptions;
    std::function<std::vector<print::PrinterInfo>()> printers = print::listPrinters;
    // Shows the setup modally; true on "Print". Tests answer in its place.
    std::function<bool(TfrmPrintSetup&)> runSetup;
    // Shows the preview modally. Tests look at it in its place.
    std::function<void(TfrmReportPreview&)> showPreview;
};

class TfrmPrintOptions : public TfrmBase {
    Q_OBJECT
public:
    TfrmPrintOptions(PrintReportsInput& input, PrintReportsServices& services, QWidget* parent = nullptr);
    ~TfrmPrintOptions() override;

    TReportOptions Options;

    int currentReportNumber() const;
    std::string GetHelpSubject(QWidget* control) const override;
    void reject() override;

    // The Print button's run: setup, then the report to its destination.
    void printReport();

private:
    void fillExams(TExamInfo& node, int level);
    int fullListIndex(int row) const;
    void reportClicked();
    void rebuildCandidateItems(int number);
    void centreClicked();
    CentreChoice centreChoice() const;
    void optionsClicked();
    ReportRunContext& freshContext();
    void setPrinting(bool printing);

    PrintReportsInput& m_input;
    PrintReportsServices& m_services;
    std::vector<ReportListEntry> m_reports;
    ReportIndexSet m_disabled;
    bool m_hasCandidates = false;
    std::optional<CentreField> m_centreField;
    std::vector<TExamInfo*> m_exams;
    std::unique_ptr<ReportRunContext> m_context;
    bool m_printing = false;
    bool m_closeWhenDone = false;
    ReportOptionsKind m_optionsKind = ReportOptionsKind::None;
    int m_candidateChoice = 0;

    QListWidget* m_list = nullptr;
    QComboBox* m_examCombo = nullptr;
    QGroupBox* m_candidates = nullptr;
    QVBoxLayout* m_candidateLayout = nullptr;
    std::vector<QRadioButton*> m_candidateItems;
    QWidget* m_testPanel = nullptr;
    QCheckBox* m_includeTest = nullptr;
    QGroupBox* m_centrePanel = nullptr;
    QRadioButton* m_allCentres = nullptr;
    QRadioButton* m_singleCentre = nullptr;
    QCheckBox* m_byCentre = nullptr;
    QLineEdit* m_centre = nullptr;
    QWidget* m_buttonPanel = nullptr;
    QPushButton* m_options = nullptr;
    QPushButton* m_defaults = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Shows the dialog modally for the open response file.
int ShowPrintReports(PrintReportsInput& input, PrintReportsServices& services, QWidget* parent = nullptr);

} // namespace km
