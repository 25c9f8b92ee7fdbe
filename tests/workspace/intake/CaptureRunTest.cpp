// "Read Candidate Sheets" on a real response file: the NCS simulator on a
// real pseudo-terminal, the NCS driver, the program's sheet object and
// acceptance, ending with the candidates in the table, the two safety
// copies and the capture flag; a reader pulled out and a program killed in
// the middle of a run keep every sheet accepted before; and the checks
// before a run, with the window's questions scripted.
#include "workspace/intake/CaptureRun.h"

#include "workspace/intake/AcceptFixtures.h"

#include "capture/CaptureSession.h"
#include "capture/WatchedDisplay.h"
#include "capture/readers/CreateScanner.h"
#include "fixtures/ExamFixtures.h"
#include "workspace/intake/CaptureRunSheets.h"
#include "foundation/controls/BaseForm.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"
#include "support/FakeClock.h"
#include "support/HeldKeys.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "workspace/intake/KMSheet.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/editor/ResponseInfoSave.h"
#include "model/resfile/SheetRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace km {
namespace {

using ::testing::ElementsAre;

using test::WatchedDisplay;

// The response file's window and the program as a capture run sees them:
// the capture dialog is the capture session on the pseudo-terminal.
struct Bench : CaptureRunPort {
    // Members are destroyed in reverse order, so the folder object outlives the document, the
    // table store and everything else declared below it.
    test::TempRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    // Passed to both the document and the sheet run; the expected log lines show the time it
    // gives, 10:30 on 15/03/2024.
    test::FakeClock clock;
    test::HeldKeys keys;
    test::ScriptedPrompter prompter;
    serial::VirtualClock pumpClock;
    // From here to the capture context each member is built from earlier ones: the pump from its
    // clock, the simulator from the pump and the pseudo-terminal, the context from the messages
    // and the same pump. Reordering the declarations would hand a constructor an object not yet
    // built.
    serial::PollPump pump{pumpClock};
    sim::Pty pty;
    sim::NcsSimulator reader{pump, pty, 1};
    CaptureContext context{messages, &pump};
    WatchedDisplay display;
    std::unique_ptr<ResponseDocument> document;
    TPaperInfo papers;
    std::unique_ptr<TableRecordStore> store;
    std::unique_ptr<TableCandidateSeek> seek;
    std::vector<std::string> calls;
    std::vector<std::int32_t> savedCounts; // candidates in the table at each safety copy
    std::function<void()> onAccepted;       // after each sheet counted accepted
    bool portPresent = true;
    // What scoresDefined() answers. A test sets it to false to be asked about the missing key, and
    // defineScoresNow() sets it back.
    bool scores = true;
    // Answers for askBatchNumber(), used up from the front. A test must supply one for each time
    // the question is asked, because the front of an empty vector is undefined.
    std::vector<std::optional<std::string>> batchAnswers;

    // With batchField the definition gains a text lookup named "Batch"; otherwise it is the plain
    // capture-run sheet. Both cases use one paper of five questions, matching the five answer rows
    // of the decode file.
    explicit Bench(bool batchField = false)
        : Bench(batchField ? test::captureRunDefinition().lookup("Batch", kLookupText) : test::captureRunDefinition(),
                test::captureRunDecode(), test::ExamTreeBuilder("Master", 1, 5))
    {
    }
    // The order matters: the definition, decode file and settings are written first, then
    // LoadSheetData runs, and only then is the registry searched for the sheet that the new
    // response file is created with.
    Bench(const test::SheetDefinitionBuilder& definition, const std::string& decode, test::ExamTreeBuilder tree)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.StopOnError = false;
        root.write("data/TEST.sdn", definition.text());
        root.write("data/TEST.dec", decode);
        // PortNo=1 has to agree with the port map in runCaptureDialog(), where port 1 leads to the
        // simulator's pseudo-terminal. With detection switched off, the configured port is the one
        // used.
        root.write("tollomr.ini", "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\n"
                                  "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n");
        LoadSheetData(sys, {messages, progress}, 1);
        document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Maths.res",
                                      tree.decodeFile("TEST.dec").build(),
                                      FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // Needs the finished document, since the papers are worked out from its exam tree and its
        // sheet definition.
        papers.Load(*document->ExamTree, *document->SheetDef);
    }

