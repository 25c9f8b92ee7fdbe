// The program's main window: the frame of the response-file windows with the
// File, Tools, Window and Help menus, the tool bar, the status bar with its
// hint line, gauge, record count and clock, and the recent-files list.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/window/RecentFiles.h"
#include "workspace/startup/TipSource.h"

#include <QMainWindow>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;

namespace km {

class Clock;
class WindowMenu;
class FilePicker;
class KeyState;
class RegionalSettings;
class MessageService;
class Progress;
class TMdiForm;
class TfrmPrintSetup;
class TfrmReportPreview;
class TextPrompt;
class TExamInfo;
struct TSheetDef;
class Shell;
class SupportLibrary;
struct TSystemRec;

struct MainWindowServices {
    TSystemRec& settings;
    SupportLibrary& support;
    MessageService& messages;
    Shell& shell;
    FilePicker& files;
    TextPrompt& prompt;
    const Clock& clock;
    const KeyState& keys;
    const RegionalSettings& regional;
    std::uint8_t captureDevice = 1; // 1: sheets are read by an OMR reader
};

class TfrmMain : public QMainWindow, public FormHelp {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowServices services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The current response-file window, or null with no file open. Dialogs
    // read the file through it while they are the active window, so it is the
    // area's current window, which stays set then, not the active one.
    QMdiSubWindow* ActiveResponseWindow() const;
    // The response-file form of the current window, or null.
    TMdiForm* ActiveResponseForm() const;
    // The active response window's command of that object name, if any.
    QAction* activeFormCommand(const char* name) const;
    // The active window's command a file tool button runs; null for another button.
    const char* toolButtonCommand(const char* button) const;
    QMdiArea& mdiArea() const { return *m_mdi; }

    void AddToRecentFiles(const std::string& fileName);
    void BuildRecentMenu();
    void LoadSheetData();
    // The options dialog, on `page` alone when not empty; then the settings
    // are saved and, after the whole dialog, the open windows follow them.
    void ShowOptions(const std::string& page);
    void ShowTip();
    void ReopenFiles();
    void UpdateMergeCaption();
    void UpdateRecordCount();
    // "Save Configuration...": the configuration text for a support request.
    void saveConfiguration();

    // The steps of the first activation; runs once, whatever calls it first.
    void onFirstActivation();

    // Opens an existing file for the operator (mode 1) or creates one for an
    // exam (mode 0) in a new response window; false when it could not.
    bool OpenResponseFile(const std::string& fileName, std::unique_ptr<TExamInfo> examTree = {},
                          std::shared_ptr<TSheetDef> sheet = {});
    // False for a name that is not a response file or is open already (that
    // window is brought to the front).
    bool CanOpenFile(const std::string& fileName, bool showAlreadyOpen);

    // Replaces how reopening and the recent-files list open a file (tests).
    using ResponseFileOpener = std::function<bool(const std::string& fileName)>;
    // Tests answer File > Compare's print setup and preview in place of the
    // operator.
    void setCompareSeams(std::function<bool(TfrmPrintSetup&)> setup, std::function<void(TfrmReportPreview&)> preview)
    {
        m_compareSetup = std::move(setup);
        m_comparePreview = std::move(preview);
    }
    void setResponseFileOpener(ResponseFileOpener opener);
    void setTipPicker(TipSource::Picker picker) { m_tipPicker = std::move(picker); }

    Progress& progress() const { return *m_progress; }
    bool Closing() const noexcept { return m_closing; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createStatusBar();
    void createMenus();
    void createToolBar();
    QAction* addCommand(QMenu* menu, const char* objectName, const QString& caption, const QString& hint);
    void runCommand(const std::function<void()>& command);
    void recentFileClick(const std::string& fileName);
    void updateClock();
    void subWindowActivated(QMdiSubWindow* window);
    bool queryClose();
    void newCommand();
    void openCommand();
    void saveCommand();
    void saveAsCommand();
    // File > Merge with a file open: further files merged into it (MainMerge.cpp).
    void mergeCommand();
    // File > Compare: the open file beside a second one in the comparison
    // report; neither file is written.
    void compareCommand();
    // File > Merge Files with no file open: the files of a folder that meet
    // the operator's criteria become one new file.
    void mergeIntoNewFileCommand();
    std::optional<std::filesystem::path> askMergedFileName(const std::filesystem::path& folder);
    void offerMergeLog(const std::filesystem::path& log, std::size_t files);
    void updateMergeAvailable(bool anyFile);
    // File > Export, Export Responses, Custom Export and Export Certainty
    // Marking Scores (MainWindowExports.cpp).
    void connectExportCommands();
    void responseFileClosed(const QString& responseFile, bool atExit);
    void updateFileCommands();
    void mergeMenus(TMdiForm* form);

    MainWindowServices m_services;
    QMdiArea* m_mdi = nullptr;
    QLabel* lblHint = nullptr;
    QProgressBar* ggeProgress = nullptr;
    QLabel* pnlRecCount = nullptr;
    QLabel* pnlClock = nullptr;
    QTimer* tmrTimer = nullptr;
    QToolBar* tbMain = nullptr;
    QMenu* mnuFile = nullptr;
    WindowMenu* m_windowMenu = nullptr;
    QAction* mnuBreak1 = nullptr;
    QAction* mnuConcatenate = nullptr;
    std::vector<QAction*> m_recentActions;
    QAction* m_recentSeparator = nullptr;
    std::unique_ptr<Progress> m_progress;
    ResponseFileOpener m_opener;
    std::function<bool(TfrmPrintSetup&)> m_compareSetup;
    std::function<void(TfrmReportPreview&)> m_comparePreview;
    QList<QAction*> m_mergedMenus;
    TipSource::Picker m_tipPicker;
    bool m_firstActivationDone = false;
    bool m_closing = false;
};

} // namespace km
