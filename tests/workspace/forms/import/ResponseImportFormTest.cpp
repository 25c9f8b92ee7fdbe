// "Read Candidate Sheets" with OCR data files as the capture method: the
// response window imports the chosen file through acceptance, takes its
// correct-answers record into the answer key without showing the editor,
// and asks for the paper when the file does not say.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/ZipBuilder.h"
#include "workspace/intake/CaptureRunSheets.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/import/ImportWizardDialog.h"
#include "workspace/forms/import/CandidateImportDialog.h"
#include "workspace/forms/import/CandidateImportSetupDialog.h"
#include "workspace/forms/import/PaperNumberDialog.h"
#include "platform/dbase/Table.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

// Triggers the response window's import commands against files in a temporary root and checks the
// document and grid afterwards. ImportWindow writes the reader settings and sheet files, creates a
// response file and shows its window. A test then queues the files to be picked and the messages
// to be answered, and only then triggers the command. Dialogs opened by the command block it, so
// timers answer them, either directly or through ModalScript. ForgetReaderSettings drops the
// settings file name before and after each window, so that one test's temporary path does not
// reach the next.
struct ForgetReaderSettings {
    ForgetReaderSettings() { ForgetOMRIniFileName(); }
    ~ForgetReaderSettings() { ForgetOMRIniFileName(); }
};

// The order of the members matters, as they are destroyed from the last to the first. The form
// goes before the settings, messages, files and progress it was given, and the settings file name
// is forgotten while the root still exists.
struct ImportWindow {
    test::MacroRoot root;
    ForgetReaderSettings forget;
    TSystemRec sys;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    test::RecordingProgress progress;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::unique_ptr<TMdiForm> form;

    // The device goes both into the settings file and to the window: 2 reads text files from the
    // OCR folder, 3 reads zipped exports from the Webex folder. Each paper has five questions, so
    // two papers make an exam of ten.
    explicit ImportWindow(const test::SheetDefinitionBuilder& definition, int papers = 1, std::uint8_t device = 2)
    {
        root.write("CommonAppData/Tollvane/Common/tollomr.ini",
                   "[Capture]\r\nDevice=" + std::to_string(device) + "\r\n[OCR]\r\nFolder=" + (root / "ocr").string()
                       + "\r\n[Webex]\r\nFolder=" + (root / "vue").string() + "\r\n");
        sys.DatabaseFolder = root / "data/";
        sys.StopOnError = false;
        sys.ImportFolder = root / "imports/";
        std::filesystem::create_directories(sys.ImportFolder);
        std::filesystem::create_directories(sys.DatabaseFolder);
        root.write("data/TEST.sdn", definition.text());
        root.write("data/TEST.dec", test::captureRunDecode());
        NullProgress none;
        test::FakeClock clock;
        // The definition and decode files must be on disk by now, and the lookup of TEST.dec in
        // the sheet registry comes after the load.
        LoadSheetData(sys, {messages, none}, 2);
        test::ExamTreeBuilder tree("Master", 1, 5 * papers);
        tree.decodeFile("TEST.dec");
        // Paper 1 starts at question 1 and paper 2 at 1 + 5 * 1 = 6. With a single paper the loop
        // does not run and the tree gets no separate papers.
        for (int p = 1; papers > 1 && p <= papers; ++p)
            tree.paper("P" + std::to_string(p), p, 1 + 5 * (p - 1), 5);
        auto document = CreateResponseFile(sys, {messages, none, clock, {}}, root / "Maths.res", tree.build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The scoring list is set while the document is still owned here; the next statement moves
        // it into the window.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(5 * papers, 4).build();
        form = std::make_unique<TMdiForm>(
            std::move(document), ResponseWindowServices{sys, messages, keys, regional, device, &files, nullptr, &progress});
        form->show();
    }
    void readCandidateSheets()
    {
        form->findChild<QAction*>(QStringLiteral("mnuScanNewForms"))->trigger();
    }
};

TEST(ResponseWindowImport, ReadCandidateSheetsImportsTheOcrFileAndTakesItsKey)
{
    ImportWindow w(test::captureRunDefinition());
    // Three records but two candidates: the line numbered 000 carries the correct answers, DCBAD.
    w.files.files.push_back(w.root.write("ocr/scan.txt", "101ABCDA\r\n000DCBAD\r\n102BBBBB\r\n"));
    // The answer has to be queued before the command runs. No keeps the log closed, and allShown
    // at the end proves that the question was really asked.
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);

    w.readCandidateSheets();