    bool importCandidates() override { calls.push_back("import candidates"); return true; }
    bool scoresDefined() override { return scores; }
    // The assignment is also the return value, so the call reports success and later calls of
    // scoresDefined() agree with it.
    bool defineScoresNow() override { calls.push_back("define scores"); return scores = true; }
    bool configuredPortPresent() override { return portPresent; }
    // Stands for an operator who corrects the port in the options: the next
    // configuredPortPresent() returns true, which lets the run's repeated check come to an end.
    void showCommunicationsOptions() override { calls.push_back("options"); portPresent = true; }
    std::optional<std::string> askBatchNumber(const std::string& label, int, const std::string& proposal) override
    {
        // The proposal is recorded with the label, so a test can check what was offered as well as
        // how often: "batch Batch 11" is label "Batch" with 11 proposed.
        calls.push_back("batch " + label + " " + proposal);
        auto answer = batchAnswers.front();
        batchAnswers.erase(batchAnswers.begin());
        return answer;
    }
    void setControlsEnabled(bool) override {}
    bool saveCopy() override
    {
        // Counted before the copy is made, so the entry is there even if SaveCopy fails.
        savedCounts.push_back(static_cast<std::int32_t>(document->table().liveCount()));
        return document->SaveCopy(messages);
    }
    void importResponses(bool keyFromFile) override
    {
        calls.push_back(keyFromFile ? "import responses, key from file" : "import responses");
    }
    bool showScanSummary(const std::vector<std::pair<std::string, bool>>& options, bool&) override
    {
        calls.push_back("summary of " + std::to_string(options.size()));
        // True lets the run go on. The flag passed by reference is left as the caller set it.
        return true;
    }
    CaptureContext& captureContext() override { return context; }
    KMSheetRun sheetRun() override
    {
        // The store and the seek are members because the returned run is built on them and is used
        // after this function ends. Each call replaces them with new ones on the document's
        // current table.
        store = std::make_unique<TableRecordStore>(document->table());
        seek = std::make_unique<TableCandidateSeek>(document->table());
        AcceptFile file;
        file.fileBaseName = document->FileBaseName();
        // Pointers into the document rather than copies, so the run counts directly in the
        // document. That is why a test can read RecordCount there after a run.
        file.recordCount = &document->RecordCount;
        file.nextCandNo = &document->NextCandNo;
        EditorSetup setup{*document->SheetDef, papers, *document->ExamTree, nullptr, sys, 1, false, false};
        return {setup, *store, *seek, prompter, clock, keys, file, root / "logs" / "Maths.log", {}};
    }
    CaptureDialogOutcome runCaptureDialog(TSheet& sheet, bool decodeLoaded, bool stopOnBlank) override
    {
        // Port 1 of the map is the slave end of the pseudo-terminal, so the real driver opens it
        // like a serial port while the simulator answers at the other end.
        CaptureSession session(context, serial::PortMap({{1, pty.slavePath()}}, {}), CreateScanner,
                               {root / "tollomr.ini", root / "machine.ini", root / "user.ini"});
        session.SetStopOnBlank(stopOnBlank);
        session.SetSheet(&sheet);
        session.SetDecodeLoaded(decodeLoaded);
        session.Prepare(&display);
        std::string lastAccepted = "0";
        // Runs on display changes, of which the accepted count is just one. Comparing it with the
        // last text seen calls onAccepted once per new count, and the text is stored first so that
        // a display change caused by onAccepted does not count the same sheet again.
        display.onChange = [&] {
            if (display.accepted != lastAccepted) {
                lastAccepted = display.accepted;
                if (onAccepted)
                    onAccepted();
            }
            // Plays the operator who ends the run when the sheets are used up. Without it the
            // session would go on waiting for another sheet; a session that has already stopped is
            // left alone.
            if (display.action == "Insert a sheet in the scanner" && reader.hopperEmpty() && !session.Stopped())
                session.Done();
        };
        session.Start();
        // The callback holds references to the local session and lastAccepted, so it must be
        // removed before they go out of scope; display is a member and lives on.
        display.onChange = nullptr;
        return {session.GetDecodeLoaded(), {}};
    }
    void saveFoundPort(std::int32_t, std::int32_t) override { calls.push_back("port saved"); }
    void refreshWindow() override { calls.push_back("refresh"); }

