// The Kendata XR5 on the master side of a pseudo-terminal: a fed sheet is
// sent as STX, two ASCII digits of rows, 8 bytes a row with 6 tracks each
// (least significant bit first, bit 6 always set) and ETX; ACK and NAK
// from the driver route it.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"
#include "sim/SimSheet.h"

#include <deque>
#include <string>
#include <vector>

namespace km::sim {

class Xr5Simulator {
public:
    Xr5Simulator(serial::EventPump& pump, Pty& pty);
    Xr5Simulator(const Xr5Simulator&) = delete;
    Xr5Simulator& operator=(const Xr5Simulator&) = delete;
    ~Xr5Simulator();

    // Sends one side of a sheet now (a darkness above 7 counts as a mark).
    void feed(const std::vector<std::string>& rows, SimFault fault = SimFault::None);
    // Puts a side in the hopper: the reader sends it a second after the
    // last sheet sent was routed (ACK or NAK), or after loading when none
    // is waiting for its route.
    void load(std::vector<std::string> rows, SimFault fault = SimFault::None);
    bool hopperEmpty() const noexcept { return m_hopper.empty(); }
    // "accept" for ACK, "reject" for NAK, in order.
    const std::vector<std::string>& outputs() const noexcept { return m_outputs; }
    static std::string frame(const std::vector<std::string>& rows);

    const std::string& transcript() const noexcept { return m_transcript; }

private:
    struct Loaded {
        std::vector<std::string> rows;
        SimFault fault;
    };
    void onReadable();
    void sendSoon();

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    std::string m_transcript;
    std::deque<Loaded> m_hopper;
    bool m_awaitingRoute = false;
    serial::EventPump::Handle m_sendTimer = 0;
    std::vector<std::string> m_outputs;
};

} // namespace km::sim
