// The driver base: creation, the default operations, waiting and the
// status texts and counters.
#include "capture/Scan.h"

#include "platform/serial/EventPump.h"

#include <algorithm>

namespace km {

// Connects a reader driver to its serial port and supplies the sending, waiting and display work
// that the models build on. Received bytes, timer expiry and a lost line arrive as port callbacks
// that change member flags, and the waiting methods pump events until those flags let them go on.
// m_stop is the shared way out: it ends waits and suppresses posted requests. The callbacks hold
// this object's address, so it has to stay in place until the destructor removes them.
TScanner::TScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : m_port(port), m_context(context), m_display(display)
{
    if (!port)
        throw Error("Port not provided");
    m_sheetData.fill('0');
    m_receive.fill(' ');
    m_context.errorCode = kCaptureOk;
    m_port->setDataAvailable([this](std::size_t count) { DataAvailable(count); });
    m_port->setTimerExpired([this] { TimerExpired(); });
    m_port->setLineLost([this](const std::string& message) { lineLost(message); });
}

TScanner::~TScanner()
{
    *m_alive = false;
    // The triggers go first, so closing the port cannot call back into an object being destroyed.
    m_port->removeTriggers();
    m_port->close();
}

void TScanner::SendString(std::string_view text)
{
    // Text past 255 characters is dropped, and each character goes through the virtual SendChar,
    // so a model's override sees it.
    for (const char c : text.substr(0, 255))
        SendChar(c);
}

void TScanner::SendChar(char c)
{
    m_port->putChar(static_cast<std::uint8_t>(c));
}

void TScanner::ReadSheet(bool) {}
void TScanner::RequestSheet() {}
void TScanner::PollStatus() {}
void TScanner::SetDecode(TDecode*) {}
void TScanner::DecodeMark(TBufferScanField&, int) {}
void TScanner::ReadRawField(TBufferBarCodeField&) {}
void TScanner::SwapSides() {}

void TScanner::TimerExpired()
{
    m_timerFired = true;
    // Without a begun frame the expiry only sets the flag, which AwaitReply looks at.
    if (FrameInProgress() && !m_stop)
        FrameCutShort();
}

void TScanner::FrameCutShort()
{
    // What came of the frame is no sheet. The sheet counts as received and
    // failed, so the capture loop rejects it (which routes it out of the
    // reader) and asks for the next one: the operator feeds it again.
    m_startSeen = false;
    m_fillPos = 1;
    m_frameOverflow = false;
    m_sheetFailed = true;
    // Also makes FrameInProgress false, so another expiry does not report the same frame twice.
    m_sheetReceived = true;
    m_context.errorCode = kNoResponse;
    SetSheetStatus("Sheet not read");
    if (AskNotResponding())
        m_stop = true;
}

bool TScanner::NeedsDecode() const
{
    return false;
}

bool TScanner::IsDoubleSided() const
{
    return m_doubleSided;
}

void TScanner::SetDecodeLoaded(bool loaded)
{
    m_decodeLoaded = loaded;
}

void TScanner::SetPrintText(std::string_view) {}
void TScanner::OutputSheet(int) {}

void TScanner::SetMarkers(std::string start, std::string end1, std::string end2)
{
    m_startMarker = std::move(start);
    m_endMarker1 = std::move(end1);
    m_endMarker2 = std::move(end2);
}

serial::Millis TScanner::WaitDuration(int milliseconds) const
{
    // Mended: a speed of 1 to 239 baud divided by zero.
    const int divisor = m_baud == 0 ? 1 : std::max(1, m_baud / 240);
    // At 9600 baud the divisor is 40, so 400 ms becomes 10 ms; integer division makes anything
    // under 40 ms zero.
    return serial::Millis{milliseconds / divisor};
}

void TScanner::Wait(int milliseconds)
{
    auto& pump = m_port->pump();
    pump.clock().sleepFor(WaitDuration(milliseconds));
    pump.processEvents(serial::Millis{0});
}

void TScanner::ArmReplyTimer()
{
    // Cleared before arming, or an earlier expiry would end the next AwaitReply at once.
    m_timerFired = false;
    m_port->armTimer(kReplyTimeoutTicks);
}

// `done` is a reference because callbacks change the flag during the pumping; a copy would never
// be seen to change. With `endOnTimer` false, only `done` or a stop ends the loop.
void TScanner::AwaitReply(const bool& done, bool endOnTimer)
{
    auto& pump = m_port->pump();
    while (!done && !m_stop && !(endOnTimer && m_timerFired))
        pump.processEvents(serial::Millis{1000});
}

void TScanner::PostRequestSheet()
{
    // The posted call can outlive the driver. The weak pointer is checked before any member is
    // touched, so a call left over after destruction does nothing.
    std::weak_ptr<bool> alive = m_alive;
    m_port->pump().post([this, alive] {
        if (const auto still = alive.lock(); still && *still && !m_stop)
            RequestSheet();
    });
}

void TScanner::ClearReceiveBuffer(char fill)
{
    m_receive.fill(fill);
    // Filling counts from 1, so position 1 with end 0 means an empty buffer.
    m_fillPos = 1;
    m_endPos = 0;
    m_frameOverflow = false;
    m_sheetReceived = false;
    m_sheetFailed = false;
    m_startSeen = false;
}

void TScanner::lineLost(const std::string& message)
{
    m_stop = true;
    m_context.errorCode = kNoResponse;
    m_context.messages.show(MessageType::Error, message, {MessageButton::OK}, kNoHelpContext);
}

void TScanner::showPanel(std::string& last, std::string_view text, void (CaptureDisplay::*set)(std::string_view))
{
    if (!m_display || last == text)
        return;
    // Stored before pumping, since an event handled there may set the same panel again and has to
    // compare with the new text.
    last = text;
    (m_display->*set)(text);
    m_port->pump().processEvents(serial::Millis{0});
}

void TScanner::SetActionText(std::string_view text)
{
    showPanel(m_lastAction, text, &CaptureDisplay::setActionText);
}

void TScanner::SetScannerStatus(std::string_view text)
{
    // The port text is part of the compared string, so the same status on another port or speed is
    // shown again.
    if (m_searching)
        showPanel(m_lastStatus, std::string(text) + " (" + PortText() + ")", &CaptureDisplay::setScannerStatus);
    else
        showPanel(m_lastStatus, text, &CaptureDisplay::setScannerStatus);
}

void TScanner::SetSheetStatus(std::string_view text)
{
    if (m_display)
        m_display->setSheetStatus(text);
}

void TScanner::SetAcceptedCountText(std::string_view text)
{
    showPanel(m_lastAccepted, text, &CaptureDisplay::setAcceptedCount);
    // Runs even when the text is unchanged or there is no display, so each call also triggers a
    // model's output handling, with 0 for accepted and 1 for rejected sheets.
    OutputSheet(0);
}

void TScanner::SetAcceptedCount(int count)
{
    SetAcceptedCountText(std::to_string(count));
}

void TScanner::SetRejectedCountText(std::string_view text)
{
    showPanel(m_lastRejected, text, &CaptureDisplay::setRejectedCount);
    OutputSheet(1);
    SetSheetStatus("Sheet Rejected");
}

void TScanner::SetRejectedCount(int count)
{
    SetRejectedCountText(std::to_string(count));
}

std::string TScanner::PortText() const
{
    // Port 3 at 9600 baud reads "COM3/9600", using the port's own speed and not m_baud.
    return "COM" + std::to_string(m_port->portNumber()) + "/" + std::to_string(m_port->baud());
}

} // namespace km