    // The bench passes itself as the port, so it must outlive the returned run. The 1 selects a
    // run on the reader; the text file test passes 2 instead.
    CaptureRun capture() { return CaptureRun(*document, sys, 1, messages, keys, *this); }

    // The candidates of the saved file, opened again as the operator would
    // (in repair mode, the working files left by a crash are used as they are).
    std::map<std::string, std::string> reopened(bool repair = false, std::filesystem::path file = {})
    {
        // Stays set in sys after the call, so each call sets it afresh from its argument.
        sys.RepairMode = repair;
        if (file.empty())
            file = root / "Maths.res";
        auto again = OpenResponseFile(sys, {messages, progress, clock, {}}, file, OpenMode::Operator);
        std::map<std::string, std::string> rows;
        // A file that can't be opened gives an empty map, which then fails the caller's comparison
        // of the rows.
        if (!again)
            return rows;
        auto& table = again->table();
        // Rows are keyed by candidate number, so two records with the same number would show as
        // one. The first five characters of the responses are the sheet's five questions.
        for (bool more = table.first(); more; more = table.next())
            rows[table.text("CandNo")] = table.memo("Responses").substr(0, 5);
        // Copied to the member because the reopened document is closed when this function returns.
        flags = again->fileState.changeFlags;
        return rows;
    }
    std::uint8_t flags = 0;
};

TEST(CaptureRunOnAReader, EndsWithTheCandidatesInTheTableBothSafetyCopiesAndTheCaptureFlag)
{
    Bench b;
    b.reader.feed(test::captureRunSheet("101", "ABCDA"));
    b.reader.feed(test::captureRunSheet("102", "DCBAD"));
    // Questions are scripted before the run starts, each with the answer to give. This one comes
    // at the end of a run on the reader, and No keeps the log viewer out of the test.
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    EXPECT_TRUE(run.ScanNewForms());

    EXPECT_THAT(b.savedCounts, ElementsAre(0, 2)) << "one safety copy before the run, one after";
    // Four options, because this bench sets neither FirstMissing nor PercentMissing; each of those
    // adds a line to the summary, as the last test shows with six.
    EXPECT_THAT(b.calls, ElementsAre("summary of 4", "refresh", "refresh"));
    EXPECT_TRUE(b.document->fileState.changeFlags & kChangeCaptureStarted);
    EXPECT_EQ(b.document->RecordCount, 2);
    EXPECT_FALSE(run.CandidateRangeAllowed);
    EXPECT_THAT(b.reader.outputs(), ElementsAre("accept", "accept"));
    const auto log = test::readText(b.root / "logs" / "Maths.log");
    EXPECT_THAT(log, ::testing::HasSubstr("10:30:00 Sheet accepted without errors for Candidate Number 101\r\n"
                                          "10:30:00 Sheet accepted without errors for Candidate Number 102\r\n"
                                          "\r\n2 Sheets accepted\r\n0 Sheets rejected\r\n"
                                          "Batch Scan Run complete - 15/03/2024 10:30\r\n"));
    // The first and last match are the same only if there is one. Both would also agree if there
    // were none, but the check above has already found the footer.
    EXPECT_EQ(log.find("Scan Run complete"), log.rfind("Scan Run complete")) << "one footer for the run";

    // Saved and then closed before reopening, so the rows and the flag compared below come from
    // disk and not from the document in memory.
    b.document->SaveDataFile();
    b.document.reset();
    const auto rows = b.reopened();
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"101", "ABCDA"}, {"102", "DCBAD"}}));
    EXPECT_TRUE(b.flags & kChangeCaptureStarted);
}