    EXPECT_EQ(w.form->model().rowCount(), 2);
    EXPECT_EQ(w.form->document().RecordCount, 2);
    // The key record made D the correct option of question 1 and stays
    // with the saved file; it is no candidate.
    const auto& first = w.form->document().scoringList.question(1);
    // Values is indexed by option with A at 1, so D, the first letter of DCBAD, is at 4.
    EXPECT_GT(first.Values[4], first.Values[1]);
    EXPECT_TRUE(w.messages.allShown());
    EXPECT_NE(std::find(w.progress.hints.begin(), w.progress.hints.end(), "Extracting responses for Candidate Number 102"),
              w.progress.hints.end());
    // Once candidates have been read in, the command for setting a candidate range is no longer
    // offered.
    EXPECT_FALSE(w.form->findChild<QAction*>(QStringLiteral("mnuSetCandidateRange"))->isEnabled());
    w.form->close();
}

TEST(ResponseWindowImport, ReadCandidateSheetsReadsOnlineTestExports)
{
    ImportWindow w(test::captureRunDefinition(), 1, 3);
    auto& scoring = w.form->document().scoringList;
    // The export names items and not question numbers, so the link between them is set up here.
    // Question q gets item 100 + q: the answer to item 101 goes to question 1 and that to item 105
    // goes to question 5.
    for (std::size_t q = 1; q <= 5; ++q)
        scoring.question(q).ItemNumber = static_cast<std::int32_t>(100 + q);
    std::filesystem::create_directories(w.root / "vue");
    w.files.files.push_back(test::ZipBuilder()
                                .file("item-1.dat", "RegID,x,Item,y,Kind,Response\r\n7,a,101,b,s,C\r\n7,a,105,b,s,D\r\n")
                                .write(w.root / "vue/results.zip"));
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);

    w.readCandidateSheets();

    // Both export lines carry RegID 7, so they join into one candidate with that number.
    ASSERT_EQ(w.form->document().RecordCount, 1);
    auto& table = w.form->document().table();
    ASSERT_TRUE(table.first());
    EXPECT_EQ(table.text("CandNo"), "7");
    // Questions the candidate has no line for read as missing marks.
    EXPECT_EQ(table.memo("Responses").substr(0, 5), "C<<<D");
    EXPECT_TRUE(w.messages.allShown());
    w.form->close();
}

TEST(ResponseWindowImport, AsksForThePaperWhenTheFileDoesNotSayIt)
{
    ImportWindow w(test::captureRunDefinition().papers({{1, 4, 5, 1}, {1, 4, 5, 6}}), 2);
    // The line holds just a candidate number and five answers, which would fit either of the two
    // papers, so the import has to ask.
    w.files.files.push_back(w.root.write("ocr/scan.txt", "101ABCDA\r\n"));
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);
    int maximum = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TfrmPaperNo*>(QApplication::activeModalWidget())) {
            // The limit is only noted here and checked after the run. If the dialog never opens it
            // stays 0 and the check fails.
            maximum = dialog->spPaperNo->maximum();
            dialog->spPaperNo->setValue(2);
            dialog->accept();
        }
    });
    watch.start(20);
    w.readCandidateSheets();
    watch.stop();

    EXPECT_EQ(maximum, 2);
    ASSERT_EQ(w.form->document().RecordCount, 1);
    EXPECT_TRUE(w.messages.allShown());
    w.form->close();
}

// Plays each step once, on the first modal window of its kind.
class ModalScript {
public:
    // Wraps the step in a test of the window's type and reports whether it matched, which tells
    // run to go on to the next step. Steps are tried strictly in the order they were added, so
    // they must be added in the order the dialogs open. A window of another type is left alone.
    template <typename Dialog>
    ModalScript& on(std::function<void(Dialog&)> step)
    {
        m_steps.push_back([step](QWidget* modal) {
            auto* dialog = qobject_cast<Dialog*>(modal);
            if (dialog)
                step(*dialog);
            return dialog != nullptr;
        });
        return *this;
    }
    // The command blocks while its dialogs are open, so the steps are played from a timer that
    // ticks every 20 ms inside their modal loops. A step should return before the next dialog
    // opens, because m_next moves on only after it has returned.
    void run(const std::function<void()>& command)
    {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [this] {
            auto* modal = QApplication::activeModalWidget();
            // A window that has just been served may still be open at the next tick. Comparing it
            // with m_last stops the following step from being tried on it.
            if (modal && modal != m_last && m_next < m_steps.size() && m_steps[m_next](modal)) {
                m_last = modal;
                ++m_next;
            } else if (modal != m_last) {
                // Another window, or none, is on top now, so the served one is forgotten. A later
                // dialog that happens to get the same address then counts as new.
                m_last = nullptr;
            }
        });
        watch.start(20);
        command();
        watch.stop();
    }
    bool done() const { return m_next == m_steps.size(); }

private:
    std::vector<std::function<bool(QWidget*)>> m_steps;
    std::size_t m_next = 0;
    // Used only for comparing addresses and never dereferenced, since the dialog may be gone by
    // then.
    QWidget* m_last = nullptr;
};

