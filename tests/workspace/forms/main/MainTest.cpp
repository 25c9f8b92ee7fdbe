// The main window offscreen: its commands by object name, the recent files,
// the status panels, the first activation, reopening and the close query.
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/main/TipDialog.h"
#include "workspace/forms/main/MergeSelectDialog.h"
#include "reports/forms/CompareDialog.h"
#include "reports/forms/PrintSetupForm.h"
#include "platform/print/Printers.h"
#include <QRadioButton>

#include "foundation/services/KeyState.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/services/Shell.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/YesNoToAll.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "support/qt/WhenShown.h"
#include "foundation/forms/TvdButtons.h"
#include "platform/FileIo.h"
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scoring/ScoringList.h"
#include "fixtures/ExamStyleFixtures.h"
#include "model/exam/ExamStyleLibrary.h"
#include "model/forms/ChooseQuestions.h"
#include "model/forms/CorrectAnswers.h"
#include "model/forms/ExamSetupDialog.h"
#include "model/forms/Exmselfm.h"
#include "reports/forms/StatsExportWizard.h"
#include "reports/forms/PrintOptionsForm.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "foundation/forms/ThemedDBGrid.h"
#include "workspace/forms/options/ConfigurationReportDialog.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "model/settings/OmrIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Path below the fixture's root, ending in a slash because file names are appended to it directly.
const char* const kDataFolder = "CommonAppData/Tollvane/Kestramark/All Versions/";

struct MainFixture {
    // Stays the first member: it is built before the paths derived from it and destroyed after the
    // other members.
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    // Prepares a folder with one sheet definition, TEST.sdn, which response files and exam styles
    // in these tests are built on. A test that needs another sheet writes the same file again
    // before it makes its window.
    MainFixture()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        // Only the path is set and no file is written, so the exit test can tell from the file's
        // existence whether the settings were saved.
        sys.SettingsFile = root / "Kestramark.ini";
        root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
        // A fixed time keeps the results independent of when the tests run.
        clock.set({2026, 12, 17, 9, 30});
    }
    // Builds the window from what sys holds at this moment, so a test sets modes, recent files and
    // opened files before the call. The scripted files object is passed twice: one object serves
    // both file services, so the titles of file dialogs and of name prompts land in the same list.
    std::unique_ptr<TfrmMain> window()
    {
        return std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
    }
    // A saved response file with one candidate per number given.
    std::string responseFile(const std::string& name, const std::vector<std::string>& numbers,
                             const std::vector<std::string>& names = {})
    {
        NullProgress progress;
        // Has to come before the file is created: the look-up by TEST.dec below searches the
        // registry in sys, which is loaded here.
        LoadSheetData(sys, {messages, progress}, 1);
        // The tree is one master exam over questions 1 to 100, tied to the same TEST.dec that is
        // looked up in the registry, so that the exam and its sheet agree.
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / name,
                                           test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // A complete key, so Responses and Reports need not ask for one.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        // Records are appended in the order given, not sorted, which lets a test pass 2 before 1
        // and then check the order the window shows.
        for (const auto& number : numbers) {
            auto& table = document->table();
            table.append();
            table.setText("CandNo", number);
            // The index comes from the element's address, so the loop variable must stay a
            // reference into numbers; a copy would give a meaningless offset. The names list may
            // be shorter: with two numbers and one name, the second record has index 1, which is
            // not below 1, and stays unnamed.
            if (const auto at = std::size_t(&number - numbers.data()); at < names.size())
                table.setText("CandName", names[at]);
            table.post();
        }
        // The document is written out and then released on return, so a test starts from a saved,
        // closed file. The path goes back as a string, the form that OpenResponseFile takes and
        // that the lists in sys hold.
        document->SaveDataFile();
        return (root / name).string();
    }
};

// Titles of the visible menus in bar order, without their accelerator marks. Hidden menus are left
// out, so comparing two results shows which menus come and go with an open file.
QStringList menuBarTitles(TfrmMain& main)
{
    QStringList titles;
    for (auto* action : main.menuBar()->actions())
        if (action->isVisible())
            titles << action->text().remove(QLatin1Char('&'));
    return titles;
}

