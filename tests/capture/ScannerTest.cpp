// The driver base over real pseudo-terminals against a scripted peer, on
// the virtual clock: reception by reply state, the reply time-out, Wait,
// the port and speed search, and the status texts and counters.
#include "capture/Scan.h"

#include "RecordingDisplay.h"
#include "platform/serial/PollPump.h"
#include "sim/ScriptedPeer.h"
#include "support/ScriptedMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using serial::Millis;

// A minimal NCS-family driver: requests send "R", status polls "s0".
class ProbeScanner final : public TScanner {
public:
    using TScanner::TScanner;

    // The buffer is emptied and the reply state set before "R" goes out, so the answer meets a
    // clean buffer and is taken as sheet data. The base class calls this override again when it
    // discards a frame, which is why the tests can count repeats in requests.
    void RequestSheet() override
    {
        ++requests;
        ClearReceiveBuffer(' ');
        m_replyState = kReplySheet;
        SendString("R");
    }
    // Runs the poll to its end before returning: AwaitReply comes back either with m_replyComplete
    // set or after the reply timer has fired. Length and flag are reset first, since a flag left
    // true by an earlier poll would pass for an answer to this one.
    void PollStatus() override
    {
        m_replyLength = 0;
        m_replyComplete = false;
        m_replyState = kReplyStatus;
        ArmReplyTimer();
        SendString("s0");
        AwaitReply(m_replyComplete);
    }
    void OutputSheet(int destination) override { outputs.push_back(destination); }
    void setReplyState(std::uint8_t state) { m_replyState = state; }
    std::size_t frameEnd() const { return m_endPos; }
    bool overflowed() const { return m_frameOverflow; }
    // m_endPos stands one past the count of characters held, so "a0123\r\n", seven characters,
    // gives 8. Zero means no frame, and the test for it keeps the unsigned subtraction from
    // wrapping to a huge length.
    std::string frame() const { return std::string(m_receive.data(), m_endPos > 0 ? m_endPos - 1 : 0); }

    int requests = 0;
    std::vector<int> outputs;
    // Decides what becomes of a frame too long for the buffer; a test that needs another family
    // sets it before requesting the sheet.
    ScannerFamily family = ScannerFamily::Ncs;

protected:
    ScannerFamily Family() const override { return family; }
};

// Port 2 leads to the pseudo-terminal with the scripted peer and port 1 to one where nobody
// answers, so a search has a silent port to pass over. Members are built in order: the pump needs
// the clock, and the port and peer need the pump and the terminals.
struct ScannerOnPty : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    sim::Pty otherPty;
    test::ScriptedMessages messages;
    test::RecordingDisplay display;
    CaptureContext context{messages, &pump};
    serial::SerialPort port{pump, serial::PortMap({{1, otherPty.slavePath()}, {2, pty.slavePath()}}, {})};
    sim::ScriptedPeer peer{pump, pty};

    // The speed is given twice because the port sets the line while the scanner keeps its own
    // figure, from which Wait works out its delay. The port is opened before the scanner is built
    // on it.
    std::unique_ptr<ProbeScanner> makeScanner(int baud = 38400)
    {
        port.setPortNumber(2);
        port.setBaud(baud);
        port.open();
        auto scanner = std::make_unique<ProbeScanner>(&port, context, &display);
        scanner->SetBaudRate(baud);
        scanner->SetMarkers("", "\r\n", "");
        return scanner;
    }

    // Gives up after 10000 ms of virtual time without failing the test, so the caller has to check
    // the awaited state itself afterwards.
    template <typename Done>
    void pumpUntil(Done done)
    {
        const Millis until = clock.now() + Millis{10000};
        while (!done() && clock.now() < until)
            pump.processEvents(Millis{1000});
    }
};

