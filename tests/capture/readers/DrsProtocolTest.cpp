// The DRS driver against its simulator over real pseudo-terminals on the
// virtual clock: set-up, the decode download and its rewriting, sheets and
// their records, faults, and a seeded mutation run of the reader's replies.
#include "capture/readers/DRSScan.h"

#include "capture/CollectingMessages.h"
#include "capture/Decode.h"
#include "capture/DecodeLines.h"
#include "capture/RecordingDisplay.h"
#include "platform/serial/PollPump.h"
#include "sim/DrsSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace km {
namespace {

using serial::Millis;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A header whose checksum sits in columns 22-24 with a blank in 25, as a
// DRS decode keeps it.
std::string drsHeader(int recordLength, bool doubleSided, int checksum)
{
    std::string line = test::headerLine(recordLength, doubleSided, 0);
    char field[8];
    // Two blanks, three digits and a blank make exactly the six characters being replaced. A
    // checksum above 999 would make the field longer and shift the rest of the header by a column.
    std::snprintf(field, sizeof field, "  %03d ", checksum);
    return line.replace(19, 6, field);
}

// One sheet of six columns: "ABCDE" answers in 1-5 ("+" positions) and a
// field at absolute column 6.
std::vector<std::string> singleSidedDecode(int checksum)
{
    // "+" takes the next free column. The first field is column 1; the group repeats its field
    // four times, three tracks apart, giving columns 2 to 5 on tracks 2, 5, 8 and 11; the last
    // field names column 6 itself.
    return {drsHeader(6, false, checksum),
            test::sheetLine(1, 60, 0, 1, 6),
            test::markLine('H', "   +", 5, 1, "ABCDE"),
            "G",
            test::markLine('V', "   +", 10, 2, "XY"),
            test::groupEnd(4, 0, 3),
            test::markLine('H', "   6", 7, 3, "12")};
}

// Fixture that joins the driver's port and the simulator by one pseudo-terminal and one pump. The
// clock, pump and terminal are declared before the port and reader that are built from them.
struct DrsOnPty : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port{pump, serial::PortMap({{1, pty.slavePath()}}, {})};
    sim::DrsSimulator reader{pump, pty};
    test::RecordingDisplay display;
    test::TempRoot root;

    DrsOnPty()
    {
        port.setBaud(9600);
        port.open();
    }

    // Writes the decode to a real file, since the driver puts the reader's checksum back into it,
    // and expands the groups into single fields. Every call replaces the same SHEET.DEC.
    std::unique_ptr<TDecode> loadDecode(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += line + "\r\n";
        root.write("SHEET.DEC", text);
        auto decode = std::make_unique<TDecode>(root / "SHEET.DEC", context);
        decode->BuildFields();
        return decode;
    }

    // The scanner gets a plain pointer to the decode, which stays owned by the test. Tests
    // therefore create the decode first, so that it is destroyed after the scanner.
    std::unique_ptr<TDRSScanner> makeScanner(TDecode* decode, CaptureContext& ctx)
    {
        auto scanner = std::make_unique<TDRSScanner>(&port, ctx, &display);
        scanner->SetMarkers("\x02", "", "\x03");
        scanner->SetBaudRate(9600);
        scanner->SetThresholds(6, 5, 6);
        scanner->SetDecode(decode);
        return scanner;
    }
    std::unique_ptr<TDRSScanner> makeScanner(TDecode* decode) { return makeScanner(decode, context); }

    // Runs the pump until the condition holds or 20 seconds of virtual time have passed. Running
    // out of time is not reported, so callers must check the condition themselves afterwards.
    template <typename Done>
    void pumpUntil(Done done)
    {
        const Millis until = clock.now() + Millis{20000};
        while (!done() && clock.now() < until)
            pump.processEvents(Millis{1000});
    }

    // Looks for the exact text among all statuses so far, not just the latest; a test that runs
    // several drivers has to clear the list between them.
    bool shown(const std::string& text) const
    {
        return std::find(display.sheetStatuses.begin(), display.sheetStatuses.end(), text) !=
               display.sheetStatuses.end();
    }