// Finds a widget or action at any depth by object name and type. A missing one is reported with
// its name but null is still returned, and callers use the result at once, so a renamed object
// shows up first as this failure message.
template <class T>
T* child(QObject& parent, const char* name)
{
    auto* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Texts of the File menu in order, with separators as "-" and the accelerator marks kept, so a
// test can check both the grouping and the numbering of entries.
QStringList fileMenuTexts(TfrmMain& main)
{
    QStringList texts;
    for (auto* action : child<QMenu>(main, "mnuFile")->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST(MainWindow, CreationBuildsTheMenusReportsAndStatusBar)
{
    MainFixture f;
    auto main = f.window();
    EXPECT_EQ(child<QLabel>(*main, "lblHint")->text(), "No data selected - Choose File|New or File|Open");
    EXPECT_FALSE(child<QWidget>(*main, "ggeProgress")->isVisible());
    for (const char* name : {"mnuFileSave", "mnuSaveAs", "mnuFileClose", "mnuCompare", "bCloseFile", "bScan", "bPrint"})
        EXPECT_FALSE(child<QAction>(*main, name)->isEnabled()) << name;
    // With no file open, Merge Files builds a new file from a folder.
    EXPECT_TRUE(child<QAction>(*main, "mnuConcatenate")->isEnabled());
    EXPECT_EQ(child<QAction>(*main, "mnuFileNew")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_FALSE(child<QMenu>(*main, "mnuWindow")->menuAction()->isVisible());
    // Stops the test if the count is wrong, because the next line reads index 8, the last of nine.
    ASSERT_EQ(f.sys.Reports.Count(), 9u);
    EXPECT_EQ(f.sys.Reports.Strings(8), "Response Analysis");
    // The exact list also proves that creation alone neither hides the splash nor looks for
    // updates; those belong to the first activation.
    EXPECT_THAT(f.support.calls, ElementsAre("SetSplashCredits Initialising System", "SetSplashCredits Checking Data"));
}

TEST(MainWindow, RecentFilesShowTheFiveMostRecentBeforeExit)
{
    MainFixture f;
    auto main = f.window();
    // Six names for five places: the last one added becomes number 1 and a.res drops out.
    for (const char* name : {"a.res", "b.res", "c.res", "d.res", "e.res", "f.res"})
        main->AddToRecentFiles(name);
    const auto texts = fileMenuTexts(*main);
    const auto exit = texts.indexOf(QStringLiteral("E&xit"));
    // Seven entries are expected before Exit: a separator, five files and another separator. The
    // check keeps the start position exit - 7 from going negative.
    ASSERT_GE(exit, 7);
    EXPECT_EQ(texts.mid(exit - 7, 7),
              (QStringList{"-", "&1 f.res", "&2 e.res", "&3 d.res", "&4 c.res", "&5 b.res", "-"}));
    EXPECT_EQ(f.sys.MRUList.size(), 5u);
}

TEST(MainWindow, AMissingRecentFileIsReportedAndStays)
{
    MainFixture f;
    f.sys.MRUList = {(f.root / "gone.res").string()};
    auto main = f.window();
    // Replaces the real opening, so the outcome depends only on how the menu command treats a name
    // whose file does not exist.
    main->setResponseFileOpener([](const std::string&) { return true; });
    f.messages.expect(MessageType::Error, "gone.res not found.");
    child<QAction>(*main, "mnuRecent1")->trigger();
    EXPECT_EQ(f.messages.shown().at(0).help, 170200);
    // A failed click leaves the entry in the list. ReopenFiles differs: it drops missing files
    // from the recent list as well.
    EXPECT_EQ(f.sys.MRUList.size(), 1u);
}

TEST(MainWindow, StatusPanelsFollowTheWindowsAndTheRepairMode)
{
    MainFixture f;
    // Set before the window is made, since the clock panel is checked right after creation. In
    // this mode it shows a fixed word in place of the time.
    f.sys.RepairMode = true;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    EXPECT_EQ(child<QLabel>(*main, "pnlClock")->text(), "Repair");
    EXPECT_EQ(child<QLabel>(*main, "pnlRecCount")->text(), "");
    // The caption depends on whether a response window is open: "Merge Files" builds a new file,
    // "Merge" adds to the open one. Here it is refreshed by hand; after the opening below it must
    // have changed without such a call.
    main->UpdateMergeCaption();
    EXPECT_EQ(child<QAction>(*main, "mnuConcatenate")->text(), "Merge Files");

    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    // A count of one takes the singular.
    EXPECT_EQ(child<QLabel>(*main, "pnlRecCount")->text(), "1 Record");
    EXPECT_EQ(child<QAction>(*main, "mnuConcatenate")->text(), "Merge");
    EXPECT_TRUE(child<QMenu>(*main, "mnuWindow")->menuAction()->isVisible());
}

TEST(MainWindow, OpenShowsTheFileWithItsMenusAndCloseSavesIt)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000002", "000000001"});
    auto main = f.window();
    main->show();
    // This is the answer the scripted file dialog will give, so it has to be set before the
    // command is triggered.
    f.files.files = {file};
    child<QAction>(*main, "mnuFileOpen")->trigger();
    auto* form = main->ActiveResponseForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(f.files.titles.at(0), "Open Response File");
    // Edit, Search, Data, Print and Window are there only while a response file is open; the list
    // after closing has just the other three.
    EXPECT_EQ(menuBarTitles(*main), (QStringList{"File", "Edit", "Search", "Data", "Print", "Tools", "Window", "Help"}));
    EXPECT_EQ(form->model().rowCount(), 2);
    // Column 0 holds the tick and column 1 the candidate number. The file was written with 2
    // before 1, so finding 1 in the first row shows that the view sorts.
    EXPECT_EQ(form->model().data(form->model().index(0, 1), Qt::DisplayRole).toString(), "000000001")
        << "ordered by candidate number";
    EXPECT_EQ(f.sys.OpenedList.size(), 1u);
    EXPECT_EQ(f.sys.MRUList.at(0), file);

    // Choosing the same file again must warn and leave the one existing window, not put a second
    // document over the same data.
    f.files.files = {file};
    f.messages.expect(MessageType::Warning, "This file is already open.");
    child<QAction>(*main, "mnuFileOpen")->trigger();
    EXPECT_EQ(main->mdiArea().subWindowList().size(), 1);

    child<QAction>(*main, "mnuSelectAll")->trigger();
    EXPECT_EQ(form->document().SelectedCount, 2);
    child<QAction>(*main, "mnuFileClose")->trigger();
    // Closing leaves events queued; they have to run before the window list, the panels and the
    // menus show the final state.
    QApplication::processEvents();
    EXPECT_TRUE(main->mdiArea().subWindowList().isEmpty());
    // Closing a file takes it off the list for the next start. Leaving the program with the file
    // open keeps it there, as the Save As test checks at its end.
    EXPECT_TRUE(f.sys.OpenedList.empty()) << "closed by hand";
    EXPECT_EQ(child<QLabel>(*main, "pnlRecCount")->text(), "");
    EXPECT_EQ(menuBarTitles(*main), (QStringList{"File", "Tools", "Help"}));
    EXPECT_FALSE(std::filesystem::exists(f.root / "Exam1.DBF")) << "the working files became the saved trio";
}

TEST(MainWindow, AResponseWindowFillsTheClientAreaWithAGridThatFitsItsTitlesAndNames)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001", "000000002"},
                                     {"BAKER Jonathan Frederick-Smythe", "ADAMS Li"});
    auto main = f.window();
    // A fixed size makes the client area large enough to tell a maximized child from one at its
    // default size.
    main->resize(900, 700);
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* window = main->mdiArea().activeSubWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->geometry(), main->mdiArea().viewport()->rect()) << "not a small child in a corner";

    auto* form = main->ActiveResponseForm();
    auto* grid = form->findChild<TThemedDBGrid*>(QStringLiteral("dbgScannedData"));
    ASSERT_NE(grid, nullptr) << "the themed data grid, with its record indicator";
    const auto& model = form->model();
    // The column numbers used below depend on this layout: 0 tick, 1 candidate number, 2 name.
    ASSERT_EQ(model.columnCount(), 3);
    for (int column = 0; column < model.columnCount(); ++column) {
        SCOPED_TRACE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column))
            << "the whole title shows";
    }
    // The cell's text, its margins and the grid line fit: the whole name shows.
    EXPECT_GT(grid->columnWidth(2), grid->sizeHintForIndex(model.index(0, 2)).width());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid()) << "the tick column shows no text";
    // The tick is carried by the check state role alone, which is why the display role of the same
    // cell has to be empty.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_EQ(grid->indicatorForRow(grid->currentIndex().row()), GridIndicator::Current);
    // SelectedColumn runs one ahead of the model's numbering: model column 1 is reported as 2, and
    // after the click on the name title column 2 is reported as 3. The header's sort section uses
    // the model's number.
    EXPECT_EQ(grid->SelectedColumn(), 2) << "the candidate number orders the list";
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 1);

    // A title click orders by the name and moves the mark there.
    const QRect nameTitle(grid->horizontalHeader()->sectionViewportPosition(2), 0, grid->columnWidth(2),
                          grid->horizontalHeader()->height());
    // The click goes to the header's viewport, which is the widget that receives the mouse, and
    // the rectangle was worked out in that viewport's coordinates.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, nameTitle.center());
    // By number BAKER came first, so the swap proves that the rows were sorted again and not
    // merely that the mark moved.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "ADAMS Li");
    EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), "BAKER Jonathan Frederick-Smythe");
    EXPECT_EQ(grid->SelectedColumn(), 3);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The tick column has no order: its title click changes nothing.
    const QRect tickTitle(grid->horizontalHeader()->sectionViewportPosition(0), 0, grid->columnWidth(0),
                          grid->horizontalHeader()->height());
    // Sent in the same way as the click before, so the unchanged order, mark and sort section come
    // from the column and not from a click that missed.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, tickTitle.center());
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "ADAMS Li");
    EXPECT_EQ(grid->SelectedColumn(), 3);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 2);
}