TEST_F(ScannerOnPty, FrameOfItsEndCharacterAloneIsRequestedAgain)
{
    auto scanner = makeScanner();
    // Answers to the same request are used in the order they are given: the first "R" gets the
    // bare line feed, the second the sheet.
    peer.on("R", "\n").on("R", "a0123\r\n");
    scanner->RequestSheet();
    pumpUntil([&] { return scanner->SheetReceived(); });
    ASSERT_TRUE(scanner->SheetReceived());
    EXPECT_EQ(scanner->requests, 2);
    // The test asked once; the second "R" came from the driver while the pump ran.
    EXPECT_EQ(peer.transcript(), "RR");
    EXPECT_EQ(scanner->frame(), "a0123\r\n");
    EXPECT_THAT(display.sheetStatuses, Contains("Sheet not read, requesting again"));
    EXPECT_EQ(display.sheetStatuses.back(), "Processing sheet data");
}

// Past the buffer nothing is stored. An NCS-family sheet that long is a
// sheet too long, handed on so its reading rejects it; any other frame that
// long is asked for again.
TEST_F(ScannerOnPty, FrameLargerThanTheBufferIsNeverStoredPastIt)
{
    const struct {
        ScannerFamily family;
        int requests;
        bool overflowed;
    } rows[] = {{ScannerFamily::Ncs, 1, true}, {ScannerFamily::Other, 2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.requests);
        auto scanner = makeScanner();
        scanner->family = row.family;
        // One line feed after 500 characters too many, so the end of the frame is still seen
        // although the buffer filled long before it.
        peer.on("R", std::string(kSheetBufferSize + 500, '7') + "\n");
        // Only the family that asks again needs a second answer.
        if (row.requests == 2)
            peer.on("R", "a5\r\n");
        scanner->RequestSheet();
        pumpUntil([&] { return scanner->SheetReceived(); });
        EXPECT_EQ(scanner->requests, row.requests);
        EXPECT_EQ(scanner->overflowed(), row.overflowed);
        if (row.overflowed) {
            // The end stops at one past the full buffer, however many more characters arrive, so
            // frame() yields exactly kSheetBufferSize characters.
            EXPECT_EQ(scanner->frameEnd(), kSheetBufferSize + 1);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
            EXPECT_TRUE(scanner->frame() == std::string(kSheetBufferSize, '7'));
        } else {
            EXPECT_EQ(scanner->frame(), "a5\r\n");
        }
    }
}

// A reader that stops inside a frame fails the sheet once the reply
// time-out has passed since its last byte; while no byte of a frame has
// come, the driver waits for the operator's sheet as long as it takes.
TEST_F(ScannerOnPty, FrameCutShortFailsTheSheetAfterTheTimeOutFromItsLastByte)
{
    auto scanner = makeScanner();
    scanner->RequestSheet();
    // A minute passes without a byte and the sheet is still awaited, so the request alone does not
    // start the time-out.
    pump.processEvents(Millis{60000});
    EXPECT_FALSE(scanner->SheetReceived());

    const Millis start = clock.now();
    // The timer is set first but fires 2000 ms after "a0123" has been sent. Its bytes restart the
    // time-out, so the failure is due at 2000 + 2967 = 4967 ms; counted from the first bytes it
    // would come at 2967.
    pump.startTimer(Millis{2000}, [&] { peer.send("a01"); });
    peer.send("a0123");
    messages.expect(MessageType::Error, "The scanner is not responding", mrRetry);
    pumpUntil([&] { return scanner->SheetReceived(); });
    EXPECT_EQ(clock.now() - start, Millis{2000 + 2967}); // from the last byte
    // SheetReceived also turns true for a sheet that failed, so it only says that the waiting is
    // over; SheetFailed tells the two outcomes apart.
    EXPECT_TRUE(scanner->SheetFailed());
    // Retry keeps the run going but sends nothing by itself: the caller has to request the sheet
    // again, which also clears the failure.
    EXPECT_FALSE(scanner->Stopped());
    EXPECT_EQ(context.errorCode, kNoResponse);
    EXPECT_EQ(display.sheetStatuses.back(), "Sheet not read");

    scanner->RequestSheet(); // the sheet fed again
    EXPECT_FALSE(scanner->SheetFailed());
    peer.send("a0123\r\n");
    pumpUntil([&] { return scanner->SheetReceived(); });
    EXPECT_EQ(scanner->frame(), "a0123\r\n");

    scanner->RequestSheet();
    peer.send("a0");
    // The same failure answered with Cancel ends the whole run, not just this sheet.
    messages.expect(MessageType::Error, "The scanner is not responding", mrCancel);
    pumpUntil([&] { return scanner->SheetReceived(); });
    EXPECT_TRUE(scanner->SheetFailed());
    EXPECT_TRUE(scanner->Stopped());
}

