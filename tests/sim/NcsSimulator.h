// The NCS reader on the master side of a pseudo-terminal: status replies,
// modes, initialisation, sheet frames with runs, and the output commands,
// in either protocol configuration. Its status flag bytes carry bit 6
// (0x40) so that none of them reads as a framing character.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"
#include "sim/SimSheet.h"

#include <deque>
#include <string>
#include <vector>

namespace km::sim {

class NcsSimulator {
public:
    NcsSimulator(serial::EventPump& pump, Pty& pty, int config);
    NcsSimulator(const NcsSimulator&) = delete;
    NcsSimulator& operator=(const NcsSimulator&) = delete;
    ~NcsSimulator();

    void feed(SimSheet sheet) { m_hopper.push_back(std::move(sheet)); }
    bool hopperEmpty() const noexcept { return m_hopper.empty(); }
    void setMode(char mode) { m_mode = mode; }
    void setNeedsInitialising(bool on) { m_needsInit = on; }
    void setDoubleSided(bool on) { m_doubleSided = on; }
    void setStartButtonMode(bool on) { m_startMode = on; }
    // The next answer (status or frame) goes wrong in this way; a sheet's
    // own fault applies to its frame.
    void setFault(SimFault fault) { m_fault = fault; }

    const std::string& transcript() const noexcept { return m_transcript; }
    // "accept" for DC2 alone, "other" for ESC DC2, in order.
    const std::vector<std::string>& outputs() const noexcept { return m_outputs; }
    char mode() const noexcept { return m_mode; }

    // The frame of a sheet in this configuration (runs of four or more).
    std::string frame(const SimSheet& sheet) const;

private:
    void onReadable();
    void handle();
    std::string status() const;
    void answer(const std::string& bytes);

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    int m_config;
    std::deque<SimSheet> m_hopper;
    std::string m_pending;
    std::string m_transcript;
    std::vector<std::string> m_outputs;
    char m_mode = 'i';
    bool m_needsInit = false;
    bool m_doubleSided = false;
    bool m_startMode = false;
    bool m_escape = false;
    SimFault m_fault = SimFault::None;
};

} // namespace km::sim
