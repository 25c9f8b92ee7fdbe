// The Axiome reader: its reading program converted from a decode, and the
// driver against the simulated reader over a real pseudo-terminal on the
// virtual clock, with refusals, silence, and mutated replies and files.
#include "capture/readers/AxiomeScan.h"

#include "capture/CollectingMessages.h"
#include "capture/Decode.h"
#include "capture/DecodeLines.h"
#include "capture/RecordingDisplay.h"
#include "platform/serial/PollPump.h"
#include "sim/AxiomeSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace km {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using test::groupEnd;
using test::markLine;

std::string joined(const std::vector<std::string>& lines)
{
    // Files use CR LF, and so do the decode and program texts compared here. The driver sends
    // lines to the reader with CR alone, so transcript checks build their own text.
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// A record of 80 columns: columns 1 and 2 the skew zone (two marks), a bar
// code in 3 to 12, answer fields in 13 to 16 (16 on the rear side), and a
// group of three fields from column 18.
std::vector<std::string> fixtureDecode(const std::string& name = "AXTEST")
{
    // Other tests insert lines by index or cut the list at 19, so the order and number of entries
    // matter. Index 8 is the field for column 13, index 19 opens the group and index 20 is the
    // field inside it.
    return {
        "R 0  0  2  0  0  80     0 ",
        "NAME " + name,
        "F",
        test::sheetLine(1, 60, 0, 1, 80),
        markLine('H', "   1", 2, 40, "1"),
        markLine('H', "   2", 58, 40, "1"),
        "B    3",
        "C    31 10  ",
        markLine('H', "  13", 5, 10, "ABCDE"),
        "B   14",
        "A",
        markLine('H', "  14", 6, 10, "0123"),
        "B   15",
        markLine('H', "  15", 7, 10, "ABCDE ; same characters, same table"),
        "B   16",
        "U",
        markLine('V', "  16", 10, 5, "YN"),
        "B   17",
        "F",
        "G",
        markLine('H', "   +", 20, 12, "AB"),
        groupEnd(3, 1, 0),
    };
}

std::vector<std::string> expectedProgram()
{
    std::vector<std::string> lines = {"\x1B?\?\?()", "", "", "@AXF", "", "01 FF FF FF", "02 FF FF FF",
                                      "0D 0A 03 FF", "04 FF FF FF", "15 FF FF FF", "0D 0A 03 FF"};
    for (const char* byte : {"20", "00", "2D", "00", "00", "04", "03", "00", "01", "01", "00", "00",
                             "00", "00", "00", "01", "00", "00", "00", "00", "52", "00", "00", "4C",
                             "00", "47", "42", "00", "1B", "56", "50", "00", "00", "00"})
        lines.emplace_back(byte);
    // Column c of the record lies at 1999 + c: column 13 becomes FIELD 2012, and column 80 ends
    // the range sent at 2079. Tables are numbered by first use, and columns 13 and 15 share table
    // 2 because their characters are equal. Column 16 is on the rear side, where its track 5 comes
    // out as 55. The group becomes three fields at rows 20, 21 and 22.
    for (const char* line : {
             "", "@PROGRAM", "", "NAME 'AXTEST'", " FILL FROM 1994 TO 2079 WITH 20", " CLOCK 1994 1",
             " CLOCK 1997 2", " IFERROR 0 NO 3E 0 0 0 0 0 0 IGNORE",
             // the skew zone: one test block per column
             " FILL FROM 1000 TO 1000 WITH 42", " FIELD 1000 1 2 40 1 1 1 42 HOR DOWN 0 0 1 1 3",
             " IFFOUND \"B\" INTO 1000 LENGTH 1 GOTO 10", " GOTO 11", "LABEL 10", " WRITEC 2000 \"B\"", "LABEL 11",
             " FILL FROM 1001 TO 1001 WITH 42", " FIELD 1001 1 58 40 1 1 1 42 HOR DOWN 0 0 1 1 3",
             " IFFOUND \"B\" INTO 1001 LENGTH 1 GOTO 12", " GOTO 13", "LABEL 12", " WRITEC 2001 \"B\"", "LABEL 13",
             "BARCODE 2002 1 N",
             " FIELD 2012 1 5 10 5 1 2 20 HOR DOWN 0 0 1 0 1",
             " FIELD 2013 1 6 10 4 1 3 20 HOR DOWN 0 0 1 0 1",
             " FIELD 2014 1 7 10 5 1 2 20 HOR DOWN 0 0 1 0 1",
             " FIELD 2015 1 10 55 2 1 4 20 VER RIGHT 0 0 1 0 1",
             " FIELD 2017 1 20 12 2 1 5 20 HOR DOWN 0 0 1 0 1",
             " FIELD 2018 1 21 12 2 1 5 20 HOR DOWN 0 0 1 0 1",
             " FIELD 2019 1 22 12 2 1 5 20 HOR DOWN 0 0 1 0 1",
             "SEND 1994 2079", "", "@DEFINITION", "",
             "TABLEA 1,*", " BW-", "", "TABLEA 2,*", " ABCDE", "", "TABLEN 3", " 0,1,2,3", "",
             "TABLEA 4,*", " YN", "", "TABLEA 5,*", " AB", "", "@END"})
        lines.emplace_back(line);
    return lines;
}

// What the reader sends for a sheet of the fixture: skew marks found, the
// bar code, the answers and the group's answers.
std::string record(int variant)
{
    // Replacing at offset n fills from column n + 1, and column 17 stays blank. The variant has to
    // be a single digit: a longer one would make the bar code exceed its ten characters and push
    // the later fields along.
    std::string text(80, ' ');
    text.replace(0, 2, "BB");
    text.replace(2, 10, "CAND00000" + std::to_string(variant));
    text.replace(12, 4, variant == 1 ? "C2AY" : "E0BN");
    text.replace(17, 3, variant == 1 ? "ABA" : "BAB");
    return text;
}

// Joins driver and simulated reader through a pseudo-terminal, with both ends run by one pump on
// one virtual clock. The declaration order is the construction order: the pump needs the clock,
// the reader needs pump and terminal, and the port needs the terminal's path. The decode is a
// member because scanners receive a plain pointer to it.
struct AxiomeOnPty : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    sim::AxiomeSimulator reader{pump, pty};
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port{pump, serial::PortMap({{1, pty.slavePath()}}, {})};
    test::TempRoot root;
    test::RecordingDisplay display;
    std::unique_ptr<TDecode> decode;

    AxiomeOnPty()
    {
        // The scanner is given the same rate in makeScanner.
        port.setBaud(9600);
        port.open();
    }

    std::unique_ptr<TAxiomeScanner> makeScanner(const std::vector<std::string>& lines = fixtureDecode())
    {
        // Replaces the decode of an earlier call, so a scanner made before must not be used for
        // further requests. The file name decides the name of the program file, axtest.aur in the
        // same directory.
        decode = std::make_unique<TDecode>(root.write("decodes/axtest.dec", joined(lines)), context);
        // A non-fatal check, since the fatal form needs a function that returns void.
        EXPECT_TRUE(decode->Loaded());
        auto scanner = std::make_unique<TAxiomeScanner>(&port, context, &display);
        scanner->SetBaudRate(9600);
        scanner->SetDecode(decode.get());
        return scanner;
    }

    // Lets the reader hear the last bytes the driver sent.
    void settle()
    {
        // Steps of 50 up to 200 milliseconds of virtual time, so the bytes are delivered without a
        // real wait. Tests call this before they look at the transcript, as the last command may
        // still be under way.
        const serial::Millis until = clock.now() + serial::Millis{200};
        while (clock.now() < until)
            pump.processEvents(serial::Millis{50});
    }
};