TEST_F(ScannerOnPty, StatusReplyCompletesAtFiftyBytesAndAShortOneEndsByTheTimeOut)
{
    auto scanner = makeScanner();
    // 48 characters and the two end characters make the 50 bytes at which the reply counts as
    // complete.
    peer.on("s0", std::string(48, 'x') + "\r\n");
    scanner->PollStatus();
    EXPECT_TRUE(scanner->ReplyComplete());
    EXPECT_FALSE(scanner->TimerFired());

    peer.on("s0", std::string(47, 'x') + "\r\n"); // 49 bytes
    const Millis start = clock.now();
    scanner->PollStatus();
    EXPECT_FALSE(scanner->ReplyComplete());
    EXPECT_TRUE(scanner->TimerFired());
    // PollStatus itself lets the virtual time pass, so no pumping is needed around it.
    EXPECT_EQ(clock.now() - start, Millis{2967});
}

TEST_F(ScannerOnPty, WaitScalesWithTheSpeed)
{
    auto scanner = makeScanner();
    const struct {
        int baud;
        // A wait of 200 shrinks to 20 ms at 2400. At 38400, sixteen times as fast, 20 / 16 = 1.25
        // comes out as 1 whole millisecond. Speeds of 0 and 100 leave the 200 unscaled, so a speed
        // not yet set neither divides by zero nor lengthens the wait.
        long long expected;
    } rows[] = {{2400, 20}, {38400, 1}, {0, 200}, {100, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.baud);
        scanner->SetBaudRate(row.baud);
        const Millis start = clock.now();
        scanner->Wait(200);
        EXPECT_EQ((clock.now() - start).count(), row.expected);
    }
}

TEST_F(ScannerOnPty, DataInAnUnhandledStateIsReportedAndLeftInThePort)
{
    auto scanner = makeScanner();
    scanner->setReplyState(kReplyNone);
    messages.expect(MessageType::Error, "Unexpected data received");
    peer.send("xyz");
    pumpUntil([&] { return !messages.shown().empty(); });
    // All three bytes are still waiting, so reporting them does not consume them.
    EXPECT_EQ(port.bytesWaiting(), 3u);
}

// Setting a count also moves the sheet: a rejected count sends it to output 1, an accepted count
// to output 0. The sheet goes out once per call, whatever the number, as the count of 3 shows.
TEST_F(ScannerOnPty, CountersSendTheSheetToItsOutput)
{
    auto scanner = makeScanner();
    scanner->SetRejectedCount(3);
    EXPECT_EQ(display.rejected, "3");
    EXPECT_THAT(scanner->outputs, ElementsAre(1));
    EXPECT_EQ(display.sheetStatuses.back(), "Sheet Rejected");
    scanner->SetAcceptedCount(1);
    EXPECT_EQ(display.accepted, "1");
    EXPECT_THAT(scanner->outputs, ElementsAre(1, 0));
}

