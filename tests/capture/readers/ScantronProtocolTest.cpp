// The Scantron and Scanmark drivers against their simulator over real
// pseudo-terminals on the virtual clock: two-sheet batches with the form
// definition downloaded, read errors, refusals, silence and the END button,
// and a seeded mutation run of the reader's replies.
#include "capture/Decode.h"
#include "capture/readers/ScantronScan.h"

#include "../RecordingDisplay.h"
#include "ScantronFixture.h"
#include "platform/serial/PollPump.h"
#include "sim/ScantronSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace km {
namespace {

using serial::Millis;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A sheet record of the fixture's 160 columns.
std::string record(int sheet)
{
    std::string text(160, ' ');
    text.replace(0, 4, "5512");
    text.replace(9, 5, sheet == 1 ? "ABCDE" : "EDCBA");
    text.replace(140, 10, "BARCODE" + std::to_string(100 + sheet));
    return text;
}

// Splits a definition into lines without their CR LF. The last line must end in CR LF as well:
// find would otherwise return npos, and npos + 2 wraps round to 1, so the loop would start over.
// Converted definitions meet this, as they end in FRM=LS and CR LF.
std::vector<std::string> formLines(const std::string& form)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < form.size();) {
        const auto end = form.find("\r\n", at);
        lines.push_back(form.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Like the fixture of the NCS and XR5 tests, with a decode file on disk added. The order of the
// members matters: the file is written into root, and the decode is then loaded from that file
// with the context, so root and context have to come first. The subfolder Forms lets the tests
// check that the definition is kept beside the decode.
struct ScantronOnPty : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    test::ScriptedMessages messages;
    test::RecordingDisplay display;
    CaptureContext context{messages, &pump};
    serial::SerialPort port{pump, serial::PortMap({{1, pty.slavePath()}}, {})};
    test::TempRoot root;
    std::filesystem::path decodeFile = root.write("Forms/Exam.dec", test::scantronDecode());
    TDecode decode{decodeFile, context};

    ScantronOnPty()
    {
        port.setBaud(9600);
        port.open();
    }

    template <typename Scanner = TScantronScanner>
    std::unique_ptr<Scanner> makeScanner()
    {
        auto scanner = std::make_unique<Scanner>(&port, context, &display);
        scanner->SetBaudRate(9600);
        scanner->SetTracks(48);
        // The scanner gets a pointer to the fixture's decode. The scanners are locals of the tests
        // and so are gone before the fixture is destroyed.
        scanner->SetDecode(&decode);
        return scanner;
    }

    // The name under which the driver keeps the converted definition: that of the decode file with
    // the ending scn.
    std::string scnFile() const { return test::readText(root / "Forms/Exam.scn"); }
};

struct BatchRun {
    const char* name;
    bool scanmark;
    int model; // what the reader tells; 0: nothing
    const char* read;
    const char* detected;
    // Whether the batch has to wait out a time-out, as it does with a reader that does not tell
    // its model.
    bool timedOut;
};

class TwoSheetBatch : public ScantronOnPty, public ::testing::WithParamInterface<BatchRun> {};

TEST_P(TwoSheetBatch, DownloadsTheDefinitionReadsBothSheetsAndEjectsThem)
{
    const auto& run = GetParam();
    sim::ScantronSimulator reader(pump, pty, run.model);
    reader.feed(record(1));
    reader.feed(record(2));
    auto scanner = run.scanmark ? std::unique_ptr<TScantronScanner>(makeScanner<TScanmarkScanner>())
                                : makeScanner<TScantronScanner>();
    EXPECT_TRUE(scanner->NeedsDecode());
    EXPECT_EQ(scanner->ThresholdCommand(), "THR=37");
    const Millis start = clock.now();
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        scanner->RequestSheet();
        // No pumping is needed in between: RequestSheet runs the pump itself and returns with the
        // sheet received or the run stopped.
        ASSERT_TRUE(scanner->SheetReceived());
        scanner->ReadSheet(false);
        // These readers deliver a record and no count of rows, so both side codes are -1 for a
        // good sheet too. For the XR5 the same value goes with a failed one.
        EXPECT_EQ(scanner->FirstSideCode(), -1);
        EXPECT_EQ(scanner->SecondSideCode(), -1);
        // Reads column 10 of the record against the characters ABCDE, which gives 'A' on the first
        // sheet and 'E' on the second.
        TBufferScanField mark("ABCDE", 10);
        scanner->DecodeMark(mark, -1);
        EXPECT_EQ(mark.Character, sheet == 1 ? 'A' : 'E');
        TBufferBarCodeField code(141, 1, 10, '0');
        scanner->ReadRawField(code);
        EXPECT_EQ(code.Value, "BARCODE" + std::to_string(100 + sheet));
        scanner->SetAcceptedCount(sheet);
    }
    // Compares two truth values, so it tests both ways: the silent reader must cost at least one
    // time-out of 2967 ms, and the others must finish the whole batch in less.
    EXPECT_EQ(clock.now() - start >= Millis{2967}, run.timedOut);
    // With no model told, the driver settles on 2000.
    EXPECT_EQ(scanner->ModelNumber(), run.model == 0 ? 2000 : run.model);
    EXPECT_TRUE(scanner->DecodeLoaded());
    EXPECT_THAT(display.sheetStatuses, ::testing::Contains(std::string(run.detected)));

    // The definition was converted once, kept beside the decode and
    // downloaded as written.
    const std::string form = ConvertScantronForm(decode, 48, false, messages);
    // The test converts the decode again with the same 48 tracks and one side, then compares the
    // text with the file on disk and with what the reader was sent.
    EXPECT_EQ(scnFile(), form);
    EXPECT_EQ(reader.definition(), form);
    // The complete dialogue in order: settings and queries, the definition, then a read and a
    // status query for each sheet. The definition stands outside the loop because the second
    // request must not download it again. The Scanmark driver also ejects each sheet, without the
    // test calling OutputSheet.
    std::vector<std::string> expected = {"SRST", "NMK=60", "MMK=62", "THR=37", "QREV", "QSTS"};
    for (const auto& line : formLines(form))
        expected.push_back(line);
    for (int sheet = 1; sheet <= 2; ++sheet) {
        expected.insert(expected.end(), {run.read, "QSTS"});
        if (run.scanmark)
            expected.push_back("EJCT A");
    }
    EXPECT_THAT(reader.commands(), ElementsAreArray(expected));
}

