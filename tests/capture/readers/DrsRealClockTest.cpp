// The DRS driver on real time with its reader on its own thread, to catch
// timing assumptions the virtual clock would hide.
#include "capture/readers/DRSScan.h"

#include "capture/Decode.h"
#include "capture/DecodeLines.h"
#include "platform/serial/PollPump.h"
#include "sim/DrsSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace km {
namespace {

// What the reader heard of one batch.
struct BatchResult {
    std::vector<std::string> records;    // as the driver read them
    std::vector<std::string> outputs;    // the hopper of each sheet, as routed
    std::vector<std::string> downloaded; // the decode lines it took
};

// Feeds `records` (three columns each) to a reader of model 300 on its own
// thread, and reads them at `baud`, routing sheet n to the hopper `route(n)`
// (0 good, 1 bad) as the capture loop does right before the next request.
BatchResult runBatch(const std::vector<std::string>& records, int baud, int (*route)(int))
{
    test::TempRoot root;
    root.write("REAL.DEC", test::headerLine(3) + "\r\n" + test::sheetLine(1, 40, 0, 1, 3) + "\r\n" +
                               test::markLine('H', "   +", 5, 1, "ABCDE") + "\r\n" +
                               test::markLine('H', "   +", 6, 1, "ABCDE") + "\r\n" +
                               test::markLine('H', "   +", 7, 1, "ABCDE") + "\r\n");
    sim::Pty pty;
    BatchResult result;
    std::atomic<bool> driverDone = false;
    std::thread reader([&] {
        serial::SteadyPumpClock readerClock;
        serial::PollPump readerPump(readerClock);
        sim::DrsSimulator simulator(readerPump, pty);
        simulator.setModel(300);
        for (const auto& record : records)
            simulator.feed({40, 0, record});
        const auto routedAll = [&] { return simulator.outputs().size() >= records.size(); };
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!routedAll() && !driverDone && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(serial::Millis{20});
        // A lost hopper command never comes: once the driver is through, only
        // what is still on its way is waited for.
        until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!routedAll() && std::chrono::steady_clock::now() < until)
            readerPump.processEvents(serial::Millis{20});
        result.outputs = simulator.outputs();
        result.downloaded = simulator.downloaded();
    });

    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(baud);
    port.open();
    TDecode decode(root / "REAL.DEC", context);
    TDRSScanner scanner(&port, context);
    scanner.SetMarkers("\x02", "", "\x03");
    scanner.SetBaudRate(baud);
    scanner.SetDecode(&decode);
    for (int sheet = 0; sheet < static_cast<int>(records.size()); ++sheet) {
        scanner.RequestSheet();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!scanner.SheetReceived() && std::chrono::steady_clock::now() < until)
            pump.processEvents(serial::Millis{100});
        if (!scanner.SheetReceived())
            break; // the reader thread still ends by its own time limit
        scanner.ReadSheet(false);
        result.records.push_back({scanner.RecordAt(1), scanner.RecordAt(2), scanner.RecordAt(3)});
        scanner.OutputSheet(route(sheet));
    }
    driverDone = true;
    reader.join();
    return result;
}

TEST(RealClockSmoke, DrsReaderOnItsOwnThreadTakesTheDecodeAndDeliversTwoSheets)
{
    const auto result = runBatch({"ABC", "CBA"}, 38400, [](int) { return 0; });
    EXPECT_EQ(result.records, (std::vector<std::string>{"ABC", "CBA"}));
    EXPECT_EQ(result.outputs, (std::vector<std::string>{"G", "G"}));
    EXPECT_EQ(result.downloaded.size(), 3u);
}

// The next request follows a hopper command within milliseconds at 115200
// baud; discarding the port's pending output there lost one command in a
// few hundred on a pseudo-terminal, leaving that sheet unrouted.
TEST(RealClockSmoke, DrsRoutesEverySheetOfALongBatchAtTheFastestSpeed)
{
    constexpr int kSheets = 1000;
    std::vector<std::string> records;
    std::vector<std::string> routed;
    for (int sheet = 0; sheet < kSheets; ++sheet) {
        records.push_back(std::string(3, static_cast<char>('A' + sheet % 5)));
        routed.push_back(sheet % 3 == 2 ? "B" : "G");
    }
    const auto result = runBatch(records, 115200, [](int sheet) { return sheet % 3 == 2 ? 1 : 0; });
    EXPECT_EQ(result.records, records);
    EXPECT_EQ(result.outputs, routed);
}

} // namespace
} // namespace km