// Columns are sized to the rows a screen can show when the file opens, not
// to every row: a longer name further down widens its column once it is
// scrolled into view, whether by a search's move or by the keyboard.
TEST(MainWindow, ARowScrolledIntoViewWidensAColumnTooNarrowForIt)
{
    MainFixture f;
    // Far more rows than a window 700 pixels high can show, so that rows 150 and 299 lie well
    // below the first screen.
    constexpr int kRows = 300;
    std::vector<std::string> numbers, names;
    for (int i = 1; i <= kRows; ++i) {
        // Numbers of equal length, 100001 to 100300, sort in the order they were written, so the
        // entry at index i of the names is also row i in the grid.
        numbers.push_back(std::to_string(100000 + i));
        names.push_back("Name " + std::to_string(i));
    }
    names[150] = "BAKER Jonathan Frederick-Smythe of Upper Wallop";
    // Has to be wider than the name in row 150; otherwise the widening for that row would already
    // fit this one and the last step would prove nothing.
    names[kRows - 1] = "CARTWRIGHT-HAMILTON Alexandra Josephine Wilhelmina";
    const auto file = f.responseFile("Exam1.res", numbers, names);
    auto main = f.window();
    main->resize(900, 700);
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* form = main->ActiveResponseForm();
    auto* grid = form->findChild<TThemedDBGrid*>(QStringLiteral("dbgScannedData"));
    ASSERT_NE(grid, nullptr);
    const auto& model = form->model();
    ASSERT_EQ(model.rowCount(), kRows);
    // The comparison is strict because the column must hold the cell's size hint and the grid line
    // besides.
    const auto fits = [&](int row) { return grid->columnWidth(2) > grid->sizeHintForIndex(model.index(row, 2)).width(); };
    EXPECT_TRUE(fits(0));
    // Sets up the rest of the test: if the column were wide enough from the start, the later
    // checks would pass without any widening.
    EXPECT_FALSE(fits(150)) << "a row far below the first screen is not measured at open";
    EXPECT_FALSE(fits(kRows - 1));

    // Scrolls without moving the current row, as a jump by code does. With 149 rows below it, row
    // 150 can really reach the top, which the check of rowAt(0) confirms.
    grid->scrollTo(model.index(150, 2), QAbstractItemView::PositionAtTop);
    // Lets work that the scrolling queued run before the column is measured.
    QApplication::processEvents();
    ASSERT_EQ(grid->rowAt(0), 150);
    EXPECT_TRUE(fits(150)) << "scrolled to";
    EXPECT_FALSE(fits(kRows - 1));

    grid->setFocus();
    // Ctrl+End moves the current cell to the last row, and the grid scrolls after it. This is the
    // second way a row comes into view.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(grid->currentIndex().row(), kRows - 1);
    EXPECT_TRUE(fits(kRows - 1)) << "scrolled to by the keyboard";
}

TEST(MainWindow, AChangedFileIsMarkedUntilSaveWhichNamesTheFile)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001", "000000002"});
    auto main = f.window();
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* form = main->ActiveResponseForm();
    auto* window = main->mdiArea().activeSubWindow();
    EXPECT_FALSE(form->isFileModified());
    // The "[*]" is Qt's placeholder and is part of the raw title. It is drawn as a star only while
    // the window's modified flag is set, so the text itself stays the same and the flag is checked
    // separately below.
    EXPECT_EQ(window->windowTitle(), "Exam1[*]");

    child<QAction>(*main, "mnuSelectOne")->trigger();
    EXPECT_FALSE(form->isFileModified()) << "a selection is no change: every save clears it";
    // The deletion asks first, and the scripted Yes lets it go through. One of the two candidates
    // goes, which is the first real change to the file.
    f.messages.expect(MessageType::Warning, "Delete selected 1 candidates ?", mrYes);
    child<QAction>(*main, "mnuDeleteCand")->trigger();
    EXPECT_TRUE(form->isFileModified());
    EXPECT_TRUE(window->isWindowModified()) << "the title shows the mark";

    child<QAction>(*main, "mnuFileSave")->trigger();
    EXPECT_FALSE(form->isFileModified());
    // The hint is compared with the document's own path, so it must name the file that was really
    // written.
    EXPECT_EQ(child<QLabel>(*main, "lblHint")->text().toStdString(),
              "Saved " + form->document().paths().res.string());
    EXPECT_TRUE(f.messages.allShown());
}

