// Every command of the main window, enabled or not, for each state of the
// file that changes them; the Window menu's arrangements of the windows; the
// Save As reasons; and the examples the first Open offers.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/BuildPath.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace km {
namespace {

enum class FileState { None, Empty, Candidates, HiddenAnswers, CertaintyMarking };

struct Bench {
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    // Declared last, so the window is destroyed before the settings and services it was given.
    std::unique_ptr<TfrmMain> main;

    // Writes the sheet definition and an empty settings file under the root and points the
    // settings at them, so file() and the window work on this folder.
    explicit Bench(const test::SheetDefinitionBuilder& sheet = {})
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        root.write("data/TEST.sdn", sheet.text());
        root.write("Kestramark.ini", "");
        clock.set({2026, 12, 17, 9, 30});
    }
    // A saved response file over the sheet, its key complete, one candidate per number.
    std::filesystem::path file(const std::string& name, int candidates)
    {
        NullProgress progress;
        // The sheets have to be loaded before the registry can be searched for TEST.dec below.
        // Repeating this for a second file reads the same definition again.
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / name,
                                           test::ExamTreeBuilder("Master", 1, 10).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The key covers the same ten questions as the exam tree, 1 to 10.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(10).build();
        auto& table = document->table();
        // Three candidates become 001, 002 and 003. With 0 the loop is skipped, which gives a file
        // that has a key but no records.
        for (int c = 1; c <= candidates; ++c) {
            table.append();
            table.setText("CandNo", "00" + std::to_string(c));
            table.setMemo("Responses", "ABCDEABCDE");
            table.setInteger("Scanned", 0);
            table.post();
        }
        // Saved after the records are posted; the document itself is gone on return, leaving the
        // window to open the file from disk.
        document->SaveDataFile();
        return root / name;
    }
    // A second call would replace the first window. The scripted files object is passed twice
    // because it fills two of the services.
    TfrmMain& window()
    {
        main = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        main->show();
        return *main;
    }
    // Needs window() to have run, since main is null before that. An unknown name gives null,
    // which the table test relies on.
    QAction* command(const char* name) const { return main->findChild<QAction*>(QString::fromLatin1(name)); }
};

// Hidden answers and certainty marking are properties of the sheet, so they are set here; the
// number of candidates is decided later by file(). The remaining states use the default sheet.
test::SheetDefinitionBuilder sheetFor(FileState state)
{
    test::SheetDefinitionBuilder sheet;
    if (state == FileState::HiddenAnswers)
        sheet.set("Custom", "HideCorrectAnswers", "Y");
    if (state == FileState::CertaintyMarking)
        sheet.set("Decode File", "CM", 1);
    return sheet;
}

