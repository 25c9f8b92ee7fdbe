// One run on real time with the reader on its own thread, to catch timing
// assumptions the virtual clock would hide.
#include "capture/readers/NCSScan.h"

#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace km {
namespace {

TEST(RealClockSmoke, NcsReaderOnItsOwnThreadDeliversTwoSheets)
{
    sim::Pty pty;
    const std::string expected = "s0\x11\x12s0\x11\x12";
    std::string transcript;
    std::thread reader([&] {
        serial::SteadyPumpClock readerClock;
        serial::PollPump readerPump(readerClock);
        sim::NcsSimulator simulator(readerPump, pty, 1);
        sim::SimSheet sheet;
        sheet.front = sim::SimSheet::blankRows(30);
        simulator.feed(sheet);
        simulator.feed(sheet);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (simulator.transcript().size() < expected.size() && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(serial::Millis{20});
        transcript = simulator.transcript();
    });

    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(38400);
    port.open();
    TNCSScanner scanner(&port, context);
    scanner.SetMarkers(scanner.Command(0), scanner.Command(1), scanner.Command(2));
    scanner.SetBaudRate(38400);
    for (int sheet = 0; sheet < 2; ++sheet) {
        scanner.RequestSheet();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!scanner.SheetReceived() && std::chrono::steady_clock::now() < until)
            pump.processEvents(serial::Millis{100});
        EXPECT_TRUE(scanner.SheetReceived());
        if (!scanner.SheetReceived())
            break; // the reader thread still ends by its own time limit
        scanner.ReadSheet(false);
        EXPECT_EQ(scanner.FirstSideCode(), 30);
        scanner.SetAcceptedCount(sheet + 1);
    }
    reader.join(); // the reader ends once it heard the last output command
    EXPECT_EQ(transcript, expected);
}

} // namespace
} // namespace km