TEST(MainWindow, NewCreatesAFileForTheChosenMasterExam)
{
    MainFixture f;
    {
        // The inner block ends the library's life before the window exists, so the dialog opens
        // the table on its own and finds the row already stored.
        ExamStyleLibrary library(f.sys.DatabaseFolder);
        library.open();
        library.appendRow(test::styleRow(7, 0, "Biology", 1, 100));
    }
    auto main = f.window();
    main->show();
    // The file does not exist yet; it is the name given for the new one, which File > New has to
    // create.
    f.files.files = {f.root / "Biology1.res"};
    // The dialog pumps events while it loads the library, before it is modal:
    // wait for it to be shown.
    QTimer poll;
    poll.setInterval(10);
    // The command below does not return until its dialog closes, so this handler works from inside
    // the dialog's event loop. While another dialog or none is active the cast gives null and the
    // next tick tries again.
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto* styles = qobject_cast<TfrmSelectExamStyle*>(QApplication::activeModalWidget());
        if (!styles)
            return;
        // Stopped before the dialog is touched, so a later tick cannot run the same steps a second
        // time.
        poll.stop();
        const auto found = styles->olExams->findItems(QStringLiteral("Biology"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty());
        styles->olExams->setCurrentItem(found.front());
        styles->bOK->click();
    });
    poll.start();
    child<QAction>(*main, "mnuFileNew")->trigger();
    auto* form = main->ActiveResponseForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(f.files.titles.at(0), "New Response File");
    EXPECT_EQ(form->document().ExamTree->ExamName, "Biology");
    EXPECT_TRUE(std::filesystem::exists(f.root / "Biology1.res")) << "saved at once";
    EXPECT_THAT(f.sys.OpenedList, ElementsAre((f.root / "Biology1.res").string()));
}

// Acts on the first modal dialog of type T that comes up; says whether one did.
template <class T>
std::shared_ptr<bool> actWhenShown(std::function<void(T&)> act)
{
    // Shared between the timer's handler and the caller, so the flag stays valid for whichever of
    // them lives longer. Start the polling before the command that opens the dialog, because that
    // command blocks until the dialog closes.
    auto shown = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, shown, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *shown = true;
            // The timer stops before act runs, since act may open a further dialog whose event
            // loop would fire it again. It is freed with deleteLater because its own handler is
            // still running.
            poll->stop();
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
    return shown;
}

// Ticks cells of the question grid with the mouse, then OK.
void tickQuestions(TfrmChooseQuestions& grid, const std::vector<std::pair<int, int>>& cells)
{
    // Cells are zero-based row and column, and each click flips one question. The rectangle is in
    // viewport coordinates, so the click is sent to the viewport and not to the grid itself.
    for (const auto& [row, column] : cells) {
        const auto rect = grid.sgdQuestions->visualRect(grid.sgdQuestions->model()->index(row, column));
        QTest::mouseClick(grid.sgdQuestions->viewport(), Qt::LeftButton, {}, rect.center());
    }
    grid.btnOK->click();
}

// What a node keeps in a response file, for comparing trees.
std::vector<std::string> nodeFacts(const TExamInfo& node)
{
    // The exams in these tests have 100 questions, numbered from 1 over the whole exam and not for
    // each paper, which sets the range of the loop.
    std::string chosen;
    for (int q = 1; q <= 100; ++q)
        if (node.isSelected(q))
            chosen += " " + std::to_string(q);
    std::vector<std::string> facts{node.ExamName + " first " + std::to_string(node.FirstResponse) + " count "
                                   + std::to_string(node.ResponseCount) + " paper " + std::to_string(node.PaperNo)
                                   + " chosen" + chosen};
    // A parent comes before its children, and each level puts two more spaces in front of the
    // lines below it. A sub-test under a paper of the master exam therefore starts with four
    // spaces. Equal lists mean the same facts, nesting and order.
    for (const TExamInfo& child : node.Children)
        for (auto& fact : nodeFacts(child))
            facts.push_back("  " + fact);
    return facts;
}

// Every kind of node the exam setup makes (the master exam, its papers, a
// sub-test over a range and one of chosen questions, its questions chosen
// again in the exam definition) survives File > New, save, close and open.
TEST(MainWindow, EveryKindOfExamNodeComesBackAfterSaveCloseAndOpen)
{
    MainFixture f;
    // Overwrites the fixture's sheet before the window is made. The papers have 60 and 40
    // questions, so the second one starts at question 61 of the exam.
    f.root.write("data/TEST.sdn", test::SheetDefinitionBuilder().papers({{1, 5, 60}, {1, 5, 40}}).text());
    auto main = f.window();
    main->show();
    const auto file = f.root / "Biology.res";
    f.files.files = {file};
    // This whole script runs later, inside the File > New command. It goes through the dialog as a
    // user would: select the parent, press New, fill in the fields, save.
    const auto styles = actWhenShown<TfrmSelectExamStyle>([](TfrmSelectExamStyle& form) {
        const auto select = [&form](const char* name) {
            const auto found =
                form.olExams->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_FALSE(found.isEmpty()) << name;
            form.olExams->setCurrentItem(found.front());
        };
        ASSERT_GE(form.olExams->topLevelItemCount(), 1);
        // A new exam is made from the top item of the tree. Saving it also yields its two paper
        // nodes, which the next steps select by name.
        form.olExams->setCurrentItem(form.olExams->topLevelItem(0));
        form.bNew->click();
        form.txExamName->setText(QStringLiteral("Biology"));
        form.bSaveExam->click();
        select("Biology - Paper 1");
        form.bNew->click();
        form.txExamName->setText(QStringLiteral("Cells"));
        // Questions 41 to 60, the last twenty of the first paper.
        form.txFirstResp->setText(QStringLiteral("41"));
        form.txQtyResp->setText(QStringLiteral("20"));
        form.bSaveExam->click();
        select("Biology - Paper 2");
        form.bNew->click();
        form.txExamName->setText(QStringLiteral("Genes"));
        // Makes the sub-test one of chosen questions instead of a range. The questions themselves
        // are picked afterwards, by editing the saved node.
        form.chkSelected->click();
        form.bSaveExam->click();
        select("Genes");
        form.bEdit->click();
        // Questions 61 and 64 of the second paper.
        actWhenShown<TfrmChooseQuestions>([](TfrmChooseQuestions& grid) { tickQuestions(grid, {{0, 0}, {0, 3}}); });
        // Opens a modal grid inside the modal dialog, so the helper that ticks and confirms it was
        // started just before; nothing after this click runs until the grid closes.
        form.bDefineQuestions->click();
        form.bSaveExam->click();
        // The selection is still on the sub-test, and OK takes the selected exam, so it moves back
        // to the master.
        select("Biology");
        form.bOK->click();
    });
    child<QAction>(*main, "mnuFileNew")->trigger();
    ASSERT_TRUE(*styles);
    ASSERT_NE(main->ActiveResponseForm(), nullptr);

    // The exam definition chooses the sub-test's questions again.
    const auto setup = actWhenShown<TfrmExamSetup>([](TfrmExamSetup& form) {
        const auto found = form.olExams->findItems(QStringLiteral("Genes"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty());
        form.olExams->setCurrentItem(found.front());
        EXPECT_TRUE(form.bDefineQuestions->isVisible());
        // Question 64 off, 62 and 70 on.
        actWhenShown<TfrmChooseQuestions>([](TfrmChooseQuestions& grid) {
            // The first choice was 61 and 64. Flipping columns 3, 1 and 9 of the first row takes
            // out 64 and adds 62 and 70, which leaves 61, 62 and 70.
            tickQuestions(grid, {{0, 3}, {0, 1}, {0, 9}});
        });
        form.bDefineQuestions->click();
        form.bClose->click();
    });
    child<QAction>(*main, "mnuEditExamTitles")->trigger();
    ASSERT_TRUE(*setup);

    const TExamInfo& made = *main->ActiveResponseForm()->document().ExamTree;
    // Kept as strings, because the tree it is read from belongs to a document that is closed
    // before the comparison.
    const auto before = nodeFacts(made);
    // The master, its two papers and the two sub-tests.
    ASSERT_EQ(before.size(), 5u);
    // A sub-test of chosen questions has -1 for its first question and counts the chosen ones. One
    // over a range has a real start and nothing chosen, as the next check shows.
    EXPECT_THAT(before, ::testing::Contains("    Genes first -1 count 3 paper 0 chosen 61 62 70"));
    EXPECT_THAT(before, ::testing::Contains("    Cells first 41 count 20 paper 0 chosen"));

    child<QAction>(*main, "mnuFileSave")->trigger();
    child<QAction>(*main, "mnuFileClose")->trigger();
    QApplication::processEvents();
    // The file must really be closed here, or opening it again would only meet the warning that it
    // is already open and the tree in memory would be compared with itself.
    ASSERT_EQ(main->ActiveResponseForm(), nullptr);
    ASSERT_TRUE(main->OpenResponseFile(file.string()));
    EXPECT_EQ(nodeFacts(*main->ActiveResponseForm()->document().ExamTree), before);
    EXPECT_TRUE(f.messages.allShown());
}

// Closes the first modal dialog of type T that comes up, and says whether one did.
template <class T>
std::shared_ptr<bool> closeWhenShown(QObject& owner)
{
    // False until the dialog turns up, so it can also prove that a dialog did not appear. The
    // timer belongs to owner and goes on polling across several commands until it has closed one
    // dialog.
    auto shown = std::make_shared<bool>(false);
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, shown] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *shown = true;
            poll->stop();
            // Rejecting is the same as Cancel, so the command under test ends as if the user had
            // backed out.
            dialog->reject();
        }
    });
    poll->start();
    return shown;
}