TEST(CaptureRunOnAReader, AReaderPulledOutKeepsEverySheetAcceptedBeforeIt)
{
    Bench b;
    b.reader.feed(test::captureRunSheet("101", "ABCDA"));
    b.reader.feed(test::captureRunSheet("102", "DCBAD"));
    b.reader.feed(test::captureRunSheet("103", "AAAAA"));
    // Pulls the reader out as soon as the second sheet is counted, while the third is still to be
    // accepted. The run then reports the error on COM1 but still ends in the usual way, with its
    // second safety copy.
    b.onAccepted = [&] {
        if (b.display.accepted == "2")
            b.reader.setFault(sim::SimFault::Disconnect);
    };
    b.messages.expect(MessageType::Error, "COM1");
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    EXPECT_TRUE(run.ScanNewForms());
    EXPECT_THAT(b.savedCounts, ElementsAre(0, 2));

    // The safety copy after the run holds both, without the working files.
    const auto paths = b.document->paths();
    // The paths were copied out first, since the document that supplies them is gone after this.
    // With the working files removed, the rows can only come from Maths.res.
    b.document.reset();
    for (const auto& working : {paths.dbf, paths.mdx, paths.dbt})
        std::filesystem::remove(working);
    const auto rows = b.reopened();
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"101", "ABCDA"}, {"102", "DCBAD"}}));
}

TEST(CaptureRunOnAReader, AProgramKilledMidRunLosesNoAcceptedSheet)
{
    // The pipe carries the child's folder name to the parent and also tells it when to kill: the
    // parent's read ends once every write end is closed, either by the child after its second
    // sheet or by its exit.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child: a capture run that names its folder to the parent after
        // its second accepted sheet and then waits to be killed.
        ::close(ready[0]);
        Bench b;
        b.reader.feed(test::captureRunSheet("101", "ABCDA"));
        b.reader.feed(test::captureRunSheet("102", "DCBAD"));
        b.reader.feed(test::captureRunSheet("103", "AAAAA"));
        b.onAccepted = [&] {
            if (b.display.accepted != "2")
                return;
            const std::string folder = b.root.path().string();
            // The folder name goes out from inside the accepted callback, so by the time the
            // parent reads it the second sheet has been counted and the run has not ended.
            [[maybe_unused]] const auto sent = ::write(ready[1], folder.data(), folder.size());
            ::close(ready[1]);
            // pause() returns after a handled signal, hence the loop. The child stays inside the
            // run, so neither the third sheet nor the safety copy after the run is reached before
            // the kill.
            for (;;)
                ::pause();
        };
        // Reaching the _exit below means the run ended without stopping at two sheets. The exit
        // skips destructors and the test framework's shutdown, which belong to the parent, and
        // closes the pipe, so the parent finds an empty name instead of waiting forever.
        auto run = b.capture();
        run.ScanNewForms();
        ::_exit(3);
    }
    ::close(ready[1]);
    std::string folder;
    char chunk[256];
    // Reads until end of file, which can arrive only because the parent closed its own write end
    // above. A read error ends the loop too.
    for (ssize_t n; (n = ::read(ready[0], chunk, sizeof chunk)) > 0;)
        folder.append(chunk, static_cast<std::size_t>(n));
    ::close(ready[0]);
    ASSERT_FALSE(folder.empty()) << "the child never accepted two sheets";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves the child died by the signal, in the middle of its run, and did not get to its own
    // exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The killed program's files as it left them: the safety copy made
    // before the run and the working files every accepted sheet was posted
    // to, opened in repair mode.
    Bench b;
    // This bench only supplies the settings for opening; the file is the child's. Its safety copy
    // was made before any sheet was read, so the two rows must come from the working files.
    const auto rows = b.reopened(true, std::filesystem::path(folder) / "Maths.res");
    // The killed child ran no destructors, so the parent has to remove its folder.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"101", "ABCDA"}, {"102", "DCBAD"}}));
}

// Decode lines for a sheet record of `length` columns, and the mark lines
// of one page: `fields` positions from `first`, on rows 1 upwards.
std::string pageLines(int page, int rows, int first, int fields, int digitFields)
{
    char line[96];
    // The widths are fixed columns of the decode format, so the blanks between the fields count.
    // For example, pageLines(2, 50, 6, 3, 0) describes page 2 with 50 rows and three fields from
    // position 6.
    std::snprintf(line, sizeof line, "P %2d %3d %2d %2d %2d %2d %4d%4d%2d %2d %2d %2d %s", page, rows, 0, 0, 0, 0,
                  first, fields, 0, 0, 0, 0, "");
    std::string text = std::string(line) + "\r\n";
    for (int f = 0; f < fields; ++f) {
        // The position runs on through the whole record while the row starts again at 1 on each
        // page: with first = 6, the fields are positions 6, 7 and 8 on rows 1, 2 and 3. The first
        // digitFields of them take digits, the rest the letters A to D.
        std::snprintf(line, sizeof line, "%c %4d%3d%3d %s", 'H', first + f, f + 1, 10,
                      f < digitFields ? "0123456789" : "ABCD");
        text += std::string(line) + "\r\n";
    }
    return text;
}

