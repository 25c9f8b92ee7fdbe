// The NCS and XR5 drivers against their simulators over real
// pseudo-terminals on the virtual clock: transcripts, frames, and faults.
#include "capture/readers/NCSScan.h"

#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"
#include "sim/Xr5Simulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using serial::Millis;
using ::testing::HasSubstr;

// Builds a front of 60 rows with one mark a row, each mark a column further right than the last
// and wrapping after column 40, so that a shifted row or column shows in a comparison. For variant
// 1, row 2 gets '9' in column 1 + 3 % 40 = 4, and row 39 wraps to 'E' in column 1. Another variant
// moves the marks along, which tells two fed sheets apart.
sim::SimSheet demoSheet(int variant)
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(60);
    for (int row = 1; row <= 60; ++row)
        sim::SimSheet::mark(sheet.front, row, 1 + (row + variant) % 40, row % 2 ? 'E' : '9');
    // Written after the marks and over the one of row 1, which falls in columns 2 to 4 for
    // variants 0 to 2. The row therefore starts with an unbroken run of five 5s.
    sheet.front[0].replace(0, 5, "55555");
    sheet.text = {"CAND" + std::to_string(variant)};
    return sheet;
}

// Joins a driver and a simulator through one pseudo-terminal and one pump. Bytes move while the
// pump runs, in pumpUntil or inside a driver call that waits. The members stand in order of need:
// the pump is built from the clock, the context and the port from the pump, and the port map from
// the path of the pty, so reordering them would use a member before it is constructed.
struct ReaderOnPty : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port{pump, serial::PortMap({{1, pty.slavePath()}}, {})};

    ReaderOnPty()
    {
        port.setBaud(9600);
        port.open();
    }

    template <typename Scanner>
    std::unique_ptr<Scanner> makeScanner(int config = 1)
    {
        auto scanner = std::make_unique<Scanner>(&port, context);
        scanner->SetConfig(config);
        // The markers come from the scanner's own commands, read after the configuration is set.
        // The XR5 tests replace them with their own.
        scanner->SetMarkers(scanner->Command(0), scanner->Command(1), scanner->Command(2));
        scanner->SetBaudRate(9600);
        return scanner;
    }

    // Pumps until the condition holds or 20 seconds have passed on the virtual clock. Running out
    // of time is not reported, so a test has to check the outcome itself afterwards. The condition
    // is tried before the first step, and nothing is pumped if it already holds.
    template <typename Done>
    void pumpUntil(Done done)
    {
        const Millis until = clock.now() + Millis{20000};
        while (!done() && clock.now() < until)
            pump.processEvents(Millis{1000});
    }
};

struct NcsRun {
    int config;
    bool swapOutput;
    std::string transcript;
};

class NcsTwoSheetRun : public ReaderOnPty, public ::testing::WithParamInterface<NcsRun> {};

TEST_P(NcsTwoSheetRun, TranscriptMatchesByteForByteAndTheGridHoldsTheSheet)
{
    const auto& run = GetParam();
    sim::NcsSimulator reader(pump, pty, run.config);
    reader.feed(demoSheet(1));
    reader.feed(demoSheet(2));
    auto scanner = makeScanner<TNCSScanner>(run.config);
    scanner->SetSwapOutput(run.swapOutput);
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        scanner->RequestSheet();
        pumpUntil([&] { return scanner->SheetReceived(); });
        ASSERT_TRUE(scanner->SheetReceived());
        scanner->ReadSheet(false);
        EXPECT_EQ(scanner->FirstSideCode(), 60);
        EXPECT_EQ(scanner->SecondSideCode(), 0);
        EXPECT_EQ(scanner->CodeRows(), 1);
        const auto expected = demoSheet(sheet);
        // The grid is one string of 48 characters a row, so row r starts at (r - 1) * 48: row 2 at
        // 48, row 60 at 2832.
        for (int row = 1; row <= 60; ++row)
            EXPECT_EQ(scanner->CopyGrid().substr(static_cast<std::size_t>((row - 1) * 48), 48),
                      expected.front[static_cast<std::size_t>(row - 1)]);
        // The text of the sheet lies well below the marks: 250 * 48 is the start of row 251.
        // CodeRows of 1 is the one text line that demoSheet adds.
        EXPECT_EQ(scanner->CopyGrid().substr(250 * 48, 5), "CAND" + std::to_string(sheet));
        scanner->SetAcceptedCount(sheet);
    }
    // The last output command may still be on its way when the loop ends, and the simulator hears
    // it only while the pump runs. Waiting for the length, not for equality, lets a wrong
    // transcript of the right length end the wait and be shown by the comparison.
    pumpUntil([&] { return reader.transcript().size() >= run.transcript.size(); });
    EXPECT_EQ(reader.transcript(), run.transcript);
    EXPECT_EQ(reader.outputs().size(), 2u);
}