TEST_F(ScannerOnPty, PortSearchTriesEveryPortAtEachSpeedFromTheTopThenAsks)
{
    auto scanner = makeScanner();
    scanner->SetAutoDetect(true);
    std::vector<std::string> tried;
    // Five speeds on two ports make ten steps, and false from FindPort means the search goes on.
    // The ports change fastest, so both are tried at one speed before the next lower one.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(scanner->FindPort());
        tried.push_back(scanner->PortText());
        // Read from the terminal itself, which proves that the speed was set on the line and not
        // merely remembered by the port object.
        EXPECT_EQ((port.portNumber() == 1 ? otherPty : pty).slaveBaud(), port.baud());
    }
    EXPECT_THAT(tried, ElementsAre("COM1/38400", "COM2/38400", "COM1/19200", "COM2/19200", "COM1/9600", "COM2/9600",
                                   "COM1/4800", "COM2/4800", "COM1/2400", "COM2/2400"));
    EXPECT_EQ(display.statuses.front(), "Trying (COM1/38400)");

    // The eleventh call finds nothing left to try and asks the operator. It still returns false,
    // because Retry lets the search start over.
    messages.expect(MessageType::Error, "The scanner is not responding, ensure it is switched on and connected",
                    mrRetry);
    EXPECT_FALSE(scanner->FindPort());
    EXPECT_FALSE(scanner->Searching());
    EXPECT_FALSE(scanner->FindPort()); // Retry: from the top again
    EXPECT_EQ(scanner->PortText(), "COM1/38400");

    messages.expect(MessageType::Error, "The scanner is not responding", mrCancel);
    scanner->SetAutoDetect(false);
    // True means that the operator gave up, not that a reader was found. With detection off the
    // question comes at the first call.
    EXPECT_TRUE(scanner->FindPort());
}

TEST_F(ScannerOnPty, PortSearchFindsTheReaderAtItsOwnPortAndSpeed)
{
    auto scanner = makeScanner();
    scanner->SetAutoDetect(true);
    peer.on("s0", std::string(48, 'x') + "\r\n", true).answerOnlyAt(9600);
    const Millis start = clock.now();
    // FindPort only moves to the next port and speed; the caller polls there and reports success
    // with MarkPortFound. The first poll is at COM2/38400, where the port was opened, followed by
    // both ports at 38400, both at 19200 and COM1 at 9600: six silent polls before COM2/9600
    // answers the seventh.
    for (int attempt = 0; attempt < 12 && !scanner->ReplyComplete(); ++attempt) {
        scanner->PollStatus();
        if (scanner->ReplyComplete())
            scanner->MarkPortFound();
        else
            ASSERT_FALSE(scanner->FindPort());
    }
    EXPECT_TRUE(scanner->ReplyComplete());
    EXPECT_TRUE(scanner->FoundByDetection());
    EXPECT_EQ(scanner->PortText(), "COM2/9600");
    EXPECT_GE(clock.now() - start, Millis{6 * 2967}); // six silent polls before the reader's
}

TEST_F(ScannerOnPty, ReaderThatHangsUpStopsTheRunWithAMessageNamingThePort)
{
    auto scanner = makeScanner();
    messages.expect(MessageType::Error, "COM2");
    pty.hangUp();
    // No request is outstanding; the pump alone notices the hang-up and stops the run.
    pumpUntil([&] { return scanner->Stopped(); });
    EXPECT_TRUE(scanner->Stopped());
    EXPECT_EQ(context.errorCode, kNoResponse);
    // A step that still writes gets an error naming the port, which the scan
    // loop reports; nothing waits on the dead line.
    EXPECT_THAT([&] { scanner->PollStatus(); },
                ::testing::ThrowsMessage<serial::SerialError>(::testing::HasSubstr("COM2")));
}

TEST(Scanner, RefusesToBeMadeWithoutAPort)
{
    test::ScriptedMessages messages;
    CaptureContext context{messages};
    EXPECT_THAT([&] { ProbeScanner scanner(nullptr, context); },
                ::testing::ThrowsMessage<Error>(::testing::StrEq("Port not provided")));
}

} // namespace
} // namespace km
