// A scripted reader on the master side of a pseudo-terminal: it answers
// what the driver sends by rules, records every byte it received, and can
// be told to answer only at one line speed.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"

#include <deque>
#include <string>

namespace km::sim {

class ScriptedPeer {
public:
    // Registers the master on the pump; the pty must outlive the peer.
    ScriptedPeer(serial::EventPump& pump, Pty& pty);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer();

    // When the bytes received since the last answer end with `trigger`, send
    // `reply`. Rules are used once each, in order; `always` rules stay.
    ScriptedPeer& on(std::string trigger, std::string reply, bool always = false);
    // Bytes sent while the slave is at another speed are heard as noise.
    ScriptedPeer& answerOnlyAt(int baud);
    void send(const std::string& bytes) { m_pty.write(bytes); }

    const std::string& transcript() const noexcept { return m_transcript; }

private:
    struct Rule {
        std::string trigger;
        std::string reply;
        bool always;
    };
    void onReadable();

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    std::deque<Rule> m_rules;
    std::string m_pending;
    std::string m_transcript;
    int m_baud = 0;
};

} // namespace km::sim