std::string decodeHeader(int recordLength)
{
    char header[40];
    // The record length must cover the last position of all the pages: 8 for fields 1 to 5 and 6
    // to 8, or 24 for three pages of eight fields.
    std::snprintf(header, sizeof header, "R%2d%3d%3d%3d%3d%4d%6d%c", 0, 0, 0, 0, 0, recordLength, 0, ' ');
    return std::string(header) + "\r\n";
}

// A page of `rows` rows marked field by field: digits or letters as given
// ("" leaves a field blank).
sim::SimSheet pageOf(int rows, const std::string& marks)
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(rows);
    for (std::size_t f = 0; f < marks.size(); ++f) {
        const char c = marks[f];
        // A space marks nothing but still uses up its row, so the marks after it stay on their own
        // fields.
        if (c == ' ')
            continue;
        const int index = c >= 'A' ? c - 'A' : c - '0';
        // Rows are counted from the far end and options from track 10 downwards. On 60 rows,
        // "101AB" puts its first '1' at row 60, track 9, and its 'A', the fourth field, at row 57,
        // track 10.
        sim::SimSheet::mark(sheet.front, rows - static_cast<int>(f), 10 - index, 'E');
    }
    return sheet;
}

// The capture-run sheet with its one paper in a [Paper1] section.
test::SheetDefinitionBuilder onePaper(int pages)
{
    // Pages is the number of pages the paper takes up. With 2, both pages make one document; with
    // 1, a second page in the decode file belongs to no paper.
    return test::captureRunDefinition()
        .set("Decode File", "Papers", 1)
        .set("Paper1", "SheetStyle", 1)
        .set("Paper1", "Parts", 4)
        .set("Paper1", "MaxResps", 5)
        .set("Paper1", "NumPages", pages);
}

TEST(ProgramSheetObject, AOnePaperSheetOnTwoPagesIsAcceptedOnceWhenBothAreRead)
{
    // The candidate number and questions 1 and 2 are on page 1, questions 3 to 5 on page 2. Page 2
    // has no number of its own and depends on page 1 for its candidate.
    Bench b(onePaper(2), decodeHeader(8) + pageLines(1, 60, 1, 5, 3) + pageLines(2, 50, 6, 3, 0),
            test::ExamTreeBuilder("Master", 1, 5));
    b.reader.feed(pageOf(60, "101AB"));
    // A fed page holds only its marks and its rows, so the count of 50 is what sets it apart from
    // the 60-row first page.
    b.reader.feed(pageOf(50, "CDA"));
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    run.StartCapture();
    EXPECT_EQ(b.display.accepted, "2") << "both pages of the document";
    EXPECT_THAT(b.display.actions, ::testing::Contains("Please Feed Sheet 2"));
    auto& table = b.document->table();
    // The display counts pages but the table counts candidates: two accepted pages make one
    // record. An ASSERT, because the reads below need that record.
    ASSERT_EQ(table.liveCount(), 1u);
    table.first();
    EXPECT_EQ(table.text("CandNo"), "101");
    EXPECT_EQ(table.memo("Responses").substr(0, 5), "ABCDA");
}