TEST(AxiomeProgram, ConvertsTheFixtureDecodeByteForByte)
{
    test::TempRoot root;
    test::ScriptedMessages messages;
    CaptureContext context{messages};
    TDecode decode(root.write("axtest.dec", joined(fixtureDecode())), context);
    ASSERT_TRUE(decode.Loaded());
    // The callback is asked during the conversion whether to go on; true lets it run to the end.
    const auto program = ConvertAxiomeProgram(decode, [] { return true; });
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, joined(expectedProgram()));
    // The program file takes the decode's path with the extension changed to .aur.
    EXPECT_EQ(AxiomeProgramPath(decode), root / "axtest.aur");
}

TEST(AxiomeProgram, RefusesLinesItCannotConvertAndStopsWhenAsked)
{
    test::TempRoot root;
    test::ScriptedMessages messages;
    CaptureContext context{messages};
    struct Case {
        std::vector<std::string> lines;
        // Part of the expected error text; an empty string marks a decode that has to convert.
        const char* fault;
    };
    // Works on a fresh copy of the fixture, so each case differs from a good decode by what it
    // adds. An added string may hold several lines: three G lines put in at index 19, together
    // with the fixture's own, open four levels.
    auto with = [](std::size_t at, std::string line) {
        auto lines = fixtureDecode();
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return lines;
    };
    const std::vector<Case> cases = {
        {fixtureDecode("O'NEIL"), "quote"},
        {with(8, "H   20 x5 10 AB"), "row"},
        {with(8, "E   1   0  0"), "no start of group"},
        {with(8, "G"), ""}, // an unclosed group is left out, not an error
        {with(8, "H   20  5 10 " + std::string(300, 'A')), "at most 255"},
        {with(20, "G"), ""},
        {with(19, "G\r\nG\r\nG"), "deeper than 3"},
        {with(5, "B  -99"), "outside 0 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TDecode decode(root.write("bad.dec", joined(c.lines)), context);
        // The open group cases end up here. It's enough that they give a program; its text isn't
        // compared.
        if (*c.fault == '\0') {
            EXPECT_TRUE(ConvertAxiomeProgram(decode, [] { return true; }));
            continue;
        }
        // Written out instead of using a throw assertion because the message is checked too.
        // Another type of exception would escape and fail the test.
        try {
            ConvertAxiomeProgram(decode, [] { return true; });
            ADD_FAILURE() << "converted";
        } catch (const DecodeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.fault));
        }
    }
    // The fifth question is answered with false. Being stopped gives an empty result and no
    // exception, which lets the caller tell it from a decode that can't be converted.
    TDecode decode(root.write("axtest.dec", joined(fixtureDecode())), context);
    int asked = 0;
    EXPECT_FALSE(ConvertAxiomeProgram(decode, [&] { return ++asked < 5; }));
}