    // Requests, waits for and reads one sheet.
    void readOne(TDRSScanner& scanner, bool doubleSidedDocument = false)
    {
        scanner.RequestSheet();
        pumpUntil([&] { return scanner.SheetReceived() || scanner.Stopped(); });
        // A failed assertion returns from this helper only. ReadSheet is then skipped, but the
        // calling test goes on with its own checks.
        ASSERT_TRUE(scanner.SheetReceived());
        scanner.ReadSheet(doubleSidedDocument);
    }
};

TEST_F(DrsOnPty, FirstDownloadSendsSettingsAndLinesAndWritesTheReadersChecksumIntoTheHeader)
{
    // The stored checksum of 0 differs from the reader's, which forces a download.
    auto decode = loadDecode(singleSidedDecode(0));
    const std::string header = drsHeader(6, false, 0);
    reader.setModel(840);
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);

    EXPECT_EQ(scanner->SettingsCommand(), "+Q 6 5 5 6 3+");
    // The order matters: the settings line goes out before the checksum exchange, and +Z comes
    // directly before the first decode line.
    EXPECT_THAT(reader.transcript(), HasSubstr("+#+=%+M+=%+#+B+Q 6 5 5 6 3++=%+C+=%+Z+H 1 005 01 ABCDE+"));
    // The group arrives as four separate V lines, one for each track from 2 to 11 in steps of
    // three; the reader is sent no group lines.
    EXPECT_THAT(reader.downloaded(),
                ElementsAre("H 1 005 01 ABCDE", "V 2 010 02 XY", "V 3 010 05 XY", "V 4 010 08 XY", "V 5 010 11 XY",
                            "H 6 007 03 12"));
    EXPECT_TRUE(shown("Decode downloaded"));
    EXPECT_TRUE(scanner->DecodeLoaded());

    const int checksum = reader.checksum();
    // With a checksum of 0 the header would look the same whether or not it had been rewritten,
    // and the next checks would prove nothing.
    ASSERT_GT(checksum, 0);
    const auto lines = test::readText(root / "SHEET.DEC");
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", checksum);
    // Index 21 is column 22, so just the three digits may differ from the header that was written
    // at the start.
    EXPECT_EQ(lines.substr(0, header.size()), std::string(header).replace(21, 3, digits)); // "D" and all else kept
    // The file is loaded again with a context of its own, so that anything the loader reports does
    // not reach the scripted messages of the test.
    test::CollectingMessages quiet;
    CaptureContext reload{quiet};
    EXPECT_EQ(TDecode(root / "SHEET.DEC", reload).Header().Checksum, checksum);
}

TEST_F(DrsOnPty, ChecksumAboveWhatThreeColumnsHoldIsWrittenSoItReadsBack)
{
    // The loader reads columns 20-25; "0" in column 25 would make 45 read as 450.
    auto decode = loadDecode({test::headerLine(6, true, 0), test::sheetLine(1, 60, 0, 1, 6),
                              test::markLine('H', "   +", 5, 1, "ABCDE")});
    reader.setModel(840);
    reader.feed({60, 0, "ABCDE "});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    test::CollectingMessages quiet;
    CaptureContext reload{quiet};
    const TDecode again(root / "SHEET.DEC", reload);
    // The value is compared after a full reload, because what counts is that the loader reads back
    // the number the reader gave, whatever its digits. The double-sided flag in the same line must
    // survive the rewrite.
    EXPECT_EQ(again.Header().Checksum, reader.checksum());
    EXPECT_TRUE(again.Header().DoubleSided);
}

TEST_F(DrsOnPty, MatchingChecksumSendsNoDecodeLine)
{
    // Reader and file both hold 45 from the start, so the driver has no reason to download or to
    // touch the header, which is compared below.
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    EXPECT_TRUE(shown("Checksum read - 45"));
    EXPECT_TRUE(shown("Checksums match, Decode already loaded"));
    EXPECT_THAT(reader.transcript(), Not(HasSubstr("+Z")));
    EXPECT_TRUE(reader.downloaded().empty());
    EXPECT_EQ(test::readText(root / "SHEET.DEC").substr(0, 26), drsHeader(6, false, 45));
}