// The read command and the detected text follow the model that the reader tells, not just the
// driver class: the Scantron driver meeting a 5000 reports a Scanmark and sends READ 10 Y. The
// names become part of the test names, where GoogleTest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    BothModels, TwoSheetBatch,
    ::testing::Values(BatchRun{"Scantron8000", false, 8000, "READ Y", "Scantron 8000 detected.", false},
                      BatchRun{"SilentScanmark", true, 0, "READ 10 Y E", "Scanmark 2000 detected.", true},
                      BatchRun{"Scanmark2000", true, 2000, "READ 10 Y E", "Scanmark 2000 detected.", false},
                      BatchRun{"Scantron5000", false, 5000, "READ 10 Y", "Scanmark 5000 detected.", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScantronOnPty, ExistingDefinitionIsDownloadedAsItIsAndNotRebuilt)
{
    // Differs from what the decode would give, whose first line has 60 rows, so a rebuilt
    // definition could not pass for this one.
    const std::string own = "FRM=FS 1 0 48 N N N 0\r\nFRM=LS\r\n";
    root.write("Forms/EXAM.SCN", own); // found whatever its case
    sim::ScantronSimulator reader(pump, pty, 8000);
    reader.feed(record(1));
    auto scanner = makeScanner();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->SheetReceived());
    EXPECT_EQ(reader.definition(), own);
    // Shows that no second file was written beside EXAM.SCN. This check needs a file system that
    // tells upper from lower case; on another, the name would find the existing file.
    EXPECT_FALSE(std::filesystem::exists(root / "Forms/Exam.scn"));
}

TEST_F(ScantronOnPty, ScanmarkEjectsByOutputAndSwapSetting)
{
    sim::ScantronSimulator reader(pump, pty, 2000);
    auto scanner = makeScanner<TScanmarkScanner>();
    scanner->SetPrinter(true);
    scanner->SetPrintText("0042");
    scanner->OutputSheet(0);
    scanner->OutputSheet(1);
    scanner->OutputSheet(2); // no such output
    scanner->SetSwapOutput(true);
    scanner->OutputSheet(0);
    // Four calls give three ejects. Output 0 goes to A and output 1 to C, output 2 sends nothing,
    // and after the swap output 0 goes to C. With the printer on, the print text follows the
    // letter.
    EXPECT_THAT(reader.ejects(), ElementsAreArray({"A 0042", "C 0042", "C 0042"}));
}

