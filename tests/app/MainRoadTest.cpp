// The main road as a new user walks it, through the program's own main
// window offscreen: first start, a new response file on the sample sheet,
// the answer key, sheets read from the NCS simulator program over a
// pseudo-terminal, the Candidate Listing to a PDF, save, close and reopen;
// and a capture killed half way, whose accepted sheets come back.
//
// With KM_SCREENSHOTS set to a folder, the windows are also saved there as
// pictures on the way (tools/screenshots.sh runs this under a virtual X
// server for the README).
#include "app/RoadHelpers.h"

#include "foundation/Clock.h"
#include "foundation/KeyState.h"
#include "foundation/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/CorrectAnswers.h"
#include "model/forms/Exmselfm.h"
#include "capture/forms/ScanForm.h"
#include "foundation/forms/TestNum.h"
#include "foundation/forms/TvdButtons.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "platform/dbase/Table.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/ProgramStartup.h"
#include "workspace/ResponseDocument.h"
#include "workspace/SheetRegistry.h"
#include "workspace/WorkspaceDoubles.h"
#include "workspace/forms/CandidateTableModel.h"
#include "workspace/forms/Cndovwfm.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "workspace/forms/Main.h"
#include "workspace/forms/MdiForm.h"
#include "workspace/forms/TipForm.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using test::road::ModalScript;

// The program as app/main.cpp puts it together, with the operator's side
// scripted: the shared library, message boxes, file dialogs and keys.
struct Program {
    test::MacroRoot root;
    test::ScriptedMessages messages;
    test::ScriptedPicker folders;
    test::RecordingSupport support;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::unique_ptr<ProgramStartup> startup;
    std::unique_ptr<TfrmMain> main;

    Program() { ForgetOMRIniFileName(); }
    ~Program()
    {
        main.reset();
        ForgetOMRIniFileName();
    }

    void start()
    {
        startup = std::make_unique<ProgramStartup>(
            StartupPorts{messages, folders, keys, support, std::filesystem::path(KM_SHIPPED_DATA)});
        ASSERT_EQ(startup->run({"kestramark"}), StartupResult::Run);
        main = std::make_unique<TfrmMain>(MainWindowServices{startup->settings(), support, messages, shell, files,
                                                             files, systemClock(), keys, regional, CaptureDevice()});
        main->show();
    }
    TSystemRec& sys() { return startup->settings(); }
    QAction& command(const char* name)
    {
        auto* action = main->findChild<QAction*>(QString::fromLatin1(name));
        if (!action)
            throw std::runtime_error(std::string("no command ") + name);
        return *action;
    }
    TMdiForm& form()
    {
        auto* form = main->ActiveResponseForm();
        if (!form)
            throw std::runtime_error("no response window");
        return *form;
    }
};

