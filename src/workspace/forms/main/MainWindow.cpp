// The main window holds no rules of its own: the recent-files walk, the
// record-count text and the registry load are in the workspace library.
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/main/WindowMenu.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/services/Shell.h"
#include "foundation/files/TvPathFunctions.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/DBTools.h"
#include "foundation/forms/FormPlacement.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TestNum.h"
#include "model/forms/ExamStyleChoosers.h"
#include "model/forms/Exmselfm.h"
#include "model/scores/ExamScoresTable.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "capture/ReaderSettingsFile.h"
#include "workspace/options/ConfigurationReport.h"
#include "workspace/window/MainWindowRules.h"
#include "workspace/startup/FirstRunData.h"
#include "workspace/startup/ProgramStartup.h"
#include "workspace/import/SheetPackage.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/SupportLibrary.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/forms/options/ConfigurationReportDialog.h"
#include "workspace/forms/response/FileCommands.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "workspace/forms/main/TipDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QDate>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace km {

namespace {

// Tool-bar buttons and the response-window commands they run.
constexpr std::pair<const char*, const char*> kFileButtonCommands[] = {
    {"bScan", "mnuScanNewForms"},      {"bPrint", "mnuOptions"},         {"bScores", "mnuEditScores"},
    {"bResponses", "mnuEditResponses"}, {"bDeleteRec", "mnuDeleteCand"}, {"SearchToolButton", "mnuSearchNumber"},
};

constexpr HelpContext kFileNotFoundHelp = 170200;
constexpr int kMenuExtraWidth = 20;
constexpr HelpContext kExitHelp = 170800;
// Description and pattern separated by a bar, in the form the file picker's request takes.
const char* const kResponseFileFilter = "Response Files (*.res)|*.RES";
const char* const kStartHint = "No data selected - Choose File|New or File|Open";

// winId() creates the native window if there is none yet, so a handle can be had before the first
// show.
std::uintptr_t handleOf(const QWidget& window)
{
    return static_cast<std::uintptr_t>(window.winId());
}

} // namespace

// Builds the window in an order its parts depend on: the status bar and menus come before the
// progress service that uses them, and that comes before the registry load that reports through
// it. Files are not reopened here but in onFirstActivation, when the window is up.
TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), FormHelp("TfrmMain"), m_services(services)
{
    setObjectName(QStringLiteral("frmMain"));
    m_services.support.SetSplashCredits("Initialising System");
    setWindowTitle(QApplication::applicationName());
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TfrmMain::subWindowActivated);

    createStatusBar();
    createMenus();
    createToolBar();
    // Wraps the hint label, the progress bar and the menu bar, so createStatusBar and createMenus
    // must have run.
    m_progress = std::make_unique<QtProgress>(*lblHint, *ggeProgress, menuBar());
    installHelpKey(this);

    // The default way to open a recent or reopened file; setResponseFileOpener can put another in
    // its place.
    m_opener = [this](const std::string& fileName) { return OpenResponseFile(fileName); };
    auto& sys = m_services.settings;
    // The list lives in the shared settings, so it is emptied before the standard reports go in,
    // and ReportCount is set to match.
    sys.Reports.Clear();
    addStandardReports(sys.Reports);
    sys.ReportCount = kStandardReportCount;
    BuildRecentMenu();
    m_services.support.SetSplashCredits("Checking Data");
    LoadSheetData();
    // The registry load clears the hint line; the window opens with its start text.
    lblHint->setText(QString::fromLatin1(kStartHint));

    tmrTimer = new QTimer(this);
    tmrTimer->setObjectName(QStringLiteral("tmrTimer"));
    tmrTimer->setInterval(1000);
    connect(tmrTimer, &QTimer::timeout, this, &TfrmMain::updateClock);
    tmrTimer->start();
    m_windowMenu->setClock(tmrTimer);
    // Fills the clock panel at once; the timer's first tick comes a second later.
    updateClock();
}

TfrmMain::~TfrmMain()
{
    // Closing the base window hides the MDI area's children, which would
    // report a window activated to this part of it, already gone.
    disconnect(m_mdi, nullptr, this, nullptr);
    // The registry's definitions live as long as a window still shares them.
    m_services.settings.SheetRegistry.Clear();
    m_services.settings.Reports.Clear();
}

// Puts the hint text and the progress bar in one stretching panel, with the record count and the
// clock as fixed panels at the right. The bar stays hidden until there is progress to show.
void TfrmMain::createStatusBar()
{
    auto* pnlHint = new QFrame(this);
    pnlHint->setObjectName(QStringLiteral("pnlHint"));
    pnlHint->setFrameShape(QFrame::Panel);
    pnlHint->setFrameShadow(QFrame::Sunken);
    lblHint = new QLabel(pnlHint);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    ggeProgress = new QProgressBar(pnlHint);
    ggeProgress->setObjectName(QStringLiteral("ggeProgress"));
    ggeProgress->setFixedWidth(170);
    ggeProgress->setTextVisible(false);
    ggeProgress->hide();
    auto* hintLayout = new QHBoxLayout(pnlHint);
    hintLayout->setContentsMargins(2, 0, 2, 0);
    hintLayout->addWidget(lblHint, 1);
    hintLayout->addWidget(ggeProgress);

    const auto panel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setFixedWidth(87);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    pnlRecCount = panel("pnlRecCount");
    pnlClock = panel("pnlClock");
    // Added as widgets, not messages: a status message would hide the hint panel.
    statusBar()->addWidget(pnlHint, 1);
    statusBar()->addPermanentWidget(pnlRecCount);
    statusBar()->addPermanentWidget(pnlClock);
}