void choose(QComboBox* box, const char* text)
{
    // A text that is not in the list makes findText return -1, which leaves the box with nothing
    // selected.
    box->setCurrentIndex(box->findText(QString::fromLatin1(text)));
}

TEST(ResponseWindowImport, ImportCandidateListTakesTheRowsOfATable)
{
    ImportWindow w(test::captureRunDefinition());
    const auto table = w.root / "imports/CLASS.DBF";
    dbase::Table::create(table, {dbase::FieldDef::character("NUMBER", 10), dbase::FieldDef::character("NAME", 20)});
    {
        // The inner block closes the table before the import opens it.
        auto rows = dbase::Table::open(table);
        for (const auto& [number, name] : {std::pair{"7", "SMITH"}, std::pair{"8", "JONES"}}) {
            rows.append();
            rows.setText("NUMBER", number);
            rows.setText("NAME", name);
            rows.post();
        }
    }
    ModalScript script;
    script.on<TfrmImportCands>([](TfrmImportCands& d) {
              EXPECT_FALSE(d.bOK->isEnabled());
              d.rbDatabase->setChecked(true);
              // Setup opens a second modal dialog. Putting the click off until the event loop runs
              // again lets this step return first, so the script has already moved on to the setup
              // step when that dialog appears.
              QTimer::singleShot(0, &d, [&d] { d.bSetup->click(); });
          })
        .on<TfrmImportSetupDB>([](TfrmImportSetupDB& d) {
            choose(d.cboTables, "CLASS.DBF");
            choose(d.cboCandNoField, "NUMBER");
            choose(d.cboCandNameField, "NAME");
            d.bOK->click();
        });
    // The candidate dialog comes back on top after setup, but the script has used up its step for
    // it, so a second timer presses OK. It waits for script.done() and for OK to be enabled, and
    // stops itself before the click so that it presses only once.
    QTimer finish;
    QObject::connect(&finish, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfrmImportCands*>(QApplication::activeModalWidget());
        if (d && script.done() && d->bOK->isEnabled()) {
            finish.stop();
            d->bOK->click();
        }
    });
    finish.start(30);
    script.run([&] { w.form->findChild<QAction*>(QStringLiteral("mnuDataImportCandidates"))->trigger(); });

    EXPECT_EQ(w.form->document().RecordCount, 2);
    EXPECT_EQ(w.form->model().rowCount(), 2);
    EXPECT_EQ(w.form->document().fileState.rangeFixed, 1);
    EXPECT_TRUE(w.form->document().fileState.changeFlags & kChangeImportedOrRange);
    w.form->close();
}

TEST(ResponseWindowImport, SheetsThatAskForTheWizardImportThroughIt)
{
    // This entry in the sheet definition sends the same command through three dialogs in turn: the
    // wizard, the field setup and the candidate import.
    ImportWindow w(test::captureRunDefinition().set("Decode File", "ImportWizard", "Y"));
    w.files.files.push_back(w.root.write("ocr/scan.txt", "101  SMITH ABCDA\r\n102 JONES   DCBAD\r\n"));
    ModalScript script;
    script.on<TfrmImportWizard>([](TfrmImportWizard& d) { d.bFinish->click(); })
        .on<TfrmImportSetupDB>([](TfrmImportSetupDB& d) {
            // The table is the one the wizard has just written, so it is already selected and
            // cannot be changed.
            EXPECT_FALSE(d.cboTables->isEnabled());
            EXPECT_EQ(d.cboTables->currentText(), "IMPORTED.DBF");
            choose(d.cboCandNoField, "Field1");
            choose(d.cboCandNameField, "Field2");
            // Field3 holds the answers. Mapping it here is what brings ABCDA into Responses.
            choose(d.findChild<QComboBox*>(QStringLiteral("cboMapping0")), "Field3");
            d.bOK->click();
        })
        .on<TfrmImportCands>([](TfrmImportCands& d) {
            EXPECT_FALSE(d.bSetup->isEnabled());
            d.bOK->click();
        });
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);
    script.run([&] { w.readCandidateSheets(); });

    EXPECT_TRUE(script.done());
    ASSERT_EQ(w.form->document().RecordCount, 2);
    auto& table = w.form->document().table();
    ASSERT_TRUE(table.first());
    EXPECT_EQ(table.text("CandNo"), "101");
    EXPECT_EQ(table.text("CandName"), "SMITH");
    EXPECT_EQ(table.memo("Responses"), "ABCDA");
    // Candidates that come in through the wizard are not marked as scanned.
    EXPECT_EQ(table.integer("Scanned"), 0);
    w.form->close();
}

} // namespace
} // namespace km