TEST(MainWindow, TheResponseWindowOpensTheAnswerKeyAndExamDefinition)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* form = main->ActiveResponseForm();
    // Taken before the dialog opens, to be compared with the key after the dialog was cancelled.
    const auto keyBefore = form->document().scoringList.questions();
    auto answerKey = closeWhenShown<TfrmCorrectAnswers>(*main);
    child<QAction>(*main, "mnuEditScores")->trigger();
    EXPECT_TRUE(*answerKey);
    EXPECT_EQ(form->document().scoringList.questions(), keyBefore) << "closed without OK changes nothing";
    auto definition = closeWhenShown<TfrmExamSetup>(*main);
    child<QAction>(*main, "mnuEditExamTitles")->trigger();
    EXPECT_TRUE(*definition);
}

TEST(MainWindow, ToolsOptionsSavesTheSettingsAndTheOpenWindowsFollowThem)
{
    MainFixture f;
    // Called at both ends of the test, so that a file name remembered from an earlier test is not
    // used here and this one's is not carried on to the next.
    ForgetOMRIniFileName();
    f.sys.DefinitionsFile = f.root / "Kestramark.def";
    f.sys.Upgraded = true;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* options = child<QAction>(*main, "OptionsMenuItem");
    EXPECT_TRUE(options->isEnabled());
    bool shown = false;
    QTimer poll;
    // Changes one label and presses OK from inside the dialog's own event loop, while the Options
    // command is still waiting for it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget())) {
            shown = true;
            poll.stop();
            dialog->findChild<QLineEdit*>(QStringLiteral("txCandNoLabel"))->setText(QStringLiteral("Student No"));
            dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        }
    });
    poll.start(10);
    options->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.sys.CandNoLabel, "Student No");
    // Read from the file through a new object, so the value must have reached the disk and not
    // just sys.
    EXPECT_EQ(ini::IniFile(f.sys.SettingsFile).readString("Display", "CandNoLabel", ""), "Student No");
    // The menu text and the column title of the window that is already open both change, without
    // the file being opened again.
    EXPECT_EQ(child<QAction>(*main, "mnuSearchNumber")->text(), "Search by Student No");
    EXPECT_EQ(main->ActiveResponseForm()->model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Student No");
    ForgetOMRIniFileName();
}

TEST(MainWindow, PrintReportsOpensTheReportDialogOverTheWindowsTable)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    auto* reports = child<QAction>(*main, "mnuOptions");
    EXPECT_TRUE(reports->isEnabled());
    auto shown = closeWhenShown<TfrmPrintOptions>(*main);
    reports->trigger();
    EXPECT_TRUE(*shown);
    // The tool bar's Print runs the same command; Capture is there too.
    EXPECT_TRUE(child<QAction>(*main, "bScan")->isEnabled());
    // A helper closes one dialog and then stops, so the second command needs its own.
    auto fromButton = closeWhenShown<TfrmPrintOptions>(*main);
    child<QAction>(*main, "bPrint")->trigger();
    EXPECT_TRUE(*fromButton);
}

TEST(MainWindow, ReportsWithoutAKeyOfferToDefineItFirst)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    main->show();
    ASSERT_TRUE(main->OpenResponseFile(file));
    // The file was saved with a complete key; only the copy in memory is emptied, so the commands
    // see an exam without one.
    main->ActiveResponseForm()->document().scoringList = ScoringList{};
    const char* const question =
        "Score values have not been defined for this exam.\r\n\r\nDo you want to define score values now?";
    // Watches through both runs below, since it stops only once it has closed a report dialog.
    auto reports = closeWhenShown<TfrmPrintOptions>(*main);
    f.messages.expect(MessageType::Confirmation, question, mrNo);
    child<QAction>(*main, "mnuOptions")->trigger();
    EXPECT_FALSE(*reports) << "No ends the command";

    // The second round answers Yes, which opens the key editor. The helper cancels it, so there is
    // still no key and the reports must not open.
    f.messages.expect(MessageType::Confirmation, question, mrYes);
    auto editor = closeWhenShown<TfrmCorrectAnswers>(*main);
    child<QAction>(*main, "mnuOptions")->trigger();
    EXPECT_TRUE(*editor) << "Yes opens the answer key";
    EXPECT_FALSE(*reports) << "and its Cancel ends the command";
}