TEST(AxiomeProgram, GroupsOfThreeLevelsRepeatEveryLineAndAreBounded)
{
    test::TempRoot root;
    test::ScriptedMessages messages;
    CaptureContext context{messages};
    auto lines = fixtureDecode();
    // Keeps the first 19 lines, up to the F before the group, and so drops the fixture's own
    // group.
    lines.resize(19);
    for (const char* line : {"G", "G", "G"})
        lines.emplace_back(line);
    lines.push_back(markLine('V', "   +", 30, 1, "12"));
    // The arguments are repeats, row step and track step, with the innermost group closed first.
    // Two tracks one apart, three pairs two tracks apart and four such blocks three rows apart
    // make 24 fields.
    lines.push_back(groupEnd(2, 0, 1));
    lines.push_back(groupEnd(3, 0, 2));
    lines.push_back(groupEnd(4, 3, 0));
    TDecode decode(root.write("groups.dec", joined(lines)), context);
    const auto program = ConvertAxiomeProgram(decode, [] { return true; });
    ASSERT_TRUE(program);
    // 4 x 3 x 2 fields and the rear field, the last at row 30 + 3 x 3 and
    // track 1 + 2 x 2 + 1.
    std::size_t fields = 0;
    // Counts vertical fields by the text that follows their table number. The fixture's horizontal
    // fields don't match, but its rear field does, which makes 24 + 1.
    for (std::size_t at = program->find(" 20 VER RIGHT"); at != std::string::npos;
         at = program->find(" 20 VER RIGHT", at + 1))
        ++fields;
    EXPECT_EQ(fields, 25u);
    // The group starts at column 18, so its 24th field is column 41, at 1999 + 41 = 2040.
    EXPECT_THAT(*program, HasSubstr(" FIELD 2040 1 39 6 2 1 "));

    lines.resize(19);
    for (const char* line : {"G", "G", "G"})
        lines.emplace_back(line);
    lines.push_back(markLine('V', "   +", 30, 1, "12"));
    for (int level = 0; level < 3; ++level)
        lines.push_back(groupEnd(255, 0, 0));
    // Three levels of 255 would expand to 255 x 255 x 255, or 16,581,375 fields. The decode itself
    // is well formed, so the conversion has to limit the total and refuse.
    TDecode huge(root.write("huge.dec", joined(lines)), context);
    EXPECT_THROW(ConvertAxiomeProgram(huge, [] { return true; }), DecodeError);
}

