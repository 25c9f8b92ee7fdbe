// The event pump's own CPU time while 1 MB arrives through a pseudo-terminal
// at 115200 baud: the writer feeds the master at the line's pace (16-byte
// bursts, as a UART's receive FIFO hands them on), the pump delivers each
// burst as data available and the handler takes the bytes one at a time, as
// the reader drivers do. cpu_share is the pump thread's CPU time over the
// wall time; the floor beside it takes the same bytes unpaced.
#include "platform/serial/PollPump.h"
#include "platform/serial/SerialPort.h"
#include "sim/Pty.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <thread>

namespace {

using namespace km;
using namespace km::serial;

constexpr std::size_t kTotal = 1 << 20;
constexpr int kBaud = 115200;
constexpr std::size_t kBurst = 16;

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

void moveOneMegabyte(benchmark::State& state, bool paced)
{
    for (auto _ : state) {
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
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        std::thread writer([&] { feed(pty, paced); });
        while (received < kTotal)
            pump.processEvents(Millis{100});
        const double cpu = threadCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        writer.join();
        benchmark::DoNotOptimize(sum);
        state.counters["wall_s"] = wall;
        state.counters["pump_cpu_s"] = cpu;
        state.counters["cpu_share"] = cpu / wall;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_PumpAtLinePace(benchmark::State& state)
{
    moveOneMegabyte(state, true);
}
BENCHMARK(BM_PumpAtLinePace)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PumpUnpacedFloor(benchmark::State& state)
{
    moveOneMegabyte(state, false);
}
BENCHMARK(BM_PumpUnpacedFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
