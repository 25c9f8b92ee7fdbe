// km_drs_sim: a simulated DRS reader (model 840, two read heads) for trying
// the capture without one. It prints the pseudo-terminal to give the
// program as its port (a [Ports] line "COMn=<path>" in tollomr.ini), takes
// the decode download, and answers every sheet request with a sheet whose
// columns all read "A", until interrupted.
#include "platform/serial/PollPump.h"
#include "sim/DrsSimulator.h"

#include <cstdio>
#include <string>

int main()
{
    using namespace km;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::DrsSimulator reader(pump, pty);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    for (;;) {
        if (reader.transcript().size() > 1 << 20)
            return 0; // a runaway driver: stop rather than fill memory
        if (reader.hopperEmpty())
            reader.feed(sim::DrsSheet{60, 60, std::string(8192, 'A')});
        const auto until = clock.now() + serial::Millis{3000};
        while (clock.now() < until)
            pump.processEvents(until - clock.now());
    }
}