TEST(MainWindowCommands, EachCommandIsEnabledAsTheFileAllows)
{
    const char* const stateNames[] = {"no file", "empty file", "candidates", "hidden answers", "certainty marking"};
    // Expected enabled state per file state, in the order of FileState.
    const std::map<std::string, std::array<bool, 5>> expected = {
        {"bNewFile", {1, 1, 1, 1, 1}},
        {"bOpenFile", {1, 1, 1, 1, 1}},
        {"bCloseFile", {0, 1, 1, 1, 1}},
        {"bScan", {0, 1, 1, 1, 1}},
        {"bPrint", {0, 1, 1, 1, 1}},
        {"bScores", {0, 1, 1, 1, 1}},
        {"bResponses", {0, 0, 1, 1, 1}},
        {"bDeleteRec", {0, 0, 1, 1, 1}},
        {"SearchToolButton", {0, 0, 1, 1, 1}},
        {"mnuFileNew", {1, 1, 1, 1, 1}},
        {"mnuFileOpen", {1, 1, 1, 1, 1}},
        {"mnuFileSave", {0, 1, 1, 1, 1}},
        {"mnuSaveAs", {0, 1, 1, 1, 1}},
        {"mnuFileClose", {0, 1, 1, 1, 1}},
        {"miImportSheet", {1, 1, 1, 1, 1}},
        {"mnuCompare", {0, 1, 1, 1, 1}},
        {"mnuConcatenate", {1, 1, 1, 1, 1}}, // with no file open: into a new file
        {"mnuFileExport", {0, 0, 1, 1, 1}},
        {"mnuFileExportResponses", {0, 1, 1, 0, 1}},
        {"mnuFileExportStats", {0, 1, 1, 0, 1}},
        {"mnuCustomExport", {0, 0, 0, 0, 0}},
        {"mnuFileExit", {1, 1, 1, 1, 1}},
        {"OptionsMenuItem", {1, 1, 1, 1, 1}},
        {"KestramarkHelp1", {1, 1, 1, 1, 1}},
        {"miCheckForUpdates", {1, 1, 1, 1, 1}},
        {"mnuAbout", {1, 1, 1, 1, 1}},
        // The merged response-window commands the buttons and keys reach.
        {"mnuEditScores", {0, 1, 1, 0, 1}},
        {"mnuImportCorrectAnswers", {0, 1, 1, 1, 1}},
        {"mnuSearchNumber", {0, 0, 1, 1, 1}},
        {"mnuSearchName", {0, 0, 1, 1, 1}},
        {"mnuSearchSearchWizard", {0, 0, 1, 1, 1}},
    };
    for (int s = 0; s < 5; ++s) {
        const auto state = static_cast<FileState>(s);
        SCOPED_TRACE(stateNames[s]);
        // A new bench for each state keeps menus and settings of the previous one from affecting
        // the result.
        Bench bench(sheetFor(state));
        // The empty path marks the state without a file and skips the opening below. Only the
        // empty file gets 0 candidates; hidden answers and certainty marking get 3, like the plain
        // candidates state.
        const auto file = state == FileState::None ? std::filesystem::path()
                                                   : bench.file("Exam1.res", state == FileState::Empty ? 0 : 3);
        auto& main = bench.window();
        if (!file.empty()) {
            ASSERT_TRUE(main.OpenResponseFile(file.string()));
        }
        for (const auto& [name, states] : expected) {
            auto* action = bench.command(name.c_str());
            // A missing action counts as disabled. With no file open there is no response window
            // to merge commands from, so an absent mnuEditScores agrees with the 0 in its first
            // column, while an absent bNewFile would fail on its 1.
            if (!action) {
                EXPECT_EQ(states[static_cast<std::size_t>(s)], false) << name << " is missing";
                continue;
            }
            EXPECT_EQ(action->isEnabled(), states[static_cast<std::size_t>(s)]) << name;
        }
        auto* window = main.findChild<QMenu*>(QStringLiteral("mnuWindow"));
        EXPECT_EQ(window->menuAction()->isVisible(), !file.empty());
        EXPECT_EQ(window->menuAction()->isEnabled(), !file.empty());
        // This command is hidden rather than disabled, so it is checked by visibility and left out
        // of the table.
        EXPECT_EQ(bench.command("mnuExportSAScores")->isVisible(), state == FileState::CertaintyMarking);
        // With hidden answers mnuEditScores is disabled, as its row shows, so the Scores button
        // leads to the import instead.
        EXPECT_STREQ(main.toolButtonCommand("bScores"),
                     state == FileState::HiddenAnswers ? "mnuImportCorrectAnswers" : "mnuEditScores");
    }
}

TEST(MainWindowCommands, ScoresTakesAHiddenKeyFromAFileAndCtrlFNeedsACandidate)
{
    // One file serves both halves: the hidden key redirects Scores, and having no candidates
    // disables the search.
    Bench bench(sheetFor(FileState::HiddenAnswers));
    const auto file = bench.file("Exam1.res", 0);
    auto& main = bench.window();
    ASSERT_TRUE(main.OpenResponseFile(file.string()));
    // The spies watch the commands behind the button and the key, so they show where a press ends
    // up. They are set after the file is opened because these commands come from the response
    // window.
    QSignalSpy imports(bench.command("mnuImportCorrectAnswers"), &QAction::triggered);
    QSignalSpy searches(bench.command("mnuSearchNumber"), &QAction::triggered);
    bench.command("bScores")->trigger(); // its file dialog is cancelled
    EXPECT_EQ(imports.count(), 1);
    EXPECT_FALSE(bench.files.titles.empty()) << "the import asked for the file";
    // Qt matches a shortcut only in the active window. Without this line the search would stay
    // silent for the wrong reason and the count of 0 would prove nothing.
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches.count(), 0) << "Ctrl+F on a file without candidates";
}