// Follows a whole batch: request, read, decode the fields, then report the sheet as accepted or
// rejected. The second request must go straight to reading, without asking for the program or
// sending it again.
TEST_F(AxiomeOnPty, TwoSheetBatchDownloadsTheProgramOnceAndReadsBothSheets)
{
    // Sheets are queued in the simulator before the driver asks. The two numbers are the codes of
    // the first and second side, followed by the record.
    reader.feed({60, 0, record(1)});
    reader.feed({61, 0, record(2)});
    auto scanner = makeScanner();
    // The mark and bar code fields walked through below come from this call.
    decode->BuildFields();
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        scanner->RequestSheet();
        ASSERT_TRUE(scanner->SheetReceived());
        scanner->ReadSheet(false);
        EXPECT_EQ(scanner->FirstSideCode(), 59 + sheet);
        EXPECT_EQ(scanner->SecondSideCode(), 0);
        EXPECT_EQ(scanner->Record(), record(sheet));
        std::string marks;
        for (auto& field : decode->MarkFields()) {
            // DecodeMark leaves its result in the field itself, and the characters are joined in
            // field order. For sheet 1 that gives BB, C2AY and ABA.
            scanner->DecodeMark(*field, scanner->FirstSideCode());
            marks += field->Character;
        }
        // columns 1, 2, 13 to 16 and the group's 18 to 20
        EXPECT_EQ(marks, sheet == 1 ? "BBC2AYABA" : "BBE0BNBAB");
        auto& code = *decode->BarCodeFields().at(0);
        scanner->ReadRawField(code);
        EXPECT_EQ(code.Value, "CAND00000" + std::to_string(sheet));
        // One sheet is accepted and the other rejected, to show in the transcript that both
        // reports send the same G.
        if (sheet == 1)
            scanner->SetAcceptedCount(1);
        else
            scanner->SetRejectedCount(1);
    }
    settle();
    const auto program = root / "decodes" / "axtest.aur";
    ASSERT_TRUE(std::filesystem::exists(program));
    // The converted program is also stored beside the decode, with the same text that went to the
    // reader apart from the line ends.
    EXPECT_EQ(test::readText(program), joined(expectedProgram()));
    EXPECT_EQ(reader.programLines(), expectedProgram());
    EXPECT_EQ(reader.program(), "AXTEST");
    std::string sent;
    for (const auto& line : expectedProgram())
        sent += line + "\r";
    // V is sent once and answered by a reader without the program, so the download follows. Then
    // each sheet costs an L to read it and a G once its count is reported.
    EXPECT_EQ(reader.transcript(), "V" + sent + "LGLG");
    EXPECT_THAT(display.statuses,
                Contains("Downloading decode - Line " + std::to_string(expectedProgram().size())));
    EXPECT_THAT(display.sheetStatuses, Contains("Processing Sheet."));
    EXPECT_EQ(display.rejected, "1");
}

TEST_F(AxiomeOnPty, ReaderHoldingTheProgramGetsNoDownloadAndAnExistingFileIsNotRebuilt)
{
    // The reader reports the name the decode carries, so nothing is converted or sent: the
    // transcript is just the question and one read, and no program file appears.
    reader.setProgram("AXTEST");
    reader.feed({60, 0, record(1)});
    auto scanner = makeScanner();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->SheetReceived());
    EXPECT_EQ(reader.transcript(), "VL");
    EXPECT_THAT(display.sheetStatuses, Contains("Decode 'AXTEST' loaded."));
    EXPECT_FALSE(std::filesystem::exists(root / "decodes" / "axtest.aur"));

    // A program file already there is downloaded as it is.
    root.write("decodes/AXTEST.AUR", "\x1B" "OLD\r\n@END\r\n");
    // Another name in the reader forces a download. The two lines received are those of the stored
    // file, which shows that it wasn't converted afresh.
    reader.setProgram("OTHER");
    reader.feed({60, 0, record(1)});
    auto second = makeScanner();
    second->RequestSheet();
    EXPECT_TRUE(second->SheetReceived());
    EXPECT_EQ(reader.programLines(), (std::vector<std::string>{"\x1B" "OLD", "@END"}));
}