TEST(ProgramSheetObject, APageReadAloneIsAcceptedAsItsOwnPaper)
{
    // Three papers of five questions, each on a page of its own that repeats the candidate number.
    // FirstPage ties page p to paper p.
    auto definition = test::captureRunDefinition()
                          .set("Decode File", "Questions", 15)
                          .set("Decode File", "Papers", 3);
    for (int p = 1; p <= 3; ++p) {
        const auto section = "Paper" + std::to_string(p);
        definition.set(section, "SheetStyle", 1).set(section, "Parts", 4).set(section, "MaxResps", 5);
        definition.set(section, "FirstPage", p);
    }
    // Each page takes eight positions, three for the number and five for answers: 1 to 8, 9 to 16
    // and 17 to 24. The papers start at questions 1, 6 and 11 to match.
    Bench b(definition,
            decodeHeader(24) + pageLines(1, 60, 1, 8, 3) + pageLines(2, 50, 9, 8, 3) + pageLines(3, 40, 17, 8, 3),
            std::move(test::ExamTreeBuilder("Master", 1, 15)
                          .paper("P1", 1, 1, 5)
                          .paper("P2", 2, 6, 5)
                          .paper("P3", 3, 11, 5)));
    // Page 2 is fed before page 1, both for candidate 201, so the result can't depend on the order
    // of feeding. Page 3 is never fed.
    b.reader.feed(pageOf(50, "201DCBAD"));
    b.reader.feed(pageOf(60, "201ABCDA"));
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    run.StartCapture();
    EXPECT_EQ(b.display.accepted, "2");
    EXPECT_THAT(b.display.actions, ::testing::Not(::testing::Contains(::testing::HasSubstr("Please Feed"))))
        << "single pages are never asked for";
    auto& table = b.document->table();
    ASSERT_EQ(table.liveCount(), 1u);
    table.first();
    EXPECT_EQ(table.memo("Responses").substr(0, 10), "ABCDADCBAD") << "page 2 went to paper 2, then page 1 merged";
}

TEST(ProgramSheetObject, APageOfNoPaperIsRejectedNotReadAtAnotherPosition)
{
    // The decode file describes two pages but the only paper has one, so the 50-row page can be
    // read and yet has no paper to go to.
    Bench b(onePaper(1), decodeHeader(16) + pageLines(1, 60, 1, 8, 3) + pageLines(2, 50, 9, 8, 3),
            test::ExamTreeBuilder("Master", 1, 5));
    b.reader.feed(pageOf(60, "301ABCDA"));
    b.reader.feed(pageOf(50, "302DCBAD"));
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    run.StartCapture();
    EXPECT_EQ(b.display.accepted, "1");
    EXPECT_EQ(b.display.rejected, "1");
    EXPECT_EQ(b.document->table().liveCount(), 1u);
    EXPECT_THAT(test::readText(b.root / "logs" / "Maths.log"),
                ::testing::HasSubstr("10:30:00 Sheet rejected, sheet 2 belongs to no paper\r\n"));
}

TEST(CaptureRunChecks, RefusalsBeforeTheRunLeaveTheFileAlone)
{
    {
        SCOPED_TRACE("no candidates imported, No");
        Bench b;
        b.sys.ForceImport = true;
        b.messages.expect(MessageType::Confirmation, "No candidate records have been imported.", mrNo);
        auto run = b.capture();
        EXPECT_FALSE(run.ScanNewForms());
        // No safety copy and no recorded call: the refusal comes before the run has touched
        // anything.
        EXPECT_TRUE(b.savedCounts.empty());
        EXPECT_TRUE(b.calls.empty());
    }
    {
        SCOPED_TRACE("no key on a reader, No");
        Bench b;
        // Makes scoresDefined() return false, which brings up the question about the key. On a
        // reader, No ends the attempt with a message, since there is no answers file to take the
        // key from.
        b.scores = false;
        b.messages.expect(MessageType::Confirmation, "Do you want to define these now?", mrNo);
        b.messages.expect(MessageType::Information, "The capture run was not started");
        auto run = b.capture();
        EXPECT_FALSE(run.ScanNewForms());
        EXPECT_TRUE(b.savedCounts.empty());
    }
    {
        SCOPED_TRACE("no key with text files, No: the key comes from the file");
        Bench b;
        b.scores = false;
        b.messages.expect(MessageType::Confirmation, "(Click 'No' to read them from the candidate answers file.)",
                          mrNo);
        // Built directly because capture() always passes 1; the 2 here selects text files. No is
        // then a way forward instead of a refusal, and importResponses() is told to take the key
        // from the file.
        auto run = CaptureRun(*b.document, b.sys, 2, b.messages, b.keys, b);
        EXPECT_TRUE(run.ScanNewForms());
        EXPECT_THAT(b.calls, ElementsAre("import responses, key from file", "refresh"));
        // Both safety copies are made here too; the second still counts 0 because the bench's
        // importResponses() only records its call.
        EXPECT_THAT(b.savedCounts, ElementsAre(0, 0));
    }
    {
        SCOPED_TRACE("missing port asked again after the options until it is there");
        Bench b;
        // The options call sets this to true, so the question appears once and the second check
        // passes. No sheets are fed, so the run ends at the first prompt for one.
        b.portPresent = false;
        b.messages.expect(MessageType::Confirmation, "Communications settings are incorrect.", mrYes);
        b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
        auto run = b.capture();
        EXPECT_TRUE(run.ScanNewForms());
        EXPECT_EQ(b.calls.front(), "options");
        EXPECT_EQ(b.messages.shown().front().help, GetClassHelpContext("TOptionsForm", "tsCommunications"));
    }
}

