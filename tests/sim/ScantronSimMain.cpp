// km_scantron_sim [model] and km_scanmark_sim [model]: a simulated Scantron
// (model 8000 by default) or Scanmark (2000 by default) reader for trying the capture without one. It prints the
// pseudo-terminal to give the program as its port (a [Ports] line
// "COMn=<path>" in tollomr.ini), then reads a demonstration record for
// every sheet asked for, until interrupted.
#include "platform/serial/PollPump.h"
#include "sim/ScantronSimulator.h"

#include <cstdio>
#include <cstdlib>

#ifndef KM_SIM_MODEL
#define KM_SIM_MODEL 8000
#endif

int main(int argc, char** argv)
{
    using namespace km;
    const int model = argc > 1 ? std::atoi(argv[1]) : KM_SIM_MODEL;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::ScantronSimulator reader(pump, pty, model);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    for (int sheet = 1;; ++sheet) {
        if (reader.transcript().size() > 1 << 20)
            return 0; // a runaway driver: stop rather than fill memory
        if (reader.hopperEmpty())
            reader.feed(std::string(40, ' ').replace(0, 8, "00000001").replace(10, 3, std::to_string(100 + sheet % 900)));
        pump.processEvents(serial::Millis{1000});
    }
}
