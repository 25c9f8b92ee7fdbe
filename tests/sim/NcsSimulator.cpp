// Playing the NCS reader's side of the protocol.
#include "sim/NcsSimulator.h"

namespace km::sim {

// Incoming bytes collect in m_pending, and handle removes commands from its front, leaving an
// incomplete one for the next call. Status requests and reads are answered through answer, which
// applies at most one fault to each reply. Sheets come from m_hopper and are encoded by frame.
// m_config selects the framing on both sides: 0 uses STX and ETX around a sheet, otherwise it ends
// in CR LF.
NcsSimulator::NcsSimulator(serial::EventPump& pump, Pty& pty, int config) : m_pump(pump), m_pty(pty), m_config(config)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

NcsSimulator::~NcsSimulator()
{
    // The callback captures this, so it must be withdrawn before the object goes.
    m_pump.removeReadable(m_watch);
}

void NcsSimulator::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    m_transcript += bytes;
    m_pending += bytes;
    handle();
}

std::string NcsSimulator::status() const
{
    std::string reply(50, ' ');
    reply[8] = '@';
    // Adding 0x40 keeps the flag bytes printable: "B" for an empty hopper, "@" otherwise. The last
    // byte works the same way, with "C" for double-sided.
    reply[9] = static_cast<char>(0x40 | (m_hopper.empty() ? 0x02 : 0x00));
    reply[34] = m_needsInit ? 'I' : ' ';
    reply[44] = m_startMode ? 's' : ' ';
    reply[48] = m_mode;
    reply[49] = static_cast<char>(0x40 | (m_doubleSided ? 0x03 : 0x00));
    return m_config == 0 ? "\x02" + reply : reply + "\r\n";
}

void NcsSimulator::answer(const std::string& bytes)
{
    const SimFault fault = m_fault;
    // Cleared before sending, so a fault spoils one answer and the next is normal again.
    m_fault = SimFault::None;
    switch (fault) {
    case SimFault::None:
        m_pty.write(bytes);
        break;
    case SimFault::Silence:
        break;
    case SimFault::Garbage:
        m_pty.write(std::string("\x7F\x13zz#?", 6) + bytes.substr(0, bytes.size() / 3));
        break;
    case SimFault::ShortFrame:
        // The end marker is kept, so the host sees a complete frame with too little in it;
        // CutFrame below leaves the end out and the host has to time out.
        m_pty.write(bytes.substr(0, bytes.size() / 2) + (m_config == 0 ? "\x03" : "\r\n"));
        break;
    case SimFault::OversizeFrame:
        m_pty.write((m_config == 0 ? "\x02" : "") + std::string(13000, 'a') + (m_config == 0 ? "\x03" : "\r\n"));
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

void NcsSimulator::handle()
{
    const std::string frameEnd = m_config == 0 ? "\x04" : "\x04\r\n";
    while (!m_pending.empty()) {
        const char c = m_pending[0];
        if (c == 's' || c == 'e' || c == '2' || (m_config == 0 && c == '\x02')) {
            // Commands with text: "s0", framed "e" m and "2" text.
            if (c == 's') {
                // The character after "s" may not have arrived yet; nothing is removed until it
                // has.
                if (m_pending.size() < 2)
                    return;
                m_pending.erase(0, 2);
                answer(status());
                continue;
            }
            const auto end = m_pending.find(frameEnd);
            if (end == std::string::npos)
                return;
            std::string command = m_pending.substr(0, end);
            m_pending.erase(0, end + frameEnd.size());
            // The STX is dropped so that a framed "e" is recognised like a bare one. Other framed
            // text is consumed without an answer.
            if (!command.empty() && command[0] == '\x02')
                command.erase(0, 1);
            if (command.size() >= 2 && command[0] == 'e')
                m_mode = command[1];
            continue;
        }
        m_pending.erase(0, 1);
        const bool readCommand = m_config == 0 ? c == '\x06' : c == '\x11';
        // Must precede the read test: in this configuration the same byte both initialises and
        // reads, and the first one must not use up a sheet. A read with an empty hopper is dropped
        // unanswered, so the host has to ask again.
        if (m_config == 1 && c == '\x11' && m_needsInit) {
            m_needsInit = false;
            answer("OK\r\n");
        } else if (readCommand && !m_hopper.empty()) {
            const SimSheet sheet = m_hopper.front();
            m_hopper.pop_front();
            // Set before answer, which takes the fault from m_fault; a sheet without one leaves a
            // fault already set in place.
            if (sheet.fault != SimFault::None)
                m_fault = sheet.fault;
            answer(frame(sheet));
        } else if (c == '\x1B') {
            // Stays set across other bytes until the next DC2, which it turns from "accept" into
            // "other".
            m_escape = true;
        } else if (c == '\x12') {
            m_outputs.push_back(m_escape ? "other" : "accept");
            m_escape = false;
        }
        // SO, "r" and anything else need no answer
    }
}

std::string NcsSimulator::frame(const SimSheet& sheet) const
{
    const std::string runMarker = m_config == 0 ? "#" : "\x15";
    auto values = [&](const std::string& row) {
        std::string out;
        for (std::size_t i = 0; i < row.size();) {
            std::size_t n = 1;
            // The limit of 26 keeps the count letter within "A" to "Z". A run of 48 blanks in
            // configuration 0 becomes "#Z " and "#V ", for 26 and 22.
            while (i + n < row.size() && row[i + n] == row[i] && n < 26)
                ++n;
            // A coded run takes three characters, so shorter runs are sent as they are.
            if (n >= 4) {
                out += runMarker + static_cast<char>('@' + n) + row[i];
            } else {
                out.append(n, row[i]);
            }
            i += n;
        }
        return out;
    };
    std::string out = m_config == 0 ? "\x02" : "";
    for (const auto& row : sheet.front)
        out += "a" + values(row);
    for (const auto& row : sheet.rear)
        out += "b" + values(row);
    for (const auto& row : sheet.text)
        out += "c00" + row + "d";
    out += m_config == 0 ? "\x03" : "\r\n";
    return out;
}

} // namespace km::sim