// Both sheets give the same commands, so each transcript is one sequence written twice. The
// swapped run has \x1B before \x12; the real-time smoke test, which does not swap, expects
// \x11\x12 without it.
INSTANTIATE_TEST_SUITE_P(BothConfigurations, NcsTwoSheetRun,
                         ::testing::Values(NcsRun{1, true, "s0\x11\x1B\x12s0\x11\x1B\x12"},
                                           NcsRun{0, false, "s0\x06\x12s0\x06\x12"}),
                         [](const auto& row) { return "Configuration" + std::to_string(row.param.config); });

TEST_F(ReaderOnPty, NcsFrameRunsExpandInConfigurationZero)
{
    sim::NcsSimulator reader(pump, pty, 0);
    // Row 1 starts with 55555, which this configuration sends as the three characters #E5. The
    // literal is split after \x02 because the a that follows is a hexadecimal digit and would
    // become part of the escape.
    EXPECT_EQ(reader.frame(demoSheet(1)).substr(0, 5), "\x02" "a#E5");
}

TEST_F(ReaderOnPty, NcsReaderInAnotherModeIsSetToReadyFirst)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.setMode('w');
    reader.feed(demoSheet(1));
    auto scanner = makeScanner<TNCSScanner>(1);
    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    // The driver asks s0 three times: after the first two answers it sends a mode command, ew and
    // then ei, and after the third it sends \x11 for the sheet. The literals are split because e
    // would otherwise be read into \x0E.
    EXPECT_EQ(reader.transcript(), "s0\x0E" "ew\x04\r\ns0\x0E" "ei\x04\r\ns0\x11");
    EXPECT_EQ(reader.mode(), 'i');
}

TEST_F(ReaderOnPty, NcsReaderAskingToBeInitialisedIsInitialised)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.setNeedsInitialising(true);
    reader.feed(demoSheet(1));
    auto scanner = makeScanner<TNCSScanner>(1);
    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    // One s0 and \x11 pair is enough for a ready reader, so the second pair is the driver's
    // response to being asked to initialise.
    EXPECT_EQ(reader.transcript(), "s0\x11s0\x11");
}

TEST_F(ReaderOnPty, SilentNcsReaderEndsInTheQuestionAfterTheTimeOut)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.setFault(sim::SimFault::Silence);
    auto scanner = makeScanner<TNCSScanner>(1);
    // The box has to be scripted before the request, since RequestSheet itself waits out the time
    // and shows it. The Cancel answer is what leaves the scanner stopped.
    messages.expect(MessageType::Error, "The scanner is not responding", mrCancel);
    const Millis start = clock.now();
    scanner->RequestSheet();
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_EQ(context.errorCode, kNoResponse);
    // Integer division makes this 500 / 40 = 12, so 12 + 2967 = 2979 ms. An exact comparison works
    // because time passes only on the virtual clock.
    EXPECT_EQ(clock.now() - start, Millis{500 / (9600 / 240) + 2967}); // Wait 500, then the time-out
    pumpUntil([&] { return reader.transcript() == "s0\x0E"; });
    EXPECT_EQ(reader.transcript(), "s0\x0E"); // the stop command after giving up
}

