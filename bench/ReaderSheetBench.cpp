// The NCS driver's work for one sheet against the time its bytes take on a
// 9600-baud line: the frame arrives through a pseudo-terminal, is received
// byte by byte, turned into the darkness grid, and every mark field of a
// 200-question double-sided decode is decided. line_share is that work
// over the line time of the frame (10 bits a byte).
#include "capture/Fields.h"
#include "capture/readers/NCSScan.h"
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace km;

class SilentMessages final : public MessageService {
public:
    int show(MessageType, std::string_view, MessageButtons, HelpContext) override { return mrOk; }
};

sim::SimSheet markedSheet()
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(100);
    sheet.rear = sim::SimSheet::blankRows(100);
    for (int row = 1; row <= 100; ++row) {
        sim::SimSheet::mark(sheet.front, row, 3 + row % 5, 'E');
        sim::SimSheet::mark(sheet.front, row, 25 + row % 5, 'C');
        sim::SimSheet::mark(sheet.rear, row, 3 + row % 5, 'D');
        sim::SimSheet::mark(sheet.rear, row, 25 + row % 5, '3');
    }
    sheet.text = {"CANDIDATE 0001"};
    return sheet;
}

// 200 questions of five answers: 100 rows, two blocks of tracks, each side.
std::vector<std::unique_ptr<TBufferScanField>> decodeFields()
{
    std::vector<std::unique_ptr<TBufferScanField>> fields;
    for (std::uint8_t side : {kSideFront, kSideRear})
        for (int row = 1; row <= 100; ++row)
            for (int block : {3, 25}) {
                auto field = std::make_unique<TBufferScanField>("ABCDE", static_cast<std::uint16_t>(fields.size() + 1));
                field->Row = static_cast<std::uint8_t>(row);
                field->Track = static_cast<std::uint8_t>(block);
                field->Side = side;
                field->Flags = kFieldAlongRows;
                fields.push_back(std::move(field));
            }
    return fields;
}

class BenchScanner final : public TNCSScanner {
public:
    using TNCSScanner::TNCSScanner;
    // What RequestSheet leaves behind, without its status poll.
    void expectSheet()
    {
        ClearReceiveBuffer('\0');
        m_replyState = kReplySheet;
    }
};

void BM_NcsSheetWork(benchmark::State& state)
{
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    serial::SerialPort port(pump, serial::PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(9600);
    port.open();
    SilentMessages messages;
    CaptureContext context{messages, &pump};
    BenchScanner scanner(&port, context);
    scanner.SetConfig(1);
    scanner.SetMarkers(scanner.Command(0), scanner.Command(1), scanner.Command(2));
    sim::NcsSimulator reader(pump, pty, 1);
    const std::string frame = reader.frame(markedSheet());
    auto fields = decodeFields();
    int marked = 0;
    std::chrono::duration<double> work{0};
    scanner.expectSheet();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pty.write(frame);
        while (!scanner.SheetReceived())
            pump.processEvents(serial::Millis{100});
        scanner.ReadSheet(true);
        for (auto& field : fields) {
            field->Clear();
            scanner.DecodeMark(*field, field->Side == kSideFront ? scanner.FirstSideCode() : scanner.SecondSideCode());
            marked += field->Character != ' ';
        }
        work += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        scanner.expectSheet();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(marked);
    const double lineSeconds = static_cast<double>(frame.size()) * 10.0 / 9600.0;
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["line_s"] = lineSeconds;
    state.counters["line_share"] = work.count() / static_cast<double>(state.iterations()) / lineSeconds;
}
BENCHMARK(BM_NcsSheetWork)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
