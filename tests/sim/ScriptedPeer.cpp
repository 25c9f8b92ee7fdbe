// Playing a rule script against the driver's bytes.
#include "sim/ScriptedPeer.h"

namespace km::sim {

// Plays a reader from an ordered list of rules. Received bytes gather in m_pending until they end
// with some rule's trigger; the first such rule sends its reply. The transcript also keeps bytes
// that arrive at the wrong speed, which never reach m_pending.
ScriptedPeer::ScriptedPeer(serial::EventPump& pump, Pty& pty) : m_pump(pump), m_pty(pty)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

ScriptedPeer::~ScriptedPeer()
{
    m_pump.removeReadable(m_watch);
}

ScriptedPeer& ScriptedPeer::on(std::string trigger, std::string reply, bool always)
{
    m_rules.push_back(Rule{std::move(trigger), std::move(reply), always});
    return *this;
}

ScriptedPeer& ScriptedPeer::answerOnlyAt(int baud)
{
    m_baud = baud;
    return *this;
}

void ScriptedPeer::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    if (bytes.empty())
        return;
    m_transcript += bytes;
    if (m_baud != 0 && m_pty.slaveBaud() != m_baud)
        return; // at the wrong speed the reader hears noise
    m_pending += bytes;
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        const auto& trigger = it->trigger;
        // The size test keeps the subtraction below from wrapping round.
        if (m_pending.size() < trigger.size() ||
            m_pending.compare(m_pending.size() - trigger.size(), trigger.size(), trigger) != 0)
            continue;
        // Copied first, because erasing the rule destroys its reply.
        const std::string reply = it->reply;
        if (!it->always)
            m_rules.erase(it);
        // The next trigger must arrive wholly after this point.
        m_pending.clear();
        m_pty.write(reply);
        return;
    }
}

} // namespace km::sim
