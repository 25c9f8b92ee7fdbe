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

#include "foundation/services/Clock.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/CorrectAnswers.h"
#include "model/forms/Exmselfm.h"
#include "capture/forms/ScanForm.h"
#include "capture/forms/ScanSummaryForm.h"
#include "foundation/forms/TestNum.h"
#include "foundation/forms/TvdButtons.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "platform/ByteReader.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/Table.h"
#include "support/BuildPath.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/startup/ProgramStartup.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/intake/CandidateExistsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportPreview.h"
#include "reports/PrivateCups.h"
#include "workspace/forms/main/MainWindow.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/main/TipDialog.h"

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

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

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

    Program()
    {
        // A child process of the killed-run test works in its parent's root.
        if (const char* parent = std::getenv("KM_ROAD_CHILD_ROOT")) {
            ::setenv("KESTRAMARK_ROOT", parent, 1);
            ResetGlobalPathMacros();
        }
        ForgetOMRIniFileName();
    }
    // The folder the program's files are under.
    std::filesystem::path base() const
    {
        const char* parent = std::getenv("KM_ROAD_CHILD_ROOT");
        return parent ? std::filesystem::path(parent) : root.path();
    }
    ~Program()
    {
        main.reset();
        ForgetOMRIniFileName();
    }

    void start()
    {
        startup = std::make_unique<ProgramStartup>(
            StartupPorts{messages, folders, keys, support, test::buildPath(KM_SHIPPED_DATA)});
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

void useReader(Program& p, const std::string& port);
void scanUntilDone(TfrmScanForm& scan, std::function<bool(TfrmScanForm&)> finished);

// How the operator gives the answer key: typed into the Correct Answers
// window, or captured there from a correct-answers sheet fed to the reader.
enum class KeyFrom { Typed, Sheet };

// A score of 1 under the right letter, 0 under the others.
void expectRoadKey(TfrmCorrectAnswers& key)
{
    auto* grid = key.sgScores->model();
    ASSERT_EQ(grid->rowCount(), 100);
    ASSERT_EQ(grid->columnCount(), 5);
    for (int q = 0; q < 100; ++q)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid->data(grid->index(q, c)).toString(), 'A' + c == test::road::keyLetter(q) ? "1" : "0")
                << "question " << q + 1;
}

// File > New on the sample sheet (a new master exam "Biology" of 100
// questions) and its answer key.
void createBiology(Program& p, KeyFrom from = KeyFrom::Typed)
{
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

    if (from == KeyFrom::Sheet) {
        // The correct-answers sheet: a number of zeros and the key marked.
        std::string answers(100, ' ');
        for (int q = 0; q < 100; ++q)
            answers[static_cast<std::size_t>(q)] = test::road::keyLetter(q);
        test::road::SimulatorProgram reader(p.root / "key.txt",
                                            {test::road::sheetLine("000000000", "", answers)});
        useReader(p, reader.port());
        ModalScript script;
        script.then<TfrmCorrectAnswers>([](TfrmCorrectAnswers& key) {
            key.bCapture->click();
            expectRoadKey(key);
            key.bOK->click();
        });
        script.then<TfrmScanForm>([](TfrmScanForm& scan) {
            scanUntilDone(scan, [](TfrmScanForm& form) { return form.txGoodCount->text() == "1"; });
        });
        p.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
        p.command("mnuEditScores").trigger();
        EXPECT_TRUE(script.done());
        ASSERT_TRUE(p.form().ScoresDefined());
        return;
    }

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
}

// The reader settings naming the simulator's pseudo-terminal as COM1.
void useReader(Program& p, const std::string& port)
{
    std::filesystem::create_directories(p.base() / "CommonAppData/Tollvane/Common");
    std::ofstream(p.base() / "CommonAppData/Tollvane/Common/tollomr.ini", std::ios::binary)
        << ("[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\n"
                 "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n[Ports]\r\nCOM1="
                     + port + "\r\n");
    ForgetOMRIniFileName();
}