TEST(MainRoad, ANewUserMarksAnExamFromFirstStartToTheReport)
{
    Program p;
    p.start();
    ASSERT_FALSE(HasFatalFailure());

    // 1. First start: the agreement was asked for, the tip comes up at the
    // first activation, and the sample sheet is registered.
    EXPECT_EQ(p.support.calls.at(0), "ShowLicenseAgreement LicenseAgreement 1");
    ASSERT_NE(FindRegisteredSheet(p.sys().SheetRegistry, "KM100.dec"), nullptr);
    // The tip's setting is off in a new settings file; the operator turned
    // it on (Tools > Options) before this start.
    EXPECT_FALSE(p.sys().ShowTipAtStart);
    p.sys().ShowTipAtStart = true;
    {
        ModalScript script;
        script.then<TfrmTip>([](TfrmTip& tip) { tip.findChild<QPushButton*>(QStringLiteral("btnClose"))->click(); });
        p.main->onFirstActivation();
        EXPECT_TRUE(script.done()) << "the tip of the day";
    }
    test::road::screenshot(*p.main, "main-window");

    // 2. File > New: a new master exam of 100 questions on the sample sheet.
    p.files.files = {p.root / "Biology.res"};
    {
        ModalScript script;
        script.then<TfrmSelectExamStyle>([](TfrmSelectExamStyle& styles) {
            ASSERT_EQ(styles.olExams->topLevelItemCount(), 1) << "the sample sheet";
            styles.olExams->setCurrentItem(styles.olExams->topLevelItem(0));
            styles.bNew->click();
            styles.txExamName->setText(QStringLiteral("Biology"));
            EXPECT_EQ(styles.txQtyResp->text(), "100");
            styles.bSaveExam->click();
            const auto exam =
                styles.olExams->findItems(QStringLiteral("Biology"), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_FALSE(exam.isEmpty());
            styles.olExams->setCurrentItem(exam.front());
            styles.bOK->click();
        });
        // The sample sheet has an exam number: the new file asks for it.
        script.then<TfrmTestNo>([](TfrmTestNo& number) {
            number.edtTestNo->setText(QStringLiteral("0042"));
            number.fraButtons->btnOK->click();
        });
        p.command("mnuFileNew").trigger();
        EXPECT_TRUE(script.done());
    }
    ASSERT_EQ(p.form().document().ExamTree->ExamName, "Biology");
    EXPECT_EQ(p.form().document().ExamTree->ResponseCount, 100);

    // The answer key typed into the Correct Answers window.
    {
        ModalScript script;
        script.then<TfrmCorrectAnswers>([](TfrmCorrectAnswers& key) {
            auto* grid = key.sgScores->model();
            ASSERT_EQ(grid->rowCount(), 100);
            ASSERT_EQ(grid->columnCount(), 5);
            // A score of 1 under the right letter, 0 under the others.
            for (int q = 0; q < 100; ++q)
                for (int c = 0; c < 5; ++c)
                    grid->setData(grid->index(q, c), 'A' + c == test::road::keyLetter(q) ? QStringLiteral("1")
                                                                                        : QStringLiteral("0"));
            key.bOK->click();
        });
        p.command("mnuEditScores").trigger();
        EXPECT_TRUE(script.done());
    }
    ASSERT_TRUE(p.form().ScoresDefined());

    // 3. Read Candidate Sheets from the simulator program: 50 sheets, one
    // with a mark missing and one with a number read before.
    test::road::SimulatorProgram reader(p.root / "sheets.txt", test::road::batchOfFifty());
    p.root.write("CommonAppData/Tollvane/Common/tollomr.ini",
                 "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\n"
                 "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n[Ports]\r\nCOM1="
                     + reader.port() + "\r\n");
    ForgetOMRIniFileName();
    {
        ModalScript script;
        script.then<TfrmScanForm>([](TfrmScanForm& scan) {
            // The run turns inside the dialog: a watch of its own presses
            // Done once every sheet is in.
            auto* watch = new QTimer(&scan);
            QObject::connect(watch, &QTimer::timeout, [&scan, watch] {
                if (scan.txGoodCount->text() == "49" && scan.txBadCount->text() == "1" && scan.btnCancel->isEnabled()) {
                    watch->stop();
                    scan.btnCancel->click();
                }
            });
            watch->start(20);
        });
        // The 50th sheet has candidate 10's number: the operator keeps the
        // sheet on file and rejects the new one.
        script.then<TfrmCandExists>(
            [](TfrmCandExists& exists) { exists.findChild<QPushButton*>(QStringLiteral("btnReject"))->click(); });
        p.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
        p.command("mnuScanNewForms").trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(p.form().document().RecordCount, 49);
    EXPECT_EQ(p.form().model().rowCount(), 49);
    if (auto* window = p.main->mdiArea().activeSubWindow())
        window->showMaximized();
    test::road::screenshot(*p.main, "response-window");

    // 4. Print Reports > Candidate Listing to a PDF. This machine has no
    // printer: the setup says so and offers files only (the preview takes
    // its pages from a printer).
    p.sys().OpenReportFiles = false;
    const auto pdf = p.root / "listing.pdf";
    const auto printListing = [&] {
        ModalScript script;
        script.then<TfrmPrintOptions>([](TfrmPrintOptions& options) {
            auto* reports = options.findChild<QListWidget*>(QStringLiteral("lbReports"));
            const auto found = reports->findItems(QStringLiteral("Candidate Listing"), Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            reports->setCurrentItem(found.front());
            options.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            options.findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
        });
        script.then<TfrmPrintSetup>([&pdf](TfrmPrintSetup& setup) {
            EXPECT_FALSE(setup.findChild<QRadioButton*>(QStringLiteral("rbScreen"))->isEnabled());
            setup.findChild<QRadioButton*>(QStringLiteral("rbFile"))->click();
            setup.findChild<QLineEdit*>(QStringLiteral("edtFile"))->setText(QString::fromStdString(pdf.string()));
            setup.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        p.messages.expect(MessageType::Warning, "No printer has been installed.", mrOk);
        p.command("mnuOptions").trigger();
        EXPECT_TRUE(script.done());
    };
    printListing();
    const auto listing = test::road::pdfText(pdf);
    for (int n = 1; n <= 49; ++n)
        EXPECT_NE(listing.find(test::road::roadCandidate(n).number), std::string::npos) << n;
    EXPECT_NE(listing.find("Mean"), std::string::npos) << "the statistics line";

    // 5. Save, close, and reopen from the recent files: the same rows, the
    // same scores, the same listing.
    const auto rowsBefore = test::road::tableRows(p.form().document());
    p.command("mnuFileSave").trigger();
    p.command("mnuFileClose").trigger();
    QApplication::processEvents();
    ASSERT_EQ(p.main->ActiveResponseForm(), nullptr);
    p.command("mnuRecent1").trigger();
    ASSERT_EQ(p.form().document().ExamTree->ExamName, "Biology");
    EXPECT_EQ(test::road::tableRows(p.form().document()), rowsBefore);
    std::filesystem::remove(pdf);
    printListing();
    EXPECT_EQ(test::road::pdfText(pdf), listing);
}

} // namespace
} // namespace km
