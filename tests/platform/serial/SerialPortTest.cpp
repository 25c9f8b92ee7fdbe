// The termios port over real pseudo-terminals: data, flushes, the timer on
// the virtual clock, settings on the line, and the ways a port can fail.
#include "platform/serial/PollPump.h"
#include "platform/serial/SerialPort.h"

#include "platform/ini/IniFile.h"
#include "sim/Pty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>

namespace km::serial {
namespace {

using ::testing::HasSubstr;

// Runs a serial port against the slave side of a pseudo-terminal while the test plays the device
// on the master side. Data, timer and hang-up events reach the port's handlers only while the pump
// is processing, so the tests pump until a condition holds. Time is a virtual clock, which lets
// long waits pass quickly.
PortMap mapOf(int portNo, const std::filesystem::path& device)
{
    return PortMap({{portNo, device}}, {});
}

// Pumps until `done` or the clock passes `limit` (virtual time for a virtual clock).
template <typename Done>
void pumpUntil(EventPump& pump, Done done, Millis limit = Millis{5000})
{
    // The limit is measured on the pump's own clock, so a condition that is never met ends the
    // loop once that clock has moved on far enough, and the caller's next check fails.
    const Millis until = pump.clock().now() + limit;
    while (!done() && pump.clock().now() < until)
        pump.processEvents(Millis{1000});
}

// The order of the members matters: the pump refers to the clock, and the port to the pump and the
// terminal's path. Destruction runs backwards, so the port goes before what it uses.
struct PortOnPty : ::testing::Test {
    VirtualClock clock;
    PollPump pump{clock};
    sim::Pty pty;
    SerialPort port{pump, mapOf(1, pty.slavePath())};
};

TEST_F(PortOnPty, BytesFromTheReaderArriveAsDataAvailableAndRepliesReachIt)
{
    // Set while the port is still closed, the rate has to be applied by open.
    port.setBaud(9600);
    port.open();
    EXPECT_EQ(pty.slaveBaud(), 9600);

    std::vector<std::size_t> counts;
    std::string received;
    // The eight bytes may arrive in several pieces, so the handler takes exactly the count it is
    // given each time, and the test checks the sum of the counts, not the number of calls.
    port.setDataAvailable([&](std::size_t count) {
        counts.push_back(count);
        for (std::size_t i = 0; i < count; ++i)
            received += static_cast<char>(port.getChar());
    });
    pty.write(std::string("\x02status\x03", 8));
    pumpUntil(pump, [&] { return received.size() == 8; });
    EXPECT_EQ(received, std::string("\x02status\x03", 8));
    std::size_t total = 0;
    for (auto c : counts)
        total += c;
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(port.bytesWaiting(), 0u);

    port.putString("s0");
    port.putChar(0x11);
    std::string sent;
    // Output leaves while the pump runs, so reading alternates with short pumping, and 100 rounds
    // bound the wait if a byte never comes.
    for (int i = 0; i < 100 && sent.size() < 3; ++i) {
        pump.processEvents(Millis{1});
        sent += pty.readAvailable();
    }
    EXPECT_EQ(sent, "s0\x11");
}

TEST_F(PortOnPty, FlushInDiscardsWhatWasReceived)
{
    port.open();
    pty.write("garbage");
    // No data handler is set here, so the seven bytes stay in the port until they are flushed.
    pumpUntil(pump, [&] { return port.bytesWaiting() == 7; });
    ASSERT_EQ(port.bytesWaiting(), 7u);
    port.flushIn();
    EXPECT_EQ(port.bytesWaiting(), 0u);
    EXPECT_THROW(port.getChar(), SerialError);
    port.flushOut(); // nothing pending: harmless
    // A byte sent after both flushes must still arrive, which shows that flushing drops old data
    // without stopping reception.
    pty.write("A");
    pumpUntil(pump, [&] { return port.bytesWaiting() == 1; });
    EXPECT_EQ(port.getChar(), 'A');
}

TEST_F(PortOnPty, TimerRearmsAndAThirtySecondTimeOutPassesInMilliseconds)
{
    port.open();
    int fired = 0;
    port.setTimerExpired([&] { ++fired; });

    port.armTimer(54); // 2967 ms
    pump.processEvents(Millis{1000});
    EXPECT_EQ(fired, 0);
    // Arming again must replace the first deadline. Had that one survived, the timer would fire
    // sooner than 2967 ms after this point.
    port.armTimer(54); // re-armed from now
    const Millis rearmedAt = clock.now();
    pumpUntil(pump, [&] { return fired > 0; });
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.now() - rearmedAt, ticksToMillis(54));
    EXPECT_EQ(ticksToMillis(54), Millis{2967});
    // The timer fires once per arming and does not repeat by itself.
    EXPECT_FALSE(port.timerArmed());

