// km_axiome_sim: a simulated Axiome reader for trying the capture without
// one. It prints the pseudo-terminal to give the program as its port, takes
// whatever program it is sent, and answers every sheet request with a
// demonstration sheet of the record length given (80 by default).
#include "platform/serial/PollPump.h"
#include "sim/AxiomeSimulator.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace km;
    int length = argc > 1 ? std::atoi(argv[1]) : 80;
    if (length < 1 || length > 8192)
        length = 80;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::AxiomeSimulator reader(pump, pty);
    std::string record;
    for (int i = 0; i < length; ++i)
        record += "ABCDE12345"[i % 10];
    reader.setEndless(record);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    for (;;)
        pump.processEvents(serial::Millis{1000});
}
