// The NCS driver's work for one sheet: the frame arrives through a
// pseudo-terminal, is received byte by byte, turned into the darkness grid,
// and every mark field of a 200-question double-sided decode is decided.
// Its floor, measured in the same run with no project layer, is the same
// frame's bytes through a pseudo-terminal of their own with write() on the
// master and poll() and read() on the slave alone. line_share beside it is
// the work over the time the frame takes on a 9600-baud line (10 bits a
// byte).
//
// No limit was asked for; the limit is a guard against regression set a
// little above the ratios seen when it was set on a busy shared machine
// (2.6 to 7.2: the floor itself moves between 16 and 32 microseconds).
#include "BenchSupport.h"

#include "capture/Fields.h"
#include "capture/readers/NCSScan.h"
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace km;

constexpr double kLimit = 10;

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

// The floor: the frame written to the master and read from the slave, each
// wait for the slave a poll().
class BarePty {
public:
    BarePty() : m_slave(::open(m_pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (!m_slave)
            throw std::runtime_error("cannot open the slave of the floor's pseudo-terminal");
    }

    std::size_t pass(const std::string& frame)
    {
        m_pty.write(frame);
        std::size_t got = 0;
        while (got < frame.size()) {
            pollfd in{m_slave.get(), POLLIN, 0};
            if (::poll(&in, 1, 1000) <= 0)
                throw std::runtime_error("the floor's frame did not arrive");
            const ssize_t n = ::read(m_slave.get(), m_buffer, sizeof m_buffer);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("cannot read the floor's frame");
        }
        return got;
    }

private:
    sim::Pty m_pty;
    UniqueFd m_slave;
    char m_buffer[4096];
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
    double best = 1e9;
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
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        scanner.expectSheet();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(marked);
    BarePty bare;
    const double floor = bench::fastestSeconds([&] { return bare.pass(frame); }, 200);
    const double lineSeconds = static_cast<double>(frame.size()) * 10.0 / 9600.0;
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["line_share"] = best / lineSeconds;
    state.counters["work_us"] = best * 1e6;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["peak_rss_MiB"] = bench::residentKilobytes("VmHWM:") / 1024;
    bench::reportRatio(state, "NCS sheet", best / floor, kLimit);
}
// A fixed count, so the library's trial runs are never judged.
BENCHMARK(BM_NcsSheetWork)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

KM_BENCHMARK_MAIN();