TEST_F(ScantronOnPty, PaperJamIsShownAndTheSheetReadAgain)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    // The failure comes ahead of the fed sheet: the first READ meets the jam, and the second,
    // after the operator's answer, gets the record.
    reader.failRead('1', '"', 64);
    reader.feed(record(1));
    auto scanner = makeScanner();
    messages.expect(MessageType::Error, "Paper Jam.\r\nClear jam, and press 'END' button.");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->SheetReceived());
    const auto& commands = reader.commands();
    // Must end the test if it fails, since end() - 5 on a shorter list would point before its
    // beginning.
    ASSERT_GE(commands.size(), 5u);
    // FRM=LS closes the definition and stands directly before the first READ, so the jam leads to
    // a new read and a new status query but not to another download.
    EXPECT_THAT(std::vector<std::string>(commands.end() - 5, commands.end()),
                ElementsAreArray({"FRM=LS", "READ Y", "QSTS", "READ Y", "QSTS"}));
}

struct ReadErrorRow {
    const char* name;
    bool afterRead; // the status after a read sheet tells the error
    char errorClass;
    char code;
    const char* message;
    int answer;
};

class ReadErrors : public ScantronOnPty, public ::testing::WithParamInterface<ReadErrorRow> {};

// The error reaches the driver in one of two ways: the read itself fails, or a record arrives and
// the status after it reports the fault. In the second case sheet 2 is the flagged one and sheet 1
// follows it, so the mark read at the end tells whether the driver dropped the right record.
TEST_P(ReadErrors, AskTheOperatorAndReadAgainOrStop)
{
    const auto& row = GetParam();
    sim::ScantronSimulator reader(pump, pty, 8000);
    if (row.afterRead) {
        reader.flagNextSheet(row.errorClass, row.code);
        reader.feed(record(2));
    } else {
        reader.failRead(row.errorClass, row.code);
    }
    reader.feed(record(1));
    auto scanner = makeScanner();
    messages.expect(MessageType::Error, row.message, row.answer);
    scanner->RequestSheet();
    if (row.answer == mrCancel) {
        EXPECT_TRUE(scanner->Stopped());
        EXPECT_FALSE(scanner->SheetReceived());
        // A cancelled run still ends with an eject command, although this driver sends none after
        // good sheets.
        EXPECT_EQ(reader.commands().back(), "EJCT C");
        return;
    }
    ASSERT_TRUE(scanner->SheetReceived());
    scanner->ReadSheet(false);
    TBufferScanField mark("ABCDE", 10);
    scanner->DecodeMark(mark, -1);
    EXPECT_EQ(mark.Character, 'A'); // the sheet read after the error, not the flagged one
}

// Class and code together choose the text. A code that the driver does not know, such as 'z', must
// end in the unknown error and not in a lookup past the table. An error reported after the read
// has a wording of its own.
INSTANTIATE_TEST_SUITE_P(
    ByStatus, ReadErrors,
    ::testing::Values(
        ReadErrorRow{"NoErrorClass", false, '0', ' ',
                     "A read error occured when reading the last sheet.\r\nRe-feed the sheet or press cancel to "
                     "abandon scanning.",
                     mrOk},
        ReadErrorRow{"BarCode", false, '2', '#',
                     "Error - Bar code read error.\r\n\r\nFeed another sheet or press cancel to abandon scanning.",
                     mrOk},
        ReadErrorRow{"CodeOutsideTheTable", false, '2', 'z', "Error - Unknown error\r\n\r\n", mrOk},
        ReadErrorRow{"ZoneMarkingCancelled", false, '3', '!', "Error - Zone marking error.", mrCancel},
        ReadErrorRow{"FlaggedAfterTheRead", true, '1', ' ',
                     "The following error occured when reading the last sheet\r\nIncorrect Sheet Fed.\r\n\r\n"
                     "Re-feed another sheet or press cancel to abandon scanning",
                     mrOk}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScantronOnPty, RefusedDefinitionLineStopsTheRunWithTheDefinitionNotLoaded)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    // A prefix is enough to refuse the line, while the message has to name it in full. It is the
    // fifth line of the definition, so the download has already begun when it fails.
    reader.refuse("FRM=ID 1 L");
    reader.feed(record(1));
    auto scanner = makeScanner();
    messages.expect(MessageType::Error,
                    "An error occurred while downloading the decode.\r\nCommand FRM=ID 1 L 51 1010\r\n");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->DecodeLoaded());
    EXPECT_FALSE(scanner->SheetReceived());
    // The run ends on the status query that follows the refused line. No READ goes out, which is
    // why the sheet is still in the hopper.
    EXPECT_EQ(reader.commands().back(), "QSTS");
    EXPECT_FALSE(reader.hopperEmpty());
}

