// File > Export Responses of the main window over the active response
// window: the dialog's choices reach the file and the settings file.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "foundation/forms/TvdButtons.h"
#include "reports/forms/ResponseExportDialog.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"
#include "support/qt/WhenShown.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace km {
namespace {

// The main window over a response file of 100 questions, its File >
// Export Responses command ready.
struct ExportResponsesBench {
    // The members stand in order of dependence: the window comes after the services it is given
    // and is therefore destroyed before them. `command` is a plain pointer to an action that
    // belongs to the window.
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    // The semicolon turns up as the field separator in the bytes the first test expects.
    FixedRegionalSettings regional{".", ";"};
    std::unique_ptr<TfrmMain> main;
    QAction* command = nullptr;

    // A constructor cannot use the fatal ASSERT macros, since they return, so opening the file is
    // checked with EXPECT and the tests assert on what they need.
    ExportResponsesBench()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        sys.ImportFolder = root / "exports";
        root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
        // Counts starts as stored off, so finding it on afterwards proves that the dialog's choice
        // was saved.
        root.write("Kestramark.ini", "[ExportResponses]\nCounts=0\n");
        {
            NullProgress progress;
            LoadSheetData(sys, {messages, progress}, 1);
            auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
                test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
            document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
            // The file has to be complete on disk before the window opens it by path; the document
            // itself ends with this block.
            document->SaveDataFile();
        }
        main = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        main->show();
        EXPECT_TRUE(main->OpenResponseFile((root / "Exam1.res").string()));
        command = main->findChild<QAction*>(QStringLiteral("mnuFileExportResponses"));
    }
};

TEST(ResponseExportCommand, CountsWithHeaderRowsReachTheChosenFile)
{
    ExportResponsesBench bench;
    auto& root = bench.root;
    auto& sys = bench.sys;
    auto& main = *bench.main;
    auto* command = bench.command;
    ASSERT_TRUE(command->isEnabled());

    const auto target = root / "counts.csv";
    bool shown = false;
    QString proposed;
    auto* poll = new QTimer(&main);
    poll->setInterval(10);
    // Captures by reference, which holds because trigger() below does not return until the dialog
    // has closed, and the timer has been stopped by then.
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmRespScoreExport*>(QApplication::activeModalWidget());
        // No modal window yet, or a different one: leave the timer running and look again at the
        // next tick.
        if (!dialog)
            return;
        poll->stop();
        shown = true;
        // Noted before the name is overwritten further down, so that the proposal can be checked
        // after the dialog has gone.
        proposed = dialog->txExportFileName->text();
        EXPECT_EQ(dialog->cboExams->count(), 1);
        // Counts is ticked first, and the header box must be enabled at that point before it is
        // ticked in its turn.
        dialog->chkCounts->setChecked(true);
        EXPECT_TRUE(dialog->chkHeader->isEnabled());
        dialog->chkHeader->setChecked(true);
        dialog->txExportFileName->setText(QString::fromStdString(target.string()));
        dialog->fraButtons->btnOK->click();
    });
    poll->start();
    // The confirmation names the file written.
    bench.messages.expect(MessageType::Information,
                          "The export file has been created.\r\n\r\n" + target.string());
    // Runs the dialog's own event loop. The handler and the expected message both have to be in
    // place before this line.
    command->trigger();
    ASSERT_TRUE(shown);

    // The proposal joins the import folder set by the bench, "exports", with the response file's
    // base name and a csv extension.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("exports/Exam1.csv"))) << proposed.toStdString();
    // Read in binary so that the CR LF line ends are compared as written.
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The two header rows come to 58 bytes: 19 for the exam row and 39 for the column names, line
    // ends included. The rest of the file is left out of the comparison.
    EXPECT_EQ(bytes.str().substr(0, 58),
        "\"\";\"Master\";\"\";\"\"\r\n\"CandNo\";\"Correct\";\"Incorrect\";\"Void\"\r\n");
    EXPECT_TRUE(ini::IniFile(sys.SettingsFile).readBool("ExportResponses", "Counts", false));
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("lblHint"))->text(), QStringLiteral("Export Complete"));
    EXPECT_TRUE(bench.messages.allShown());
}

// Readable at the default font and at 1.25x, opened on its first choice
// with Tab as laid out; Escape cancels, and Enter is OK.
TEST(ResponseExportCommand, TheDialogIsReadableAndAnswersTheKeyboard)
{
    // One bench serves all three openings, so the Escape passes also show that the command can be
    // used again after a cancel.
    ExportResponsesBench bench;
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Lives for one pass and is set before the command is triggered, so the dialog is built
        // under the scaled font.
        test::ScaledApplicationFont font(scale);
        auto seen = test::whenShown<TfrmRespScoreExport>([scale](TfrmRespScoreExport& dialog) {
            EXPECT_THAT(test::unreadableTextsWhenShown(dialog), ::testing::IsEmpty());
            if (scale == 1.0) {
                // Without an active window QApplication::focusWidget() is null, so the dialog has
                // to be activated before focus and Tab order can be judged.
                ASSERT_TRUE(test::showActive(dialog));
                ASSERT_NE(QApplication::focusWidget(), nullptr);
                EXPECT_EQ(QApplication::focusWidget(), dialog.cboExams);
                EXPECT_THAT(test::tabOrderFaults(dialog), ::testing::IsEmpty());
            }
            // The result tells whether the key pressed the OK button: false is wanted for Escape
            // here, true for Return below. Escape also closes the dialog, which lets trigger()
            // return.
            EXPECT_FALSE(test::keyClicks(Qt::Key_Escape, *dialog.fraButtons->btnOK));
        });
        bench.command->trigger();
        ASSERT_TRUE(*seen);
    }
    const auto target = bench.root / "enter.csv";
    auto seen = test::whenShown<TfrmRespScoreExport>([&target](TfrmRespScoreExport& dialog) {
        // The path goes in before Return is sent, because Return accepts the dialog with whatever
        // name it holds.
        dialog.txExportFileName->setText(QString::fromStdString(target.string()));
        ASSERT_TRUE(test::showActive(dialog));
        EXPECT_TRUE(test::keyClicks(Qt::Key_Return, *dialog.fraButtons->btnOK));
    });
    // Scripted for this last opening alone, as a cancelled export has nothing to confirm.
    bench.messages.expect(MessageType::Information,
                          "The export file has been created.\r\n\r\n" + target.string());
    bench.command->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(bench.messages.allShown());
}

} // namespace
} // namespace km
