// Print > Reports of a response window: the Correct Answers Report's
// options and output, reached through the window's own command.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/DocumentTestSupport.h"
#include "platform/dbase/Table.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/CorrectAnswersOptionsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "reports/forms/CertaintyMarkingOptionsDialog.h"
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

// Runs `act` once on the first modal window of type T that comes up; true
// in the flag once it has.
template <typename T>
std::shared_ptr<bool> whenShown(QObject& owner, std::function<void(T&)> act)
{
    // Held by a shared pointer because the handler and the caller both need the flag, and the
    // handler stays connected to the timer after the caller's first use of it. The timer itself is
    // owned by `owner` and goes away with it.
    auto done = std::make_shared<bool>(false);
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act, done] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, because `act` may click a button that opens another modal
            // window with an event loop of its own, and a timer still ticking could find the same
            // T again and run `act` twice. The flag is set first too, so it says that the window
            // came up, not that `act` reached its end.
            poll->stop();
            *done = true;
            act(*window);
        }
    });
    poll->start();
    return done;
}

// A main window with one response file open, its sheet from `sheetText`,
// with `candidates` candidates in it.
class ResponseWindowReports : public ::testing::Test {
protected:
    // Builds the data folder, the sheet and the saved response file, then opens that file in a
    // real main window. A fatal assertion in here returns from this helper alone, which is why the
    // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    void open(const std::string& sheetText, int candidates = 0)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        sys.OpenReportFiles = false;
        root.write("data/TEST.sdn", sheetText);
        clock.set({2026, 12, 17, 9, 30});
        {
            NullProgress progress;
            // The sheet file must already be written, since FindRegisteredSheet below looks in the
            // registry that belongs to `sys`. The lookup goes by the decode file name TEST.dec,
            // the same name the exam is built with, and not by TEST.sdn.
            LoadSheetData(sys, {messages, progress}, 1);
            auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
                test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
            // As an exam imported from a question bank, which carries feedback.
            document->ExamTree->FromItemVault = true;
            // One hundred single scorings, to go with the exam's questions 1 to 100.
            document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
            // With `candidates` at 2 this adds the records "1" and "2", both answering ABCD; with
            // the default 0 the table stays empty.
            for (int i = 1; i <= candidates; ++i) {
                auto& table = document->table();
                table.append();
                table.setText("CandNo", std::to_string(i));
                table.setMemo("Responses", "ABCD");
                table.post();
            }
            // The document is saved and then released at the end of this block, so the main window
            // below works from the file on disk alone.
            document->SaveDataFile();
        }
        // Shares its base name with Exam1.res. The first test looks for this sentence in the
        // printed report.
        root.write("Exam1.obj", "Mind the units\r\n");

        mainWindow = std::make_unique<TfrmMain>(
            MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
        mainWindow->show();
        ASSERT_TRUE(mainWindow->OpenResponseFile((root / "Exam1.res").string()));
    }

    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    // Declared last so that it is destroyed first, while the services handed to it above still
    // exist.
    std::unique_ptr<TfrmMain> mainWindow;
};