TEST_F(DrsOnPty, ChecksumReplyPastSixteenBitsIsNeverTakenForTheStoredOne)
{
    // Cut to 16 bits, 65581 would read as the stored 45, and 1000045 cut to
    // five digits as 10000: either would keep a stale decode in the reader.
    for (const int replied : {65536 + 45, 1000045}) {
        SCOPED_TRACE(replied);
        // The statuses of the first pass would otherwise satisfy the checks of the second.
        display.sheetStatuses.clear();
        if (!port.isOpen())
            port.open(); // the last driver closed it
        reader.setChecksum(replied);
        // The file is written anew with 45 in each pass, because the download of the pass before
        // has put another checksum into it.
        auto decode = loadDecode(singleSidedDecode(45));
        reader.feed({60, 0, "ABCXY1"});
        auto scanner = makeScanner(decode.get());
        readOne(*scanner);
        // A reply out of range counts as 0, which differs from the stored 45 and so leads to a
        // download.
        EXPECT_TRUE(shown("Checksum read - 0"));
        EXPECT_THAT(reader.downloaded(), Contains("H 6 007 03 12"));
        EXPECT_TRUE(scanner->DecodeLoaded());
    }
    // The transcript runs on over both passes, and no decode line here contains a Z, so each Z
    // stands for one download.
    EXPECT_EQ(std::count(reader.transcript().begin(), reader.transcript().end(), 'Z'), 2); // downloaded each time
}

// One reader model with what the driver should derive from it: whether it reads both sides and
// which character delay it uses.
struct ModelCase {
    int model;
    bool doubleSided;
    int delay;
};

// The fixture already derives from the test base class, so the parameter interface is added in
// place of a second test base.
class DrsModels : public DrsOnPty, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(DrsModels, AsleepReaderIsWokenAndItsModelSetsDelayAndHeads)
{
    const auto& row = GetParam();
    reader.setModel(row.model);
    reader.setAsleep(true);
    // Equal checksums keep a download out of this test, leaving only waking and model detection.
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    EXPECT_TRUE(shown("DRS Model " + std::to_string(row.model) + " detected"));
    EXPECT_EQ(scanner->IsDoubleSided(), row.doubleSided);
    EXPECT_EQ(scanner->CharacterDelay(), row.delay);
    EXPECT_THAT(reader.transcript(), HasSubstr("*U*U"));
    EXPECT_THAT(reader.transcript(), HasSubstr("+M+=%+^"));
}

// 199 and 200 lie on either side of the step in the delay, 2 below and 1 from there on. Models 200
// and 840 share a delay but differ in reading both sides.
INSTANTIATE_TEST_SUITE_P(Models, DrsModels,
                         ::testing::Values(ModelCase{840, true, 1}, ModelCase{200, false, 1},
                                           ModelCase{199, false, 2}),
                         [](const auto& row) { return "Model" + std::to_string(row.param.model); });