TEST(MainWindowCommands, FirstActivationWidensTheMenusOnce)
{
    Bench bench;
    const auto file = bench.file("Exam1.res", 1);
    auto& main = bench.window();
    // A dynamic property that was never set reads as invalid, which shows that the menus have not
    // been widened yet.
    EXPECT_FALSE(main.menuBar()->property("menuExtraWidth").isValid());
    main.onFirstActivation();
    EXPECT_EQ(main.menuBar()->property("menuExtraWidth").toInt(), 20);
    auto* file0 = main.findChild<QMenu*>(QStringLiteral("mnuFile"));
    ASSERT_TRUE(main.OpenResponseFile(file.string()));
    auto* edit = main.ActiveResponseForm()->menus().front();
    // The style pointers are compared: sharing the style object of the File menu is what gives the
    // later menu the same width.
    EXPECT_EQ(edit->style(), file0->style()) << "a window merged later takes the same width";
}

TEST(MainWindowCommands, WindowMenuCascadesTilesMinimisesAndArranges)
{
    Bench bench;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"A.res", "B.res", "C.res"})
        files.push_back(bench.file(name, 1));
    auto& main = bench.window();
    main.resize(1000, 800);
    for (const auto& file : files)
        ASSERT_TRUE(main.OpenResponseFile(file.string()));
    auto& area = main.mdiArea();
    // The default order is that of creation, so this list keeps its order while the stacking
    // changes below.
    const auto windows = area.subWindowList();
    for (auto* w : windows)
        w->resize(300, 200);
    // Noted before cascading, to see that restacking the windows leaves the same one in front.
    auto* active = area.currentSubWindow();
    const auto trigger = [&](const char* name) {
        // Opening the menu by hand would send this signal, so the window gets its chance to update
        // the entries first. It matters because a disabled action ignores trigger().
        emit main.findChild<QMenu*>(QStringLiteral("mnuWindow"))->aboutToShow();
        bench.command(name)->trigger();
        QApplication::processEvents();
    };

    trigger("mnuCascade");
    std::vector<QPoint> corners;
    // Stacking order runs from the bottom window to the top one, so corners[0] belongs to the
    // rearmost window and the last corner to the front one.
    for (auto* w : area.subWindowList(QMdiArea::StackingOrder))
        corners.push_back(w->pos());
    ASSERT_EQ(corners.size(), 3u);
    EXPECT_EQ(corners[0], QPoint(0, 0));
    const QPoint step = corners[1] - corners[0];
    EXPECT_GT(step.x(), 0);
    EXPECT_GT(step.y(), 0);
    // The offset is constant: if the second window sits at (s, t), the third sits at (2s, 2t).
    EXPECT_EQ(corners[2] - corners[1], step);
    EXPECT_EQ(area.subWindowList(QMdiArea::StackingOrder).back(), active) << "the active window ends on top";

    trigger("mnuTile");
    // Compares each pair once, for three windows 0-1, 0-2 and 1-2. Windows that merely touch at an
    // edge do not intersect.
    for (int i = 0; i < windows.size(); ++i)
        for (int j = i + 1; j < windows.size(); ++j)
            EXPECT_FALSE(windows[i]->geometry().intersects(windows[j]->geometry())) << i << " and " << j;

    trigger("mnuMinimizeAll");
    for (auto* w : windows)
        EXPECT_TRUE(w->isMinimized());
    EXPECT_TRUE(main.findChild<QTimer*>(QStringLiteral("tmrTimer"))->isActive()) << "the clock runs again";

    // All are put on the same spot away from the bottom edge, so the checks below can pass only if
    // the command moves them.
    for (auto* w : windows)
        w->move(37, 41); // scattered
    trigger("mnuArrangeIcons");
    // QRect::bottom() is the last row inside the rectangle for both the viewport and the windows,
    // so the two compare equal without a correction of one. The windows stand in creation order
    // from x = 0, each starting where the widths before it end.
    const int bottom = area.viewport()->rect().bottom();
    int left = 0;
    for (auto* w : windows) {
        EXPECT_EQ(w->x(), left);
        EXPECT_EQ(w->geometry().bottom(), bottom);
        left += w->width();
    }
}