struct Refusal {
    int code;
    // Text for the action display, or empty when the code is reported in a message box instead.
    const char* action;
    // Text of the message box, or empty when the operator is only prompted on the display.
    const char* message;
};

// Adds the table row as a parameter to the terminal fixture, so each code runs with a new reader,
// port and clock.
class AxiomeRefusal : public AxiomeOnPty, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AxiomeRefusal, IsShownAndTheSheetIsAskedForAgain)
{
    const auto& row = GetParam();
    reader.setProgram("AXTEST");
    // The refusal answers the first read, and the sheet queued after it answers the second.
    reader.refuse(row.code);
    reader.feed({60, 0, record(1)});
    // Scripted just for codes that open a box; allShown at the end then confirms that it really
    // appeared.
    if (*row.message)
        messages.expect(MessageType::Error, row.message);
    auto scanner = makeScanner();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->SheetReceived());
    // The repeat goes back to reading only. The program was already checked, so there is no second
    // V.
    EXPECT_EQ(reader.transcript(), "VLL");
    if (*row.action) {
        EXPECT_THAT(display.actions, Contains(row.action));
    }
    EXPECT_TRUE(messages.allShown());
}

// Codes 64 and 6 prompt on the display, 3 and 24 show a named error, and 99 stands for a code
// without a name. The code also forms the test name, so it must be unique in this list.
INSTANTIATE_TEST_SUITE_P(
    ByCode, AxiomeRefusal,
    ::testing::Values(
        Refusal{64, "Press Button on Reader.", ""}, Refusal{6, "Load Sheets, and Press Button on Reader.", ""},
        Refusal{3, "", "Reader Error - 'JAM UNDER HEAD'\r\nClear Problem, Press Button on Reader, then click 'OK'"},
        Refusal{24, "", "Reader Error - 'CALIBRATE'\r\n"}, Refusal{99, "", "Reader Error - 'Unknown Error'\r\n"}),
    [](const auto& row) { return "Code" + std::to_string(row.param.code); });

TEST_F(AxiomeOnPty, SilentReaderIsAskedAgainOnRetryAndStopsOnCancel)
{
    // The simulator hears commands but gives no answer, so the wait has to run out. The boxes are
    // answered in the order scripted: Retry first, then Cancel.
    reader.setFault(sim::SimFault::Silence);
    messages.expect(MessageType::Error, "The Scanner is not responding.\r\nEnsure it is switched on and connected.",
                    mrRetry);
    messages.expect(MessageType::Error, "The Scanner is not responding.", mrCancel);
    auto scanner = makeScanner();
    const auto started = clock.now();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->SheetReceived());
    settle();
    // One V for the first attempt, one for the retry, and a G when the run is cancelled.
    EXPECT_EQ(reader.transcript(), "VVG");
    // Two waits of at least 2.9 seconds, 5.8 in total, measured on the virtual clock.
    EXPECT_GE(clock.now() - started, serial::Millis{2 * 2900});
}

// A line can be turned down by the reader or get no reply at all; both must end the run with the
// number of that line. Lines count from 1, so 5 is an empty line of the header and 50 is the first
// FILL.
TEST_F(AxiomeOnPty, ProgramLineNotTakenStopsTheRunAndNoSheetIsRead)
{
    struct Case {
        bool ignore;
        int line;
    };
    for (const Case c : {Case{false, 5}, Case{true, 50}}) {
        SCOPED_TRACE(c.line);
        // Removed so that each case converts the decode again and downloads the known lines.
        std::filesystem::remove(root / "decodes" / "axtest.aur");
        // A stopped run may leave the port closed, and the next case needs it open.
        if (!port.isOpen())
            port.open();
        if (c.ignore)
            reader.ignoreLine(c.line);
        else
            reader.refuseLine(c.line);
        messages.expect(MessageType::Error, "Decode File Error - Line " + std::to_string(c.line) + ".");
        auto scanner = makeScanner();
        scanner->RequestSheet();
        EXPECT_TRUE(scanner->Stopped());
        EXPECT_FALSE(scanner->DecodeLoaded());
        // No read command may follow a download that broke off, as the reader then holds an
        // incomplete program.
        EXPECT_EQ(reader.reads(), 0);
        // Zero switches the fault off, since no line has that number.
        reader.refuseLine(0);
        reader.ignoreLine(0);
        settle();
    }
}