TEST_F(ReaderOnPty, GarbledStatusIsRetriedAndTheSheetStillComes)
{
    sim::NcsSimulator reader(pump, pty, 1);
    // Set before the request so that it spoils the status answer and not the frame. Nothing resets
    // the fault: after one Retry the exchange is expected to succeed.
    reader.setFault(sim::SimFault::Garbage);
    reader.feed(demoSheet(1));
    auto scanner = makeScanner<TNCSScanner>(1);
    messages.expect(MessageType::Error, "The scanner is not responding", mrRetry);
    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    EXPECT_TRUE(scanner->SheetReceived());
}

TEST_F(ReaderOnPty, ShortAndOversizeNcsFramesNeverOverrunTheGrid)
{
    sim::NcsSimulator reader(pump, pty, 1);
    for (int i = 0; i < 3; ++i)
        reader.feed(demoSheet(i));
    auto scanner = makeScanner<TNCSScanner>(1);
    scanner->RequestSheet();
    // Set once RequestSheet has returned, so the opening exchange went through undisturbed and the
    // fault meets the frame. The next request is expected to bring a whole sheet without a reset,
    // so a fault has to last for one frame.
    reader.setFault(sim::SimFault::OversizeFrame); // a sheet too long: failed, to be rejected
    pumpUntil([&] { return scanner->SheetReceived(); });
    ASSERT_TRUE(scanner->SheetReceived());
    // The arrival of the frame raises no box; ReadSheet judges the length and shows the message.
    messages.expect(MessageType::Error, "The sheet in the reader is too long");
    scanner->ReadSheet(false);
    EXPECT_TRUE(scanner->SheetFailed());
    EXPECT_EQ(context.errorCode, kSheetTooLong);

    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    scanner->ReadSheet(false);
    EXPECT_FALSE(scanner->SheetFailed());
    EXPECT_EQ(scanner->FirstSideCode(), 60);

    scanner->RequestSheet();
    reader.setFault(sim::SimFault::ShortFrame);
    pumpUntil([&] { return scanner->SheetReceived(); });
    scanner->ReadSheet(false);
    EXPECT_LT(scanner->FirstSideCode(), 60); // fails the length test of the sheet
}

TEST_F(ReaderOnPty, DisconnectedReaderStopsWithAMessageNamingThePort)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(demoSheet(1));
    auto scanner = makeScanner<TNCSScanner>(1);
    scanner->RequestSheet();
    // The reader goes away after the request was made, so the error arises while the sheet is
    // awaited. COM1 is port number 1 of the port map, here the pseudo-terminal.
    reader.setFault(sim::SimFault::Disconnect);
    messages.expect(MessageType::Error, "COM1");
    pumpUntil([&] { return scanner->Stopped(); });
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_FALSE(scanner->SheetReceived());
}

TEST_F(ReaderOnPty, Xr5FrameDecodesIntoTheGridAndTheLog)
{
    test::TempRoot root;
    sim::Xr5Simulator reader(pump, pty);
    auto scanner = makeScanner<TXR5Scanner>();
    scanner->SetMarkers("\x02", "", "\x03");
    scanner->SetLogFile(root / "omrout.log");
    scanner->RequestSheet();
    // Written past the simulator, byte by byte. The eight bytes after 01 carry six columns each, 8
    // * 6 = 48, on a base of \x40. In \x41 the lowest bit is set, which is the first column of its
    // six, so the two of them mark columns 1 and 7.
    pty.write(std::string("\x02" "01\x41\x41") + std::string(6, '\x40') + "\x03");
    pumpUntil([&] { return scanner->SheetReceived(); });
    scanner->ReadSheet(false);
    EXPECT_EQ(scanner->FirstSideCode(), 1);
    std::string expected(48, '0');
    expected[0] = 'F';
    expected[6] = 'F';
    EXPECT_EQ(scanner->CopyGrid().substr(0, 48), expected);
    EXPECT_EQ(test::readText(root / "omrout.log"), expected + "\r\n");

    // The same output number gives \x06 and, once the outputs are swapped, \x15.
    scanner->OutputSheet(0);
    scanner->SetSwapOutput(true);
    scanner->OutputSheet(0);
    pumpUntil([&] { return reader.transcript().size() == 2; });
    EXPECT_EQ(reader.transcript(), "\x06\x15");
}

