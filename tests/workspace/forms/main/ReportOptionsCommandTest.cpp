// Print > Reports of a response window: the Correct Answers Report's
// options and output, reached through the window's own command.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/KeyState.h"
#include "foundation/Progress.h"
#include "foundation/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/DocumentTestSupport.h"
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
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

// Runs `act` once on the first modal window of type T that comes up; true
// in the flag once it has.
template <typename T>
std::shared_ptr<bool> whenShown(QObject& owner, std::function<void(T&)> act)
{
    auto done = std::make_shared<bool>(false);
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act, done] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            *done = true;
            act(*window);
        }
    });
    poll->start();
    return done;
}

TEST(ResponseWindowReports, CorrectAnswersOptionsAndFeedbackFileComeFromTheOpenFile)
{
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    sys.DatabaseFolder = root / "data/";
    std::filesystem::create_directories(sys.DatabaseFolder);
    sys.SettingsFile = root / "Kestramark.ini";
    sys.OpenReportFiles = false;
    root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
    clock.set({2026, 12, 17, 9, 30});
    {
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
            test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
            FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // As an exam imported from a question bank, which carries feedback.
        document->ExamTree->FromItemVault = true;
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        document->SaveDataFile();
    }
    root.write("Exam1.obj", "Mind the units\r\n");

    TfrmMain main(MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
    main.show();
    ASSERT_TRUE(main.OpenResponseFile((root / "Exam1.res").string()));
    const auto pdf = root / "answers.pdf";
    const auto reportsShown = whenShown<TfrmPrintOptions>(main, [](TfrmPrintOptions& reports) {
        auto* list = reports.findChild<QListWidget*>(QStringLiteral("lbReports"));
        const auto found = list->findItems(QStringLiteral("Correct Answers Report"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        reports.findChild<QPushButton*>(QStringLiteral("bOptions"))->click();
        reports.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
        reports.findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
    });
    const auto optionsShown = whenShown<TfrmCorrectOptions>(main, [](TfrmCorrectOptions& options) {
        EXPECT_TRUE(options.showFeedbackCheckBox->isEnabled()) << "the exam came from a question bank";
        options.showGridCheckBox->setChecked(false);
        options.bOK->click();
    });
    const auto setupShown = whenShown<TfrmPrintSetup>(main, [&pdf](TfrmPrintSetup& setup) {
        setup.findChild<QRadioButton*>(QStringLiteral("rbFile"))->click();
        setup.findChild<QLineEdit*>(QStringLiteral("edtFile"))->setText(QString::fromStdString(pdf.string()));
        setup.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    if (print::listPrinters().empty())
        messages.expect(MessageType::Warning, "No printer has been installed.", mrOk);
    main.findChild<QAction*>(QStringLiteral("mnuOptions"))->trigger();
    EXPECT_TRUE(*reportsShown && *optionsShown && *setupShown);

    EXPECT_FALSE(ini::IniFile(sys.SettingsFile).readBool("CorrectAnswers", "ShowGrid", true));
    const std::string text = canvas::test::runCommand("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Correct Answers Report"), std::string::npos) << text;
    EXPECT_EQ(text.find("Score Grid"), std::string::npos) << text;
    EXPECT_NE(text.find("Mind the units"), std::string::npos) << text;
}

} // namespace
} // namespace km