TEST_F(ScantronOnPty, RefusedSettingStopsTheRunNamingTheCommand)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    // Refuses one of the settings sent before the definition, so the scanner never counts as
    // initialised.
    reader.refuse("THR=");
    auto scanner = makeScanner();
    messages.expect(MessageType::Error,
                    "An error occurred while communicating with the scanner.\r\nLast command THR=37\r\n");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->Initialised());
    EXPECT_THAT(reader.commands(), ::testing::Contains(std::string("EJCT C")));
}

TEST_F(ScantronOnPty, SilentReaderIsAskedAboutUntilTheOperatorCancels)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    reader.ignore("NMK=60");
    auto scanner = makeScanner();
    const std::string question = "The Scanner is not responding. (NMK=60)\r\nEnsure it is switched on and connected.";
    // The two boxes are answered in this order: Retry starts a second wait for the same command,
    // and Cancel ends the run. Each box comes after a full time-out, so at least 2 * 2967 = 5934
    // ms pass.
    messages.expect(MessageType::Error, question, mrRetry);
    messages.expect(MessageType::Error, question, mrCancel);
    const Millis start = clock.now();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_GE(clock.now() - start, Millis{2 * 2967});
    EXPECT_EQ(reader.commands().back(), "EJCT C");
}

TEST_F(ScantronOnPty, EndButtonStopsTheRun)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    // Pressed before the request, so the driver learns of it in the course of RequestSheet. The
    // run stops without a message being scripted.
    reader.pressEnd();
    auto scanner = makeScanner();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->SheetReceived());
    EXPECT_EQ(reader.commands().back(), "EJCT C");
}

TEST_F(ScantronOnPty, ReaderDisconnectedWhileWaitingForASheetStopsTheRun)
{
    sim::ScantronSimulator reader(pump, pty, 8000);
    auto scanner = makeScanner();
    // Fires while RequestSheet is waiting. The wait for a sheet goes on well past the time-out of
    // 2967 ms without a question, since an empty hopper is no fault. By then the definition has
    // been downloaded, which is why DecodeLoaded holds at the end.
    pump.startTimer(Millis{10000}, [&] { pty.hangUp(); }); // the hopper stays empty until then
    messages.expect(MessageType::Error, "COM1");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->SheetReceived());
    EXPECT_TRUE(scanner->DecodeLoaded());
}

TEST_F(ScantronOnPty, DecodeThatCannotBeConvertedLeavesNoDefinition)
{
    // The track x1 is not a number, so the conversion is refused, and no half-written definition
    // may stay behind for a later run to download.
    const auto bad = root.write("Forms/Bad.dec", test::scantronHeader() + "\r\n" +
                                                     test::scantronSheet(1, 60, 0, 160, "5512") +
                                                     "\r\nH   20 10 x1 AB\r\n");
    TDecode badDecode(bad, context);
    sim::ScantronSimulator reader(pump, pty, 8000);
    auto scanner = makeScanner();
    scanner->SetDecode(&badDecode);
    messages.expect(MessageType::Error, "Cannot convert decode file '" + bad.string() + "'.");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(std::filesystem::exists(root / "Forms/Bad.scn"));

    // The decode object is still loaded, but the driver looks for the file at each request, so the
    // same scanner now gives the other message.
    std::filesystem::remove(bad);
    messages.expect(MessageType::Error, "Decode File '" + bad.string() + "'not found.");
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
}