TEST(MainWindow, SaveAsRefusesNamesOutsideTheFolderAndFollowsTheRename)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    // A file with no candidates is enough, as only its name has to be in use.
    f.responseFile("Taken.res", {});
    auto main = f.window();
    main->show();
    f.files.files = {file};
    child<QAction>(*main, "mnuFileOpen")->trigger();
    // One command works through all three answers: the first two bring a warning and another
    // prompt, and the third is accepted.
    f.files.answers = {"../outside", "Taken", "Exam2"};
    f.messages.expect(MessageType::Warning, "Response file name \"../outside\" may not contain \"/\"")
        .expect(MessageType::Warning, "Response file \"Taken\" already exists.");
    child<QAction>(*main, "mnuSaveAs")->trigger();
    EXPECT_EQ(f.files.titles.back(), "Response file name");
    EXPECT_EQ(main->ActiveResponseForm()->document().FileBaseName(), "Exam2");
    // The renamed file takes the place of the old path in both lists, so neither the next start
    // nor the recent files look for Exam1.
    EXPECT_THAT(f.sys.OpenedList, ElementsAre((f.root / "Exam2.res").string()));
    EXPECT_EQ(f.sys.MRUList.at(0), (f.root / "Exam2.res").string());
    main->close();
    EXPECT_TRUE(std::filesystem::exists(f.root / "Exam2.RES"));
    EXPECT_THAT(f.sys.OpenedList, ElementsAre((f.root / "Exam2.res").string())) << "kept at exit";
}

TEST(MainWindow, FirstActivationShowsTheTipHidesTheSplashAndChecksOnce)
{
    MainFixture f;
    // The doubled backslashes put the characters \r\n themselves into the file, and the tip shows
    // them as a line break. The real line end after them closes the tip's line.
    f.root.write(std::string(kDataFolder) + "kmtips.tpf", "Only tip\\r\\nsecond line\r\n");
    f.sys.ShowTipAtStart = true;
    // Leaves reopening out, so that the calls at the end come only from the tip, the splash and
    // the update check.
    f.sys.ReopenRecent = false;
    auto main = f.window();
    QString shownTip;
    // A timer of zero fires once the tip's own event loop runs, because onFirstActivation does not
    // return while the tip is open.
    QTimer::singleShot(0, main.get(), [&] {
        auto* tip = qobject_cast<TfrmTip*>(QApplication::activeModalWidget());
        ASSERT_NE(tip, nullptr);
        main->onFirstActivation(); // activated again behind the tip: no second tip
        EXPECT_EQ(QApplication::activeModalWidget(), tip);
        shownTip = tip->findChild<QPlainTextEdit*>(QStringLiteral("mTip"))->toPlainText();
        // The box is read when the tip closes, so the setting in sys must be off afterwards.
        tip->findChild<QCheckBox*>(QStringLiteral("chkShowTips"))->setChecked(false);
        tip->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    });
    main->onFirstActivation();
    // A call after the tip has closed must do nothing either. Together with the call made behind
    // the tip, the window is activated three times and each step appears once in the list.
    main->onFirstActivation();
    EXPECT_EQ(shownTip, "Only tip\nsecond line");
    EXPECT_FALSE(f.sys.ShowTipAtStart);
    EXPECT_THAT(f.support.calls, ElementsAre("SetSplashCredits Initialising System", "SetSplashCredits Checking Data",
                                             "HideSplashAbout 0", "CheckForUpdates 0 window 7"));
}

TEST(MainWindow, ReopensTheFilesOfTheLastRunOldestFirst)
{
    MainFixture f;
    // The content is no valid response file and does not matter, since the opener set below only
    // notes the name. What counts is that the file exists.
    const auto a = f.root.write("a.res", "x").string();
    const auto b = f.root.write("b.res", "x").string();
    const auto gone = (f.root / "gone.res").string();
    f.sys.OpenedList = {a, gone, b};
    f.sys.MRUList = {gone, a};
    auto main = f.window();
    std::vector<std::string> opened;
    main->setResponseFileOpener([&](const std::string& name) {
        opened.push_back(name);
        return true;
    });
    main->ReopenFiles();
    // The list is worked through from its end: b first, then a. The missing file is passed over
    // without reaching the opener.
    EXPECT_THAT(opened, ElementsAre(b, a));
    // Although the files are opened in reverse, the list keeps its order and loses only the
    // missing name. The recent files lose it too and do not gain b.
    EXPECT_THAT(f.sys.OpenedList, ElementsAre(a, b));
    EXPECT_THAT(f.sys.MRUList, ElementsAre(a));
}

TEST(MainWindow, ExitAsksWhenSetAndSavesOnlyOnYes)
{
    MainFixture f;
    f.sys.QueryOnExit = true;
    auto main = f.window();
    main->show();
    f.messages.expect(MessageType::Confirmation, "Are you sure you want to exit?", mrNo);
    // No makes close() return false and the window stays. The settings file has not been written
    // so far, so its absence shows that nothing was saved on the way.
    EXPECT_FALSE(main->close());
    EXPECT_FALSE(std::filesystem::exists(f.sys.SettingsFile));
    EXPECT_EQ(f.messages.shown().at(0).help, 170800);

    f.messages.expect(MessageType::Confirmation, "Are you sure you want to exit?", mrYes);
    EXPECT_TRUE(main->close());
    // A new reader on the file shows that the settings were written out when the window closed.
    ini::IniFile saved(f.sys.SettingsFile);
    EXPECT_TRUE(saved.sectionExists("Form"));
}

TEST(MainWindow, HelpMenuCallsTheLibraryAndTheShell)
{
    MainFixture f;
    auto main = f.window();
    // Creating the window records calls of its own; they are removed so that the exact list below
    // holds only those of the two menu commands.
    f.support.calls.clear();
    child<QAction>(*main, "mnuAbout")->trigger();
    child<QAction>(*main, "miCheckForUpdates")->trigger();
    EXPECT_THAT(f.support.calls, ElementsAre("SetSplashCredits ", "ShowSplashAbout window 13", "CheckForUpdates 0 window 0"));
    child<QAction>(*main, "WebsiteMenuItem")->trigger();
    EXPECT_THAT(f.shell.opened, ElementsAre("https://www.tollvane.com"));
}