TEST_F(DrsOnPty, TwoSheetBatchThroughTheScanLoopGivesEachSheetsAnswers)
{
    // The capture loop's part: request, read, decode every field, accept.
    auto decode = loadDecode(singleSidedDecode(0));
    reader.setModel(200);
    // The two records differ in every column, so answers left over from the first sheet could not
    // pass for the second. The Z in the second comes in a reply and does not add to the count of
    // sent Z commands below.
    const std::vector<std::string> records = {"CBAYX2", "DXY 1Z"};
    reader.feed({60, 0, records[0]});
    reader.feed({60, 0, records[1]});
    auto scanner = makeScanner(decode.get());
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        readOne(*scanner);
        EXPECT_EQ(scanner->FirstSideCode(), 60);
        std::string answers;
        // For this decode the fields come in column order 1 to 6, so the joined characters can be
        // compared directly with the record fed in.
        for (auto& field : decode->MarkFields()) {
            scanner->DecodeMark(*field, scanner->FirstSideCode());
            answers += field->Character;
        }
        EXPECT_EQ(answers, records[static_cast<std::size_t>(sheet - 1)]);
        // The loop makes no OutputSheet call, yet both sheets leave by G: raising the accepted
        // count is what releases each one.
        scanner->SetAcceptedCount(sheet);
    }
    EXPECT_EQ(std::count(reader.transcript().begin(), reader.transcript().end(), 'Z'), 1); // downloaded once
    // The last output command may still be on the line when the loop ends, so the pump runs until
    // the reader has seen both.
    pumpUntil([&] { return reader.outputs().size() == 2; });
    EXPECT_THAT(reader.outputs(), ElementsAre("G", "G"));
    EXPECT_THAT(reader.transcript(), HasSubstr("+S 1 6++=%"));
}

// OutputSheet(0) normally sends G and OutputSheet(1) sends B. Swapping turns the first 0 into B,
// and the unswapped 1 is also B, so both sheets end in the same output.
TEST_F(DrsOnPty, OutputsFollowSwapOutput)
{
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    scanner->SetSwapOutput(true);
    scanner->OutputSheet(0);
    readOne(*scanner);
    scanner->SetSwapOutput(false);
    scanner->OutputSheet(1);
    pumpUntil([&] { return reader.outputs().size() == 2; });
    EXPECT_THAT(reader.outputs(), ElementsAre("B", "B"));
}

TEST_F(DrsOnPty, DownloadRewritesColumnsBarCodesAndTheMirroredRearSide)
{
    // Column positions mix three forms: "+" is the next column, a plain number is absolute, and a
    // negative one steps back. After column 10, "-3" gives 7, so the next "+" is 8.
    auto decode = loadDecode({
        test::headerLine(30, true, 0),
        test::sheetLine(1, 60, 50, 1, 30),
        test::markLine('H', "   +", 4, 1, "AB"),   // column 1
        "B    +",                                     // column 2
        "B   10",                                     // column 10
        "B   -3",                                     // column 7
        test::markLine('H', "   +", 5, 2, "CD"),    // column 8
        "C    + 3 4  ",                               // columns 9-12, width 4 read alike by all
        "M 1 2 3 ; a comment",
        "T 9",
        "A",
        "U",
        test::markLine('H', "   +", 8, 10, "ABCD"), // column 13, rear
        test::markLine('V', "  20", 8, 10, "XYZ"),  // column 20, rear
    });
    reader.setModel(500); // one read head
    reader.feed({60, 0, std::string(30, 'F')});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    // B lines only move the column and are not sent; M becomes "&" without its comment. On the
    // 50-row rear side, row 8 becomes 51 - 8 = 43 and the four choices start from track 10 + 3 =
    // 13 in reverse. The vertical field covers rows 8 to 10, so it starts at 51 - 10 = 41 on the
    // same track. A U goes before each rear field.
    EXPECT_THAT(reader.downloaded(),
                ElementsAre("H 1 004 01 AB", "H 8 005 02 CD", "l 0 100 9 12", "& 1 2 3", "t 9", "A", "U",
                            "H 13 043 13 DCBA", "U", "V 20 041 10 ZYX"));
    EXPECT_THAT(reader.transcript(), HasSubstr("+t 9++A+U+H 13 043 13 DCBA+"));
    // The mask is 1 for a column of a front field and 0 for a rear one; the merge of two
    // separately fed sides depends on this.
    EXPECT_EQ(scanner->SideMaskAt(8), 1);
    EXPECT_EQ(scanner->SideMaskAt(13), 0);
    EXPECT_EQ(scanner->SideMaskAt(20), 0);
}