// A reader whose every reply may come garbled: bytes changed into the
// protocol's own characters, the CR lost, cut short, doubled, oversize or
// not sent at all. A read left without its CR is ended later, as a
// reader's END button would.
class GarblingReader {
public:
    // The seed fixes the sequence of faults, so a failing run can be repeated.
    GarblingReader(serial::PollPump& pump, sim::Pty& pty, std::uint32_t seed)
        : m_pump(pump), m_pty(pty), m_random(seed)
    {
        m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
    }
    ~GarblingReader()
    {
        // The watch and the timers hold this object's address, and the pump outlives it in the
        // mutation test. Anything left registered would be called on a destroyed reader.
        m_pump.removeReadable(m_watch);
        for (const auto timer : m_timers)
            m_pump.stopTimer(timer);
    }

private:
    void onReadable()
    {
        // A command may arrive in pieces, or several at once. Whatever follows the last CR stays
        // in m_pending until the rest comes.
        m_pending += m_pty.readAvailable();
        for (auto end = m_pending.find('\r'); end != std::string::npos; end = m_pending.find('\r')) {
            const std::string command = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            answer(command);
        }
    }

    // The reply before any garbling. It is never empty, at the least a lone CR, and it has its one
    // CR at the end; answer relies on both when it takes a remainder by the size or removes the
    // last character.
    std::string good(const std::string& command) const
    {
        if (command.find("QREV") != std::string::npos)
            return "REV 3.12000\r";
        if (command.find("QSTS") != std::string::npos)
            return "S0 00000022\r";
        if (command.find("READ") != std::string::npos)
            return record(1) + "\r";
        return "\r";
    }

    void answer(const std::string& command)
    {
        std::string reply = good(command);
        // An array of characters and not a string, because one of them is the zero byte and sizeof
        // has to count exactly the nine listed.
        const char specials[] = {'\a', '\r', '!', '"', '#', '1', '\0', '\x1B', 'z'};
        // Definition lines are many: garbling them seldom lets runs reach
        // the sheets as well.
        const bool definition = command.find("FRM=") != std::string::npos;
        // Seven of the cases garble the reply. That is 7 in 12 for most commands but 7 in 200 for
        // a definition line, so the 26 lines of the fixture's definition all pass untouched in
        // about 4 runs out of 10.
        const std::uint32_t cases = definition ? 200 : 12;
        switch (m_random() % cases) {
        case 0:
            reply[m_random() % reply.size()] = specials[m_random() % sizeof specials];
            break;
        case 1:
            // The position is below the size, so the extra byte goes before the last character and
            // the reply still ends in its CR.
            reply.insert(m_random() % reply.size(), 1, specials[m_random() % sizeof specials]);
            break;
        case 2:
            reply.pop_back(); // the CR lost
            break;
        case 3:
            // Cuts off at least one character, so the CR is always lost and nothing at all may be
            // left.
            reply = reply.substr(0, m_random() % reply.size());
            break;
        case 4:
            // The second copy has a CR of its own and lies waiting when the driver reads the
            // answer to its next command.
            reply += reply;
            break;
        case 5:
            reply = std::string(13000, 'Q') + "\r";
            break;
        case 6:
            reply.clear(); // silence
            break;
        default:
            break;
        }
        m_pty.write(reply);
        // Needed for READ because an empty hopper may keep the driver waiting without a time-out.
        // The test for an empty reply comes first, since back() must not be called on an empty
        // string.
        if (command.find("READ") != std::string::npos && (reply.empty() || reply.back() != '\r'))
            m_timers.push_back(m_pump.startTimer(Millis{4000}, [this] { m_pty.write("!\r"); }));
    }

    serial::PollPump& m_pump;
    sim::Pty& m_pty;
    std::mt19937 m_random;
    serial::EventPump::Handle m_watch = 0;
    std::vector<serial::EventPump::Handle> m_timers;
    std::string m_pending;
};

// Answers the first boxes of a run with Retry or OK, later ones with Cancel,
// so that every run ends.
class PatientOperator final : public MessageService {
public:
    // The first four boxes are answered with Retry where it is offered and OK otherwise. From the
    // fifth on it is Cancel, or OK where there is no Cancel.
    int show(MessageType, std::string_view, MessageButtons buttons, HelpContext) override
    {
        if (++m_shown > 4)
            return buttons.has(MessageButton::Cancel) ? mrCancel : mrOk;
        return buttons.has(MessageButton::Retry) ? mrRetry : mrOk;
    }
    void reset() { m_shown = 0; }

private:
    int m_shown = 0;
};

