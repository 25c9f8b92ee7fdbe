// "Options": the operator's preferences, the certainty-marking and item-
// analysis settings, the capture method and the reader and serial settings,
// on pages chosen from a tree (or one page alone).
#pragma once

#include "capture/ReaderSettingsFile.h"
#include "capture/forms/ComConfig.h"
#include "foundation/forms/BaseForm.h"
#include "model/reporting/ReportOptions.h"
#include "workspace/options/OptionsModel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace km {

class FolderPicker;
class MessageService;
class TfrmCalculations;
class TfrmOMRConfig;
struct TSheetDef;

struct OptionsServices {
    TSystemRec& settings;
    MessageService& messages;
    FolderPicker& folders;
    // The active response window's sheet definition; null with no file open.
    const TSheetDef* activeSheet = nullptr;
    ReaderSettingsSource reader = ReaderSettingsSource::current();
    TfrmComConfig::PortSource ports = {};
};

class TOptionsForm : public TfrmBase {
    Q_OBJECT
public:
    explicit TOptionsForm(OptionsServices services, QWidget* parent = nullptr);
    ~TOptionsForm() override;

    // The caption of the page to open alone; empty opens the tree on the
    // first page. Set before showing.
    std::string StartPage;

    // The colour and font choosers (the platform's dialogs unless replaced).
    std::function<std::optional<std::int32_t>(std::int32_t current)> chooseColour;
    std::function<std::optional<TReportFont>(const TReportFont& current)> chooseFont;

    std::string GetHelpSubject(QWidget* control) const override;
    void SetEditBoxFont(QLineEdit* edit, const TReportFont& font);

    std::uint8_t CaptureMethod = 1;
    std::string OcrFolder;
    std::string WebexFolder;

    TfrmComConfig* CommunicationsPage = nullptr;
    TfrmCalculations* CalculationsPage = nullptr;
    TfrmOMRConfig* ReaderPage = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // OptionsPages.cpp
    void createPages();
    void createStartupPage(QWidget* page);
    void createExamSettingsPage(QWidget* page);
    void createCapturePage(QWidget* page);
    void createDisplayPage(QWidget* page);
    void createFoldersPage(QWidget* page);
    void createReportingPage(QWidget* page);
    void createCertaintyPage(QWidget* page);
    void createCaptureMethodPage(QWidget* page);
    void embedReaderPages();

    // OptionsLoad.cpp
    void loadControls();
    void loadCertaintyMarks();
    void showLevels();
    CertaintyMarkEdits certaintyEdits() const;
    void setCertaintyEdits(const CertaintyMarkEdits& edits);
    void storeControls(const TCertaintyMarkSettings& certainty);
    void browseFolder(QLineEdit* edit, const QString& caption);
    void pickColour(QFrame* sample);
    void pickFont(QLineEdit* sample);

    // Options.cpp
    void BuildPageTree();
    void SelectStartPage();
    void pageSelected();
    void syncCaptureMethod();
    void updateCaptureEnabling();
    void captureMethodClicked();
    void configureOmr();
    void btnOkClick();
    void btnCancelClick();
    QWidget* pageWidget(std::size_t page) const;
    std::optional<std::size_t> selectedPage() const;
    void selectPage(std::size_t page);

    OptionsServices m_services;
    TSystemRec& m_settings;
    TReportOptions ReportOptions;
    bool SyncingCaptureMethod = false;
    bool m_loaded = false;
    std::vector<QWidget*> m_pages;
    std::vector<TReportFont> m_fonts; // header, body: what the samples show

    QTreeWidget* pageTreeWidget;
    QStackedWidget* pageStack;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    QComboBox* cboCandOrder;
    QCheckBox* cboShowFullNames;
    QCheckBox* chkQueryOnExit;
    QCheckBox* cbReopenRecent;
    QWidget* pnlTips;
    QCheckBox* cbShowTips;
    QCheckBox* chkNegativeScoring;
    QCheckBox* chkZero;
    QCheckBox* cbAllowTestQn;
    QCheckBox* cbCheckCorrectAnswers;
    QCheckBox* cbStopOnError;
    QCheckBox* cbStopOnMissing;
    QPushButton* btnAdvanced;
    QCheckBox* cbRejectCandNoErrors;
    QCheckBox* cbAutoOverwrite;
    QSpinBox* spCandWarningLimit;
    QCheckBox* chkForceImport;
    QCheckBox* chkShowScanSummary;
    QCheckBox* cbStopOnBlank;
    QLineEdit* txCandNoLabel;
    QLineEdit* txCandNameLabel;
    QFrame* pnlErrorColour;
    QFrame* pnlAuditColour;
    QCheckBox* cbSingleClickCand;
    QLineEdit* edtDatabaseDir;
    QPushButton* databaseBrowseButton;
    QLineEdit* txResponseFileDir;
    QLineEdit* txImportFileDir;
    QLineEdit* edtIVLTDir;
    QLineEdit* txImportExtension;
    QLineEdit* txExportExtension;
    QCheckBox* chkForceExtension;
    QLineEdit* txKMReportHeader;
    QLineEdit* txHeaderFont;
    QLineEdit* txBodyFont;
    QCheckBox* cbReportFooter;
    QCheckBox* cbOpenReportFiles;
    QSpinBox* speLevels;
    std::array<QLineEdit*, kCertaintyLevelSlots> edtCorrect{};
    std::array<QLineEdit*, kCertaintyLevelSlots> edtWrong{};
    QGridLayout* m_levelGrid = nullptr;
    QLabel* mostSureLabel;
    QCheckBox* chkCorrectNoResponse;
    QLineEdit* edtCorrectNoResponse;
    QCheckBox* chkNoResponse;
    QLineEdit* edtNoResponse;
    QSpinBox* seSAMaxIncorrect;
    QGroupBox* rgShowRaw;
    QRadioButton* percentageRadioButton;
    QRadioButton* rawRadioButton;
    QRadioButton* rbOMR;
    QLineEdit* edOmrType;
    QPushButton* btnConfigOmr;
    QRadioButton* rbOCR;
    QLineEdit* edOcrFolder;
    QPushButton* btnOcrBrowse;
    QRadioButton* rbWebex;
    QLineEdit* edWebexFolder;
    QPushButton* btnWebexBrowse;
};

// Shows the options dialog (on `startPage` alone when not empty) for the
// active response window's sheet, if any; true when it was confirmed and
// everything it changed was saved.
bool ShowOptionsDialog(OptionsServices services, const std::string& startPage, QWidget* parent);

} // namespace km