// Four blocks of two questions, the blocks side by side: every field goes to
// the reader at the row and track the sheet object reads it from.
TEST_F(DrsOnPty, NestedGroupsDownloadEveryFieldWhereTheDecodePlacesIt)
{
    // The inner group repeats the field twice, one row apart; the outer one repeats that pair four
    // times, six tracks apart. Columns follow the inner group first, so column 3 is row 30 on
    // track 11.
    auto decode = loadDecode({drsHeader(8, false, 0), test::sheetLine(1, 60, 0, 1, 8), "G", "G",
                              test::markLine('H', "   +", 30, 5, "ABCDE"), test::groupEnd(2, 1, 0),
                              test::groupEnd(4, 0, 6)});
    reader.feed({60, 0, "ABCDEABC"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    EXPECT_THAT(reader.downloaded(),
                ElementsAre("H 1 030 05 ABCDE", "H 2 031 05 ABCDE", "H 3 030 11 ABCDE", "H 4 031 11 ABCDE",
                            "H 5 030 17 ABCDE", "H 6 031 17 ABCDE", "H 7 030 23 ABCDE", "H 8 031 23 ABCDE"));
    const auto& fields = decode->MarkFields();
    // Unequal sizes must end the test here, since the loop indexes both lists with the same i.
    ASSERT_EQ(fields.size(), reader.downloaded().size());
    // The expected line is built from the decode's own row and track, so the driver's download and
    // the positions used elsewhere cannot drift apart unnoticed.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "H %u %03d %02d ABCDE", unsigned{fields[i]->Position}, int{fields[i]->Row},
                      int{fields[i]->Track});
        EXPECT_EQ(reader.downloaded()[i], line);
    }
}

TEST_F(DrsOnPty, SidesFedSeparatelyRearFirstAreMergedInFrontAndRearOrder)
{
    // Side codes 60 and 61 tell front from rear, so the driver can put the sides in order
    // whichever is fed first.
    auto decode = loadDecode({drsHeader(6, true, 0), test::sheetLine(1, 60, 61, 1, 6),
                              test::markLine('H', "   +", 5, 1, "ABC"), "B    +", "B    +", "U",
                              test::markLine('H', "   +", 5, 1, "DEF"), "B    +", "B    +"});
    reader.setModel(500);
    reader.feed({61, 0, "xxxDEF"}); // the rear side first
    reader.feed({60, 0, "ABCxxx"});
    auto scanner = makeScanner(decode.get());
    auto* rawDecode = decode.get();
    // The first pass asks for the other side and waits for it inside ReadSheet.
    readOne(*scanner, rawDecode->Header().DoubleSided);
    EXPECT_EQ(scanner->FirstSideCode(), 60);
    EXPECT_EQ(scanner->SecondSideCode(), 61);
    std::string record;
    for (std::size_t column = 1; column <= 6; ++column)
        record += scanner->RecordAt(column);
    // Column 1 has a front field and takes A from the front record. Columns 2 and 3 have none and
    // take "xx" from the rear record, as columns 4 to 6 take "DEF".
    EXPECT_EQ(record, "AxxDEF"); // columns of no front field count as rear
    EXPECT_TRUE(std::find(display.actions.begin(), display.actions.end(), "Please Feed Rear Side of Sheet") !=
                display.actions.end());
    pumpUntil([&] { return !reader.outputs().empty(); });
    EXPECT_THAT(reader.outputs(), ElementsAre("G")); // the first side went out before the second came
}

TEST_F(DrsOnPty, SilentOrGarbledReaderEndsInTheNotRespondingQuestion)
{
    for (const auto fault : {sim::SimFault::Silence, sim::SimFault::Garbage}) {
        reader.setFault(fault);
        if (!port.isOpen())
            port.open(); // the last driver closed it
        auto decode = loadDecode(singleSidedDecode(0));
        auto scanner = makeScanner(decode.get());
        messages.expect(MessageType::Error, "The scanner is not responding", mrCancel);
        // RequestSheet does the set-up itself and returns only after the question has been
        // answered, so no further pumping is needed before the checks.
        scanner->RequestSheet();
        EXPECT_TRUE(scanner->Stopped());
        EXPECT_EQ(context.errorCode, kNoResponse);
        EXPECT_FALSE(scanner->Initialised());
    }
}