// The dialogs are modal, so the three handlers are armed before the command is triggered. The
// reports window's handler then drives the rest: its clicks bring up the options dialog and the
// print setup, and the other two handlers answer those from the nested event loops.
TEST_F(ResponseWindowReports, CorrectAnswersOptionsAndFeedbackFileComeFromTheOpenFile)
{
    ASSERT_NO_FATAL_FAILURE(open(test::SheetDefinitionBuilder().text()));
    TfrmMain& main = *mainWindow;
    const auto pdf = root / "answers.pdf";
    const auto reportsShown = whenShown<TfrmPrintOptions>(main, [](TfrmPrintOptions& reports) {
        auto* list = reports.findChild<QListWidget*>(QStringLiteral("lbReports"));
        const auto found = list->findItems(QStringLiteral("Correct Answers Report"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        // The three clicks depend on their order. A click that opens a modal dialog returns once
        // that dialog is closed, so the options are settled before printing starts, and Cancel
        // comes last to let the triggered command return.
        reports.findChild<QPushButton*>(QStringLiteral("bOptions"))->click();
        reports.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
        reports.findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
    });
    const auto optionsShown = whenShown<TfrmCorrectOptions>(main, [](TfrmCorrectOptions& options) {
        // Rests on the FromItemVault flag that `open` sets before saving, so the flag also has to
        // survive the trip through the file.
        EXPECT_TRUE(options.showFeedbackCheckBox->isEnabled()) << "the exam came from a question bank";
        options.showGridCheckBox->setChecked(false);
        options.bOK->click();
    });
    // Capturing `pdf` by reference is sound because the handler runs inside trigger(), while the
    // path is still in scope.
    const auto setupShown = whenShown<TfrmPrintSetup>(main, [&pdf](TfrmPrintSetup& setup) {
        setup.findChild<QRadioButton*>(QStringLiteral("rbFile"))->click();
        setup.findChild<QLineEdit*>(QStringLiteral("edtFile"))->setText(QString::fromStdString(pdf.string()));
        setup.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    // Whether this warning appears depends on the machine running the test, so it is scripted only
    // where the printer list is empty.
    if (print::listPrinters().empty())
        messages.expect(MessageType::Warning, "No printer has been installed.", mrOk);
    main.findChild<QAction*>(QStringLiteral("mnuOptions"))->trigger();
    EXPECT_TRUE(*reportsShown && *optionsShown && *setupShown);

    // The default is true, so a missing key fails the check as well; only a stored false passes.
    EXPECT_FALSE(ini::IniFile(sys.SettingsFile).readBool("CorrectAnswers", "ShowGrid", true));
    // The trailing dash makes pdftotext write to standard output, which becomes `text`. The quotes
    // keep a path with spaces in one piece.
    const std::string text = canvas::test::runCommand("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Correct Answers Report"), std::string::npos) << text;
    EXPECT_EQ(text.find("Score Grid"), std::string::npos) << text;
    EXPECT_NE(text.find("Mind the units"), std::string::npos) << text;
}

// The Options dialog is expected twice, once from the reports window's defaults button and once
// from the certainty options' scores button. That is why it gets a repeating timer here, where
// whenShown would stop after the first.
TEST_F(ResponseWindowReports, ReportingOptionsAndCertaintyScoresOpenTheirOptionsPageAlone)
{
    ASSERT_NO_FATAL_FAILURE(open(test::SheetDefinitionBuilder().set("Decode File", "CM", 1L).text(), 2));
    // Every Options dialog that comes up: the page it shows and whether its
    // tree of pages is hidden; then closed.
    std::vector<std::pair<std::string, bool>> optionPages;
    QTimer catcher;
    catcher.setInterval(10);
    QObject::connect(&catcher, &QTimer::timeout, [&optionPages] {
        if (auto* options = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget())) {
            auto* tree = options->findChild<QTreeWidget*>();
            // A dialog without a tree gives false and so fails the comparison below. The page is
            // noted before reject(), while the dialog is still up.
            optionPages.emplace_back(options->GetHelpSubject(nullptr), tree && tree->isHidden());
            options->reject();
        }
    });
    catcher.start();
    const auto reportsShown = whenShown<TfrmPrintOptions>(*mainWindow, [](TfrmPrintOptions& reports) {
        // Blocks until the catcher has rejected the Options dialog, which makes tsReporting the
        // first entry. The second comes later, from inside the dialog that bOptions opens.
        reports.findChild<QPushButton*>(QStringLiteral("bDefaults"))->click();
        auto* list = reports.findChild<QListWidget*>(QStringLiteral("lbReports"));
        const auto found = list->findItems(QStringLiteral("Certainty Marking Report"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        reports.findChild<QPushButton*>(QStringLiteral("bOptions"))->click();
        reports.findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
    });
    bool stayedOpen = false;
    const auto certaintyShown = whenShown<TfrmSACATOpts>(*mainWindow, [&stayedOpen](TfrmSACATOpts& options) {
        options.findChild<QPushButton*>(QStringLiteral("btnScores"))->click();
        // Read after the click has returned, when the Options dialog is already closed, so it
        // tells whether this dialog outlasted it.
        stayedOpen = options.isVisible();
        options.reject();
    });
    mainWindow->findChild<QAction*>(QStringLiteral("mnuOptions"))->trigger();
    EXPECT_TRUE(*reportsShown && *certaintyShown);
    EXPECT_TRUE(stayedOpen) << "the report options stay open under the Options dialog";
    // Comparing whole vectors checks the order and the number of dialogs too: a third one, or the
    // two swapped, would fail.
    EXPECT_EQ(optionPages,
        (std::vector<std::pair<std::string, bool>>{{"tsReporting", true}, {"tsSelfAssessment", true}}));
}

} // namespace
} // namespace km
