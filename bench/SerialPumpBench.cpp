// The event pump's own CPU time while 1 MB arrives through a pseudo-terminal
// at 115200 baud: the writer feeds the master at the line's pace (16-byte
// bursts, as a UART's receive FIFO hands them on), the pump delivers each
// burst as data available and the handler takes the bytes one at a time, as
// the reader drivers do. cpu_share is the pump thread's CPU time over the
// wall time. A second run feeds the same bytes unpaced.
//
// The floor of each, measured in the same run with no project layer, is the
// same bytes fed the same way into a pseudo-terminal of its own and taken
// from the slave with poll() and read() alone, each chunk summed in one
// vectorised pass; the ratio is the pump thread's CPU time over the floor
// thread's. At line pace both run side by side (the paced run takes 91
// seconds); unpaced, one after the other. No limit was asked for; each is a
// guard against regression set a little above the ratios seen when it was
// set on a busy shared machine (line pace 1.3 to 1.4, unpaced 0.8 to 1.2).
#include "BenchSupport.h"

#include "platform/UniqueFd.h"
#include "platform/serial/PollPump.h"
#include "platform/serial/SerialPort.h"
#include "sim/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace km;
using namespace km::serial;

constexpr std::size_t kTotal = 1 << 20;
constexpr int kBaud = 115200;
constexpr std::size_t kBurst = 16;
constexpr double kPacedLimit = 2;
constexpr double kUnpacedLimit = 2;

double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void feed(sim::Pty& pty, bool paced)
{
    const std::string burst(kBurst, 'U');
    // 10 bits a byte on the line (start, 8 data, stop).
    const auto burstTime = std::chrono::nanoseconds(static_cast<long long>(kBurst * 10 * 1e9 / kBaud));
    auto next = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < kTotal; sent += kBurst) {
        if (paced) {
            next += burstTime;
            std::this_thread::sleep_until(next);
        }
        pty.write(burst);
    }
}

// The reading thread's CPU time and the wall time of one megabyte.
struct Figures {
    double cpu = 0;
    double wall = 0;
};

// Runs `take` until it has every byte, with a writer feeding `pty` meanwhile.
template <class Take>
Figures timeReading(sim::Pty& pty, bool paced, Take take)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    std::thread writer([&] { feed(pty, paced); });
    take();
    Figures figures;
    figures.cpu = threadCpuSeconds() - cpuStart;
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    writer.join();
    return figures;
}

Figures pumpMegabyte(bool paced)
{
    SteadyPumpClock clock;
    PollPump pump(clock);
    sim::Pty pty;
    SerialPort port(pump, PortMap({{1, pty.slavePath()}}, {}));
    port.setBaud(kBaud);
    port.open();
    std::size_t received = 0;
    std::uint64_t sum = 0;
    port.setDataAvailable([&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            sum += port.getChar();
        received += count;
    });
    const Figures figures = timeReading(pty, paced, [&] {
        while (received < kTotal)
            pump.processEvents(Millis{100});
    });
    benchmark::DoNotOptimize(sum);
    return figures;
}

Figures bareMegabyte(bool paced)
{
    sim::Pty pty;
    UniqueFd slave(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave)
        throw std::runtime_error("cannot open the slave of the floor's pseudo-terminal");
    std::size_t received = 0;
    std::uint64_t sum = 0;
    char buffer[4096];
    const Figures figures = timeReading(pty, paced, [&] {
        while (received < kTotal) {
            pollfd in{slave.get(), POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(slave.get(), buffer, sizeof buffer);
            if (n > 0) {
                sum += bench::vectorByteSum(buffer, static_cast<std::size_t>(n));
                received += static_cast<std::size_t>(n);
            }
        }
    });
    benchmark::DoNotOptimize(sum);
    return figures;
}

void report(benchmark::State& state, const char* what, const Figures& pump, const Figures& bare, double limit)
{
    state.counters["wall_s"] = pump.wall;
    state.counters["pump_cpu_s"] = pump.cpu;
    state.counters["floor_cpu_s"] = bare.cpu;
    state.counters["cpu_share"] = pump.cpu / pump.wall;
    state.counters["peak_rss_MiB"] = bench::residentKilobytes("VmHWM:") / 1024;
    bench::reportRatio(state, what, pump.cpu / bare.cpu, limit);
}

void BM_PumpAtLinePace(benchmark::State& state)
{
    Figures pump, bare;
    for (auto _ : state) {
        // Side by side: 91 seconds each at this pace.
        std::thread floor([&] { bare = bareMegabyte(true); });
        pump = pumpMegabyte(true);
        floor.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    report(state, "pump at line pace", pump, bare, kPacedLimit);
}
BENCHMARK(BM_PumpAtLinePace)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PumpUnpaced(benchmark::State& state)
{
    Figures pump{1e9, 0}, bare{1e9, 0};
    for (auto _ : state) {
        const Figures p = pumpMegabyte(false);
        const Figures b = bareMegabyte(false);
        if (p.cpu < pump.cpu)
            pump = p;
        if (b.cpu < bare.cpu)
            bare = b;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    report(state, "pump unpaced", pump, bare, kUnpacedLimit);
}
BENCHMARK(BM_PumpUnpaced)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

KM_BENCHMARK_MAIN();