TEST_F(DrsOnPty, RefusedDecodeLineEndsInTheQuestionAndARetryDownloadsAgain)
{
    auto decode = loadDecode(singleSidedDecode(0));
    reader.setFault(sim::SimFault::Refuse);
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    const Millis start = clock.now();
    messages.expect(MessageType::Error, "The scanner is not responding", mrRetry);
    // The fault is lifted after two seconds, while the driver is still waiting for its first
    // acknowledgement. The question then comes at the time-out, and the retry meets a reader that
    // answers.
    pump.startTimer(Millis{2000}, [&] { reader.setFault(sim::SimFault::None); });
    readOne(*scanner);
    EXPECT_GE(clock.now() - start, Millis{2967}); // the reply time-out ended the wait for the acknowledgement
    EXPECT_EQ(std::count(reader.transcript().begin(), reader.transcript().end(), 'Z'), 2);
    EXPECT_TRUE(scanner->DecodeLoaded());
    // Six lines, not more, show that the second download replaced whatever the reader had kept
    // from the first.
    EXPECT_EQ(reader.downloaded().size(), 6u);

    // The same refusal is now answered with cancel: the driver must stop and must not claim that
    // the decode is loaded.
    reader.setFault(sim::SimFault::Refuse);
    auto second = makeScanner(decode.get());
    messages.expect(MessageType::Error, "The scanner is not responding", mrCancel);
    second->RequestSheet();
    EXPECT_TRUE(second->Stopped());
    EXPECT_FALSE(second->DecodeLoaded());
}

TEST_F(DrsOnPty, ShortRecordLeavesItsMissingColumnsBlank)
{
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    reader.setFault(sim::SimFault::ShortFrame);
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    std::string record;
    for (std::size_t column = 1; column <= 6; ++column)
        record += scanner->RecordAt(column);
    // The cut record ends after three characters; columns 4 to 6 must read as blanks, not as
    // something left in the buffer.
    EXPECT_EQ(record, "ABC   ");
}

TEST_F(DrsOnPty, RecordPastTheBufferIsNotUsedAndAsksTheOperator)
{
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    int records = 0;
    // The filter is installed only after the sheet has arrived, so set-up replies are not touched.
    // Replies of six bytes or fewer are passed over without being counted, because the size test
    // comes first.
    reader.setReplyFilter([&](std::string bytes) {
        // The first record runs on past the buffer; the fetch after the retry is whole.
        if (bytes.size() > 6 && ++records == 1)
            bytes.append(13000, 'X');
        return bytes;
    });
    messages.expect(MessageType::Error, "The scanner is not responding", mrRetry);
    scanner->ReadSheet(false);
    EXPECT_FALSE(scanner->Stopped());
    EXPECT_EQ(scanner->RecordAt(1), 'A'); // fetched again after the retry
    EXPECT_TRUE(shown("Sheet not read"));
}

TEST_F(DrsOnPty, DoneDuringThePauseBeforeARequestEndsTheRun)
{
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.feed({60, 0, "ABCXY1"});
    auto scanner = makeScanner(decode.get());
    readOne(*scanner);
    // The record fetch must have reached the reader before the length is taken, otherwise it would
    // show up among the bytes sent after Done.
    pumpUntil([&] { return reader.transcript().find("+S 1 6++=%") != std::string::npos; });
    const auto sent = reader.transcript().size();
    scanner->OutputSheet(0);
    // The request pauses (25 ms at 9600 baud) with the dialog running.
    pump.startTimer(Millis{5}, [&] { scanner->Stop(); });
    // The timer fires 5 ms into the pause of 25 ms, so the stop arrives inside this call, and the
    // driver has to look for it again before sending the request.
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    // Three more seconds are allowed to pass so that a request sent late would still appear in the
    // transcript.
    const Millis until = clock.now() + Millis{3000};
    pumpUntil([&] { return clock.now() >= until; });
    EXPECT_EQ(reader.transcript().substr(sent), "+G"); // and no sheet asked for
}