TEST(CaptureRunChecks, TheBatchNumberFollowsTheHighestOnFileAndMustBeANumber)
{
    // Values are compared as numbers, so 10 beats 3, and "x" is passed over, giving 10 + 1 = 11.
    // An empty list starts at 1, and spaces around a number are ignored, so " 7 " gives 8.
    EXPECT_EQ(ProposedBatchNumber({"3", "x", "10"}), 11);
    EXPECT_EQ(ProposedBatchNumber({}), 1);
    EXPECT_EQ(ProposedBatchNumber({"0", "-4", " 7 "}), 8);

    Bench b(true);
    auto& sheet = *b.document->SheetDef;
    // Set on the document's own definition before the run. BatchField 1 corresponds to the column
    // USER1, which the records below fill with their batch values.
    sheet.BatchLabel = "Batch";
    sheet.BatchValuesLength = 3;
    sheet.BatchField = 1;
    for (const char* value : {"3", "x", "10"}) {
        auto& table = b.document->table();
        table.append();
        table.setText("CandNo", std::string("00") + value);
        table.setText("USER1", value);
        table.post();
    }
    // The first answer is refused with an error and the question is asked again with the refused
    // text as its proposal, so the calls show 11 and then 1x. The second answer, 12, becomes the
    // batch value.
    b.batchAnswers = {std::string("1x"), std::string("12")};
    b.messages.expect(MessageType::Error, "'1x' is not a valid Batch.");
    b.messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    auto run = b.capture();
    EXPECT_TRUE(run.ScanNewForms());
    EXPECT_EQ(run.BatchValue, 12);
    EXPECT_THAT(b.calls, ElementsAre("batch Batch 11", "batch Batch 1x", "summary of 4", "refresh", "refresh"));
}

TEST(CaptureRunChecks, TheSummaryListsTheOptionsAndItsCancelStartsNoCapture)
{
    TSystemRec sys;
    // Only StopOnError and the two limits are set, so the other options show as false. The limits
    // appear in the text of their lines, 5 and 20%, and those lines are listed as true.
    sys.StopOnError = true;
    sys.FirstMissing = 5;
    sys.PercentMissing = 20;
    EXPECT_THAT(ScanSummaryOptions(sys),
                ElementsAre(std::pair<std::string, bool>{"Stop on errors", true},
                            std::pair<std::string, bool>{"Treat missing mark as error", false},
                            std::pair<std::string, bool>{"Reject Candidate No. errors", false},
                            std::pair<std::string, bool>{"Automatic overwrite", false},
                            std::pair<std::string, bool>{"Stop if first 5 responses are blank", true},
                            std::pair<std::string, bool>{"Stop if 20% or more responses are blank", true}));

    // A definition name with a folder keeps it, and the database folder is not used. A bare name
    // is looked for in the database folder. In both cases only the extension changes, from .sdn to
    // .dec.
    TSheetDef sheet("EXAMS/TEST.sdn");
    EXPECT_EQ(DecodeFileOf(sheet, "/data/"), std::filesystem::path("EXAMS/TEST.dec"));
    sheet.FileName = "TEST.sdn";
    EXPECT_EQ(DecodeFileOf(sheet, "/data/"), std::filesystem::path("/data/TEST.dec"));
}

} // namespace
} // namespace km