TEST(MainWindowCommands, SaveAsSaysWhyANameCannotBeUsed)
{
    Bench bench;
    const auto file = bench.file("Exam1.res", 1);
    auto& main = bench.window();
    ASSERT_TRUE(main.OpenResponseFile(file.string()));
    // A single trigger uses up all four names: a refused one brings its warning and the question
    // again, so the warnings are listed in the same order. The last literal is "tab", a tab
    // character and "here".
    bench.files.answers = {"", "..", "a/b", "tab\there"};
    bench.messages.expect(MessageType::Warning, "A response file needs a name. Please choose a different name.")
        .expect(MessageType::Warning, "Response file name \"..\" names a folder, not a file.")
        .expect(MessageType::Warning, "Response file name \"a/b\" may not contain \"/\", \"\\\" or \":\"")
        .expect(MessageType::Warning, "Response file name \"tab\there\" contains a control character.");
    bench.command("mnuSaveAs")->trigger();
    EXPECT_TRUE(bench.messages.allShown());
    // After four refusals the document still has its old name.
    EXPECT_EQ(main.ActiveResponseForm()->document().FileBaseName(), "Exam1");
}

TEST(MainWindowCommands, OpenCopiesTheExamplesIntoAnEmptyDefaultResponseFolder)
{
    Bench bench;
    bench.sys.DefaultResponseFolder = bench.root / "My Exams";
    // Both settings name the same folder here; the examples are copied only while they agree, so
    // the test changes this one between the openings.
    bench.sys.ResponseFolder = bench.sys.DefaultResponseFolder;
    bench.root.write("CommonAppData/Tollvane/Kestramark/All Versions/Examples/Sample.RES", "example");
    bench.window();
    const auto copied = bench.sys.DefaultResponseFolder / "Sample.RES";

    bench.sys.ResponseFolder = bench.root / "Elsewhere";
    bench.command("mnuFileOpen")->trigger();
    EXPECT_FALSE(std::filesystem::exists(copied)) << "the dialog shows another folder";

    // Appending an empty name adds a trailing separator. The folder must still be recognised as
    // the default one although the two paths are spelled differently.
    bench.sys.ResponseFolder = bench.sys.DefaultResponseFolder / "";
    bench.command("mnuFileOpen")->trigger();
    ASSERT_TRUE(std::filesystem::exists(copied));
    const auto bytes = test::readAll(copied);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "example");

    // By now Sample.RES lies in the folder, so a newly added example must not follow it.
    bench.root.write("CommonAppData/Tollvane/Kestramark/All Versions/Examples/Second.RES", "later");
    bench.command("mnuFileOpen")->trigger();
    EXPECT_FALSE(std::filesystem::exists(bench.sys.DefaultResponseFolder / "Second.RES"))
        << "a folder that holds a file gets nothing";
}

#ifdef KM_EXAMPLES_FOLDER
TEST(MainWindowCommands, TheShippedExampleOpensScoredOnTheSampleSheet)
{
    Bench bench;
    const std::filesystem::path shipped = test::buildPath(KM_EXAMPLES_FOLDER);
    const std::filesystem::path sheets = test::buildPath(KM_SAMPLE_SHEETS_FOLDER);
    // This test does not use file(), so the sheet has to be put in the database folder before the
    // window is created.
    for (const char* name : {"KM100.sdn", "KM100.dec"})
        std::filesystem::copy_file(sheets / name, bench.sys.DatabaseFolder / name);
    // The examples are opened as copies, so whatever the window writes does not reach the shipped
    // files.
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
        std::filesystem::copy_file(entry.path(), bench.root / entry.path().filename());
    auto& main = bench.window();
    ASSERT_TRUE(main.OpenResponseFile((bench.root / "Sample.RES").string()));
    auto* form = main.ActiveResponseForm();
    EXPECT_EQ(form->document().RecordCount, 12);
    EXPECT_TRUE(form->ScoresDefined());
    EXPECT_TRUE(bench.command("mnuFileExportStats")->isEnabled());
}
#endif

} // namespace
} // namespace km
