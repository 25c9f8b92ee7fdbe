// Reception of reader bytes by reply state. Every index that the reader's
// bytes move is bounded: what does not fit is dropped, and a frame that
// overflowed is not read as a sheet.
#include "capture/Scan.h"

namespace km {

bool TScanner::handlesState() const
{
    if (m_replyState == kReplySheet)
        return true;
    if (Family() == ScannerFamily::Ncs)
        return m_replyState == kReplyStatus || m_replyState == kReplyInitialise;
    return false;
}

bool TScanner::isEnd(std::uint8_t byte, bool emptyEnd1Matches) const
{
    if (m_endMarker1.empty() ? emptyEnd1Matches : byte == static_cast<std::uint8_t>(m_endMarker1.back()))
        return true;
    return !m_endMarker2.empty() && byte == static_cast<std::uint8_t>(m_endMarker2.back());
}

void TScanner::DataAvailable(std::size_t)
{
    // Reads while bytes remain (a nested handler may have taken some of the
    // count already) and never more than there are.
    while (m_port->bytesWaiting() > 0) {
        const bool modelState = !handlesState() && HandlesModelState(m_replyState);
        if (!handlesState() && !modelState) {
            if (!m_showingUnexpected) {
                m_showingUnexpected = true;
                m_context.messages.show(MessageType::Error, "Unexpected data received", {MessageButton::OK},
                                        kNoHelpContext);
                m_showingUnexpected = false;
            }
            return; // the bytes stay in the port
        }
        const std::uint8_t byte = m_port->getChar();
        if (modelState)
            ReceiveModelByte(byte);
        else if (Family() == ScannerFamily::Ncs && m_replyState == kReplyStatus)
            receiveStatus(byte);
        else if (Family() == ScannerFamily::Ncs && m_replyState == kReplyInitialise)
            receiveInitialise(byte);
        else
            receiveFrame(byte);
    }
    // Once a frame has begun, the reply time-out runs from its last byte:
    // a reader that stops inside a frame fails the sheet instead of leaving
    // the run waiting for an end that never comes.
    if (FrameInProgress())
        ArmReplyTimer();
}

void TScanner::receiveStatus(std::uint8_t byte)
{
    byte &= 0x7F;
    if (m_replyLength < kReplyBufferSize) {
        m_reply[m_replyLength] = static_cast<char>(byte);
        if (m_startMarker.empty() || byte != static_cast<std::uint8_t>(m_startMarker[0]))
            ++m_replyLength;
    }
    if (!m_replyComplete && m_replyLength >= 50 &&
        isEnd(static_cast<std::uint8_t>(m_reply[m_replyLength - 1]), true)) {
        m_port->stopTimer();
        m_replyComplete = true;
    }
}

void TScanner::receiveInitialise(std::uint8_t byte)
{
    byte &= 0x7F;
    if (m_startMarker.empty() || byte == static_cast<std::uint8_t>(m_startMarker[0]))
        m_startSeen = true;
    if (!m_startSeen || m_replyLength >= kReplyBufferSize)
        return;
    m_reply[m_replyLength++] = static_cast<char>(byte);
    if (m_replyLength > 1 && isEnd(byte, true)) {
        SetSheetStatus("Scanner Initialised");
        m_replyComplete = true;
    }
}

void TScanner::receiveFrame(std::uint8_t byte)
{
    if (m_sheetFailed)
        return; // the rest of a failed sheet, until the next request
    if (m_startMarker.empty() || byte == static_cast<std::uint8_t>(m_startMarker[0]))
        m_startSeen = true;
    if (!m_startSeen)
        return;
    if (Family() == ScannerFamily::Ncs)
        byte &= 0x7F;
    if (m_fillPos <= kSheetBufferSize)
        m_receive[m_fillPos++ - 1] = static_cast<char>(byte);
    else
        m_frameOverflow = true; // dropped: the frame cannot be a whole sheet
    if (m_fillPos <= 1 || !isEnd(byte, false))
        return;
    SetSheetStatus("Processing sheet data");
    m_sheetReceived = true;
    m_endPos = m_fillPos;
    m_startSeen = false;
    m_port->stopTimer();
    // A sheet of the NCS family longer than the buffer holds is a sheet
    // too long: its reading fails it, so it is rejected, not lost.
    if (m_endPos == 2 || (m_frameOverflow && Family() != ScannerFamily::Ncs)) {
        // Only an end character, or more than the buffer holds: ask again,
        // from the pump once this reception is over.
        m_sheetReceived = false;
        m_frameOverflow = false;
        m_fillPos = 1;
        SetSheetStatus("Sheet not read, requesting again");
        PostRequestSheet();
    }
}

} // namespace km
