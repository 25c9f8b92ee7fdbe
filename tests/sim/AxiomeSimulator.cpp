// Playing the Axiome reader's side of the protocol.
#include "sim/AxiomeSimulator.h"

#include <cstdio>

namespace km::sim {

// Bytes arriving on the pseudo-terminal reach onReadable through the pump, and onByte takes them
// one at a time. m_downloading decides how a byte is read: as program text collected up to a CR,
// or as a one-letter command. Scripted replies are built when they are queued, and an "L" takes
// the oldest one. The pump and the pseudo-terminal are held by reference, so both must outlive
// this object.
AxiomeSimulator::AxiomeSimulator(serial::EventPump& pump, Pty& pty) : m_pump(pump), m_pty(pty)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

AxiomeSimulator::~AxiomeSimulator()
{
    // The callback captures this, so the watch must not stay registered once the object is gone.
    m_pump.removeReadable(m_watch);
}

std::string AxiomeSimulator::identification(const std::string& program)
{
    // A name is cut or blank-padded to exactly 16 characters, which keeps the identification at
    // one length.
    std::string name = program.substr(0, 16);
    name.resize(16, ' ');
    return "\x02" "AXM 900 V2.10      " + name + "\x03";
}

std::string AxiomeSimulator::sheetReply(const AxiomeSheet& sheet)
{
    char codes[16];
    std::snprintf(codes, sizeof codes, "%03d%03d", sheet.front % 1000, sheet.rear % 1000);
    // Front 60, rear 0 gives STX, "00", "060000", the record, EOT. The literal is split because
    // "\x0200" would be read as one hex escape.
    return "\x02" "00" + std::string(codes) + sheet.record + "\x04";
}

std::string AxiomeSimulator::refusalReply(int code)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", code % 100);
    return "\x15" + std::string(digits) + "\x03";
}

void AxiomeSimulator::feed(AxiomeSheet sheet, SimFault fault)
{
    const std::string reply = sheetReply(sheet);
    switch (fault) {
    case SimFault::CutFrame:
        // With an 80-column record the reply has 90 bytes, so 45 go out: the 9 of the header and
        // 36 columns.
        m_replies.push_back(reply.substr(0, reply.size() / 2));
        break;
    case SimFault::Garbage:
        m_replies.push_back("\x15zz\x03");
        break;
    case SimFault::Disconnect:
        m_replies.emplace_back();
        break;
    default:
        m_replies.push_back(reply);
        break;
    }
}

void AxiomeSimulator::refuse(int code)
{
    m_replies.push_back(refusalReply(code));
}

void AxiomeSimulator::replyRaw(std::string bytes)
{
    m_replies.push_back(std::move(bytes));
}

void AxiomeSimulator::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    m_transcript += bytes;
    for (const char c : bytes)
        onByte(c);
}

void AxiomeSimulator::onByte(char c)
{
    if (m_fault == SimFault::Disconnect) {
        m_pty.hangUp();
        return;
    }
    const bool silent = m_fault == SimFault::Silence;
    if (c == '\x1B' && !m_downloading) {
        m_downloading = true;
        m_lines.clear();
    }
    if (m_downloading) {
        if (c != '\r') {
            m_line += c;
            return;
        }
        m_lines.push_back(m_line);
        const bool refused = static_cast<int>(m_lines.size()) == m_refusedLine;
        const bool ignored = static_cast<int>(m_lines.size()) == m_ignoredLine;
        if (!silent && !ignored)
            m_pty.write(refused ? "\x02NO\x03" : "\x02OK\x03");
        // Only a line that starts with NAME sets the program, so the line carrying the ESC cannot.
        if (m_line.rfind("NAME '", 0) == 0)
            m_program = m_line.substr(6, m_line.find('\'', 6) - 6);
        // A program ends at "@END"; a line the reader did not take ends the
        // download as well.
        if (m_line == "@END" || refused || ignored)
            m_downloading = false;
        m_line.clear();
        return;
    }
    // Tested after the download branch, so a silent reader still collects program lines.
    if (silent)
        return;
    switch (c) {
    case 'V':
        m_pty.write(identification(m_program));
        break;
    case 'L':
        ++m_reads;
        if (!m_replies.empty()) {
            const std::string reply = m_replies.front();
            m_replies.pop_front();
            if (reply.empty()) {
                m_pty.hangUp();
                return;
            }
            m_pty.write(reply);
        } else if (!m_endless.empty()) {
            ++m_endlessCount;
            // Codes alternate 60, 61, 60, starting with 60.
            m_pty.write(sheetReply({m_endlessCount % 2 ? 60 : 61, 0, m_endless}));
        }
        break;
    default:
        break; // "G" and anything else: the reader goes on without a word
    }
}

} // namespace km::sim