TEST_F(AxiomeOnPty, DecodeThatCannotBeConvertedLeavesNoProgramFile)
{
    auto lines = fixtureDecode();
    // The bad row stands at the very end, so the lines before it are good when the conversion
    // fails. Not even a partial program file may remain, because a later run would download an
    // existing file as it is.
    lines.push_back("H   30 x5 10 AB");
    messages.expect(MessageType::Error, "Cannot convert decode file '");
    auto scanner = makeScanner(lines);
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(std::filesystem::exists(root / "decodes" / "axtest.aur"));
    // The reader was asked for its program first; the conversion was tried afterwards and nothing
    // more was sent.
    EXPECT_EQ(reader.transcript(), "V");

    // The decode is already loaded, but a new request still needs its file for the conversion and
    // reports that it is gone.
    std::filesystem::remove(root / "decodes" / "axtest.dec");
    messages.expect(MessageType::Error, "'not found.");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
}

TEST_F(AxiomeOnPty, DataWhenNothingIsAwaitedIsUnexpected)
{
    reader.setProgram("AXTEST");
    reader.feed({60, 0, record(1)});
    auto scanner = makeScanner();
    scanner->RequestSheet();
    // Ends the handling of the sheet, so the driver isn't waiting for a reply when the next bytes
    // arrive.
    scanner->OutputSheet(0);
    messages.expect(MessageType::Error, "Unexpected data received.");
    reader.replyRaw("");
    // A well-formed reply between STX and ETX, written straight to the terminal without a command
    // before it. The fault is its timing, not its form.
    pty.write("\x02OK\x03");
    settle();
    EXPECT_TRUE(messages.allShown());
}

// Feeds damaged replies, program files and decodes to the driver and converter. There are hardly
// any expectations: the test passes if it neither crashes nor hangs and no unexpected exception
// escapes.
TEST_F(AxiomeOnPty, MutatedRepliesAndProgramFilesNeverCrash)
{
    // Answers every box with Cancel, so a mutant that provokes an error can't leave the run
    // waiting for a reply.
    test::CollectingMessages quiet(mrCancel);
    CaptureContext local{quiet, &pump};
    TDecode fixture(root.write("decodes/axtest.dec", joined(fixtureDecode())), local);
    fixture.BuildFields();
    // A fixed seed makes a failing run repeatable. The generator's raw values are reduced with a
    // remainder because the library's distributions may differ between implementations.
    std::mt19937 random(20261217);
    const char alphabet[] = "\x02\x03\x04\x15 0123456789ABOK\r";
    auto mutate = [&](std::string text) {
        const int edits = 1 + static_cast<int>(random() % 5);
        // An erase can empty the text, and a remainder by zero would follow, so the loop ends
        // there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            // The size of the array includes the closing zero byte, which the subtraction keeps
            // out of the choice.
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + random() % 8); break;
            case 2: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            default: text.insert(at, std::string(random() % 6000, 'Z')); break;
            }
        }
        // The simulator writes a reply whole from inside the pump, so it has
        // to fit what a pseudo-terminal holds: still more than a sheet buffer.
        text.resize(std::min<std::size_t>(text.size(), 12600));
        return text;
    };
    const std::string good = sim::AxiomeSimulator::sheetReply({60, 0, record(1)});
    for (int run = 0; run < 150; ++run) {
        SCOPED_TRACE(run);
        if (!port.isOpen())
            port.open();
        // Every third run gives the reader no program, so the damaged program file gets
        // downloaded. In the other runs the reader holds AXTEST and the damage reaches the driver
        // through the replies alone.
        const bool programRun = run % 3 == 0;
        reader.setProgram(programRun ? "" : "AXTEST");
        if (programRun) {
            const std::string program = joined(expectedProgram());
            root.write("decodes/axtest.aur", mutate(program));
        }
        // Every mutant is followed by good sheets, so each request ends.
        reader.replyRaw(mutate(run % 2 ? good : sim::AxiomeSimulator::refusalReply(static_cast<int>(random() % 99))) +
                        good);
        for (int i = 0; i < 3; ++i)
            reader.feed({60, 0, record(1)});
        TAxiomeScanner scanner(&port, local, &display);
        scanner.SetDecode(&fixture);
        // Stops the scanner after 60 seconds of virtual time, should a mutant leave the request
        // waiting in spite of the good sheets.
        const auto watchdog = pump.startTimer(serial::Millis{60000}, [&] { scanner.Stop(); });
        scanner.RequestSheet();
        pump.stopTimer(watchdog);
        // Called whether or not a sheet arrived, so reading and decoding must cope with a short,
        // empty or oversized record.
        scanner.ReadSheet(false);
        for (auto& field : fixture.MarkFields())
            scanner.DecodeMark(*field, scanner.FirstSideCode());
        for (auto& field : fixture.BarCodeFields())
            scanner.ReadRawField(*field);
        scanner.SetAcceptedCount(run);
        settle();
    }

    // Mutated decodes convert or are refused, never more.
    const std::string decodeText = joined(fixtureDecode());
    // Each mutant is loaded and converted. DecodeError is the one accepted refusal; another
    // exception would end the test as a failure.
    for (int run = 0; run < 2000; ++run) {
        quiet.clear();
        TDecode mutant(root.write("decodes/mutant.dec", mutate(decodeText)), local);
        try {
            ConvertAxiomeProgram(mutant, [] { return true; });
        } catch (const DecodeError&) {
        }
    }
}