// Runs both drivers in turn against 32 seeded readers, three requests each. The clock, the pump
// and the decode are shared, while the pty, port, reader and scanner are new in each run. They are
// destroyed in reverse order, the scanner first, and the reader lets go of the pty before the pty
// is closed. Passing means reaching the end with at least one sheet read.
TEST(ScantronMutation, GarbledReaderRepliesNeverCrashTheDrivers)
{
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    test::TempRoot root;
    PatientOperator operatorBoxes;
    CaptureContext context{operatorBoxes, &pump};
    const auto decodeFile = root.write("Exam.dec", test::scantronDecode());
    TDecode decode{decodeFile, context};
    int sheets = 0;
    for (std::uint32_t run = 0; run < 32; ++run) {
        SCOPED_TRACE(run);
        sim::Pty pty;
        serial::SerialPort port{pump, serial::PortMap({{1, pty.slavePath()}}, {})};
        port.setBaud(9600);
        port.open();
        GarblingReader reader(pump, pty, 1000 + run);
        std::unique_ptr<TScantronScanner> scanner;
        if (run % 2)
            scanner = std::make_unique<TScanmarkScanner>(&port, context);
        else
            scanner = std::make_unique<TScantronScanner>(&port, context);
        scanner->SetBaudRate(9600);
        scanner->SetDecode(&decode);
        for (int request = 0; request < 3; ++request) {
            // Gives each request its own four patient answers; otherwise later requests would be
            // cancelled at their first box.
            operatorBoxes.reset();
            scanner->RequestSheet();
            // A request that failed is followed by another on the same scanner, so the driver must
            // also be usable after a stop.
            if (!scanner->SheetReceived())
                continue;
            ++sheets;
            scanner->ReadSheet(false);
            TBufferScanField mark("ABCDE", 10);
            scanner->DecodeMark(mark, -1);
            // Columns 155 to 164 of a record of 160, and a garbled record may be shorter still.
            TBufferBarCodeField code(155, 1, 10, '0'); // runs past the record
            scanner->ReadRawField(code);
            scanner->OutputSheet(0);
        }
    }
    // Without a sheet received, the reading calls above would not have been tried at all.
    EXPECT_GT(sheets, 0);
}

// One batch on real time with the reader on its own thread, to catch
// timing assumptions the virtual clock would hide.
TEST(ScantronRealClock, ScanmarkOnItsOwnThreadDeliversTwoSheets)
{
    sim::Pty pty;
    test::TempRoot root;
    std::vector<std::string> ejects;
    // Set by this thread while the reader thread looks at it, hence atomic. The list of ejects
    // needs no lock, because it is read after the join.
    std::atomic<bool> done = false;
    std::thread readerThread([&] {
        serial::SteadyPumpClock readerClock;
        serial::PollPump readerPump(readerClock);
        sim::ScantronSimulator reader(readerPump, pty, 2000);
        reader.feed(record(1));
        reader.feed(record(2));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Ends on the second eject, on the word of the main thread, or after 30 seconds, so the
        // join below cannot hang on a failed run.
        while (reader.ejects().size() < 2 && !done && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(Millis{20});
        ejects = reader.ejects();
    });

    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    const auto decodeFile = root.write("Exam.dec", test::scantronDecode());
    TDecode decode{decodeFile, context};
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(38400);
    port.open();
    {
        TScanmarkScanner scanner(&port, context);
        scanner.SetBaudRate(38400);
        scanner.SetDecode(&decode);
        for (int sheet = 1; sheet <= 2; ++sheet) {
            scanner.RequestSheet();
            // EXPECT and a break, not ASSERT: returning from the test here would destroy a thread
            // that has not been joined, which ends the whole program.
            EXPECT_TRUE(scanner.SheetReceived());
            if (!scanner.SheetReceived())
                break;
            scanner.ReadSheet(false);
            scanner.SetAcceptedCount(sheet);
        }
    }
    // Set after the scanner's scope has closed, so the reader goes on answering for as long as the
    // driver exists.
    done = true;
    readerThread.join();
    EXPECT_THAT(ejects, ElementsAreArray({"A", "A"}));
}

} // namespace
} // namespace km
