// File > Merge through the main window's menu: the chosen files' candidates
// land in the open file, the chosen file's window is closed, and the run's
// lists are saved in the local data folder.
#include "workspace/forms/Main.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/KeyState.h"
#include "foundation/Progress.h"
#include "foundation/RegionalSettings.h"
#include "foundation/TvPaths.h"
#include "foundation/YesNoToAll.h"
#include "foundation/forms/YesNoToAll.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/OpenResponseFile.h"
#include "workspace/SheetRegistry.h"
#include "workspace/WorkspaceDoubles.h"
#include "workspace/forms/MdiForm.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

// Runs the merge command against real response files. The fixture writes a sheet definition, loads
// it and shows a main window whose files, messages, shell and clock are test doubles. Its
// responseFile then saves files under the same root, and the test opens them through that window,
// source first and target last. Merging opens modal questions, so a timer has to answer them from
// inside the dialog's event loop while the menu action is still running. The results are read
// afterwards from the window, the open document and the lists on disk.
struct MergeWindows {
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    // Declared last, so the window is destroyed before the services above that it was built with.
    std::unique_ptr<TfrmMain> main;

    MergeWindows()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
        clock.set({2026, 12, 17, 9, 30});
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        main = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        main->show();
    }
    // Creates a file with one row per number, each holding the responses AB, and saves it. The
    // document is a local, so the test has to open the file again from its path.
    std::filesystem::path responseFile(const std::string& name, const std::vector<std::string>& numbers)
    {
        NullProgress progress;
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / name,
                                           test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The scoring list covers the same 100 questions as the exam tree.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        for (const auto& number : numbers) {
            auto& table = document->table();
            table.append();
            table.setText("CandNo", number);
            table.setMemo("Responses", "AB");
            table.post();
        }
        document->SaveDataFile();
        return root / name;
    }
};

TEST(MergeCommand, MergesTheChosenFileIntoTheOpenOne)
{
    MergeWindows w;
    const auto target = w.responseFile("Exam1.res", {"001", "002"});
    const auto source = w.responseFile("Exam2.res", {"002", "003"});
    // The source gets a window of its own, so the merge has one to close. Opening the target
    // second makes it the active file that receives the candidates.
    ASSERT_TRUE(w.main->OpenResponseFile(source.string()));
    ASSERT_TRUE(w.main->OpenResponseFile(target.string()));
    w.files.files = {source};
    // The number in both files, marked in the target, is asked about twice in
    // the to-all dialog: Yes to All.
    QTimer answer;
    std::vector<std::string> questions;
    // Connected before the trigger, because trigger() does not return until the questions are
    // answered.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TfrmYesNoToAll*>(QApplication::activeModalWidget())) {
            questions.push_back(dialog->Message);
            dialog->btnYesToAll->click();
        }
    });
    answer.start(10);

    auto* merge = w.main->findChild<QAction*>(QStringLiteral("mnuConcatenate"));
    ASSERT_TRUE(merge->isEnabled());
    merge->trigger();
    answer.stop();

    EXPECT_EQ(w.files.titles, std::vector<std::string>{"File(s) to Merge with this Response File"});
    ASSERT_EQ(questions.size(), 2U);
    EXPECT_NE(questions[0].find("There is already a record for Candidate Number 002."), std::string::npos);
    EXPECT_NE(questions[1].find("has data in it."), std::string::npos);
    EXPECT_EQ(w.main->mdiArea().subWindowList().size(), 1) << "the merged file's window was closed";
    auto* form = w.main->ActiveResponseForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->document().FileBaseName(), "Exam1");
    // Two candidates in each file with 002 in common leave 001, 002 and 003: 2 + 2 - 1 = 3.
    EXPECT_EQ(form->document().RecordCount, 3);
    const auto folder = GetLocalAppDataFolder(false);
    EXPECT_TRUE(std::filesystem::exists(folder / "File List.txt"));
    const auto log = test::readAll(folder / "Merged File List.txt");
    // The log counts the 2 records read from Exam2, although the target grew by one row.
    EXPECT_EQ(std::string(log.begin(), log.end()), "2. - Response File 'Exam2' merged. 2 records.\r\n");
    EXPECT_TRUE(w.messages.allShown());
}

} // namespace
} // namespace km
