// The Scantron and Scanmark readers' commands: initialisation, the form
// definition download, reading sheets and the outputs.
#include "capture/readers/ScantronScan.h"

#include "capture/Decode.h"
#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "platform/serial/EventPump.h"

#include <algorithm>

namespace km {

namespace {

// Drives a serial mark reader by sending one text command at a time and waiting for its answer.
// SendCommand records which command is outstanding; DataAvailable and TimerExpired run during that
// wait and use the record to choose how bytes or silence are treated, reporting back through
// shared flags. RequestSheet sets the order: the reader is initialised, the form definition is
// downloaded if none is loaded, then a sheet is read and checked with a status query. ReadSheet
// must run before the field decoders, because it copies the received record into the grid they
// read. The stop flag ends every loop here.
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kEndButton = '!';
constexpr std::uint8_t kBel = 7;
// receiveReply writes up to this many bytes, so m_reply must hold at least as many.
constexpr std::size_t kMaxReply = 100;
constexpr std::uint8_t kPaperJam = 64;

// These states expect no data back, only a CR, with a BEL before it when the command was refused.
bool isAcknowledgement(std::uint8_t state)
{
    switch (state) {
    case kScReset:
    case kScDefinitionLine:
    case kScEjectAccept:
    case kScEjectReject:
    case kScThreshold:
    case kScMmk:
    case kScNmk:
    case kScPrint:
        return true;
    default:
        return false;
    }
}

// The texts of the status reply's error code (byte 3 - 32).
std::string errorText(std::uint8_t code)
{
    switch (code) {
    case ' ':
        return "Incorrect Sheet Fed.";
    case '!':
        return "Zone marking error.";
    case '"':
        return "Read timeout expired.";
    case '#':
        return "Bar code read error.";
    default:
        return "Unknown error"; // mended: the table has only these four
    }
}

// The command names shown when the reader stays silent, by state.
std::string_view silentName(std::uint8_t state)
{
    // Indexed by the ScantronState number, so an entry must keep its place when states are added;
    // the empty strings hold the positions of states without a text.
    static constexpr std::string_view names[] = {"SRST",   "QREV",   "QSTS", "", "READ", "EJCT A", "EJCT C", "HOPR L",
                                                 "HOPR U", "",       "",     "", "",     "MMK=62", "NMK=60", "PRN$ 1 Y"};
    return state < std::size(names) ? names[state] : std::string_view{};
}

// The question of a reader silent after the command of `state`: true when
// the operator gives up.
bool operatorGivesUp(MessageService& messages, std::uint8_t state)
{
    return messages.show(MessageType::Error,
                         "The Scanner is not responding. (" + std::string(silentName(state)) + ")\r\n" +
                             "Ensure it is switched on and connected.",
                         {MessageButton::Retry, MessageButton::Cancel}, kNoHelpContext) == mrCancel;
}

} // namespace

TScantronScanner::TScantronScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : TScanner(port, context, display)
{
    SetThresholds(6, 5);
}

TScantronScanner::~TScantronScanner()
{
    // One timer tick for the reader to take the last command.
    m_port->pump().clock().sleepFor(serial::ticksToMillis(1));
}

void TScantronScanner::SetThresholds(std::uint8_t dark, std::uint8_t difference)
{
    m_darkThreshold = dark;
    m_diffThreshold = difference;
    // Integer division turns sixteenths into a percentage and drops the fraction: the
    // constructor's dark value 6 gives 600 / 16 = 37, so "THR=37". The difference is stored but is
    // not part of the command.
    m_thresholdCommand = "THR=" + std::to_string(dark * 100 / 16);
}

std::string TScantronScanner::EjectCommand(char output) const
{
    std::string command = std::string("EJCT ") + output;
    if (m_printing)
        command += " " + m_printText;
    return command;
}

// A definition line has no fixed text: m_line must be filled before kScDefinitionLine is sent. A
// state not listed gives an empty string.
std::string TScantronScanner::commandOf(std::uint8_t state) const
{
    switch (state) {
    case kScReset:
        return "SRST";
    case kScRevision:
        return "QREV";
    case kScStatus:
        return "QSTS";
    case kScDefinitionLine:
        return m_line;
    case kScRead:
        return ReadCommand();
    case kScEjectAccept:
        return EjectCommand('A');
    case kScEjectReject:
        return EjectCommand('C');
    case kScThreshold:
        return m_thresholdCommand;
    case kScMmk:
        return "MMK=62";
    case kScNmk:
        return "NMK=60";
    case kScPrint:
        return "PRN$ 1 Y";
    default:
        return {};
    }
}

// Frames the text as ESC, text, CR and waits m_charDelay before each character, so "SRST" goes out
// as six characters with six waits. On a closed port nothing is sent and m_lastCommand keeps its
// old value.
void TScantronScanner::SendString(std::string_view text)
{
    if (!m_port->isOpen())
        return;
    // Kept for the error messages of receiveAcknowledgement, which quote the refused command.
    m_lastCommand = text;
    Wait(m_charDelay);
    SendChar(static_cast<char>(kEsc));
    for (const char c : text) {
        Wait(m_charDelay);
        SendChar(c);
    }
    Wait(m_charDelay);
    SendChar(static_cast<char>(kCr));
}

// Counts from 1, so byte 1 is m_reply[0]. Callers rely on the 0 returned past the end instead of
// checking the reply's length themselves.
std::uint8_t TScantronScanner::ReplyByte(std::size_t n) const
{
    return n >= 1 && n <= m_replyLength ? static_cast<std::uint8_t>(m_reply[n - 1]) : 0;
}

// The result is worked out from flags that the receive and timer handlers set during AwaitReply.
// They are cleared before sending so that an earlier command's outcome is not taken for this
// one's. m_stop is not cleared here, so a stop set earlier still shows in the result.
int TScantronScanner::SendCommand(std::uint8_t state, bool wait)
{
    m_replyState = state;
    m_errorReply = false;
    m_downloadError = false;
    m_cutShort = false;
    m_answer = false;
    // Only these two commands refill m_reply; after any other command ReplyByte still gives the
    // bytes of the last revision or status reply.
    if (state == kScRevision || state == kScStatus) {
        m_replyLength = 0;
        m_replyComplete = false;
    }
    // The grid starts as '0' in every column, and position 1 marks the record as not begun, which
    // TimerExpired uses to tell an idle reader from a broken record.
    if (state == kScRead) {
        m_sheetData.fill('0');
        m_fillPos = 1;
    }
    ArmReplyTimer();
    try {
        SendString(commandOf(state));
        if (wait)
            AwaitReply(m_answer, false);
    } catch (...) {
        // The timer must not fire later for a command that has been abandoned. If the run was
        // being stopped, the reject eject is still tried before the fault is passed on.
        m_port->stopTimer();
        if (m_stop) {
            try {
                SendString(EjectCommand('C'));
            } catch (const std::exception&) {
                // the line is gone: the first fault is the one to report
            }
        }
        throw;
    }
    m_port->stopTimer();
    // A cut-short record is reported as -4 only if the operator chose to retry; after a cancel
    // m_stop is set and the checks below decide.
    if (m_cutShort && !m_stop)
        return -4;
    if (!m_stop && !m_errorReply && !m_downloadError)
        return 0;
    // Tested before the stop, so an error reply gives -1 even when m_stop is set, and then no
    // eject is sent from here.
    if (m_errorReply)
        return -1;
    if (m_downloadError)
        return -2;
    // Sent directly rather than through SendCommand, so its answer is not awaited and this path
    // does not call itself again.
    SendString(EjectCommand('C'));
    m_stop = true;
    return -3;
}

void TScantronScanner::DataAvailable(std::size_t)
{
    if (!m_port->isOpen())
        return;
    if (m_port->bytesWaiting() == 0) {
        m_answer = true; // an event that reports no bytes ends the wait
        return;
    }
    // The bytes carry no mark of which command they answer, so m_replyState alone selects the
    // parser and must be set before the command goes out.
    if (isAcknowledgement(m_replyState)) {
        receiveAcknowledgement();
    } else if (m_replyState == kScRevision || m_replyState == kScStatus) {
        receiveReply();
    } else if (m_replyState == kScRead) {
        receiveSheet();
    } else {
        while (m_port->bytesWaiting() > 0)
            m_port->getChar(); // nothing is awaited: the bytes mean nothing
        m_context.messages.show(MessageType::Error, "Unexpected data received.", {MessageButton::OK},
                                kNoHelpContext);
    }
}

// Reads up to the first CR and leaves later bytes in the port. A BEL met on the way means refusal,
// and what follows depends on the command: a reset is repeated, a definition line fails the
// download, and anything else stops the run.
void TScantronScanner::receiveAcknowledgement()
{
    m_lineAcknowledged = true;
    bool refused = false;
    bool ended = false;
    while (!ended && m_port->bytesWaiting() > 0) {
        const std::uint8_t byte = m_port->getChar();
        refused = refused || byte == kBel;
        ended = byte == kCr;
    }
    if (refused) {
        if (m_replyState == kScReset) {
            // InitialiseReader loops on this flag, so clearing it makes the reset go out again
            // without troubling the operator.
            m_lineAcknowledged = false;
        } else if (m_replyState == kScDefinitionLine) {
            m_downloadError = true;
            m_context.messages.show(MessageType::Error,
                                    "An error occurred while downloading the decode.\r\nCommand " + m_lastCommand +
                                        "\r\n",
                                    {MessageButton::OK}, kNoHelpContext);
        } else {
            m_stop = true;
            m_context.messages.show(MessageType::Error,
                                    "An error occurred while communicating with the scanner.\r\nLast command " +
                                        m_lastCommand + "\r\n",
                                    {MessageButton::OK}, kNoHelpContext);
        }
    }
    // Without a CR the wait goes on, and the next data event continues with the rest of the
    // acknowledgement.
    if (ended)
        m_answer = true;
}

void TScantronScanner::receiveReply()
{
    while (m_port->bytesWaiting() > 0) {
        const std::uint8_t byte = m_port->getChar();
        // Bytes past the limit are read but dropped, so an overlong reply still leaves the port
        // empty and its CR is still noticed.
        if (m_replyLength < kMaxReply)
            m_reply[m_replyLength++] = static_cast<char>(byte);
        // A CR that arrives as the very first byte is stored but does not end the reply, because
        // the length is then only 1.
        if (byte == kCr && m_replyLength > 1) {
            m_replyComplete = true;
            m_answer = true;
        }
    }
}

// May run several times for one record. m_fillPos is the next free column counted from 1, so it
// carries the position between calls and ends at kSheetBufferSize + 1 when the buffer is full.
void TScantronScanner::receiveSheet()
{
    std::uint8_t last = 0;
    while (m_port->bytesWaiting() > 0) {
        last = m_port->getChar();
        if (m_fillPos <= kSheetBufferSize)
            m_receive[m_fillPos - 1] = static_cast<char>(last);
        if (m_fillPos <= kSheetBufferSize)
            ++m_fillPos; // bounded: a longer record keeps its first bytes
    }
    // Judged from the record's first byte on each call, even when that byte came in an earlier
    // batch. SendCommand turns the flag into -1.
    const auto first = static_cast<std::uint8_t>(m_receive[0]);
    m_errorReply = m_fillPos > 1 && first == kBel;
    // The reader's END button. Only ever sets the stop flag: an operator's
    // stop is not undone by a sheet arriving.
    if (m_fillPos > 1 && first == kEndButton)
        m_stop = true;
    // The last byte read is tested rather than the last one stored, so the end is still seen when
    // the buffer is already full.
    if (last == kCr) {
        m_sheetReceived = true;
        m_answer = true;
    } else if (m_fillPos > 1 && !m_answer) {
        // A record has begun: the reply time-out now runs from its last byte.
        ArmReplyTimer();
    }
}

void TScantronScanner::TimerExpired()
{
    m_timerFired = true;
    // Silence sets no error flag, so SendCommand returns 0 here; InitialiseReader has to look at
    // m_timerFired to learn that no revision came.
    if (m_replyState == kScRevision) {
        m_replyComplete = true;
        m_answer = true; // a reader that does not tell its revision counts as answered
        return;
    }
    if (m_replyState == kScRead && m_fillPos > 1 && !m_answer) {
        // The reader went quiet inside a record: what came is no sheet. As
        // after a read error, the sheet is read again once the operator
        // feeds it, or the run ends.
        m_fillPos = 1;
        m_sheetReceived = false;
        m_cutShort = true;
        m_context.errorCode = kNoResponse;
        SetSheetStatus("Sheet not read");
        m_stop = operatorGivesUp(m_context.messages, m_replyState);
        // Late bytes of the broken record would otherwise be taken as the start of the next one.
        m_port->flushIn();
        m_answer = true;
        return;
    }
    // While reading with nothing received yet, no question is asked: the reader is just waiting
    // for a sheet, and the timer is armed again for as long as that takes.
    if (m_replyState != kScRead)
        m_stop = operatorGivesUp(m_context.messages, m_replyState);
    // Retry only extends the wait; the command itself is not sent again.
    if (!m_stop)
        m_port->armTimer(kReplyTimeoutTicks);
}

// Returns at once when an earlier call succeeded. Success depends on the final status query alone;
// the revision only decides the model and the form of the READ command.
bool TScantronScanner::InitialiseReader()
{
    if (m_initialised)
        return true;
    SetSheetStatus("Initialising Scanner");
    SetScannerStatus(".");
    SetActionText("Please Wait ..");
    m_replyState = kScIdle;
    if (!m_decodeLoaded) {
        m_lineAcknowledged = false;
        while (!m_lineAcknowledged && !m_stop)
            SendCommand(kScReset, true);
    }
    SendCommand(kScNmk, true);
    SendCommand(kScMmk, true);
    SendCommand(kScThreshold, true);
    if (m_printing)
        SendCommand(kScPrint, true);
    const int r = SendCommand(kScRevision, true);
    m_model = 0;
    m_readSuffix1.clear();
    m_readSuffix2.clear();
    // Must come before the test of r, which is also 0 when the revision timed out.
    if (m_timerFired) {
        m_model = SilentModel();
    } else if (r == 0) {
        // The model number is bytes 8 to 11 of the reply. Both ends are clamped to the reply's
        // length, so a nine-byte reply gives two characters and one of seven or fewer gives none,
        // which makes the model 0.
        const std::string digits(m_reply.data() + std::min<std::size_t>(7, m_replyLength),
                                 m_reply.data() + std::min<std::size_t>(11, m_replyLength));
        m_model = static_cast<int>(parseIntStr(TrimStr(digits)).value_or(0));
    }
    // The two suffixes shape ReadCommand: model 8000 sends "READ Y", 2000 sends "READ 10 Y E" and
    // 3000 sends "READ 10 Y".
    if (m_model != 8000)
        m_readSuffix1 = " 10";
    if (m_model >= 2000 && m_model <= 2999)
        m_readSuffix2 = " E";
    const int c = SendCommand(kScStatus, true);
    if (c == 0) {
        m_statusFlags = ReplyByte(9);
        m_doubleSided = ReplyByte(10) == ReplyByte(11);
    }
    const std::string model = std::to_string(m_model);
    SetSheetStatus((m_model < 8000 ? "Scanmark " : "Scantron ") + model + " detected.");
    SetScannerStatus("Scanmark " + model + (m_doubleSided ? "D/S" : "") + " detected.");
    SetActionText("Please wait ...");
    m_initialised = c == 0;
    return m_initialised;
}

void TScantronScanner::RequestSheet()
{
    m_stop = false;
    m_port->flushIn();
    m_port->flushOut();
    // After a failed first attempt, initialisation and FindPort alternate until the reader answers
    // or m_stop is set.
    if (!InitialiseReader()) {
        bool initialised = false;
        while (!m_stop && !initialised) {
            initialised = InitialiseReader();
            if (initialised) {
                MarkPortFound();
                SetSheetStatus("Scantron Model " + std::to_string(m_model) + " detected.");
                m_charDelay = 2;
            } else if (!m_stop) {
                m_stop = FindPort();
                m_context.errorCode = kNoResponse;
            }
        }
    }
    if (m_stop)
        return;
    try {
        // The download needs an initialised reader and must precede the first READ; a definition
        // already loaded is not sent again.
        if (!m_decodeLoaded && m_decode)
            DownloadDecode();
        if (m_stop)
            return;
        m_port->flushIn();
        m_fillPos = 1;
        m_sheetReceived = false;
        m_replyState = kScRead;
        SetScannerStatus("Waiting...");
        const std::size_t length = m_decode ? std::min<std::size_t>(m_decode->RecordLength(), kSheetBufferSize) : 0;
        // Columns the reader does not send then read as spaces instead of characters from an
        // earlier request. ReadSheet copies the same length.
        std::fill_n(m_receive.begin(), length, ' ');
        readNextSheet();
    } catch (const serial::SerialError&) {
        // A line that went away: the port's lost-line trigger has stopped
        // the run and told the operator; the request just ends.
        m_stop = true;
    }
}

// Cancel sets m_stop, and OK leaves it as it was. readNextSheet ignores the result because its
// loop tests m_stop.
bool TScantronScanner::askToContinue(const std::string& text, MessageButtons buttons)
{
    const int answer = m_context.messages.show(MessageType::Error, text, buttons, kNoHelpContext);
    if (answer == mrCancel)
        m_stop = true;
    return !m_stop;
}

// Repeats READ until a record arrives that the status query also finds faultless, or the run
// stops. The -4 put in r at the start only serves to enter the loop.
void TScantronScanner::readNextSheet()
{
    SetActionText("Insert a sheet, or press 'END' button.");
    if (m_stop) {
        SendCommand(kScEjectReject, true);
        return;
    }
    int r = -4;
    while (!m_stop && r != 0) {
        r = SendCommand(kScRead, true);
        if (r == -1) {
            SendCommand(kScStatus, true);
            // The digit becomes a number: '1' gives 1. A missing byte gives 0 - 48 = -48, which
            // falls into the general read error below.
            const int e = ReplyByte(2) - '0';
            if (e <= 0) {
                askToContinue("A read error occured when reading the last sheet.\r\n"
                              "Re-feed the sheet or press cancel to abandon scanning.",
                              {MessageButton::OK, MessageButton::Cancel});
            } else if (e == 1 && ReplyByte(3) == '"') {
                m_statusFlags = ReplyByte(9);
                if (m_statusFlags & kPaperJam)
                    m_context.messages.show(MessageType::Error, "Paper Jam.\r\nClear jam, and press 'END' button.",
                                            {MessageButton::OK}, kNoHelpContext);
                // Reads again without offering a cancel; any value but 0 keeps the loop going.
                r = -4;
            } else {
                askToContinue("Error - " + errorText(ReplyByte(3)) + "\r\n\r\n" +
                                  "Feed another sheet or press cancel to abandon scanning.",
                              {MessageButton::OK, MessageButton::Cancel});
            }
        }
        if (!m_stop && r == 0) {
            SetSheetStatus("Processing Sheet.");
            // A complete record may still be faulty, so the reader is asked once more. The answer
            // goes into m_reply and leaves the record in m_receive untouched.
            SendCommand(kScStatus, true);
            if (ReplyByte(2) - '0' > 0) {
                askToContinue("The following error occured when reading the last sheet\r\n" +
                                  errorText(ReplyByte(3)) + "\r\n\r\n" +
                                  "Re-feed another sheet or press cancel to abandon scanning",
                              {MessageButton::OK, MessageButton::Cancel});
                // Mended: the record the reader itself calls faulty is not
                // kept as a sheet; the re-fed sheet is read in its place.
                m_sheetReceived = false;
                // Turns the successful read into a failed one, so the loop sends READ again.
                r = -1;
            }
        }
    }
    if (m_stop) {
        m_sheetReceived = false;
        SendCommand(kScEjectReject, true);
    }
}

void TScantronScanner::ReadSheet(bool)
{
    m_firstSide = -1;
    m_secondSide = -1;
    const std::size_t length = m_decode ? std::min<std::size_t>(m_decode->RecordLength(), kSheetBufferSize) : 0;
    // Columns past the record length keep the '0' that SendCommand filled in before the read;
    // without a decode nothing is copied.
    std::copy_n(m_receive.begin(), length, m_sheetData.begin());
}

void TScantronScanner::DecodeMark(TBufferScanField& field, int)
{
    // Positions count from 1. One outside the buffer leaves the field's character unchanged.
    if (field.Position >= 1 && field.Position <= kSheetBufferSize)
        field.Character = m_sheetData[field.Position - 1];
}

void TScantronScanner::ReadRawField(TBufferBarCodeField& field)
{
    field.Value.assign(field.Width, ' ');
    // Position 5 with width 3 takes m_sheetData[4] to [6]; columns outside the buffer stay spaces,
    // so the value always has the full width.
    for (std::size_t i = 0; i < field.Width; ++i) {
        const std::size_t at = field.Position + i;
        if (at >= 1 && at <= kSheetBufferSize)
            field.Value[i] = m_sheetData[at - 1];
    }
}

void TScanmarkScanner::OutputSheet(int destination)
{
    if (destination != 0 && destination != 1)
        return;
    // The swap setting reverses the two outputs: destination 0 sends "EJCT A" normally and "EJCT
    // C" when swapped, and destination 1 does the opposite.
    const bool accept = (destination == 0) != m_swapOutput;
    SendCommand(accept ? kScEjectAccept : kScEjectReject, true);
    Wait(20);
}

} // namespace km
