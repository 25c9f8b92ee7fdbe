// km_xr5_sim: a simulated Kendata XR5 for trying the capture without one.
// It prints the pseudo-terminal to give the program as its port, then
// sends a demonstration sheet every five seconds, until interrupted.
#include "platform/serial/PollPump.h"
#include "sim/Xr5Simulator.h"

#include <chrono>
#include <cstdio>

int main()
{
    using namespace km;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::Xr5Simulator reader(pump, pty);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    auto rows = sim::SimSheet::blankRows(60);
    for (int row = 1; row <= 60; ++row)
        sim::SimSheet::mark(rows, row, 1 + (row * 7) % 5, 'F');
    for (;;) {
        reader.feed(rows);
        const auto until = clock.now() + serial::Millis{5000};
        while (clock.now() < until)
            pump.processEvents(until - clock.now());
    }
}