TEST_F(ReaderOnPty, Xr5RearSideFedSeparatelyLandsInRow126AndUp)
{
    test::TempRoot root;
    sim::Xr5Simulator reader(pump, pty);
    auto scanner = makeScanner<TXR5Scanner>();
    scanner->SetMarkers("\x02", "", "\x03");
    scanner->SetLogFile(root / "omrout.log");
    auto front = sim::SimSheet::blankRows(3);
    sim::SimSheet::mark(front, 1, 2, 'F');
    auto rear = sim::SimSheet::blankRows(2);
    sim::SimSheet::mark(rear, 2, 48, 'F');
    scanner->RequestSheet();
    reader.feed(front);
    pumpUntil([&] { return scanner->SheetReceived(); });
    // ReadSheet(true) does not return until the rear side has come, so the rear can be fed only by
    // a timer that fires while it waits. The lambda refers to locals of the test, which outlive
    // that call.
    pump.startTimer(Millis{4000}, [&] { reader.feed(rear); }); // the operator turns the sheet over
    scanner->ReadSheet(true);
    EXPECT_EQ(scanner->FirstSideCode(), 3);
    EXPECT_EQ(scanner->SecondSideCode(), 2);
    EXPECT_EQ(scanner->GridAt(1, 2), 'F');
    // Rear row r lands in grid row 125 + r, so the mark of rear row 2 is found in row 127, and row
    // 126 stays blank.
    EXPECT_EQ(scanner->GridAt(127, 48), 'F');
    EXPECT_EQ(scanner->GridAt(126, 48), '0');
    pumpUntil([&] { return !reader.transcript().empty(); });
    EXPECT_EQ(reader.transcript(), "\x06"); // the front went to the accept output first
}

TEST_F(ReaderOnPty, Xr5FaultsEndInTheirMessagesOrARetry)
{
    test::TempRoot root;
    sim::Xr5Simulator reader(pump, pty);
    auto scanner = makeScanner<TXR5Scanner>();
    scanner->SetMarkers("\x02", "", "\x03");
    scanner->SetLogFile(root / "omrout.log");
    const auto rows = sim::SimSheet::blankRows(4);

    const struct {
        sim::SimFault fault;
        const char* message;
    } rows_[] = {{sim::SimFault::ShortFrame, "Unknown error"}, {sim::SimFault::Garbage, "Unknown error"}};
    for (const auto& row : rows_) {
        SCOPED_TRACE(row.message);
        // Cleared for each fault; otherwise the second pass could succeed on the code left by the
        // first.
        context.errorCode = kCaptureOk;
        scanner->RequestSheet();
        // Here the fault belongs to the one feed, unlike setFault, so the later feeds need no
        // reset.
        reader.feed(rows, row.fault);
        pumpUntil([&] { return scanner->SheetReceived(); });
        messages.expect(MessageType::Error, row.message, mrNo);
        scanner->ReadSheet(false);
        EXPECT_EQ(context.errorCode, kSheetTooLong);
        EXPECT_EQ(scanner->FirstSideCode(), -1);
        EXPECT_TRUE(scanner->SheetFailed()); // rejected, never taken for a sheet without marks
    }

    scanner->RequestSheet();
    reader.feed(rows, sim::SimFault::OversizeFrame); // more than the buffer: a sheet too long
    pumpUntil([&] { return scanner->SheetReceived(); });
    messages.expect(MessageType::Error, "The sheet in the reader is too long");
    scanner->ReadSheet(false);
    EXPECT_TRUE(scanner->SheetFailed());

    // A plain sheet after three bad ones shows that nothing of them is left over to spoil the next
    // read.
    scanner->RequestSheet();
    reader.feed(rows);
    pumpUntil([&] { return scanner->SheetReceived(); });
    scanner->ReadSheet(false);
    EXPECT_FALSE(scanner->SheetFailed());
    EXPECT_EQ(scanner->FirstSideCode(), 4);
}

} // namespace
} // namespace km
