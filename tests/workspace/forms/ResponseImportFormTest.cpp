// "Read Candidate Sheets" with OCR data files as the capture method: the
// response window imports the chosen file through acceptance, takes its
// correct-answers record into the answer key without showing the editor,
// and asks for the paper when the file does not say.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/KeyState.h"
#include "foundation/Progress.h"
#include "foundation/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "workspace/CaptureRunSheets.h"
#include "workspace/OpenResponseFile.h"
#include "workspace/SheetRegistry.h"
#include "workspace/WorkspaceDoubles.h"
#include "workspace/forms/CandidateTableModel.h"
#include "workspace/forms/MdiForm.h"
#include "workspace/forms/PaperNo.h"

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

// Imports OCR text files through the response window's read command and checks the candidates, key
// and paper that result. The fixture writes reader settings, a sheet definition and its decode
// file, creates a response file from them and shows its window. Each test then drops a scan file
// into the scripted file chooser and triggers the command. The reader settings' file name is
// forgotten before and after each fixture, so one test's root does not carry over into the next.
struct ForgetReaderSettings {
    ForgetReaderSettings() { ForgetOMRIniFileName(); }
    ~ForgetReaderSettings() { ForgetOMRIniFileName(); }
};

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

    explicit ImportWindow(const test::SheetDefinitionBuilder& definition, int papers = 1)
    {
        // The settings are on disk before the window is built, and their OCR folder is the one
        // where the tests put scan.txt.
        root.write("CommonAppData/Tollvane/Common/tollomr.ini",
                   "[Capture]\r\nDevice=2\r\n[OCR]\r\nFolder=" + (root / "ocr").string() + "\r\n");
        sys.DatabaseFolder = root / "data/";
        sys.StopOnError = false;
        std::filesystem::create_directories(sys.DatabaseFolder);
        root.write("data/TEST.sdn", definition.text());
        root.write("data/TEST.dec", test::captureRunDecode());
        NullProgress none;
        test::FakeClock clock;
        LoadSheetData(sys, {messages, none}, 2);
        test::ExamTreeBuilder tree("Master", 1, 5 * papers);
        tree.decodeFile("TEST.dec");
        // With one paper the loop body never runs and the tree keeps its single run of 5
        // questions. With two, P1 starts at 1 and P2 at 1 + 5 * (2 - 1) = 6, with 5 questions
        // each.
        for (int p = 1; papers > 1 && p <= papers; ++p)
            tree.paper("P" + std::to_string(p), p, 1 + 5 * (p - 1), 5);
        auto document = CreateResponseFile(sys, {messages, none, clock, {}}, root / "Maths.res", tree.build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The key has to be as long as the tree, 5 questions for every paper.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(5 * papers, 4).build();
        form = std::make_unique<TMdiForm>(std::move(document),
                                          ResponseWindowServices{sys, messages, keys, regional, 2, &files, &progress});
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
    // A line is a three-digit number followed by five answers. The 000 line is the key, so three
    // lines give two candidates.
    w.files.files.push_back(w.root.write("ocr/scan.txt", "101ABCDA\r\n000DCBAD\r\n102BBBBB\r\n"));
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);

    w.readCandidateSheets();

    EXPECT_EQ(w.form->model().rowCount(), 2);
    EXPECT_EQ(w.form->document().RecordCount, 2);
    // The key record made D the correct option of question 1 and stays
    // with the saved file; it is no candidate.
    const auto& first = w.form->document().scoringList.question(1);
    // Values is indexed by option from 1, so index 4 is D, the first answer of the key line, and
    // index 1 is A.
    EXPECT_GT(first.Values[4], first.Values[1]);
    EXPECT_TRUE(w.messages.allShown());
    EXPECT_NE(std::find(w.progress.hints.begin(), w.progress.hints.end(), "Extracting responses for Candidate Number 102"),
              w.progress.hints.end());
    EXPECT_FALSE(w.form->findChild<QAction*>(QStringLiteral("mnuSetCandidateRange"))->isEnabled());
    w.form->close();
}

TEST(ResponseWindowImport, AsksForThePaperWhenTheFileDoesNotSayIt)
{
    // The last number of each paper entry, 1 and 6, matches the first question of P1 and P2 in the
    // exam tree.
    ImportWindow w(test::captureRunDefinition().papers({{1, 4, 5, 1}, {1, 4, 5, 6}}), 2);
    w.files.files.push_back(w.root.write("ocr/scan.txt", "101ABCDA\r\n"));
    w.messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);
    // Stays 0 if the dialog never appears, which makes the check after the import fail.
    int maximum = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TfrmPaperNo*>(QApplication::activeModalWidget())) {
            maximum = dialog->spPaperNo->maximum();
            // The limit is read before the choice is made, and accepting ends the modal loop so
            // that the import can go on.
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

} // namespace
} // namespace km
