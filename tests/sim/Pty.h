// A pseudo-terminal pair for the tests and simulators: the simulator holds
// the master, the code under test opens the slave by its path as a device.
#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace km::sim {

class Pty {
public:
    // Opens a master (non-blocking) and keeps one slave descriptor of its own
    // open, so the master never reads as hung up while the code under test
    // has the slave closed (a port search closes and reopens it).
    Pty();

    const std::filesystem::path& slavePath() const noexcept { return m_slavePath; }
    int masterFd() const noexcept { return m_master.get(); }

    // Writes every byte to the master (waiting for room when full).
    void write(std::string_view bytes);
    // Reads what the slave side has sent so far (never blocks).
    std::string readAvailable();
    // The speed the slave is set to now (the master reports the slave's settings).
    int slaveBaud() const;
    // Closes the master and the own slave: the slave side sees a hang-up.
    void hangUp();

private:
    UniqueFd m_master;
    UniqueFd m_ownSlave;
    std::filesystem::path m_slavePath;
};

} // namespace km::sim
