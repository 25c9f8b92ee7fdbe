// A sheet as the simulated readers hold it: darkness rows of 48 tracks.
#pragma once

#include <string>
#include <vector>

namespace km::sim {

// What a simulated reader does wrong on purpose. CutFrame: a sheet frame
// stops half-way and its end never comes.
enum class SimFault { None, Silence, Garbage, ShortFrame, OversizeFrame, Refuse, Disconnect, CutFrame };

struct SimSheet {
    std::vector<std::string> front; // rows of 48 darkness characters "0".."F"
    std::vector<std::string> rear;
    std::vector<std::string> text;  // NCS text rows, at most 48 characters
    SimFault fault = SimFault::None; // how the reader's frame of it goes wrong

    // A blank side of `rows` rows.
    static std::vector<std::string> blankRows(int rows) { return std::vector<std::string>(rows, std::string(48, '0')); }
    // Sets one position (row and track from 1).
    static void mark(std::vector<std::string>& side, int row, int track, char darkness)
    {
        side.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(track - 1)) = darkness;
    }
};

} // namespace km::sim
