// The File menu's exports of the main window over the active response
// window: when each is enabled, its message without an answer key, and
// File > Export through its dialog into the chosen file.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "reports/forms/CustomExportDialog.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/forms/main/MainWindow.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace km {
namespace {

// A response file of three candidates over a sheet that may hide its
// correct answers, with or without an answer key.
struct ExportBench {
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional{".", ","};
    // Declared after the services, so the window is destroyed while they still exist.
    std::unique_ptr<TfrmMain> main;

    // The two flags act in different places: hideCorrectAnswers goes into the sheet definition,
    // key into the response file. On return the file is already open in the main window.
    ExportBench(bool hideCorrectAnswers, bool key)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        sys.ImportFolder = root / "exports";
        test::SheetDefinitionBuilder sheet;
        if (hideCorrectAnswers)
            sheet.set("Custom", "HideCorrectAnswers", "Y");
        root.write("data/TEST.sdn", sheet.text());
        root.write("Kestramark.ini", "");
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
            test::ExamTreeBuilder("Master", 1, 4).decodeFile("TEST.dec").build(),
            FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // Without a key the scoring list stays as the new file has it, while the three candidates
        // are added all the same.
        if (key)
            document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(4).build();
        auto& table = document->table();
        for (const char* answers : {"AAAA", "AABB", "BBBB"}) {
            table.append();
            // The record just appended is not counted until it is posted, so the numbers run C0,
            // C1, C2.
            table.setText("CandNo", std::string("C") + std::to_string(table.recordCount()));
            // The comma in the name makes the export show that it quotes such a field.
            table.setText("CandName", "Name, " + std::string(answers));
            table.setMemo("Responses", answers);
            table.setInteger("Scanned", 0);
            table.post();
        }
        document->SaveDataFile();
        main = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        main->show();
        // A fatal assertion is not possible in a constructor, so a failed opening is recorded and
        // the test goes on.
        EXPECT_TRUE(main->OpenResponseFile((root / "Exam1.res").string()));
    }
    QAction* command(const char* name) { return main->findChild<QAction*>(QString::fromLatin1(name)); }
};

TEST(ExportCommands, EachExportIsEnabledAsTheSheetAllows)
{
    struct Case {
        bool hide;
        bool byKey;
    };
    // The plain export stays available on both sheets. The exports of responses and statistics
    // need the correct answers, so a sheet that hides them turns both off.
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.hide);
        ExportBench bench(c.hide, true);
        EXPECT_TRUE(bench.command("mnuFileExport")->isEnabled());
        EXPECT_EQ(bench.command("mnuFileExportResponses")->isEnabled(), c.byKey);
        EXPECT_EQ(bench.command("mnuFileExportStats")->isEnabled(), c.byKey);
        EXPECT_FALSE(bench.command("mnuExportSAScores")->isVisible());
    }
}

TEST(ExportCommands, WithoutAnAnswerKeyNothingOpens)
{
    // The sheet hides nothing and there are three candidates, so the key is all that is lacking.
    // Both commands stay enabled and refuse only when triggered; a disabled action would ignore
    // the trigger and show no message.
    ExportBench bench(false, false);
    // Queued in the order of the triggers below: this message answers mnuFileExport, the next one
    // mnuFileExportResponses.
    bench.messages.expect(MessageType::Error, "You must must have scanned some sheets before using this option.");
    bench.messages.expect(MessageType::Error,
        "You must must have defined scores and scanned some data before using this option");
    bench.command("mnuFileExport")->trigger();
    bench.command("mnuFileExportResponses")->trigger();
    EXPECT_TRUE(bench.messages.allShown());
    // No recorded title means that no file dialog was asked for.
    EXPECT_TRUE(bench.files.titles.empty());
}

TEST(ExportCommands, FileExportWritesTheLastUsedLayoutToTheChosenFile)
{
    ExportBench bench(false, true);
    const auto target = bench.root / "out.exp";
    // The answer to the file dialog has to be queued before the command runs, because the trigger
    // does not return until the export is finished.
    bench.files.files.push_back(target);
    bench.messages.expect(MessageType::Information, "Export Complete.\r\n\r\n" + target.string());
    bool shown = false;
    auto* poll = new QTimer(bench.main.get());
    poll->setInterval(10);
    // The handler may capture locals by reference because it fires inside the dialog's event loop,
    // while this function is still waiting in trigger(). The timer has to be started before that
    // for the same reason.
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmExportFile*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before OK is clicked, so the dialog is operated once.
        poll->stop();
        shown = true;
        // Nobody is selected: every candidate who attended.
        EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("rbSelect1"))->isChecked());
        // OK is pressed without choosing a layout, so the one the dialog starts with is written.
        dialog->findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK->click();
    });
    poll->start();
    bench.command("mnuFileExport")->trigger();
    // Fatal, since without the dialog nothing was exported and the checks on the file would only
    // add noise.
    ASSERT_TRUE(shown);
    EXPECT_EQ(bench.files.titles, std::vector<std::string>{"Export Destination"});
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // One line per candidate in file order: the number, the quoted name and the score with two
    // decimals. The score equals the count of A answers, so AABB gets 2.00 between 4.00 for AAAA
    // and 0.00 for BBBB.
    EXPECT_EQ(bytes.str(), "C0,\"Name, AAAA\",4.00\r\nC1,\"Name, AABB\",2.00\r\nC2,\"Name, BBBB\",0.00\r\n");
    EXPECT_TRUE(bench.messages.allShown());
}

} // namespace
} // namespace km
