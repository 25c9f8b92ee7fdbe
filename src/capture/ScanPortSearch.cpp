// The search for the reader's port and speed when it does not answer.
#include "capture/Scan.h"

#include "capture/ComParams.h"
#include "foundation/text/Numbers.h"

namespace km {

// Also run by MarkPortFound and when FindPort gives up. It clears m_foundByDetection too, so a
// caller that wants that flag set must set it afterwards.
void TScanner::ResetPortSearch()
{
    m_searching = false;
    m_foundByDetection = false;
    m_candidates.clear();
}

// Does nothing unless a search is running, so a reader that answers on its configured port is not
// flagged as detected.
void TScanner::MarkPortFound()
{
    if (!m_searching)
        return;
    ResetPortSearch();
    m_foundByDetection = true;
}

bool TScanner::AskNotResponding()
{
    m_port->flushIn();
    m_port->flushOut();
    return m_context.messages.show(MessageType::Error,
                                   "The scanner is not responding, ensure it is switched on and connected",
                                   {MessageButton::Cancel, MessageButton::Retry}, kNoHelpContext) == mrCancel;
}

// Returns true only when the operator cancels; false means try again. m_searching stays set
// between calls, so each call resumes with the next candidate.
bool TScanner::FindPort()
{
    if (!m_autoDetect || (m_searching && m_candidates.empty())) {
        ResetPortSearch();
        return AskNotResponding();
    }
    if (!m_searching) {
        m_searching = true;
        const auto ports = ListSerialPorts(m_port->portMap());
        const auto rates = ListBaudRates();
        // Each rate is paired with all ports before the next rate, starting from the last one
        // listed.
        for (auto rate = rates.rbegin(); rate != rates.rend(); ++rate)
            for (const auto& port : ports)
                m_candidates.push_back(port.name + "/" + std::to_string(*rate));
    }
    while (!m_candidates.empty()) {
        const std::string candidate = m_candidates.front();
        m_candidates.pop_front();
        const auto slash = candidate.find('/');
        if (slash == std::string::npos || candidate.compare(0, 3, "COM") != 0)
            continue;
        // For "COM3/9600" the slash is at 4, giving port 3 and baud 9600.
        const auto portNo = parseIntStr(candidate.substr(3, slash - 3));
        const auto baud = parseIntStr(candidate.substr(slash + 1));
        if (!portNo || !baud || *portNo <= 0 || *baud <= 0 || *portNo > 0x7FFFFFFF || *baud > 0x7FFFFFFF)
            continue;
        m_port->flushIn();
        m_port->flushOut();
        m_port->close();
        try {
            m_port->setPortNumber(static_cast<int>(*portNo));
            m_port->setBaud(static_cast<int>(*baud));
            m_port->open();
        } catch (const serial::SerialError&) {
            continue; // a port that cannot be opened holds no reader
        }
        SetScannerStatus("Trying");
        return false;
    }
    // Recurses once at most: m_searching is set and the list empty, so the first branch ends the
    // search and asks the operator.
    return FindPort(); // the list is used up
}

} // namespace km
