// The Axiome reader on the master side of a pseudo-terminal: "V" is answered
// with the reader's identification and the program it holds, a downloaded
// program line (from the ESC that starts a program to "@END") with "OK", and
// every "L" with the next scripted sheet or refusal; "G" gets no answer.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"
#include "sim/SimSheet.h"

#include <deque>
#include <string>
#include <vector>

namespace km::sim {

struct AxiomeSheet {
    int front = 0;
    int rear = 0;
    std::string record;
};

class AxiomeSimulator {
public:
    AxiomeSimulator(serial::EventPump& pump, Pty& pty);
    AxiomeSimulator(const AxiomeSimulator&) = delete;
    AxiomeSimulator& operator=(const AxiomeSimulator&) = delete;
    ~AxiomeSimulator();

    // The program name the reader reports as held.
    void setProgram(std::string name) { m_program = std::move(name); }
    const std::string& program() const noexcept { return m_program; }
    // The next "L" gets this sheet; with a fault, half its reply and no
    // end (CutFrame), a refusal of noise (Garbage), or a hang-up (Disconnect).
    void feed(AxiomeSheet sheet, SimFault fault = SimFault::None);
    // The next "L" gets a refusal with this error code.
    void refuse(int code);
    // The next "L" gets these bytes as they are (malformed replies).
    void replyRaw(std::string bytes);
    // Silence: no answer to "V", to program lines, or to anything.
    void setFault(SimFault fault) { m_fault = fault; }
    // Program line n (from 1) is answered "NO" in place of "OK".
    void refuseLine(int n) { m_refusedLine = n; }
    // Program line n (from 1) gets no answer at all.
    void ignoreLine(int n) { m_ignoredLine = n; }
    // Every "L" with nothing scripted gets a generated sheet of this record.
    void setEndless(std::string record) { m_endless = std::move(record); }

    static std::string identification(const std::string& program);
    static std::string sheetReply(const AxiomeSheet& sheet);
    static std::string refusalReply(int code);

    const std::string& transcript() const noexcept { return m_transcript; }
    // The lines of the last program received, without their CR.
    const std::vector<std::string>& programLines() const noexcept { return m_lines; }
    int reads() const noexcept { return m_reads; }

private:
    void onReadable();
    void onByte(char c);

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    std::string m_program;
    std::deque<std::string> m_replies; // an empty one hangs up
    std::string m_endless;
    SimFault m_fault = SimFault::None;
    int m_refusedLine = 0;
    int m_ignoredLine = 0;
    bool m_downloading = false;
    std::string m_line;
    std::vector<std::string> m_lines;
    std::string m_transcript;
    int m_reads = 0;
    int m_endlessCount = 0;
};

} // namespace km::sim