// Runs the same two-sheet exchange in real time, with the simulator on a second thread. Each
// thread has its own clock and pump, and they meet at the two ends of the pseudo-terminal.
TEST(AxiomeRealClock, ReaderOnItsOwnThreadTakesTheProgramAndDeliversTwoSheets)
{
    test::TempRoot root;
    sim::Pty pty;
    std::string sent = "V";
    for (const auto& line : expectedProgram())
        sent += line + "\r";
    // Worked out before the thread starts, which then only reads it. Its length tells the reader
    // when the exchange is complete.
    const std::string expected = sent + "LGLG";
    std::string transcript;
    std::thread reader([&] {
        serial::SteadyPumpClock readerClock;
        serial::PollPump readerPump(readerClock);
        sim::AxiomeSimulator simulator(readerPump, pty);
        simulator.feed({60, 0, record(1)});
        simulator.feed({61, 0, record(2)});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends as soon as the expected number of bytes has been heard, or after 20 seconds, so
        // that the join below returns even if the driver stalls.
        while (simulator.transcript().size() < expected.size() && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(serial::Millis{20});
        // Copied out before the simulator is destroyed with the thread's locals. The main thread
        // reads it after the join, so no lock is needed.
        transcript = simulator.transcript();
    });

    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    test::CollectingMessages messages(mrCancel);
    CaptureContext context{messages, &pump};
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(38400);
    port.open();
    TDecode decode(root.write("axtest.dec", joined(fixtureDecode())), context);
    // Built without a display here, so the driver has to work when none is given.
    TAxiomeScanner scanner(&port, context);
    scanner.SetBaudRate(38400);
    scanner.SetDecode(&decode);
    // Should the reader thread fail, the wait for a sheet still ends.
    const auto watchdog = pump.startTimer(serial::Millis{15000}, [&] { scanner.Stop(); });
    for (int sheet = 1; sheet <= 2; ++sheet) {
        scanner.RequestSheet();
        ASSERT_TRUE(scanner.SheetReceived());
        scanner.ReadSheet(false);
        EXPECT_EQ(scanner.FirstSideCode(), 59 + sheet);
        EXPECT_EQ(scanner.Record(), record(sheet));
        // Sends the G that the transcript expects after each sheet; without the last one the
        // reader thread would wait for its full time.
        scanner.SetAcceptedCount(sheet);
    }
    pump.stopTimer(watchdog);
    // Has to come before the transcript is compared, since the reader thread writes it last.
    reader.join();
    EXPECT_EQ(transcript, expected);
    // An empty list shows that no error box was raised, which Cancel would otherwise have answered
    // unseen.
    EXPECT_TRUE(messages.texts().empty());
}

} // namespace
} // namespace km
