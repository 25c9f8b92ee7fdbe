// The Qt event pump under a real pseudo-terminal: reader bytes, the port's
// timer and posted calls arrive through Qt's own event loop, also nested.
#include "capture/forms/QtPump.h"

#include "platform/serial/SerialPort.h"
#include "sim/Pty.h"

#include <gtest/gtest.h>

#include <chrono>

namespace km {
namespace {

using serial::Millis;

template <typename Done>
void pumpUntil(serial::EventPump& pump, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until)
        pump.processEvents(Millis{50});
}

TEST(QtPump, DeliversReaderBytesTimersAndPostedCallsAlsoInsideANestedWait)
{
    QtPump pump;
    sim::Pty pty;
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(9600);
    port.open();

    std::string received;
    port.setDataAvailable([&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            received += static_cast<char>(port.getChar());
    });
    pty.write("status");
    pumpUntil(pump, [&] { return received == "status"; });
    EXPECT_EQ(received, "status");

    // A driver that waits inside a handler (as under a modal box) still
    // gets the bytes that arrive meanwhile.
    bool timerFired = false;
    std::string nested;
    port.setTimerExpired([&] {
        timerFired = true;
        pty.write("reply");
        pumpUntil(pump, [&] { return received.size() >= 11; });
        nested = received;
    });
    port.armTimer(1);
    port.armTimer(2); // re-armed: fires once
    pumpUntil(pump, [&] { return timerFired; });
    EXPECT_EQ(nested, "statusreply");
    EXPECT_FALSE(port.timerArmed());

    int order = 0;
    int postedAt = 0;
    pump.post([&] { postedAt = ++order; });
    EXPECT_EQ(postedAt, 0);
    pumpUntil(pump, [&] { return postedAt > 0; });
    EXPECT_EQ(postedAt, 1);

    std::string lost;
    port.setLineLost([&](const std::string& message) { lost = message; });
    pty.hangUp();
    pumpUntil(pump, [&] { return !lost.empty(); });
    EXPECT_NE(lost.find("COM1"), std::string::npos);
}

} // namespace
} // namespace km
