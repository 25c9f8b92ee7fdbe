// Playing the XR5 reader's side of the protocol.
#include "sim/Xr5Simulator.h"

namespace km::sim {

// Sends sheets as XR5 frames by two routes: feed() writes one at once, while load() queues it for
// a timer. m_awaitingRoute is set when the timer sends a sheet and cleared by the driver's ACK or
// NAK, so only one queued sheet is out at a time. Timer and watch both capture this object, so the
// destructor must remove them.
Xr5Simulator::Xr5Simulator(serial::EventPump& pump, Pty& pty) : m_pump(pump), m_pty(pty)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

Xr5Simulator::~Xr5Simulator()
{
    m_pump.stopTimer(m_sendTimer);
    m_pump.removeReadable(m_watch);
}

void Xr5Simulator::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    m_transcript += bytes;
    for (const char c : bytes) {
        if (c != '\x06' && c != '\x15')
            continue;
        m_outputs.emplace_back(c == '\x06' ? "accept" : "reject");
        if (m_awaitingRoute) {
            m_awaitingRoute = false;
            sendSoon();
        }
    }
}

void Xr5Simulator::load(std::vector<std::string> rows, SimFault fault)
{
    m_hopper.push_back({std::move(rows), fault});
    // While a sheet awaits its route, onReadable() starts the timer once the answer comes.
    if (!m_awaitingRoute)
        sendSoon();
}

void Xr5Simulator::sendSoon()
{
    // Restarts the wait, so several loads in a row share one timer counted from the last.
    m_pump.stopTimer(m_sendTimer);
    m_sendTimer = m_pump.startTimer(serial::Millis{1000}, [this] {
        m_sendTimer = 0;
        if (m_hopper.empty() || m_awaitingRoute)
            return;
        const Loaded sheet = std::move(m_hopper.front());
        m_hopper.pop_front();
        // Set whatever the fault, so even a sheet lost to Silence holds the hopper until an ACK or
        // NAK.
        m_awaitingRoute = true;
        feed(sheet.rows, sheet.fault);
    });
}

std::string Xr5Simulator::frame(const std::vector<std::string>& rows)
{
    // The header has two digits, so 100 rows would be sent as "00".
    const auto count = rows.size() % 100;
    std::string out = "\x02";
    out += static_cast<char>('0' + count / 10);
    out += static_cast<char>('0' + count % 10);
    for (const auto& row : rows) {
        for (int b = 0; b < 8; ++b) {
            int byte = 0x40;
            for (int bit = 0; bit < 6; ++bit) {
                // Byte 2, bit 3 is index 15, track 16. Tracks beyond a short row count as blank.
                const auto at = static_cast<std::size_t>(b * 6 + bit);
                const char c = at < row.size() ? row[at] : '0';
                const int value = c >= 'A' ? c - 'A' + 10 : c - '0';
                // With only the first and third of six tracks at 'F', the byte is 0x40 + 1 + 4 =
                // 0x45.
                if (value > 7)
                    byte |= 1 << bit;
            }
            out += static_cast<char>(byte);
        }
    }
    return out + "\x03";
}

void Xr5Simulator::feed(const std::vector<std::string>& rows, SimFault fault)
{
    const std::string bytes = frame(rows);
    switch (fault) {
    case SimFault::None:
        m_pty.write(bytes);
        break;
    case SimFault::Silence:
        break;
    case SimFault::Garbage:
        m_pty.write("\x02zz\x41\x41\x03");
        break;
    case SimFault::ShortFrame:
        // For 60 rows this is 242 of 484 bytes, with the header still announcing 60.
        m_pty.write(bytes.substr(0, bytes.size() / 2) + "\x03");
        break;
    case SimFault::OversizeFrame:
        // The literal is split because a hex escape would take the digits 99 into itself.
        m_pty.write("\x02" "99" + std::string(13000, '\x40') + "\x03");
        break;
    case SimFault::Refuse:
        m_pty.write("\x15");
        break;
    case SimFault::Disconnect:
        m_pty.hangUp();
        break;
    case SimFault::CutFrame:
        m_pty.write(bytes.substr(0, bytes.size() / 2));
        break;
    }
}

} // namespace km::sim
