// "Options": the operator's preferences, the certainty-marking and item-
// analysis settings, the capture method and the reader and serial settings,
// on pages chosen from a tree (or one page alone). The dialog is the frame:
// each page is a class of its own that loads and stores its part.
#pragma once

#include "capture/ReaderSettingsFile.h"
#include "capture/forms/ComConfig.h"
#include "foundation/forms/BaseForm.h"
#include "model/reporting/ReportOptions.h"
#include "workspace/forms/options/SettingsPages.h"
#include "workspace/options/OptionsModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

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
    ColourChooser chooseColour;
    FontChooser chooseFont;

    std::string GetHelpSubject(QWidget* control) const override;
    void SetEditBoxFont(QLineEdit* edit, const TReportFont& font) { ShowFontSample(edit, font); }

    std::uint8_t CaptureMethod = 1;
    std::string OcrFolder;
    std::string WebexFolder;

    TfrmComConfig* CommunicationsPage = nullptr;
    TfrmCalculations* CalculationsPage = nullptr;
    TfrmOMRConfig* ReaderPage = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createPages();
    void embedReaderPages();
    void BuildPageTree();
    void SelectStartPage();
    void pageSelected();
    void syncCaptureMethod();
    void captureMethodChosen();
    void configureOmr();
    void btnOkClick();
    void btnCancelClick();
    std::optional<std::size_t> selectedPage() const;
    void selectPage(std::size_t page);

    OptionsServices m_services;
    TSystemRec& m_settings;
    TReportOptions ReportOptions;
    bool m_loaded = false;
    std::vector<QWidget*> m_pages;                // in the order of OptionsPages()
    std::vector<SettingsPage*> m_settingsPages;   // those that load and store the settings record
    CertaintyPage* m_certaintyPage = nullptr;
    CaptureMethodPage* m_captureMethodPage = nullptr;

    QTreeWidget* pageTreeWidget;
    QStackedWidget* pageStack;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
};

// Shows the options dialog (on `startPage` alone when not empty) for the
// active response window's sheet, if any; true when it was confirmed and
// everything it changed was saved.
bool ShowOptionsDialog(OptionsServices services, const std::string& startPage, QWidget* parent);

} // namespace km