TEST(MainWindow, MergeCopiesTheChosenFileIntoTheOpenOne)
{
    MainFixture f;
    auto main = f.window();
    main->show();
    const auto target = f.responseFile("Exam1.res", {"001", "002"});
    const auto source = f.responseFile("Exam2.res", {"002", "003"});
    // The order matters: the file opened last is the active one, and the merge goes into the
    // active one. The source is open as well, to check that the merge closes its window.
    ASSERT_TRUE(main->OpenResponseFile(source));
    ASSERT_TRUE(main->OpenResponseFile(target));
    f.files.files = {source};
    // The number in both files is asked about in the to-all dialog.
    QTimer answer;
    std::vector<std::string> questions;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer keeps running until the merge is over, so a second question would be recorded
        // too and fail the check for exactly one.
        if (auto* dialog = qobject_cast<TfrmYesNoToAll*>(QApplication::activeModalWidget())) {
            questions.push_back(dialog->Message);
            dialog->btnYesToAll->click();
        }
    });
    answer.start(10);

    auto* merge = child<QAction>(*main, "mnuConcatenate");
    ASSERT_TRUE(merge->isEnabled());
    // Exam1 has 001 and 002, Exam2 has 002 and 003. So 003 is added and 002 overwritten, which
    // leaves three records.
    f.messages.expect(MessageType::Information, "Merge finished: 1 candidates added, 1 overwritten and 0 skipped.");
    merge->trigger();
    answer.stop();
    EXPECT_TRUE(f.messages.allShown());

    EXPECT_EQ(f.files.titles, std::vector<std::string>{"File(s) to Merge with this Response File"});
    EXPECT_THAT(questions, ElementsAre("There is already a record for Candidate Number 002.\r\n"
                                       "Do you want to overwrite it?"));
    EXPECT_EQ(main->mdiArea().subWindowList().size(), 1) << "the merged file's window was closed";
    auto* form = main->ActiveResponseForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->document().FileBaseName(), "Exam1");
    EXPECT_EQ(form->document().RecordCount, 3);
    const auto folder = GetLocalAppDataFolder(false);
    EXPECT_TRUE(std::filesystem::exists(folder / "File List.txt"));
    const auto log = test::readAll(folder / "Merged File List.txt");
    EXPECT_EQ(std::string(log.begin(), log.end()), "2. - Response File 'Exam2' merged. 2 records.\r\n");
}

TEST(MainWindow, MergeRefusesTheOpenFileWithAMessage)
{
    MainFixture f;
    auto main = f.window();
    main->show();
    const auto target = f.responseFile("Exam1.res", {"001"});
    ASSERT_TRUE(main->OpenResponseFile(target));
    f.files.files = {target};
    f.messages.expect(MessageType::Warning, "'Exam1' is the open file that the others are merged into");
    child<QAction>(*main, "mnuConcatenate")->trigger();
    EXPECT_TRUE(f.messages.allShown());
    // The refusal leaves the file as it was, with its single record.
    EXPECT_EQ(main->ActiveResponseForm()->document().RecordCount, 1);
}

TEST(MainWindow, MergeFilesWithNoFileOpenBuildsANewFileFromAFolder)
{
    MainFixture f;
    auto main = f.window();
    main->show();
    std::vector<std::string> sources;
    for (const auto* name : {"A.res", "B.res", "C.res"})
        sources.push_back(f.responseFile(name, {std::string(1, name[0]) + "01"}));
    std::vector<std::vector<std::uint8_t>> before;
    // The bytes as saved, for checking after the merge that the sources were only read.
    for (const auto& file : sources)
        before.push_back(test::readAll(file));
    f.sys.ResponseFolder = f.root.path();
    // Answers to the prompt for the new file's name. "/:" leaves no usable name, "B" is taken by
    // one of the sources, and "All: three" is accepted as "All three", without its colon.
    f.files.answers = {"/:", "B", "All: three"};

    auto* merge = child<QAction>(*main, "mnuConcatenate");
    main->UpdateMergeCaption();
    EXPECT_EQ(merge->text(), "Merge Files");
    ASSERT_TRUE(merge->isEnabled());
    bool dialogSeen = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmMergeSelect*>(QApplication::activeModalWidget());
        if (!dialog || dialogSeen)
            return;
        // Set before any click, since the timer goes on firing and the script must run only once.
        dialogSeen = true;
        EXPECT_EQ(dialog->windowTitle(), "Select Merge Criteria");
        EXPECT_FALSE(dialog->fraButtons->btnOK->isEnabled()) << "no style chosen yet";
        // The style criterion is on at first and blocks OK while no style is chosen. Switching it
        // off lets the other criteria be tried alone.
        dialog->cbExamStyle->setChecked(false);
        // The letter is refused as it is typed. With 2 in the second field the range then runs
        // from 4 to 2, which OK answers with the error expected first below.
        QTest::keyClicks(dialog->edtCentreFrom, "4x");
        EXPECT_EQ(dialog->edtCentreFrom->text(), "4");
        QTest::keyClicks(dialog->edtCentreTo, "2");
        EXPECT_TRUE(dialog->fraButtons->btnOK->isEnabled());
        dialog->fraButtons->btnOK->click();
        EXPECT_TRUE(dialog->isVisible()) << "the reversed range keeps the dialog";
        // With both fields empty the range no longer limits the merge, so the second OK can go
        // through.
        dialog->edtCentreFrom->clear();
        dialog->edtCentreTo->clear();
        dialog->cbDates->setChecked(true);
        QTest::mouseClick(dialog->fraButtons->btnOK, Qt::LeftButton);
    });
    drive.start(10);
    f.messages.expect(MessageType::Error, "Exam Number invalid.");
    f.messages.expect(MessageType::Warning, "\"/:\" is no file name");
    f.messages.expect(MessageType::Warning, "Response file \"B\" already exists");
    // The candidates are A01, B01 and C01, one from each file. No number occurs twice, so nothing
    // is overwritten and no question comes up.
    f.messages.expect(MessageType::Information, "Merge finished: 3 candidates added, 0 overwritten and 0 skipped.");
    f.messages.expect(MessageType::Information, "View list of merged files?", mrNo);
    merge->trigger();
    drive.stop();

    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(f.messages.allShown());
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(test::readAll(sources[i]), before[i]) << sources[i] << " is only read";
    auto* form = main->ActiveResponseForm();
    ASSERT_NE(form, nullptr) << "the new file is open";
    EXPECT_EQ(form->document().FileBaseName(), "All three");
    EXPECT_EQ(form->document().RecordCount, 3);
}

