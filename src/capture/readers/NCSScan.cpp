// The NCS reader's commands: status polls, modes, initialisation, the sheet
// request and the outputs.
#include "capture/readers/NCSScan.h"

#include "platform/serial/EventPump.h"

namespace km {

namespace {

using CommandTable = std::array<std::string, 23>;

// Any configuration number other than 0 gets the second table. Both tables are static, so the
// references Command returns stay valid.
const CommandTable& table(int config)
{
    static const CommandTable config0 = {
        "\x02", "", "\x03", "#", "", "\x06", "\x15", "", "", "r", "\x0E", "\x12",
        "\x1B", "\x1C", "\x1D", "", "s", "e", "1", "2", "\x07", "\x04", ""};
    static const CommandTable config1 = {
        "", "\r\n", "", "\x15", "\x11", "\x11", "\x1A", "", "", "r", "\x0E", "\x12",
        "\x1B", "\x1C", "\x1D", "", "s", "e", "1", "2", "\x07", "\x04", ""};
    return config == 0 ? config0 : config1;
}

// Modes can only be asked for so often before the reader counts as not
// following them.
constexpr int kMaxModePolls = 20;

} // namespace

TNCSScanner::TNCSScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : TScanner(port, context, display)
{
    SetThresholds(6, 5, 5);
}

const std::string& TNCSScanner::Command(int index) const
{
    return table(m_config).at(static_cast<std::size_t>(index));
}

// In configuration 1, entries 0, 21 and 1 are empty, 0x04 and CR LF, so "ei" goes out as "ei",
// 0x04, CR LF.
std::string TNCSScanner::Framed(std::string_view letterAndText) const
{
    return Command(0) + std::string(letterAndText) + Command(21) + Command(1);
}

void TNCSScanner::SetThresholds(std::uint8_t dark, std::uint8_t difference, std::uint8_t additive)
{
    m_darkThreshold = dark;
    m_diffThreshold = difference;
    m_addThreshold = additive;
}

// Text past the 255th character is dropped without notice, and the delay comes before each
// character, the first included.
void TNCSScanner::SendString(std::string_view text)
{
    for (const char c : text.substr(0, 255)) {
        Wait(m_charDelay);
        SendChar(c);
    }
}

// A position past the end of the reply reads as 0, so a short reply shows no flag bits and matches
// no mode letter.
std::uint8_t TNCSScanner::StatusByte(std::size_t index) const
{
    return index < m_replyLength ? static_cast<std::uint8_t>(m_reply[index]) : 0;
}

void TNCSScanner::PollStatus()
{
    Wait(500);
    // The reply state and flags are reset before the command goes out, so what callers read
    // afterwards belongs to this poll and not to the one before.
    m_replyLength = 0;
    m_timerFired = false;
    m_replyComplete = false;
    m_replyState = kReplyStatus;
    m_port->flushIn();
    SetScannerStatus("Polling Status");
    ArmReplyTimer();
    SendString(Command(16) + "0");
    AwaitReply(m_replyComplete);
}

// An empty status text leaves the displayed status as it is.
bool TNCSScanner::SendAndAwait(std::string_view command, std::string_view statusText)
{
    m_replyLength = 0;
    m_replyComplete = false;
    m_startSeen = false;
    m_replyState = kReplyInitialise;
    m_port->flushIn();
    if (!statusText.empty())
        SetScannerStatus(statusText);
    ArmReplyTimer();
    SendString(command);
    Wait(200);
    AwaitReply(m_replyComplete);
    return m_replyComplete;
}

// Asks for the mode once, then polls until status byte 48 echoes its letter. A time-out, a stop or
// the twentieth poll ends the wait too, and the caller is not told which it was.
void TNCSScanner::setMode(char mode)
{
    m_port->flushIn();
    SendString(Command(10));
    Wait(200);
    SendString(Framed(Command(17) + mode));
    Wait(200);
    for (int polls = 0; polls < kMaxModePolls; ++polls) {
        PollStatus();
        if (m_timerFired || m_stop || (m_replyComplete && StatusByte(48) == static_cast<std::uint8_t>(mode)))
            return;
    }
}

// The order matters: 'i' must come last, because that is the mode actOnStatus expects to find in
// byte 48.
void TNCSScanner::SetModes()
{
    setMode('w');
    Wait(200);
    setMode('i');
    Wait(200);
}

// Polls until the reader can take a sheet request or a stop is set. The sheet itself is not
// awaited here.
void TNCSScanner::RequestSheet()
{
    ClearReceiveBuffer('\0');
    m_port->flushIn();
    bool requested = false;
    while (!m_stop && !requested) {
        PollStatus();
        if (m_replyComplete) {
            MarkPortFound();
            actOnStatus();
            const std::uint8_t state = StatusByte(9);
            const bool startMode = StatusByte(44) == 's';
            // Bit 0x02 is tested first, so a state of 0x03 asks for a sheet and does not start the
            // reader.
            if (state & 0x02) {
                SetActionText(startMode && !m_autoStart ? "Insert a sheet in the scanner and press Start"
                                                        : "Insert a sheet in the scanner");
            } else if (state & 0x01) {
                if (!startMode)
                    SetActionText("Insert a sheet in the scanner");
                else if (m_autoStart)
                    SendString(Command(9));
                else
                    SetActionText("Press Start");
            } else {
                // The reply state and fill position must be set before the command is sent, since
                // the reader may answer at once.
                m_replyState = kReplySheet;
                m_fillPos = 1;
                SendString(Command(5));
                SetScannerStatus("Requested Sheet");
                requested = true;
            }
        } else if (!m_stop) {
            // The result of the port search becomes the stop flag: true ends the loop, false polls
            // again.
            m_stop = FindPort();
            m_context.errorCode = kNoResponse;
        }
    }
    if (m_stop && !Command(10).empty() && m_port->isOpen() && !m_port->lineLost())
        SendString(Command(10));
}

// Each step that changes the reader is followed by a fresh poll, so the later tests see its new
// status.
void TNCSScanner::actOnStatus()
{
    if (StatusByte(48) != 'i')
        SetModes();
    // Configuration 0 has an empty entry 4 and skips the initialisation.
    if (StatusByte(34) == 'I' && !Command(4).empty()) {
        if (!SendAndAwait(Command(4), "Initialising Scanner"))
            return; // no reply: the next poll finds out what the reader does
        PollStatus();
    }
    if (m_printer && (StatusByte(8) & 0x08)) {
        OutputSheet(1);
        PollStatus();
    }
    // Both low bits must be set: 0x33 counts as double-sided, 0x31 does not.
    m_doubleSided = (StatusByte(49) & 0x03) == 0x03;
}

void TNCSScanner::SetPrintText(std::string_view text)
{
    SendString(Framed(Command(19) + std::string(text)));
}

// Entry 12 goes ahead of entry 11 for destination 1, or for destination 0 when the outputs are
// swapped.
void TNCSScanner::OutputSheet(int destination)
{
    if ((m_swapOutput && destination == 0) || (!m_swapOutput && destination == 1))
        SendString(Command(12));
    SendString(Command(11));
}

} // namespace km