    const auto realStart = std::chrono::steady_clock::now();
    const Millis start = clock.now();
    port.armTimer(546); // 30 s
    pumpUntil(pump, [&] { return fired > 1; }, Millis{60000});
    EXPECT_EQ(fired, 2);
    EXPECT_GE(clock.now() - start, Millis{30000});
    // Real time is checked beside virtual time: thirty seconds on the clock must cost less than
    // two real ones.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));

    // Ten ticks are about 550 ms, well inside the 2000 ms pumped, so a timer that was not stopped
    // would show up as a third firing.
    port.armTimer(10);
    port.stopTimer();
    pump.processEvents(Millis{2000});
    EXPECT_EQ(fired, 2);
}

TEST_F(PortOnPty, SettingsReachTheLineOrAreRefusedNamingThePort)
{
    port.open();
    for (const int baud : supportedBaudRates()) {
        port.setBaud(baud);
        EXPECT_EQ(pty.slaveBaud(), baud);
    }
    EXPECT_THAT([&] { port.setBaud(1234); }, ::testing::ThrowsMessage<SerialError>(HasSubstr("COM1")));

    // A pseudo-terminal of a recent kernel keeps 8 data bits without parity
    // and refuses other framing; a real device or an older kernel takes it.
    const struct {
        Parity parity;
        int dataBits;
        int stopBits;
        tcflag_t expected;
    } rows[] = {
        {Parity::Odd, 7, 1, CS7 | PARENB | PARODD},
        {Parity::Even, 7, 2, CS7 | PARENB | CSTOPB},
        {Parity::None, 8, 1, CS8},
    };
    // A refusal at any of the three setters jumps to the catch block and skips the flag checks, so
    // each row is tested either as accepted or as refused.
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.parity));
        try {
            port.setDataBits(row.dataBits);
            port.setStopBits(row.stopBits);
            port.setParity(row.parity);
            termios tio{};
            ASSERT_EQ(::tcgetattr(pty.masterFd(), &tio), 0);
            // Comparing the whole masked group also catches bits left over from the row before,
            // such as PARODD when going from odd to even parity.
            EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CMSPAR), row.expected);
            EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
            EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        } catch (const SerialError& e) {
            EXPECT_THAT(e.what(), HasSubstr("COM1"));
            // The 8 data bits, no parity row must be accepted on every kernel, so a refusal there
            // fails the test.
            EXPECT_NE(row.parity, Parity::None);
            EXPECT_EQ(port.settings().dataBits, 8); // a refused change leaves the line as it was
        }
    }
}

TEST_F(PortOnPty, MasterGoneMidReadIsReportedNamingThePortAndNeverHangs)
{
    port.open();
    std::string lost;
    port.setLineLost([&](const std::string& message) { lost = message; });
    // The handler reads nothing on purpose, so the three bytes are still waiting when the line
    // drops.
    port.setDataAvailable([&](std::size_t) {});
    pty.write("par");
    pumpUntil(pump, [&] { return port.bytesWaiting() == 3; });
    pty.hangUp();
    pumpUntil(pump, [&] { return !lost.empty(); });
    EXPECT_THAT(lost, HasSubstr("COM1"));
    EXPECT_THAT(lost, HasSubstr(pty.slavePath().string()));
    EXPECT_TRUE(port.lineLost());
    EXPECT_EQ(port.bytesWaiting(), 3u); // what came before the hang-up is still there
    EXPECT_THROW(port.putChar('x'), SerialError);
    pump.processEvents(Millis{100}); // the dead descriptor is no longer polled
}

TEST(SerialPort, RefusesPortsItCannotOpenNamingThem)
{
    VirtualClock clock;
    PollPump pump(clock);
    // Each row fails at a different stage: no device for the number, a device path that does not
    // exist, and a device that opens but is no terminal.
    const struct {
        const char* what;
        int portNo;
        PortMap map;
        const char* fragment;
    } rows[] = {
        {"unmapped", 9, mapOf(1, "/dev/null"), "COM9"},
        {"missing device", 3, mapOf(3, "/dev/km-no-such-tty"), "/dev/km-no-such-tty"},
        {"not a terminal", 2, mapOf(2, "/dev/null"), "not a serial device"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SerialPort port(pump, row.map);
        port.setPortNumber(row.portNo);
        EXPECT_THAT([&] { port.open(); }, ::testing::ThrowsMessage<SerialError>(HasSubstr(row.fragment)));
        EXPECT_FALSE(port.isOpen());
        EXPECT_THROW(port.putChar('x'), SerialError);
    }
}

TEST(SerialTrace, KeepsTheLastBytesByDirection)
{
    // Eight bytes go into a trace of six, so the two x bytes drop out. Bytes that are not
    // printable appear as hex in brackets.
    SerialTrace trace(6);
    for (char c : std::string("xxs0"))
        trace.record(Direction::Sent, static_cast<std::uint8_t>(c));
    for (char c : std::string("\x02OK\r"))
        trace.record(Direction::Received, static_cast<std::uint8_t>(c));
    EXPECT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace.text(), "Tx: s0\nRx: [02]OK[0D]\n");
}

} // namespace
} // namespace km::serial