// The run turns inside the capture dialog: a watch of its own presses Done
// once `finished` says every sheet is in.
void scanUntilDone(TfrmScanForm& scan, std::function<bool(TfrmScanForm&)> finished)
{
    auto* watch = new QTimer(&scan);
    QObject::connect(watch, &QTimer::timeout, [&scan, watch, finished] {
        if (finished(scan) && scan.btnCancel->isEnabled()) {
            watch->stop();
            scan.btnCancel->click();
        }
    });
    watch->start(20);
}

// Read Candidate Sheets on the active window until `finished` says the
// dialog has every sheet; a sheet with a number on file is rejected, as
// the operator keeps the sheet read first.
void readSheets(Program& p, const std::string& port, std::function<bool(TfrmScanForm&)> finished)
{
    useReader(p, port);
    ModalScript script;
    // The summary of the capture options comes first; OK starts the run.
    script.then<TfrmScanSummary>([](TfrmScanSummary& summary) { summary.fraButtons->btnOK->click(); });
    script.then<TfrmScanForm>([finished](TfrmScanForm& scan) { scanUntilDone(scan, finished); });
    script.then<TfrmCandExists>(
        [](TfrmCandExists& exists) { exists.findChild<QPushButton*>(QStringLiteral("btnReject"))->click(); });
    p.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    p.command("mnuScanNewForms").trigger();
    EXPECT_TRUE(script.done());
}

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

    // 2. File > New: a new master exam of 100 questions on the sample sheet,
    // and its answer key typed into the Correct Answers window.
    createBiology(p);
    ASSERT_FALSE(HasFatalFailure());

    // 3. Read Candidate Sheets from the simulator program: 50 sheets, one
    // with a mark missing and one with a number read before.
    test::road::SimulatorProgram reader(p.root / "sheets.txt", test::road::batchOfFifty());
    readSheets(p, reader.port(), [](TfrmScanForm& scan) {
        return scan.txGoodCount->text() == "49" && scan.txBadCount->text() == "1";
    });
    EXPECT_EQ(p.form().document().RecordCount, 49);
    EXPECT_EQ(p.form().model().rowCount(), 49);
    ASSERT_NE(p.main->mdiArea().activeSubWindow(), nullptr);
    EXPECT_TRUE(p.main->mdiArea().activeSubWindow()->isMaximized()) << "it fills the client area";
    test::road::screenshot(*p.main, "response-window");

    // 4. Print Reports > Candidate Listing to the preview and to a PDF, with
    // a printer of the test's own scheduler installed when there is one (the
    // preview needs none).
    std::optional<test::PrivateCups> cups;
    if (test::PrivateCups::installed())
        cups.emplace();
    const bool printer = cups && cups->ready();
    p.sys().OpenReportFiles = false;
    const auto pdf = p.root / "listing.pdf";
    const auto printListing = [&](bool toFile) {
        ModalScript script;
        script.then<TfrmPrintOptions>([](TfrmPrintOptions& options) {
            auto* reports = options.findChild<QListWidget*>(QStringLiteral("lbReports"));
            const auto found = reports->findItems(QStringLiteral("Candidate Listing"), Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            reports->setCurrentItem(found.front());
            options.findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            options.findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
        });
        script.then<TfrmPrintSetup>([toFile, &pdf](TfrmPrintSetup& setup) {
            if (toFile) {
                setup.findChild<QRadioButton*>(QStringLiteral("rbFile"))->click();
                setup.findChild<QLineEdit*>(QStringLiteral("edtFile"))->setText(QString::fromStdString(pdf.string()));
            } else {
                setup.findChild<QRadioButton*>(QStringLiteral("rbScreen"))->click();
            }
            setup.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        if (!toFile)
            script.then<TfrmReportPreview>([](TfrmReportPreview& preview) {
                EXPECT_GE(preview.pageCount(), 2) << "49 candidates and the statistics";
                preview.resize(900, 700);
                test::road::screenshot(preview, "report-preview");
                preview.close();
            });
        if (!printer)
            p.messages.expect(MessageType::Warning, "No printer has been installed.", mrOk);
        p.command("mnuOptions").trigger();
        EXPECT_TRUE(script.done());
    };
    printListing(false);
    printListing(true);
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
    printListing(true);
    EXPECT_EQ(test::road::pdfText(pdf), listing);
}

// Step 2 in a second run: the key captured from a correct-answers sheet
// instead of typed, and the candidates read and scored against it.
TEST(MainRoad, TheKeyCapturedFromAKeySheetMarksTheSameWay)
{
    Program p;
    p.start();
    ASSERT_FALSE(HasFatalFailure());
    createBiology(p, KeyFrom::Sheet);
    ASSERT_FALSE(HasFatalFailure());
    {
        // The key stored is the one the sheet carried.
        ModalScript script;
        script.then<TfrmCorrectAnswers>([](TfrmCorrectAnswers& key) {
            expectRoadKey(key);
            key.bCancel->click();
        });
        p.command("mnuEditScores").trigger();
        EXPECT_TRUE(script.done());
    }
    test::road::SimulatorProgram reader(p.root / "sheets.txt", test::road::batchOfFifty());
    readSheets(p, reader.port(), [](TfrmScanForm& scan) {
        return scan.txGoodCount->text() == "49" && scan.txBadCount->text() == "1";
    });
    EXPECT_EQ(p.form().document().RecordCount, 49);
    EXPECT_TRUE(p.messages.allShown());
}

// The child of the test below: the program of a second run, reading sheets
// until its parent kills it (it gives up by itself after a minute).
TEST(MainRoadChild, ReadsSheetsUntilKilled)
{
    const char* port = std::getenv("KM_ROAD_CHILD_PORT");
    if (!port || !std::getenv("KM_ROAD_CHILD_ROOT"))
        GTEST_SKIP() << "run by MainRoad.AKilledCaptureLosesNoAcceptedSheet";
    Program p;
    p.start();
    p.main->onFirstActivation(); // reopens the file of the last run
    QElapsedTimer clock;
    clock.start();
    readSheets(p, port, [&clock](TfrmScanForm&) { return clock.elapsed() > 60000; });
}

// The number of rows in a table's header, as a post leaves it on disk (read
// from the file: the running program holds the table's lock).
std::uint32_t rowsOnDisk(const std::filesystem::path& table)
{
    std::array<std::uint8_t, 32> header{};
    std::ifstream(table, std::ios::binary).read(reinterpret_cast<char*>(header.data()), header.size());
    return ByteReader(header, table).u32le(dbase::layout::kRecordCountAt, "record count");
}

// 6. A second run is killed while it reads sheets: reopening offers the
// working files back and keeps every sheet accepted before.
TEST(MainRoad, AKilledCaptureLosesNoAcceptedSheet)
{
    Program p;
    p.start();
    ASSERT_FALSE(HasFatalFailure());
    createBiology(p);
    ASSERT_FALSE(HasFatalFailure());
    // The first run ends with the file open, so the next one reopens it.
    ASSERT_TRUE(p.main->close());
    p.main.reset();
    p.startup.reset();

    test::road::SimulatorProgram reader(p.base() / "sheets.txt", test::road::batchOfFifty());
    const auto table = p.base() / "Biology.DBF";
    std::string self = "/proc/self/exe", filter = "--gtest_filter=MainRoadChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        variables.emplace_back(*v);
    variables.push_back("KM_ROAD_CHILD_ROOT=" + p.base().string());
    variables.push_back("KM_ROAD_CHILD_PORT=" + reader.port());
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    QElapsedTimer clock;
    clock.start();
    while (!(std::filesystem::exists(table) && rowsOnDisk(table) >= 20) && clock.elapsed() < 60000)
        ::usleep(5000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto accepted = rowsOnDisk(table);
    ASSERT_GE(accepted, 20u) << "the child read sheets";

    p.messages.expect(MessageType::Warning, "already exist", mrNo);
    p.start();
    p.main->onFirstActivation();
    ASSERT_EQ(p.form().document().ExamTree->ExamName, "Biology");
    EXPECT_GE(static_cast<std::uint32_t>(p.form().document().RecordCount), accepted);
    const auto rows = test::road::tableRows(p.form().document());
    for (std::uint32_t n = 1; n <= accepted; ++n) {
        const auto c = test::road::roadCandidate(static_cast<int>(n));
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const std::string& row) { return row.rfind(c.number + "|", 0) == 0; }))
            << c.number;
    }
    EXPECT_TRUE(p.messages.allShown());
}

} // namespace
} // namespace km