TEST_F(DrsOnPty, DisconnectedReaderStopsWithAMessageNamingThePort)
{
    reader.setChecksum(45);
    auto decode = loadDecode(singleSidedDecode(45));
    reader.setFault(sim::SimFault::Disconnect);
    auto scanner = makeScanner(decode.get());
    messages.expect(MessageType::Error, "COM1");
    scanner->RequestSheet();
    // The line may go at any reply, so the stop is waited for and not expected as soon as the
    // request returns.
    pumpUntil([&] { return scanner->Stopped(); });
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->SheetReceived());
}

TEST_F(DrsOnPty, MutatedRepliesNeverOverrunTheBuffers)
{
    auto decode = loadDecode(singleSidedDecode(0));
    // Every question is answered with cancel and its text kept, since the number of messages
    // cannot be scripted for random damage.
    test::CollectingMessages quiet(mrCancel);
    CaptureContext mutated{quiet, &pump};
    // The fixed seed makes the same sequence of numbers on each execution, so a failing run can be
    // repeated.
    std::mt19937 random(20261217);
    auto mutate = [&](std::string bytes) {
        // Five of the sixteen cases do damage: a changed byte, inserted digits, a cut, a long tail
        // or stray control characters.
        switch (random() % 16) { // about one reply in three is damaged
        case 0:
            // An empty reply has no byte to change, and the remainder by its size would divide by
            // zero.
            if (!bytes.empty())
                bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
            break;
        case 1:
            bytes.insert(random() % (bytes.size() + 1), std::string(random() % 12, static_cast<char>('0' + random() % 10)));
            break;
        case 2:
            bytes.resize(random() % (bytes.size() + 1));
            break;
        case 3:
            // The tail can reach 13999 bytes, enough to run past the receive buffer as in the test
            // of the overlong record.
            bytes += std::string(random() % 14000, static_cast<char>(random() % 256));
            break;
        case 4:
            // These bytes include the driver's own start and end markers, so a reply may seem to
            // end early or to begin again, followed by a number of up to ten digits.
            bytes += "%\r\x02\x03" + std::to_string(random());
            break;
        default:
            break;
        }
        return bytes;
    };
    reader.setReplyFilter(mutate);
    int sheets = 0;
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE(run);
        reader.setModel(static_cast<int>(random() % 1000));
        // Side codes from 0 to 299 mostly match neither side of the decode, which takes the driver
        // through its handling of unknown sheets as well.
        reader.feed({static_cast<int>(random() % 300), static_cast<int>(random() % 300), std::string(6, 'Q')});
        if (!port.isOpen())
            port.open();
        auto scanner = makeScanner(decode.get(), mutated);
        // The operator's "Done" for a run left waiting for a side to be fed.
        const auto done = pump.startTimer(Millis{60000}, [&] { scanner->Stop(); });
        scanner->RequestSheet();
        pumpUntil([&] { return scanner->SheetReceived() || scanner->Stopped(); });
        if (scanner->SheetReceived()) {
            ++sheets;
            // Even runs ask for both sides and may wait inside ReadSheet for a second one; the
            // timer set above is what ends such a wait.
            scanner->ReadSheet(run % 2 == 0);
        }
        // Whatever the reply held, the code must be -1 or a number of at most three digits.
        EXPECT_GE(scanner->FirstSideCode(), -1);
        EXPECT_LE(scanner->FirstSideCode(), 999);
        // The timer refers to this pass's scanner and must be gone before the scanner is destroyed
        // at the end of the pass.
        pump.stopTimer(done);
        // Bytes left from a damaged reply would otherwise be read as the first answer of the next
        // run.
        port.flushIn();
    }
    // Not vacuous: some runs got through to a sheet, others ended in messages.
    EXPECT_GT(sheets, 5);
    EXPECT_GT(quiet.texts().size(), 5u);
}

} // namespace
} // namespace km
