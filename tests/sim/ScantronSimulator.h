// The Scantron and Scanmark readers on the master side of a pseudo-terminal:
// every command framed by ESC and CR, acknowledged by CR (BEL CR to refuse);
// revision and status replies; the form definition kept as downloaded; one
// record per sheet read, or BEL CR with a status telling why.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"
#include "sim/SimSheet.h"

#include <deque>
#include <string>
#include <vector>

namespace km::sim {

class ScantronSimulator {
public:
    // `model` is what the revision reply tells (0: no revision reply).
    ScantronSimulator(serial::EventPump& pump, Pty& pty, int model);
    ScantronSimulator(const ScantronSimulator&) = delete;
    ScantronSimulator& operator=(const ScantronSimulator&) = delete;
    ~ScantronSimulator();

    // A sheet in the hopper: its record, one character per record column.
    // Its fault: CutFrame sends half the record and no CR; Garbage sends it
    // whole but the status after it is noise; Disconnect hangs up at its read.
    void feed(std::string record, SimFault fault = SimFault::None)
    {
        m_hopper.push_back({std::move(record), fault});
    }
    bool hopperEmpty() const noexcept { return m_hopper.empty(); }
    void setDoubleSided(bool on) { m_doubleSided = on; }
    // The next read fails: BEL CR, and the status then tells the error class
    // digit, the code character and the flags (64: paper jam).
    void failRead(char errorClass, char code, std::uint8_t flags = 0);
    // The next sheet is read, but the status after it tells this error.
    void flagNextSheet(char errorClass, char code) { m_flagged.push_back({errorClass, code, 0}); }
    // The next read with an empty hopper answers as the END button.
    void pressEnd() { m_endPressed = true; }
    // The reader answers no command at all while silent.
    void setSilent(bool on) { m_silent = on; }
    // Commands starting so are refused (BEL CR) / not answered, once each.
    void refuse(std::string prefix) { m_refuse.push_back(std::move(prefix)); }
    void ignore(std::string prefix) { m_ignore.push_back(std::move(prefix)); }

    // Every command received, without its framing.
    const std::vector<std::string>& commands() const noexcept { return m_commands; }
    // The form definition as downloaded: each line + CR LF.
    const std::string& definition() const noexcept { return m_definition; }
    // "A" or "C" for each eject, in order.
    const std::vector<std::string>& ejects() const noexcept { return m_ejects; }
    const std::string& transcript() const noexcept { return m_transcript; }

private:
    void onReadable();
    void handle(const std::string& command);
    std::string status() const;
    static bool take(std::vector<std::string>& prefixes, const std::string& command);

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    int m_model;
    bool m_doubleSided = false;
    bool m_endPressed = false;
    bool m_silent = false;
    struct Loaded {
        std::string record;
        SimFault fault;
    };
    std::deque<Loaded> m_hopper;
    struct Failure {
        char errorClass;
        char code;
        std::uint8_t flags;
    };
    std::deque<Failure> m_failures;
    std::deque<Failure> m_flagged;
    Failure m_status{'0', ' ', 0};
    std::vector<std::string> m_refuse;
    std::vector<std::string> m_ignore;
    std::string m_pending;
    std::string m_transcript;
    std::vector<std::string> m_commands;
    std::string m_definition;
    std::vector<std::string> m_ejects;
};

} // namespace km::sim
