// km_ncs_sim: a simulated NCS reader for trying the capture without one.
// It prints the pseudo-terminal to give the program as its port (a [Ports]
// line "COMn=<path>" in tollomr.ini), then answers with a demonstration
// sheet for every read, until interrupted.
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace km;
    const int config = argc > 1 ? std::atoi(argv[1]) : 1;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::NcsSimulator reader(pump, pty, config == 0 ? 0 : 1);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    for (;;) {
        if (reader.transcript().size() > 1 << 20)
            return 0; // a runaway driver: stop rather than fill memory
        sim::SimSheet sheet;
        sheet.front = sim::SimSheet::blankRows(60);
        for (int row = 1; row <= 60; ++row)
            sim::SimSheet::mark(sheet.front, row, 1 + (row * 7) % 5, 'E');
        if (reader.hopperEmpty())
            reader.feed(sheet);
        pump.processEvents(serial::Millis{1000});
    }
}
