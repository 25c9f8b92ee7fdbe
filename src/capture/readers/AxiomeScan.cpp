// The Axiome reader's protocol: identify, download the reading program,
// read a sheet, and let the reader go on after each sheet.
#include "capture/readers/AxiomeScan.h"

#include "capture/Decode.h"
#include "capture/Fields.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "platform/ReplacementFile.h"
#include "platform/serial/EventPump.h"

#include <algorithm>
#include <array>

namespace km {

namespace {

constexpr std::uint8_t kEnd = 3;        // ETX
constexpr std::uint8_t kEndOfSheet = 4; // EOT
constexpr std::uint8_t kRefusal = 21;   // NAK
constexpr std::size_t kMaxReply = 100;
constexpr std::size_t kMaxLine = 2000;
// The record starts at receive byte 10, after the reader's three bytes and
// the two three-digit side codes.
constexpr std::size_t kRecordStart = 10;

constexpr std::array<const char*, 25> kReaderErrors = {
    "Unknown Error",    "BAD FEEDING",     "JAM BEFORE HEAD",  "JAM UNDER HEAD",   "JAM AFTER HEAD",
    "JAM IN SORTING",   "NO SHEET ON LIFT", "BAD TRAY FULL",   "GOOD TRAY FULL",   "SHEET TOO SHORT",
    "SHEET TOO THIN",   "SHEET TOO THICK", "SHEET TOO LONG",   "SHEET",            "INCORRECT PARITY",
    "BAUDRATE ?",       "SENSITIVITY ?",   "LOW BATTERY",      "BAD RETENTION",    "NO SHEET TO SORT",
    "PATH NOT FREE",    "NO BLACK GAUGING", "NO DECODER",      "LIFT ERROR",       "CALIBRATE"};

// The number in bytes first..last (from 1) of a buffer, 0 when it is none.
int numberAt(const char* bytes, std::size_t size, std::size_t first, std::size_t last)
{
    if (first == 0 || first > size)
        return 0;
    const std::string text(bytes + first - 1, std::min(last, size) - first + 1);
    const auto value = parseIntStr(text);
    return value && *value >= 0 && *value <= 999 ? static_cast<int>(*value) : 0;
}

// The question of a silent reader: true when the operator gives up.
bool operatorGivesUp(MessageService& messages)
{
    return messages.show(MessageType::Error, "The Scanner is not responding.\r\nEnsure it is switched on and connected.",
                         {MessageButton::Retry, MessageButton::Cancel}, kNoHelpContext) == mrCancel;
}

} // namespace

TAxiomeScanner::TAxiomeScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : TScanner(port, context, display)
{
}

const char* TAxiomeScanner::ReaderErrorText(int code)
{
    return code >= 0 && code < static_cast<int>(kReaderErrors.size()) ? kReaderErrors[static_cast<std::size_t>(code)]
                                                                      : kReaderErrors[0];
}

void TAxiomeScanner::sendWithDelay(std::string_view bytes)
{
    for (const char c : bytes) {
        Wait(m_charDelay);
        SendChar(c);
    }
}

void TAxiomeScanner::SendString(std::string_view text)
{
    m_lastCommand = text;
    sendWithDelay(text);
}

int TAxiomeScanner::SendCommand(std::uint8_t state, bool wait)
{
    m_replyState = state;
    m_errorReply = false;
    m_downloadError = false;
    m_cutShort = false;
    m_answer = false;
    try {
        switch (state) {
        case kIdentify:
            m_replyLength = 0;
            m_replyComplete = false;
            SendString("V");
            break;
        case kProgramLine:
            m_replyLength = 0;
            m_replyComplete = false;
            m_lastCommand = m_line;
            Wait(m_charDelay);
            sendWithDelay(m_line);
            Wait(m_charDelay);
            SendChar('\r');
            break;
        case kReadSheet:
            m_sheetData.fill('0');
            m_fillPos = 1;
            m_frameOverflow = false;
            SendString("L");
            break;
        default:
            SendString("G");
            break;
        }
        if (wait) {
            ArmReplyTimer();
            AwaitReply(m_answer, false);
            m_port->stopTimer();
        }
    } catch (...) {
        if (m_stop && m_port->isOpen())
            SendString("G");
        throw;
    }
    if (m_cutShort && !m_stop)
        return -4;
    if (!m_stop && !m_errorReply && !m_downloadError)
        return 0;
    if (m_errorReply)
        return -1;
    if (m_downloadError)
        return -2;
    SendString("G");
    m_stop = true;
    return -3;
}

void TAxiomeScanner::DataAvailable(std::size_t)
{
    std::uint8_t last = 0;
    bool any = false;
    while (m_port->bytesWaiting() > 0) {
        const std::uint8_t byte = m_port->getChar();
        switch (m_replyState) {
        case kIdentify:
        case kProgramLine:
            if (m_replyLength < kMaxReply)
                m_reply[m_replyLength++] = static_cast<char>(byte);
            if (byte == kEnd && m_replyLength > 1) {
                m_replyComplete = true;
                m_answer = true;
            }
            break;
        case kReadSheet:
            // Bytes beyond the buffer are dropped; the record the sheet is
            // read from lies well inside it.
            if (m_fillPos <= kSheetBufferSize)
                m_receive[m_fillPos - 1] = static_cast<char>(byte);
            else
                m_frameOverflow = true;
            if (m_fillPos <= kSheetBufferSize)
                ++m_fillPos;
            last = byte;
            any = true;
            break;
        default:
            // Nothing is awaited: the bytes are of no use to any later reply.
            if (!m_unexpectedShown) {
                m_unexpectedShown = true;
                m_context.messages.show(MessageType::Error, "Unexpected data received.", {MessageButton::OK},
                                        kNoHelpContext);
                m_unexpectedShown = false;
            }
            m_port->flushIn();
            return;
        }
    }
    if (m_replyState != kReadSheet || !any || m_answer)
        return;
    m_errorReply = static_cast<std::uint8_t>(m_receive[0]) == kRefusal;
    if (last == kEndOfSheet || (last == kEnd && m_errorReply)) {
        m_endPos = m_fillPos;
        m_sheetReceived = !m_errorReply;
        m_answer = true;
    } else {
        // A reply has begun: the time-out now runs from its last byte.
        ArmReplyTimer();
    }
}

void TAxiomeScanner::TimerExpired()
{
    m_timerFired = true;
    if (m_replyState == kProgramLine && !m_answer) {
        // Mended: a reader that never answers a program line would hold the
        // download for ever; the silence counts as the line not taken.
        m_downloadError = true;
        m_answer = true;
        return;
    }
    if (m_replyState == kReadSheet && !m_answer && m_fillPos > 1) {
        // The reader went quiet inside its reply: what came is no sheet. As
        // after a refusal, "L" asks for the sheet again once the operator
        // answers, or the run ends.
        m_fillPos = 1;
        m_cutShort = true;
        m_context.errorCode = kNoResponse;
        SetSheetStatus("Sheet not read");
        m_stop = operatorGivesUp(m_context.messages);
        m_port->flushIn();
        m_answer = true;
        return;
    }
    if (m_replyState != kIdentify || m_answer)
        return;
    m_stop = operatorGivesUp(m_context.messages);
    if (!m_stop && !m_answer) {
        // Mended: Retry asks the reader again and waits again, where the
        // wait would otherwise go on for ever on a reader that missed "V".
        m_replyLength = 0;
        SendString("V");
        ArmReplyTimer();
    }
}

bool TAxiomeScanner::InitialiseReader()
{
    if (m_initialised)
        return true;
    SetSheetStatus("Initialising Scanner");
    SetScannerStatus(".");
    SetActionText("Please Wait ..");
    const int result = SendCommand(kIdentify, true);
    std::string name;
    if (m_replyLength > 20)
        name.assign(m_reply.data() + 20, std::min<std::size_t>(m_replyLength, 36) - 20);
    m_loadedName = TrimTrailingBlanks(name);
    m_decodeLoaded = m_decode && m_decode->Name() == m_loadedName;
    if (m_decodeLoaded)
        SetSheetStatus("Decode '" + m_loadedName + "' loaded.");
    SetActionText("Please wait ...");
    m_initialised = result == 0;
    return m_initialised;
}

void TAxiomeScanner::RequestSheet()
{
    m_stop = false;
    // Mended: pending output is not discarded, since the only output that
    // can be pending is the "G" just sent for the last sheet; the wait after
    // it shrinks to nothing at the faster speeds, and without the "G" the
    // reader never goes on to the next sheet.
    m_port->flushIn();
    if (!InitialiseReader()) {
        while (!m_stop && !m_initialised) {
            if (InitialiseReader()) {
                MarkPortFound();
                m_initialised = true;
                m_charDelay = 1;
            } else if (!m_stop) {
                m_stop = FindPort();
                m_context.errorCode = kNoResponse;
            }
        }
    }
    if (m_stop)
        return;
    try {
        if (!m_decodeLoaded && m_decode)
            DownloadDecode();
        if (m_stop)
            return;
        m_port->flushIn();
        m_fillPos = 1;
        m_sheetReceived = false;
        m_replyState = kReadSheet;
        SetScannerStatus("Reading...");
        const std::size_t length = m_decode ? m_decode->RecordLength() : 0;
        std::fill_n(m_receive.begin(), std::min(length + kRecordStart - 1, kSheetBufferSize), ' ');
        readNextSheet();
    } catch (const Error&) {
        // A request that fails reads no sheet; what went wrong was shown.
    }
}

int TAxiomeScanner::readNextSheet()
{
    SetActionText("");
    if (m_stop) {
        SendCommand(kContinueRejected, true);
        return -3;
    }
    int result = -999;
    while (!m_stop && result != 0) {
        result = SendCommand(kReadSheet, true);
        if (result != -1)
            continue;
        int code = numberAt(m_receive.data(), m_fillPos - 1, 2, 3);
        SetActionText("");
        if (code == 6) {
            SetActionText("Load Sheets, and Press Button on Reader.");
        } else if (code == 64) {
            SetActionText("Press Button on Reader.");
        } else {
            if (code > 24)
                code = 0;
            m_context.messages.show(MessageType::Error,
                                    std::string("Reader Error - '") + ReaderErrorText(code) + "'" + "\r\n" +
                                        "Clear Problem, Press Button on Reader, then click 'OK'",
                                    {MessageButton::OK}, kNoHelpContext);
        }
    }
    if (result == 0 && !m_stop) {
        SetSheetStatus("Processing Sheet.");
        return 0;
    }
    SendCommand(kContinueRejected, true);
    return -3;
}

void TAxiomeScanner::ReadSheet(bool)
{
    const std::size_t received = m_fillPos > 0 ? m_fillPos - 1 : 0;
    m_firstSide = numberAt(m_receive.data(), received, 4, 6);
    m_secondSide = numberAt(m_receive.data(), received, 7, 9);
    const std::size_t length =
        std::min<std::size_t>(m_decode ? m_decode->RecordLength() : 0, kSheetBufferSize - (kRecordStart - 1));
    std::copy_n(m_receive.begin() + (kRecordStart - 1), length, m_sheetData.begin());
}

std::string TAxiomeScanner::Record() const
{
    const std::size_t length =
        std::min<std::size_t>(m_decode ? m_decode->RecordLength() : 0, kSheetBufferSize - (kRecordStart - 1));
    return std::string(m_sheetData.data(), length);
}

void TAxiomeScanner::DecodeMark(TBufferScanField& field, int)
{
    if (field.Position >= 1 && field.Position <= kSheetBufferSize)
        field.Character = m_sheetData[field.Position - 1];
}

void TAxiomeScanner::ReadRawField(TBufferBarCodeField& field)
{
    field.Value.assign(field.Width, field.Fill);
    for (std::size_t i = 0; i < field.Width; ++i) {
        const std::size_t at = std::size_t(field.Position) + i;
        if (at >= 1 && at <= kSheetBufferSize)
            field.Value[i] = m_sheetData[at - 1];
    }
}

void TAxiomeScanner::OutputSheet(int destination)
{
    SendCommand(destination == 0 ? kContinueAccepted : kContinueRejected, false);
    Wait(10);
}

bool TAxiomeScanner::convertProgram(const std::filesystem::path& program)
{
    SetScannerStatus("Converting decode....");
    auto& pump = m_port->pump();
    std::optional<std::string> text;
    try {
        text = ConvertAxiomeProgram(*m_decode, [&] {
            pump.processEvents(serial::Millis{0});
            return !m_stop;
        });
    } catch (const Error&) {
        text.reset();
    }
    if (!text)
        return false;
    // Written whole or not at all: a program file, once there, is downloaded
    // on every later run and never made again.
    try {
        ReplacementFile out(program);
        out.sink().write(std::string_view(*text));
        out.commit();
    } catch (const Error&) {
        return false;
    }
    return true;
}

void TAxiomeScanner::DownloadDecode()
{
    if (m_decodeLoaded || !m_decode)
        return;
    // Beside the decode file as it was found, so a decode named without a
    // folder gets its program in the common folder, not the working one.
    const auto program = AxiomeProgramPath(*m_decode);
    const std::string decodeName = m_decode->FileName().string();
    if (!std::filesystem::exists(program)) {
        if (!std::filesystem::exists(m_decode->FileName())) {
            m_stop = true;
            m_context.messages.show(MessageType::Error, "Decode File '" + decodeName + "'not found.",
                                    {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
            return;
        }
        if (!convertProgram(program)) {
            if (!m_stop) {
                m_stop = true;
                m_context.messages.show(MessageType::Error, "Cannot convert decode file '" + decodeName + "'.",
                                        {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
            }
            return;
        }
    }
    const auto bytes = readFileBytes(program);
    const auto lines = splitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    m_stop = false;
    SetScannerStatus("Downloading decode....");
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string number = std::to_string(n + 1);
        SetScannerStatus("Downloading decode - Line " + number);
        m_line = lines[n].substr(0, kMaxLine);
        SendCommand(kProgramLine, true);
        if (m_stop)
            return;
        m_downloadError = m_downloadError || m_replyLength < 3 || m_reply[1] != 'O' || m_reply[2] != 'K';
        if (m_downloadError) {
            m_context.messages.show(MessageType::Error, "Decode File Error - Line " + number + ".",
                                    {MessageButton::OK}, kNoHelpContext);
            m_stop = true;
            return;
        }
    }
    m_decodeLoaded = true;
}

} // namespace km
