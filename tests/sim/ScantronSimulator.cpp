// Playing the Scantron and Scanmark readers' side of the protocol.
#include "sim/ScantronSimulator.h"

#include <cstdio>

namespace km::sim {

// Answers a driver's commands from queues that the test fills beforehand. The pump calls
// onReadable(), which cuts the incoming bytes into commands, and handle() replies within that same
// callback. A READ leaves its outcome in m_status, which a later QSTS reports. The pump and pty
// are held by reference and must outlive the simulator, whose destructor removes the watch that
// captured it.
ScantronSimulator::ScantronSimulator(serial::EventPump& pump, Pty& pty, int model)
    : m_pump(pump), m_pty(pty), m_model(model)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

ScantronSimulator::~ScantronSimulator()
{
    m_pump.removeReadable(m_watch);
}

void ScantronSimulator::failRead(char errorClass, char code, std::uint8_t flags)
{
    m_failures.push_back({errorClass, code, flags});
}

// Uses up the first entry, in list order, that the command starts with, so an entry added twice
// acts on two commands.
bool ScantronSimulator::take(std::vector<std::string>& prefixes, const std::string& command)
{
    for (auto it = prefixes.begin(); it != prefixes.end(); ++it)
        if (command.compare(0, it->size(), *it) == 0) {
            prefixes.erase(it);
            return true;
        }
    return false;
}

void ScantronSimulator::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    m_transcript += bytes;
    m_pending += bytes;
    // One read may hold several commands or part of one: "x ESC QREV CR ESC QS" drops the x,
    // handles QREV and keeps "ESC QS" until the rest arrives.
    for (;;) {
        const auto start = m_pending.find('\x1B');
        if (start == std::string::npos) {
            m_pending.clear();
            return;
        }
        const auto end = m_pending.find('\r', start);
        if (end == std::string::npos) {
            m_pending.erase(0, start);
            return;
        }
        const std::string command = m_pending.substr(start + 1, end - start - 1);
        m_pending.erase(0, end + 1);
        // Recorded before handling, so ignored and refused commands are listed too.
        m_commands.push_back(command);
        handle(command);
    }
}

std::string ScantronSimulator::status() const
{
    // Bytes: 1 "S", 2 the error class, 3 the code, 4-8 filler, 9 the flags,
    // 10 and 11 the heads (equal when both sides are read).
    std::string reply = "S";
    reply += m_status.errorClass;
    reply += m_status.code;
    reply += "00000";
    // The flags are laid over the digit '0': 0 gives '0' and 64 gives 0x70, 'p'.
    reply += static_cast<char>(0x30 | m_status.flags);
    reply += m_doubleSided ? "22" : "21";
    return reply + "\r";
}

void ScantronSimulator::handle(const std::string& command)
{
    // Silence is tested first, so a silent reader uses up no ignore entry; an ignore entry in turn
    // wins over a refusal.
    if (m_silent || take(m_ignore, command))
        return;
    if (take(m_refuse, command)) {
        m_pty.write("\a\r");
        return;
    }
    if (command == "QREV") {
        if (m_model != 0) {
            char reply[32];
            // Model 8000 gives "REV 3.18000" and CR; shorter numbers are padded to four digits.
            std::snprintf(reply, sizeof reply, "REV 3.1%04d\r", m_model);
            m_pty.write(reply);
        }
        return;
    }
    if (command == "QSTS") {
        m_pty.write(status());
        return;
    }
    if (command.compare(0, 4, "READ") == 0) {
        // A queued failure comes before the hopper, and the sheet stays there for the next READ.
        if (!m_failures.empty()) {
            m_status = m_failures.front();
            m_failures.pop_front();
            m_pty.write("\a\r");
        } else if (!m_hopper.empty()) {
            m_status = {'0', ' ', 0};
            if (!m_flagged.empty()) {
                m_status = m_flagged.front();
                m_flagged.pop_front();
            }
            // Copied, because pop_front() destroys the element.
            const Loaded sheet = m_hopper.front();
            m_hopper.pop_front();
            switch (sheet.fault) {
            case SimFault::CutFrame:
                m_pty.write(sheet.record.substr(0, sheet.record.size() / 2));
                break;
            case SimFault::Disconnect:
                m_pty.hangUp();
                break;
            case SimFault::Garbage:
                // Replaces the status set above, even one from flagNextSheet().
                m_status = {'\x7F', 'z', 0};
                m_pty.write(sheet.record + "\r");
                break;
            default:
                m_pty.write(sheet.record + "\r");
                break;
            }
        } else if (m_endPressed) {
            // One press answers one READ, and m_status keeps what the read before it left.
            m_endPressed = false;
            m_pty.write("!\r");
        }
        // an empty hopper: the reader waits for a sheet
        return;
    }
    if (command.compare(0, 4, "FRM=") == 0)
        m_definition += command + "\r\n";
    if (command.compare(0, 5, "EJCT ") == 0)
        m_ejects.push_back(command.substr(5));
    // Form lines, ejects and any command not recognised above are all acknowledged here.
    m_pty.write("\r");
}

} // namespace km::sim