TEST(MainWindow, CompareReportsOnBothFilesAndWritesNeither)
{
    MainFixture f;
    f.root.write("Kestramark.ini", "");
    auto main = f.window();
    main->show();
    const auto first = f.responseFile("Exam1.res", {"001", "002"});
    const auto second = f.responseFile("Exam2.res", {"002", "003"});
    ASSERT_TRUE(main->OpenResponseFile(first));
    auto* compare = child<QAction>(*main, "mnuCompare");
    ASSERT_TRUE(compare->isEnabled());

    // First the refusal: choosing the open file itself gives an error, and the command ends before
    // its dialog.
    f.files.files = {first};
    f.messages.expect(MessageType::Error, "Cannot compare a file with itself");
    compare->trigger();
    EXPECT_TRUE(f.messages.allShown());

    const auto before = std::make_pair(test::readAll(first), test::readAll(second));
    const auto pdf = f.root / "compare.pdf";
    int runs = 0;
    // Stands in for the print setup, which would otherwise wait for a user: it sends the report to
    // a PDF file, counts the run and returns true to go on.
    main->setCompareSeams(
        [&](TfrmPrintSetup& setup) {
            setup.Choice.device = OutputDevice::File;
            setup.Choice.file = pdf;
            ++runs;
            return true;
        },
        {});
    bool seen = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmCompare*>(QApplication::activeModalWidget());
        // The dialog stays open after a report and the timer keeps firing, so the flag holds the
        // script to one pass.
        if (!dialog || seen)
            return;
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), "Compare Response Files");
        EXPECT_EQ(dialog->edtCompare->text(), "Exam1");
        EXPECT_EQ(dialog->edtWith->text(), "Exam2");
        EXPECT_TRUE(dialog->rbAll->isChecked());
        dialog->rbDifference->setChecked(true);
        dialog->edtDifference->clear();
        QTest::keyClicks(dialog->edtDifference, "ab2.5");
        EXPECT_EQ(dialog->edtDifference->text(), "2.5") << "letters are refused";
        dialog->fraButtons->btnOK->click();
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays for further reports";
        // The second OK on the same open dialog makes the second run, which is why two are
        // counted.
        dialog->fraButtons->btnOK->click();
        // Nothing else closes this dialog, and the Compare command returns only after it has gone.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    drive.start(10);
    f.files.files = {second};
    // This machine may have no printer: the print setup says so each time.
    if (print::listPrinters().empty()) {
        // Expected twice because the print setup is made once for each of the two reports.
        f.messages.expect(MessageType::Warning, "No printer has been installed.");
        f.messages.expect(MessageType::Warning, "No printer has been installed.");
    }
    compare->trigger();
    drive.stop();

    EXPECT_TRUE(seen);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(test::readAll(first), before.first) << "the current file is only read";
    EXPECT_EQ(test::readAll(second), before.second) << "the second file is only read";
    // Looked up without regard to case, so a working file left with either spelling of the
    // extension is found.
    EXPECT_FALSE(existsCaseBlind(f.root / "Exam2.dbf")) << "no working file of the second file is left";
    const ini::IniFile settings(f.sys.SettingsFile);
    // The default is the opposite of what is expected, so a value that was never written fails the
    // check.
    EXPECT_FALSE(settings.readBool("Compare", "All", true));
    // The difference is stored as a whole number of hundredths: 2.5 becomes 250.
    EXPECT_EQ(settings.readInteger("Compare", "Difference", 0), 250);
    EXPECT_EQ(main->mdiArea().subWindowList().size(), 1);
}

TEST(MainWindow, ExportStatisticsOpensTheWizardOnceTheFileHasAKey)
{
    MainFixture f;
    const auto file = f.responseFile("Exam1.res", {"000000001"});
    auto main = f.window();
    main->show();
    auto* command = child<QAction>(*main, "mnuFileExportStats");
    // The command needs an open file first; opening one enables it below.
    EXPECT_FALSE(command->isEnabled());
    ASSERT_TRUE(main->OpenResponseFile(file));
    EXPECT_TRUE(command->isEnabled());
    auto shown = closeWhenShown<TfrmExportStatsOptions>(*main);
    command->trigger();
    EXPECT_TRUE(*shown);

    // Only the key in memory is emptied. The command can still be triggered and has to explain
    // with a message why it does not go on.
    main->ActiveResponseForm()->document().scoringList = ScoringList{};
    f.messages.expect(MessageType::Error,
        "You must must have defined scores and scanned some data before using this option");
    command->trigger();
    EXPECT_TRUE(f.messages.allShown());
}

TEST(MainWindow, SaveConfigurationWritesTheProgramsSettings)
{
    MainFixture f;
    auto main = f.window();
    auto* command = child<QAction>(*main, "mnuEmailConfig");
    EXPECT_FALSE(command->isVisible()) << "built, not offered";
    const auto file = f.root / "support.txt";
    // Fills in the target file and confirms from inside the dialog, so it is set up before the
    // command that opens it.
    auto seen = test::whenShown<TfrmSendMail>([&file](TfrmSendMail& dialog) {
        dialog.edtFileName->setText(QString::fromStdString(file.string()));
        dialog.fraButtons->btnOK->click();
    });
    command->trigger();
    ASSERT_TRUE(*seen);
    const auto text = readFileBytes(file);
    const std::string bytes(text.begin(), text.end());
    // Only the beginning is compared, because the computer's name differs from one machine to the
    // next.
    EXPECT_TRUE(bytes.starts_with("[Windows Configuration]\r\nComputer Name=")) << bytes;
    EXPECT_NE(bytes.find("\r\nParam 0="), std::string::npos);
    // The two lines are searched for as one piece, which fixes their order, their line ends and
    // the paths taken from this fixture.
    EXPECT_NE(bytes.find("\r\nIni File=" + f.sys.SettingsFile.string() + "\r\nDatabase Folder="
                         + f.sys.DatabaseFolder.string() + "\r\n"),
              std::string::npos);
}

} // namespace
} // namespace km