// The object name is more than a label: updateFileCommands, the tool bar and others find the
// action by it with findChild, so renaming one here silently disconnects it there. The hint
// reaches lblHint as a StatusTip event handled in event().
QAction* TfrmMain::addCommand(QMenu* menu, const char* objectName, const QString& caption, const QString& hint)
{
    auto* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setStatusTip(hint);
    return action;
}

// Builds the fixed menus. Commands that need an open file start disabled and are switched by
// updateFileCommands, while mergeMenus later inserts a response window's own menus in front of
// Tools, which it finds by object name.
void TfrmMain::createMenus()
{
    mnuFile = menuBar()->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->menuAction()->setStatusTip(tr("File Selection"));
    auto* fileNew = addCommand(mnuFile, "mnuFileNew", tr("&New"), tr("Create New Data File"));
    fileNew->setShortcut(QKeySequence(tr("Ctrl+N")));
    auto* fileOpen = addCommand(mnuFile, "mnuFileOpen", tr("&Open"), tr("Open Existing Data File"));
    fileOpen->setShortcut(QKeySequence(tr("Ctrl+O")));
    auto* fileSave = addCommand(mnuFile, "mnuFileSave", tr("&Save"), tr("Save current file"));
    fileSave->setShortcut(QKeySequence(tr("Ctrl+S")));
    auto* saveAs = addCommand(mnuFile, "mnuSaveAs", tr("Sa&ve As"), tr("Save current file as"));
    auto* fileClose = addCommand(mnuFile, "mnuFileClose", tr("C&lose"), tr("Close the current file"));
    fileClose->setShortcut(QKeySequence(tr("Ctrl+F4")));
    connect(fileNew, &QAction::triggered, this, [this] { runCommand([this] { newCommand(); }); });
    connect(fileOpen, &QAction::triggered, this, [this] { runCommand([this] { openCommand(); }); });
    connect(fileSave, &QAction::triggered, this, [this] { runCommand([this] { saveCommand(); }); });
    connect(saveAs, &QAction::triggered, this, [this] { runCommand([this] { saveAsCommand(); }); });
    connect(fileClose, &QAction::triggered, this, [this] {
        if (auto* window = ActiveResponseWindow()) {
            // Closes the sub-window and not the form inside it, so the frame goes too. The event
            // run lets work queued by the close, such as the updates responseFileClosed defers,
            // happen before the command ends.
            window->close();
            QApplication::processEvents();
        }
    });
    for (auto* action : {fileSave, saveAs, fileClose})
        action->setEnabled(false);
    mnuFile->addSeparator();
    auto* importSheet = addCommand(mnuFile, "miImportSheet", tr("Import Sheet"), {});
    auto* compare = addCommand(mnuFile, "mnuCompare", tr("&Compare"), {});
    compare->setEnabled(false);
    connect(compare, &QAction::triggered, this, [this] { runCommand([this] { compareCommand(); }); });
    mnuConcatenate = addCommand(mnuFile, "mnuConcatenate", tr("&Merge"), {});
    mnuFile->addSeparator();
    for (const auto& [name, caption, hint] : {
             std::tuple{"mnuFileExport", tr("&Export"), tr("Export to ASCII")},
             std::tuple{"mnuFileExportResponses", tr("Export &Responses"), QString()},
             std::tuple{"mnuFileExportStats", tr("Export S&tatistics"), QString()},
             std::tuple{"mnuCustomExport", tr("Custo&m Export"), QString()},
         })
        addCommand(mnuFile, name, caption, hint)->setEnabled(false);
    // The loop above keeps no pointers, so the action is fetched by the name it was just given.
    connect(findChild<QAction*>(QStringLiteral("mnuFileExportStats")), &QAction::triggered, this, [this] {
        runCommand([this] {
            if (auto* form = ActiveResponseForm())
                FileCommands(*form).exportStatistics();
        });
    });
    // Hidden until the active file's command states allow this export; see updateFileCommands.
    addCommand(mnuFile, "mnuExportSAScores", tr("Export Certainty Marking Scores"), {})->setVisible(false);
    connectExportCommands();
    // Marks the place of the recent files: BuildRecentMenu inserts them right after this
    // separator, before Exit.
    mnuBreak1 = mnuFile->addSeparator();
    mnuBreak1->setObjectName(QStringLiteral("mnuBreak1"));
    auto* fileExit = addCommand(mnuFile, "mnuFileExit", tr("E&xit"), tr("Exit Kestramark for Windows"));
    fileExit->setShortcut(QKeySequence(tr("Alt+F4")));
    connect(fileExit, &QAction::triggered, this, &QWidget::close);
    // The caption depends on whether a window is open, so it is refreshed each time the menu drops
    // down.
    connect(mnuFile, &QMenu::aboutToShow, this, &TfrmMain::UpdateMergeCaption);
    connect(importSheet, &QAction::triggered, this, [this] {
        runCommand([this] {
            // A cancelled picker gives no package and nothing happens. LoadSheetData is handed
            // over as a callback, so the import can have the registry read again and open files
            // moved to the new definitions.
            if (const auto package = m_services.files.openFile(SheetPackageRequest()))
                ImportSheetPackage(m_services.settings, *package, m_services.messages, [this] { LoadSheetData(); });
        });
    });
    connect(mnuConcatenate, &QAction::triggered, this, [this] { runCommand([this] { mergeCommand(); }); });
    // Needs mnuConcatenate, so it follows the creation of that action.
    updateMergeAvailable(false);

    auto* mnuTools = menuBar()->addMenu(tr("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuTools->menuAction()->setStatusTip(tr("Kestramark options"));
    auto* options = addCommand(mnuTools, "OptionsMenuItem", tr("&Options"), tr("Set the defaults for Kestramark"));
    options->setShortcut(QKeySequence(tr("Shift+Ctrl+O")));
    // An empty page name asks for the full dialog, after which ShowOptions also updates the open
    // windows and reloads the sheets.
    connect(options, &QAction::triggered, this, [this] { runCommand([this] { ShowOptions({}); }); });
    mnuTools->addSeparator();

    // Created between Tools and Help because the menu bar keeps the order of creation.
    m_windowMenu = new WindowMenu(menuBar()->addMenu(tr("&Window")), m_mdi, this);

    auto* mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelp->menuAction()->setStatusTip(tr("Help"));
    connect(addCommand(mnuHelp, "KestramarkHelp1", tr("Kestramark Help"), {}), &QAction::triggered, this,
            [this] { ShowFormHelp(*this); });
    connect(addCommand(mnuHelp, "KestramarkUserGuide1", tr("Kestramark User Guide"), {}), &QAction::triggered,
            this, [this] {
                const auto guide = GetAppFolder() / "Kestramark User Guide.pdf";
                // The name is compared without regard to case, so a guide stored with other
                // capitals is still found.
                if (!existsCaseBlind(guide))
                    m_services.messages.show(MessageType::Error, "File " + guide.string() + " not found.",
                                             {MessageButton::OK, MessageButton::Help}, kFileNotFoundHelp);
                else
                    m_services.shell.open(guide.string());
            });
    connect(addCommand(mnuHelp, "WebsiteMenuItem", tr("Website"), {}), &QAction::triggered, this,
            [this] { m_services.shell.open(TextDecode("%Url%")); });
    connect(addCommand(mnuHelp, "miCheckForUpdates", tr("Check For &Updates"), {}), &QAction::triggered, this,
            [this] { m_services.support.CheckForUpdates(0, handleOf(*this), 0); });
    mnuHelp->addSeparator();
    // Built for support requests but not offered on the menu.
    auto* configuration = addCommand(mnuHelp, "mnuEmailConfig", tr("Save Configuration..."), {});
    configuration->setVisible(false);
    connect(configuration, &QAction::triggered, this, [this] { runCommand([this] { saveConfiguration(); }); });
    mnuHelp->addSeparator();
    connect(addCommand(mnuHelp, "mnuAbout", tr("&About Kestramark"), {}), &QAction::triggered, this, [this] {
        m_services.support.SetSplashCredits("");
        m_services.support.ShowSplashAbout(handleOf(*this), kAboutFlags);
    });
}

// Makes the buttons from a table, disabled at first; New and Open are then enabled because they
// need no open file. The rest follow the active window through updateFileCommands.
void TfrmMain::createToolBar()
{
    tbMain = addToolBar(tr("Main"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbMain->setIconSize(QSize(32, 32));
    tbMain->setMovable(false);
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        QStyle::StandardPixmap icon;
        bool dividerAfter;
    } buttons[] = {
        {"bNewFile", "New", "Create new response file", QStyle::SP_FileIcon, false},
        {"bOpenFile", "Open", "Open existing response file", QStyle::SP_DialogOpenButton, false},
        {"bCloseFile", "Close", "Close current response file", QStyle::SP_DialogCloseButton, true},
        {"bScan", "Capture", "Capture data", QStyle::SP_ArrowDown, false},
        {"bPrint", "Print", "Print reports", QStyle::SP_FileDialogDetailedView, true},
        {"bScores", "Scores", "Set scores", QStyle::SP_DialogApplyButton, false},
        {"bResponses", "Resps", "Edit or view responses", QStyle::SP_FileDialogContentsView, false},
        {"bDeleteRec", "Delete", "Delete candidate record", QStyle::SP_TrashIcon, false},
        {"SearchToolButton", "Search", "Search by candidate number", QStyle::SP_FileDialogInfoView, false},
    };
    for (const auto& b : buttons) {
        auto* action = tbMain->addAction(style()->standardIcon(b.icon), tr(b.caption));
        action->setObjectName(QString::fromLatin1(b.name));
        action->setStatusTip(tr(b.hint));
        action->setToolTip(tr(b.hint));
        action->setEnabled(false);
        if (b.dividerAfter)
            tbMain->addSeparator();
    }
    // Goes through the menu's Close so both ways of closing stay the same. Painting is held back
    // meanwhile, which hides the steps of the window going away, and must be switched on again
    // afterwards.
    connect(findChild<QAction*>(QStringLiteral("bCloseFile")), &QAction::triggered, this, [this] {
        if (ActiveResponseWindow()) {
            setUpdatesEnabled(false);
            findChild<QAction*>(QStringLiteral("mnuFileClose"))->trigger();
            setUpdatesEnabled(true);
        }
    });
    connect(findChild<QAction*>(QStringLiteral("bNewFile")), &QAction::triggered, this,
            [this] { runCommand([this] { newCommand(); }); });
    findChild<QAction*>(QStringLiteral("bNewFile"))->setEnabled(true);
    connect(findChild<QAction*>(QStringLiteral("bOpenFile")), &QAction::triggered, this,
            [this] { runCommand([this] { openCommand(); }); });
    findChild<QAction*>(QStringLiteral("bOpenFile"))->setEnabled(true);
    // The file buttons run the active response window's own commands.
    for (const auto& [button, command] : kFileButtonCommands)
        connect(findChild<QAction*>(QString::fromLatin1(button)), &QAction::triggered, this, [this, button] {
            // The command is looked up at the click, not when connecting, because it depends on
            // the window active at that moment, and for bScores on its sheet as well. Without a
            // window the click does nothing.
            if (auto* action = activeFormCommand(toolButtonCommand(button)))
                action->trigger();
        });
    // Hints stay up for ten seconds; Qt sets that per widget, not globally.
    for (auto* button : tbMain->findChildren<QToolButton*>())
        button->setToolTipDuration(10000);
}

// Maps a button's object name to the command name in the response window. bScores is decided
// before the table is searched, since its command varies with the sheet's HideCorrectAnswers; with
// no form open that counts as false. An unknown name gives null, which activeFormCommand accepts;
// the button name itself must not be null.
const char* TfrmMain::toolButtonCommand(const char* button) const
{
    if (std::string_view(button) == "bScores") {
        const auto* form = ActiveResponseForm();
        return ScoresButtonCommand(form && form->document().SheetDef->HideCorrectAnswers);
    }
    for (const auto& [name, command] : kFileButtonCommands)
        if (std::string_view(name) == button)
            return command;
    return nullptr;
}

QAction* TfrmMain::activeFormCommand(const char* name) const
{
    auto* form = ActiveResponseForm();
    // Null when no response window is active, when there is no name, or when the window has no
    // such command; callers test the result.
    return form && name ? form->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

QMdiSubWindow* TfrmMain::ActiveResponseWindow() const
{
    // The current sub-window and not the active one: Qt keeps it while another application or a
    // dialog has the focus, so commands still find their file.
    return m_mdi->currentSubWindow();
}

// Gives null both for no window and for a sub-window that holds something other than a response
// form.
TMdiForm* TfrmMain::ActiveResponseForm() const
{
    auto* window = ActiveResponseWindow();
    return window ? qobject_cast<TMdiForm*>(window->widget()) : nullptr;
}

// Collects the names of the open files and leaves the decision to the function of the same name in
// the namespace. When the file is already open and showAlreadyOpen is set, its window is brought
// to the front and the result is still false.
bool TfrmMain::CanOpenFile(const std::string& fileName, bool showAlreadyOpen)
{
    std::vector<std::string> openNames;
    const auto windows = m_mdi->subWindowList();
    for (auto* window : windows) {
        auto* form = qobject_cast<TMdiForm*>(window->widget());
        // A window without a response form adds an empty name rather than being skipped. That
        // keeps both lists in step, so openIndex points at the right window.
        openNames.push_back(form ? form->document().FileBaseName() : std::string());
    }
    std::size_t openIndex = 0;
    const auto check = km::CanOpenFile(fileName, openNames, showAlreadyOpen, m_services.messages, &openIndex);
    if (check == OpenCheck::AlreadyOpen && showAlreadyOpen)
        m_mdi->setActiveSubWindow(windows[static_cast<int>(openIndex)]);
    return check == OpenCheck::Ok;
}

// Creates a new file when an exam tree is given, with its sheet, and opens an existing one
// otherwise. On success the document is handed to a new form in a maximized sub-window, which
// becomes the active one; false means there is no document and no window was made.
bool TfrmMain::OpenResponseFile(const std::string& fileName, std::unique_ptr<TExamInfo> examTree,
                                std::shared_ptr<TSheetDef> sheet)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<ResponseDocument> document;
    // The exam details dialog asks a new file's exam number where its sheet has one.
    const auto askTestNumber = [this](const TestNumberRequest& request) -> std::optional<TestNumberAnswer> {
        // Override cursors form a stack: the arrow covers the wait cursor while the dialog is up,
        // and the matching restore brings the wait cursor back for the rest of the opening.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        TfrmTestNo dialog(this);
        dialog.lblTestNo->setText(toQString(request.label));
        dialog.edtTestNo->setMaxLength(request.length);
        dialog.edtTestNo->setText(toQString(request.mask));
        dialog.dtpExamDate->setDate(QDate(request.today.year, request.today.month, request.today.day));
        dialog.TestNoRequired = request.required;
        dialog.CancelNotAllowed = true;
        dialog.clock = &m_services.clock;
        dialog.messages = &m_services.messages;
        const bool accepted = dialog.exec() == mrOk;
        QApplication::restoreOverrideCursor();
        if (!accepted)
            return std::nullopt;
        const auto date = dialog.dtpExamDate->date();
        return TestNumberAnswer{toStored(dialog.edtTestNo->text()), {date.year(), date.month(), date.day()}};
    };
    const OpenServices services{m_services.messages, *m_progress, m_services.clock, askTestNumber};
    // The command fills the local document by reference. If it produces none, the pointer stays
    // null, and the cursor is restored either way before that is tested.
    runCommand([&] {
        if (examTree)
            document = CreateResponseFile(m_services.settings, services, fileName, std::move(examTree),
                                          std::move(sheet));
        else
            document = km::OpenResponseFile(m_services.settings, services, fileName, OpenMode::Operator);
    });
    QApplication::restoreOverrideCursor();
    UpdateMergeCaption();
    if (!document)
        return false;
    // Read from the document before it is moved into the form, after which this pointer is empty.
    AddToRecentFiles(document->paths().res.string());
    auto* form = new TMdiForm(std::move(document), {m_services.settings, m_services.messages, m_services.keys,
                                                    m_services.regional, m_services.captureDevice,
                                                    &m_services.files, &m_services.clock, m_progress.get()});
    // Connected before the form is put in a sub-window, so signals sent while it is shown are not
    // lost.
    connect(form, &TMdiForm::commandStatesChanged, this, &TfrmMain::updateFileCommands);
    connect(form, &TMdiForm::fileClosed, this, &TfrmMain::responseFileClosed);
    auto* window = m_mdi->addSubWindow(form);
    // Closing then deletes the sub-window, and with it the form, instead of merely hiding it; the
    // window counts used for captions and menus rely on that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The sub-window's own Close carries Ctrl+F4 too, which would make File
    // Close's shortcut ambiguous so that neither fires.
    for (auto* action : window->systemMenu()->actions())
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+F4")))
            action->setShortcut({});
    // A new window fills the main window's client area, as the operator
    // expects of the one document they work on.
    window->showMaximized();
    m_mdi->setActiveSubWindow(window);
    m_progress->hint("");
    // Brings the menu and tool buttons in line with the new file even if the activation signal
    // brought no change.
    updateFileCommands();
    return true;
}

// Asks for the exam style first and the file name second, so cancelling either leaves no file
// behind. The chosen exam must still have a registered sheet. Once the file is open, its name is
// put in the opened list and the settings are saved at once.
void TfrmMain::newCommand()
{
    auto& sys = m_services.settings;
    StandardExamStyleChoosers choosers(sys.DatabaseFolder, m_services.messages, m_services.clock);
    TfrmSelectExamStyle styles(sys, m_services.captureDevice,
                               {m_services.messages, m_services.keys, *m_progress, m_services.clock,
                                m_services.regional, &choosers},
                               this);
    if (styles.exec() != mrOk || !styles.SelectedExam)
        return;
    const auto sheet = FindRegisteredSheet(sys.SheetRegistry, styles.SelectedExam->DecodeFile);
    if (!sheet)
        return; // the dialog offers only exams of registered sheets
    QApplication::processEvents();
    // With UseParentDir the dialog starts in the RES folder below the parent folder: D:/Exams
    // gives D:/Exams/RES. Otherwise it starts in the configured response folder.
    const FileDialogRequest request{"New Response File", kResponseFileFilter,
                                    sys.UseParentDir ? std::filesystem::path(sys.ParentDir) / "RES"
                                                     : sys.ResponseFolder,
                                    "res"};
    std::optional<std::filesystem::path> chosen;
    // Asks again while the chosen file may not be opened, for instance because a window already
    // has it; cancelling leaves chosen empty and ends the loop.
    while ((chosen = m_services.files.saveFile(request)) && !CanOpenFile(chosen->string(), true)) {
    }
    if (chosen) {
        if (sys.UseParentDir)
            sys.ParentDir = RememberParentDir(*chosen);
        // The clone gives the new document an exam tree of its own, as the selection dialog keeps
        // the original; the sheet definition is shared.
        if (OpenResponseFile(chosen->string(), styles.SelectedExam->clone(), sheet)) {
            // The opening has just made the new window active, so the active form is this file's.
            // The name comes from the document, so the list holds the path it really uses.
            AddToOpenedList(sys, ActiveResponseForm()->document().paths().res.string());
            SaveSettings(sys);
        }
    }
    m_progress->hint("");
}

void TfrmMain::openCommand()
{
    auto& sys = m_services.settings;
    FileDialogRequest request{"Open Response File", kResponseFileFilter,
                              sys.UseParentDir ? std::filesystem::path(sys.ParentDir) / "RES" : sys.ResponseFolder,
                              "res"};
    // The examples reach a response folder that has never held a file.
    CopyExamplesIntoEmptyFolder(request.folder, sys.DefaultResponseFolder,
                                GetCommonAppDataFolder(true, "Examples"));
    std::optional<std::filesystem::path> chosen;
    // As in newCommand, a refused choice brings the dialog back and a cancel ends the loop.
    while ((chosen = m_services.files.openFile(request)) && !CanOpenFile(chosen->string(), true)) {
    }
    if (!chosen)
        return;
    if (sys.UseParentDir)
        sys.ParentDir = RememberParentDir(*chosen);
    if (OpenResponseFile(chosen->string())) {
        AddToOpenedList(sys, ActiveResponseForm()->document().paths().res.string());
        SaveSettings(sys);
    }
}

void TfrmMain::saveCommand()
{
    // The hint appears after a successful save; with no open file, or a save that reports false,
    // the line stays as it was.
    if (auto* form = ActiveResponseForm(); form && FileCommands(*form).save())
        m_progress->hint("Saved " + form->document().paths().res.string());
}

// Saves under another name and carries the new name into the opened and recent lists. No result
// from saveAs means nothing was renamed, so both lists are left alone.
void TfrmMain::saveAsCommand()
{
    auto* form = ActiveResponseForm();
    if (!form)
        return;
    const auto renamed = FileCommands(*form).saveAs(m_services.prompt);
    if (!renamed)
        return;
    // The opened-files list follows the rename, or the old name would
    // reopen at the next start.
    auto& sys = m_services.settings;
    RemoveFromOpenedList(sys, renamed->oldFile);
    AddToOpenedList(sys, renamed->newFile);
    AddToRecentFiles(renamed->newFile);
}

void TfrmMain::responseFileClosed(const QString& responseFile, bool atExit)
{
    // Files closed because the program ends stay in the opened list, which is how ReopenFiles
    // finds them at the next start; a file closed by hand is taken off.
    if (!atExit)
        RemoveFromOpenedList(m_services.settings, responseFile.toStdString());
    // Deferred to the event loop because the signal arrives while the close is still under way and
    // the sub-window may still be listed; updating now could count a file that is about to go.
    QTimer::singleShot(0, this, [this] {
        updateFileCommands();
        UpdateRecordCount();
        UpdateMergeCaption();
    });
}

// Sets the file commands and tool buttons from the active form and its command states. It runs on
// activation, after opening and closing, and when a form reports a change. With no form the states
// are default ones and anyFile keeps the commands off, apart from Merge, which works without a
// file.
void TfrmMain::updateFileCommands()
{
    auto* form = ActiveResponseForm();
    const bool anyFile = form != nullptr;
    const auto states = form ? form->commandStates() : CommandStates{};
    // A name without an action is passed over.
    const auto set = [this](const char* name, bool enabled) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(enabled);
    };
    for (const char* name : {"mnuFileSave", "mnuSaveAs", "mnuFileClose", "bCloseFile"})
        set(name, anyFile);
    set("mnuFileExport", anyFile && states.exportFile);
    set("mnuCompare", anyFile);
    updateMergeAvailable(anyFile);
    set("mnuCustomExport", anyFile && states.customExport);
    set("mnuFileExportResponses", anyFile && states.exportByKey);
    set("mnuFileExportStats", anyFile && states.exportByKey);
    for (const auto& [button, command] : kFileButtonCommands) {
        // A button is enabled exactly when the command it would trigger exists and is enabled, so
        // button and menu cannot disagree.
        const auto* action = activeFormCommand(toolButtonCommand(button));
        set(button, action && action->isEnabled());
    }
    if (auto* certainty = findChild<QAction*>(QStringLiteral("mnuExportSAScores")))
        certainty->setVisible(anyFile && states.certaintyExport);
    if (auto* custom = findChild<QAction*>(QStringLiteral("mnuCustomExport"))) {
        // With no file open the item is shown but disabled; with a file it disappears unless that
        // file's sheet has an export of its own.
        custom->setVisible(!anyFile || states.customExport);
        // The sheet names its own export.
        custom->setText(form && states.customExport ? toQString(form->document().SheetDef->ExportDescription)
                                                    : tr("Custo&m Export"));
    }
    UpdateRecordCount();
}

// Shows the given form's menus in the main menu bar, before Tools. The previous window's menus are
// taken out first, or they would pile up on each switch; a null form just removes them.
void TfrmMain::mergeMenus(TMdiForm* form)
{
    for (auto* action : m_mergedMenus)
        menuBar()->removeAction(action);
    m_mergedMenus.clear();
    if (!form)
        return;
    auto* tools = findChild<QMenu*>(QStringLiteral("mnuTools"))->menuAction();
    // Once the bar's menus are widened, a window's menus merged later take
    // the same width.
    const bool widened = menuBar()->property("menuExtraWidth").isValid();
    for (auto* menu : form->menus()) {
        // The File menu's style carries the extra width, so the merged menus borrow it.
        if (widened)
            menu->setStyle(mnuFile->style());
        menuBar()->insertAction(tools, menu->menuAction());
        m_mergedMenus << menu->menuAction();
    }
}

// The common way to run a command, with the message service at hand for the guard. It must finish
// the command before returning: OpenResponseFile reads a local variable right after its command
// has filled it.
void TfrmMain::runCommand(const std::function<void()>& command)
{
    runGuarded(m_services.messages, command);
}

void TfrmMain::AddToRecentFiles(const std::string& fileName)
{
    km::AddToRecentFiles(m_services.settings.MRUList, fileName);
    BuildRecentMenu();
}

// Rebuilds the recent-file entries from the list rather than patching them, so numbering and order
// match it. The old actions and their separator are removed and deleted first; an empty list
// therefore leaves neither entries nor a second separator.
void TfrmMain::BuildRecentMenu()
{
    for (auto* action : m_recentActions)
        mnuFile->removeAction(action);
    qDeleteAll(m_recentActions);
    m_recentActions.clear();
    if (m_recentSeparator) {
        mnuFile->removeAction(m_recentSeparator);
        delete m_recentSeparator;
        m_recentSeparator = nullptr;
    }
    auto& mru = m_services.settings.MRUList;
    TrimRecentFiles(mru);
    if (mru.empty())
        return;
    const auto actions = mnuFile->actions();
    // The action that follows mnuBreak1. Inserting the entries in turn before this fixed point
    // keeps them in list order, with the closing separator last. Should nothing follow the break,
    // value() gives null and insertAction appends.
    QAction* before = actions.value(actions.indexOf(mnuBreak1) + 1);
    for (std::size_t i = 0; i < mru.size(); ++i) {
        auto* action = new QAction(toQString(RecentFileCaption(i, mru[i])), mnuFile);
        // Names count from 1, so the first entry is mnuRecent1.
        action->setObjectName(QStringLiteral("mnuRecent%1").arg(i + 1));
        // Copied for the click handler, because the list may be reordered or trimmed before the
        // entry is used.
        const auto name = mru[i];
        connect(action, &QAction::triggered, this, [this, name] { runCommand([&] { recentFileClick(name); }); });
        mnuFile->insertAction(before, action);
        m_recentActions.push_back(action);
    }
    m_recentSeparator = new QAction(mnuFile);
    m_recentSeparator->setSeparator(true);
    mnuFile->insertAction(before, m_recentSeparator);
}

// Opens a file from the recent list. One that is no longer on disk is reported and stays listed,
// so it works again if its drive or folder returns.
void TfrmMain::recentFileClick(const std::string& fileName)
{
    if (!existsCaseBlind(fileName)) {
        m_services.messages.show(MessageType::Error, "File " + fileName + " not found.",
                                 {MessageButton::OK, MessageButton::Help}, kFileNotFoundHelp);
        return;
    }
    if (!m_opener)
        return;
    // Made absolute so the opened and recent lists hold the same full path whatever the working
    // folder was.
    const auto fullName = std::filesystem::absolute(fileName).string();
    if (m_opener(fullName)) {
        AddToOpenedList(m_services.settings, fullName);
        SaveSettings(m_services.settings);
        AddToRecentFiles(fullName);
    }
}

// Replaces the function that opens recent and reopened files. An empty one is refused with an
// exception before anything changes, so the opener in use stays.
void TfrmMain::setResponseFileOpener(ResponseFileOpener opener)
{
    if (!opener)
        throw std::invalid_argument("a response file opener is required");
    m_opener = std::move(opener);
    BuildRecentMenu();
}

// Reads the sheet registry again and then moves the open documents to its new definitions. It runs
// at start, after a sheet import and after the full options dialog, so it must cope with open
// windows as well as none.
void TfrmMain::LoadSheetData()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    runCommand([this] {
        km::LoadSheetData(m_services.settings, {m_services.messages, *m_progress}, m_services.captureDevice);
    });
    // Open files follow their sheets to the new definitions; one whose sheet
    // is gone keeps the definition it holds.
    for (auto* window : m_mdi->subWindowList())
        if (auto* form = qobject_cast<TMdiForm*>(window->widget()))
            if (RebindSheet(form->document(), m_services.settings.SheetRegistry))
                form->UpdateCommandStates();
    // Restored after the rebinding, so the wait cursor covers both steps.
    QApplication::restoreOverrideCursor();
}

// Shows the options dialog, at one page or in full. Cancelling changes nothing. After a single
// page the settings are saved and the capture device is set, but open windows are not updated and
// the sheets are not reloaded; that follows the full dialog.
void TfrmMain::ShowOptions(const std::string& page)
{
    QtFolderPicker folders(this);
    const auto* form = ActiveResponseForm();
    const OptionsServices services{m_services.settings, m_services.messages, folders,
                                   form ? form->document().SheetDef.get() : nullptr};
    if (!ShowOptionsDialog(services, page, this))
        return;
    SaveSettings(m_services.settings);
    // Assigned after the save and before the windows and the registry load receive it, so both
    // work with the new value.
    m_services.captureDevice = CaptureDevice();
    if (!page.empty())
        return;
    for (auto* window : m_mdi->subWindowList())
        if (auto* response = qobject_cast<TMdiForm*>(window->widget()))
            response->ApplyOptions(m_services.captureDevice);
    LoadSheetData();
}

// Shows the tip of the day if there is a tips file. A result of mrNone leaves the start setting as
// it was; any other takes the choice made in the dialog.
void TfrmMain::ShowTip()
{
    const auto tipsFile = TipsFileName();
    if (tipsFile.empty())
        return;
    TfrmTip tip(m_tipPicker, this);
    tip.SetTipsFile(tipsFile);
    if (tip.Execute() != mrNone)
        m_services.settings.ShowTipAtStart = tip.ShowTips();
}

// Opens the files of the last session again. A file that no longer exists counts as failed without
// being tried, so no opening error is raised for it.
void TfrmMain::ReopenFiles()
{
    if (!m_opener)
        return; // the lists stay as they are until files can be opened again
    auto& sys = m_services.settings;
    const bool anyFailed = km::ReopenFiles(sys.OpenedList, sys.MRUList, [this](const std::string& name) {
        if (!existsCaseBlind(name))
            return ReopenOutcome::Failed;
        return m_opener(name) ? ReopenOutcome::Opened : ReopenOutcome::Failed;
    });
    // The walk is given the recent list itself and may change it on a failure, so the menu is
    // rebuilt to match.
    if (anyFailed)
        BuildRecentMenu();
}

void TfrmMain::updateMergeAvailable(bool)
{
    // With a file open the others are merged into it; with none, the files
    // of a folder are merged into a new one.
    mnuConcatenate->setEnabled(true);
    mnuConcatenate->setStatusTip(QString());
    mnuConcatenate->setToolTip(QString());
}

void TfrmMain::UpdateMergeCaption()
{
    const bool anyWindow = !m_mdi->subWindowList().isEmpty();
    // The check allows for a call before createMenus has made the action.
    if (mnuConcatenate)
        mnuConcatenate->setText(toQString(MergeCaption(anyWindow)));
}

// Gathers the program's facts, its command line, its version and its settings into one text and
// shows it in a dialog.
void TfrmMain::saveConfiguration()
{
    std::vector<std::string> arguments;
    for (const auto& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    const std::string title = QApplication::applicationName().toStdString();
    auto text = ConfigurationText(
        CurrentSystemFacts(title, std::move(arguments), (GetAppFolder() / "Kestramark User Guide.pdf").string()));
    std::string version;
    GetProgramFileVersion(m_services.support, version);
    // Appended after the system facts, so the report starts with the machine and ends with the
    // program's own settings.
    AppendProgramConfiguration(text, version, m_services.settings, ReaderSettingsSource::current().file);
    TfrmSendMail dialog(title, std::move(text), m_services.messages, m_services.files, this);
    dialog.exec();
}

void TfrmMain::UpdateRecordCount()
{
    // Stays empty without a response form, which RecordCountText can tell from a file with 0
    // records.
    std::optional<std::int64_t> count;
    if (auto* form = ActiveResponseForm())
        count = form->document().RecordCount;
    pnlRecCount->setText(toQString(RecordCountText(count)));
}

// The part of the start that needs a visible window, run once: the tip, then the splash away, the
// update check, the wider menus and last the files of the previous session.
void TfrmMain::onFirstActivation()
{
    if (m_firstActivationDone)
        return;
    // Marked first: another activation while the tip is up (the window
    // activated again behind it) must not show a second tip inside it.
    m_firstActivationDone = true;
    if (m_services.settings.ShowTipAtStart)
        ShowTip();
    m_services.support.HideSplashAbout(0);
    m_services.support.CheckForUpdates(0, handleOf(*this), kUpdateCheckAtStart);
    // Done before the files are reopened, so that mergeMenus finds the menus widened and gives the
    // same width to those it adds.
    SetMenuExtraWidth(menuBar(), kMenuExtraWidth);
    if (m_services.settings.ReopenRecent)
        ReopenFiles();
    UpdateMergeCaption();
}

// Handles hints and activation. Returning true for a status tip keeps it from QMainWindow, which
// would show it as a status-bar message and cover the hint panel.
bool TfrmMain::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        lblHint->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    case QEvent::WindowActivate:
        // Queued, so the tip's modal loop does not run inside the activation.
        QTimer::singleShot(0, this, [this] {
            // Tested when the queued call runs, not when it is queued: of two activations in quick
            // succession, the second finds the flag set and refreshes the caption instead.
            if (!m_firstActivationDone)
                onFirstActivation();
            else
                UpdateMergeCaption();
        });
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

// Puts the stored position and size back before the base class handles the event; closeEvent
// stores them under the same name.
void TfrmMain::showEvent(QShowEvent* event)
{
    FormPlacement placement(*this, "TfrmMain");
    m_services.settings.FormSettings.RestoreForm(placement);
    QMainWindow::showEvent(event);
}

// True when the program may close: at once if no question is wanted, otherwise on Yes. An answer
// other than Yes keeps the program open.
bool TfrmMain::queryClose()
{
    if (!m_services.settings.QueryOnExit)
        return true;
    return m_services.messages.show(MessageType::Confirmation, "Are you sure you want to exit?",
                                    {MessageButton::Yes, MessageButton::No}, kExitHelp) == mrYes;
}

// Closes the program in steps: the question first, then the document windows, then the placement
// and settings. The settings are saved last, so the opened list written is the one left after the
// windows have closed.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!queryClose()) {
        event->ignore();
        return;
    }
    m_closing = true;
    // A copy of the list, since closing windows changes the area's own.
    const auto windows = m_mdi->subWindowList();
    // From the last created window back to the first. Marking a form before its close lets it
    // report the close as one at exit, which keeps its file in the opened list for the next start.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (auto* form = qobject_cast<TMdiForm*>((*it)->widget()))
            form->setClosingAtExit(true);
        (*it)->close();
    }
    runCommand([this] {
        FormPlacement placement(*this, "TfrmMain");
        m_services.settings.FormSettings.StoreForm(placement);
        SaveSettings(m_services.settings);
    });
    m_closing = false;
    event->accept();
}

// Runs each second. In repair mode the panel shows that word in place of the time; the tooltip
// gives the date in both cases and is renewed too, so it stays right past midnight.
void TfrmMain::updateClock()
{
    if (m_services.settings.RepairMode) {
        pnlClock->setText(tr("Repair"));
    } else {
        pnlClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    }
    pnlClock->setToolTip(QDate::currentDate().toString(QStringLiteral("dd MMMM yyyy")));
}

void TfrmMain::subWindowActivated(QMdiSubWindow* window)
{
    // A null activation while a current window still exists (a dialog took
    // the focus) keeps that window's menus.
    if (window || m_mdi->subWindowList().isEmpty())
        mergeMenus(window ? qobject_cast<TMdiForm*>(window->widget()) : nullptr);
    // Run even when the menus are kept, because the states of the commands may have changed
    // meanwhile.
    updateFileCommands();
    const bool anyWindow = !m_mdi->subWindowList().isEmpty();
    // Goes by the number of windows, not by the one passed in, so a null activation does not count
    // as having no file open.
    m_windowMenu->showFor(anyWindow);
    UpdateRecordCount();
    UpdateMergeCaption();
}

} // namespace km
