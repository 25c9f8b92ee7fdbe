// km_ncs_sim: a simulated NCS reader for trying the capture without one.
// It prints the pseudo-terminal to give the program as its port (a [Ports]
// line "COMn=<path>" in tollomr.ini), then answers every read.
//
//   km_ncs_sim [config] [sheets-file]
//
// Without a sheets file every read gets a demonstration sheet. With one,
// each line of the file is a sheet of 60 rows: blank-separated "row:track"
// marks (rows and tracks from 1; "#" starts a comment line); the sheets are
// read in order and the hopper stays empty after the last.
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kRows = 60;

km::sim::SimSheet demonstrationSheet()
{
    km::sim::SimSheet sheet;
    sheet.front = km::sim::SimSheet::blankRows(kRows);
    for (int row = 1; row <= kRows; ++row)
        km::sim::SimSheet::mark(sheet.front, row, 1 + (row * 7) % 5, 'E');
    return sheet;
}

// The sheets of a sheets file; false (with a message) when it cannot be read.
bool readSheets(const char* name, std::deque<km::sim::SimSheet>& sheets)
{
    std::ifstream in(name);
    if (!in) {
        std::fprintf(stderr, "km_ncs_sim: cannot open %s\n", name);
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '#')
            continue;
        km::sim::SimSheet sheet;
        sheet.front = km::sim::SimSheet::blankRows(kRows);
        std::istringstream marks(line);
        std::string mark;
        while (marks >> mark) {
            int row = 0, track = 0;
            if (std::sscanf(mark.c_str(), "%d:%d", &row, &track) != 2 || row < 1 || row > kRows || track < 1
                || track > 48) {
                std::fprintf(stderr, "km_ncs_sim: %s line %d: \"%s\" is not a row:track mark\n", name, lineNo,
                             mark.c_str());
                return false;
            }
            km::sim::SimSheet::mark(sheet.front, row, track, 'E');
        }
        sheets.push_back(std::move(sheet));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace km;
    const int config = argc > 1 ? std::atoi(argv[1]) : 1;
    std::deque<sim::SimSheet> sheets;
    const bool scripted = argc > 2;
    if (scripted && !readSheets(argv[2], sheets))
        return 2;
    serial::SteadyPumpClock clock;
    serial::PollPump pump(clock);
    sim::Pty pty;
    sim::NcsSimulator reader(pump, pty, config == 0 ? 0 : 1);
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    for (;;) {
        if (reader.transcript().size() > 1 << 20)
            return 0; // a runaway driver: stop rather than fill memory
        if (reader.hopperEmpty()) {
            if (!scripted) {
                reader.feed(demonstrationSheet());
            } else if (!sheets.empty()) {
                reader.feed(sheets.front());
                sheets.pop_front();
            }
        }
        pump.processEvents(serial::Millis{1000});
    }
}
