// The DRS driver once on real time with its reader on its own thread, to
// catch timing assumptions the virtual clock would hide.
#include "capture/readers/DRSScan.h"

#include "capture/Decode.h"
#include "capture/DecodeLines.h"
#include "platform/serial/PollPump.h"
#include "sim/DrsSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace km {
namespace {

TEST(RealClockSmoke, DrsReaderOnItsOwnThreadTakesTheDecodeAndDeliversTwoSheets)
{
    test::TempRoot root;
    root.write("REAL.DEC", test::headerLine(3) + "\r\n" + test::sheetLine(1, 40, 0, 1, 3) + "\r\n" +
                               test::markLine('H', "   +", 5, 1, "ABCDE") + "\r\n" +
                               test::markLine('H', "   +", 6, 1, "ABCDE") + "\r\n" +
                               test::markLine('H', "   +", 7, 1, "ABCDE") + "\r\n");
    sim::Pty pty;
    std::vector<std::string> outputs;
    std::vector<std::string> downloaded;
    std::thread reader([&] {
        serial::SteadyPumpClock readerClock;
        serial::PollPump readerPump(readerClock);
        sim::DrsSimulator simulator(readerPump, pty);
        simulator.setModel(300);
        simulator.feed({40, 0, "ABC"});
        simulator.feed({40, 0, "CBA"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (simulator.outputs().size() < 2 && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(serial::Millis{20});
        outputs = simulator.outputs();
        downloaded = simulator.downloaded();
    });

    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(38400);
    port.open();
    TDecode decode(root / "REAL.DEC", context);
    TDRSScanner scanner(&port, context);
    scanner.SetMarkers("\x02", "", "\x03");
    scanner.SetBaudRate(38400);
    scanner.SetDecode(&decode);
    const std::string expected[] = {"ABC", "CBA"};
    for (int sheet = 0; sheet < 2; ++sheet) {
        scanner.RequestSheet();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!scanner.SheetReceived() && std::chrono::steady_clock::now() < until)
            pump.processEvents(serial::Millis{100});
        EXPECT_TRUE(scanner.SheetReceived());
        if (!scanner.SheetReceived())
            break; // the reader thread still ends by its own time limit
        scanner.ReadSheet(false);
        EXPECT_EQ(std::string({scanner.RecordAt(1), scanner.RecordAt(2), scanner.RecordAt(3)}), expected[sheet]);
        scanner.SetAcceptedCount(sheet + 1);
    }
    reader.join(); // the reader ends once it routed both sheets
    EXPECT_EQ(outputs, (std::vector<std::string>{"G", "G"}));
    EXPECT_EQ(downloaded.size(), 3u);
}

} // namespace
} // namespace km
