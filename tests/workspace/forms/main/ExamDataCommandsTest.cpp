// The response window's exam data commands through the main window: Exam
// Versions and Exam Grade Schemes change the open file's tree and key and
// save it with OK.
#include "workspace/forms/main/MainWindow.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/EditResGrades.h"
#include "model/forms/ExamVersions.h"
#include "model/forms/GradeSchemeEditor.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "foundation/services/Progress.h"
#include "foundation/forms/TvdButtons.h"
#include "platform/FileIo.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

// Runs the exam data editors as a user would, from the menu command through the modal dialog to
// the saved file. Workspace creates a four-question response file, closes it and opens it again in
// the main window. Because a modal dialog blocks the trigger that opens it, a test first arms
// whenShown, whose timer fires inside the dialog's event loop and operates its controls.
// Afterwards the test compares the bytes on disk with those read before, and for the accepted
// edits also looks at the open document.
struct Workspace {
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::unique_ptr<TfrmMain> main;
    std::filesystem::path file;

    Workspace()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        // Versions is switched on in the sheet for the tests of the Exam Versions command.
        root.write("data/TEST.sdn", test::SheetDefinitionBuilder().set("Decode File", "Versions", "Y").text());
        clock.set({2026, 12, 17, 9, 30});
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        file = root / "Exam1.res";
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, file,
                                           test::ExamTreeBuilder("Master", 1, 4).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(4).build();
        document->SaveDataFile();
        // Releases the document before the window opens the same path, so the file is not held
        // twice.
        document.reset();
        main = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        main->show();
        // A constructor cannot use the fatal ASSERT macros, so an exception ends the test before
        // document() is called without an open response window.
        if (!main->OpenResponseFile(file.string()))
            throw std::runtime_error("the response file did not open");
    }
    ResponseDocument& document() { return main->ActiveResponseForm()->document(); }
    // Reads the file on disk and not the open document, so a difference shows that something was
    // really saved.
    std::vector<std::uint8_t> savedBytes() const { return readFileBytes(file); }
    void trigger(const char* command) { main->findChild<QAction*>(QString::fromLatin1(command))->trigger(); }
};

// Runs `act` on the first modal window of type T once it is shown.
template <class T>
std::shared_ptr<bool> whenShown(QObject& owner, std::function<void(T&)> act)
{
    // Shared, because the timer's handler still needs the flag after this function has returned,
    // and the test reads it later.
    auto shown = std::make_shared<bool>(false);
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, shown, act] {
        // The cast gives null while no modal window is up or one of another type is, and polling
        // goes on. A dialog that never appears leaves the flag false.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *shown = true;
            // Stopped before act runs, so a tick during the action cannot run it a second time.
            poll->stop();
            act(*dialog);
        }
    });
    poll->start();
    return shown;
}

TEST(ExamDataCommands, ExamVersionsStoresTheNumbersAndSavesTheFile)
{
    Workspace w;
    const auto before = w.savedBytes();
    auto shown = whenShown<TExamVersions>(*w.main, [](TExamVersions& editor) {
        editor.btnAdd->click();
        // Numbers the four rows in reverse: row 0 gets 4 and row 3 gets 1. Question 1, the first
        // row, must therefore hold 4 below.
        for (int r = 0; r < 4; ++r)
            editor.sgVersions->item(r, 6)->setText(QString::number(4 - r));
        editor.fraButtons->btnOK->click();
    });
    // Returns only once the dialog is closed, so the checks that follow see the final state.
    w.trigger("miVersions");
    EXPECT_TRUE(*shown);
    EXPECT_EQ(w.document().scoringList.question(1).VersionQuestion[0], 4);
    EXPECT_NE(w.savedBytes(), before) << "OK saves the file at once";
}

TEST(ExamDataCommands, ExamVersionsCancelledLeavesTheFileAlone)
{
    Workspace w;
    const auto before = w.savedBytes();
    auto shown = whenShown<TExamVersions>(*w.main, [](TExamVersions& editor) {
        // A version is added first, so there is an edit for the cancel to discard.
        editor.btnAdd->click();
        editor.reject();
    });
    w.trigger("miVersions");
    // Essential here: if the dialog never opened, the bytes would be unchanged too and the test
    // would pass for nothing.
    EXPECT_TRUE(*shown);
    EXPECT_EQ(w.savedBytes(), before);
}

TEST(ExamDataCommands, ExamGradeSchemesMarksTheFileChangedAndSavesIt)
{
    Workspace w;
    const auto before = w.savedBytes();
    auto shown = whenShown<TfrmEditResGrades>(*w.main, [](TfrmEditResGrades& editor) {
        // There are two levels to confirm: Save takes the new scheme from the editor panel into
        // the dialog, and OK takes it from the dialog into the exam.
        editor.btnNew->click();
        editor.pnlEditor->btnSave->click();
        editor.btnOK->click();
    });
    w.trigger("mnuEditGradeScheme");
    EXPECT_TRUE(*shown);
    // Nothing was typed, so the id -1 and the name "Grade" are what New supplies by itself.
    EXPECT_EQ(w.document().ExamTree->GradeScheme.SchemeId, -1);
    EXPECT_EQ(w.document().ExamTree->GradeScheme.SchemeName, "Grade");
    // Tests one bit, so other change flags may be set beside it. The flag is still there after the
    // file has been saved.
    EXPECT_TRUE(w.document().fileState.changeFlags & kChangeGradeSchemeEdited);
    EXPECT_NE(w.savedBytes(), before);
}

} // namespace
} // namespace km
