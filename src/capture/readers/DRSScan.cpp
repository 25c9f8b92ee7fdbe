// The DRS reader's set-up, sheet requests, record fetch and outputs, and
// the reception of its replies.
#include "capture/readers/DRSScan.h"

#include "capture/Decode.h"
#include "capture/Fields.h"
#include "foundation/text/Numbers.h"
#include "platform/serial/EventPump.h"

#include <algorithm>

namespace km {

TDRSScanner::TDRSScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : TScanner(port, context, display)
{
    m_darkThreshold = 6;
    m_diffThreshold = 5;
}

TDRSScanner::~TDRSScanner()
{
    // One tick of the port's timer, so the last command leaves the port.
    m_port->pump().clock().sleepFor(serial::ticksToMillis(1));
}

void TDRSScanner::SetThresholds(std::uint8_t dark, std::uint8_t difference, std::uint8_t additive)
{
    m_darkThreshold = dark;
    m_diffThreshold = difference;
    m_addThreshold = additive;
    m_settingsCommand = ("+Q " + std::to_string(dark) + " " + std::to_string(difference) + " 5 " +
                         std::to_string(additive) + " 3+")
                            .substr(0, 18);
}

void TDRSScanner::SendString(std::string_view text)
{
    for (const char c : text.substr(0, 255)) {
        Wait(m_charDelay);
        SendChar(c);
    }
    clearReplyNumber();
}

bool TDRSScanner::IsDoubleSided() const
{
    return std::to_string(m_modelNumber).front() == '8';
}

// --- reception -------------------------------------------------------------

bool TDRSScanner::HandlesModelState(std::uint8_t state) const
{
    switch (state) {
    case kDrsInterrogate:
    case kDrsDownload:
    case kDrsRecord:
    case kDrsChecksum:
    case kDrsSettings:
    case kDrsInitialise:
        return true;
    default:
        return false;
    }
}

long TDRSScanner::replyValue() const
{
    if (m_replyNumber.empty() || m_replyNumberTooLong)
        return -1;
    const auto value = parseIntStr(m_replyNumber);
    return value && *value <= 0xFFFF ? static_cast<long>(*value) : -1;
}

void TDRSScanner::ReceiveModelByte(std::uint8_t byte)
{
    if (m_replyState == kDrsRecord) {
        if (byte == '\r' && m_fillPos == 1)
            return;
        // Bounded: a record longer than the buffer is dropped past its end
        // and not taken as the sheet.
        if (m_fillPos <= kSheetBufferSize)
            m_receive[m_fillPos++ - 1] = static_cast<char>(byte);
        else
            m_recordOverflow = true;
        if (byte == '%') {
            m_recordComplete = true;
            m_endPos = m_fillPos;
        }
        return;
    }
    if (byte >= '0' && byte <= '9' && m_replyState != kDrsInitialise) {
        // Mended: the number was unbounded; more digits than a 16-bit value
        // has make the reply unreadable.
        if (m_replyNumber.size() < kDrsMaxReplyDigits)
            m_replyNumber += static_cast<char>(byte);
        else
            m_replyNumberTooLong = true;
        return;
    }
    const long value = replyValue();
    switch (m_replyState) {
    case kDrsInitialise:
    case kDrsInterrogate:
        if (byte != '%')
            return;
        m_replyFlag = true;
        if (value >= 0)
            m_modelNumber = static_cast<std::uint16_t>(value);
        return;
    case kDrsSettings:
        if (byte != '%')
            return;
        m_replyFlag = true;
        clearReplyNumber();
        return;
    case kDrsChecksum:
        if (byte != '%' || m_replyNumber.empty())
            return;
        if (value >= 0) {
            m_checksumReceived = true;
            m_checksum = static_cast<std::uint16_t>(value);
        }
        clearReplyNumber();
        return;
    case kDrsDownload:
        if (byte != '\r' || m_replyNumber.empty())
            return;
        if (value >= 0)
            m_lineAcknowledged = true;
        clearReplyNumber();
        return;
    default:
        return;
    }
}

// --- waiting ---------------------------------------------------------------

bool TDRSScanner::waitFor(const bool& flag, int times, int milliseconds, bool endOnStop)
{
    // As long as `times` waits, but blocking in the pump rather than
    // sleeping, so a reply ends the wait as soon as it is in.
    auto& pump = m_port->pump();
    const serial::Millis deadline = pump.clock().now() + WaitDuration(milliseconds) * times;
    pump.processEvents(serial::Millis{0});
    while (!flag && !(endOnStop && m_stop)) {
        const serial::Millis now = pump.clock().now();
        if (now >= deadline)
            break;
        pump.processEvents(deadline - now);
    }
    return flag;
}

bool TDRSScanner::awaitAcknowledgement(const bool& flag)
{
    // Mended: these waits had no time-out and hung on a silent reader.
    ArmReplyTimer();
    AwaitReply(flag);
    m_port->stopTimer();
    return flag;
}

void TDRSScanner::noResponse()
{
    m_context.errorCode = kNoResponse;
    m_stop = FindPort();
}

// --- set-up ----------------------------------------------------------------

bool TDRSScanner::InitialiseReader()
{
    if (m_initialised)
        return true;
    Wait(1000);
    SetSheetStatus("Initialising Scanner");
    SetScannerStatus(".");
    SetActionText("Please Wait...");
    m_replyState = kDrsInitialise;
    m_replyFlag = false;
    SendString("+#");
    SendString("+=%");
    waitFor(m_replyFlag, 50, 1000, false);
    if (m_replyFlag) {
        m_replyFlag = false;
        m_replyState = kDrsInterrogate;
        SetSheetStatus("Interrogating Scanner");
        SendString("+M+=%");
        waitFor(m_replyFlag, 10, 1000);
    }
    m_initialised = m_replyFlag;
    return m_initialised;
}

bool TDRSScanner::WakeUpReader()
{
    std::string status = "Setting up scanner ";
    SetSheetStatus(status);
    SetActionText("Please Wait...");
    m_replyState = kDrsInitialise;
    m_replyFlag = false;
    SetScannerStatus("Initialising... ");
    int delay = 200;
    for (int pass = 0; pass < 10 && !m_replyFlag && !m_stop; ++pass) {
        for (int i = 0; i < 50; ++i) {
            Wait(delay);
            SendString("*");
            Wait(delay);
            SendString("U");
            Wait(delay);
        }
        SendString("+=%");
        waitFor(m_replyFlag, 10, 1000);
        delay += 20;
        status += '*';
        SetSheetStatus(status);
    }
    if (m_stop)
        return false;
    if (m_replyFlag) {
        m_replyFlag = false;
        SetScannerStatus("Communicating with Scanner");
        m_replyState = kDrsInterrogate;
        SetSheetStatus("Interrogating Scanner");
        SendString("+M+=%");
        for (int waits = 0; waits < 10 && !m_replyFlag && !m_stop; ++waits) {
            SetScannerStatus(std::string(static_cast<std::size_t>(waits), '.'));
            waitFor(m_replyFlag, 1, 1000);
        }
    }
    return m_replyFlag;
}

void TDRSScanner::RequestSheet()
{
    // Mended: the stop flag is cleared before the pause, not after it. The
    // pause lets the dialog run, and an operator's "Done" pressed during it
    // was forgotten, leaving the run waiting for another sheet.
    m_stop = false;
    Wait(1000);
    if (m_stop)
        return;
    // Mended: pending output is not discarded. The hopper command of the
    // last sheet ("+G" or "+B") is the only output that can be pending here,
    // as every other command waits for its reply; the waits after it shrink
    // to a few milliseconds at the faster speeds, and a discarded hopper
    // command leaves the sheet unrouted.
    m_port->flushIn();
    for (;;) {
        if (!InitialiseReader()) {
            while (!m_stop && !InitialiseReader()) {
                Wait(1000);
                if (WakeUpReader()) {
                    m_initialised = true;
                    SetSheetStatus("DRS Model " + std::to_string(m_modelNumber) + " detected");
                    m_charDelay = m_modelNumber >= 200 ? 1 : 2;
                    SendString("+^");
                } else if (!m_stop) {
                    noResponse();
                }
            }
        }
        if (m_stop)
            return;
        try {
            SetSheetStatus("DRS Model " + std::to_string(m_modelNumber) + " detected");
            if (!m_decodeLoaded && m_decode) {
                SendString("+#+B");
                if (!DownloadDecode()) {
                    // Mended: a settings or line acknowledgement that never
                    // came was waited for without end; the reader now counts
                    // as not answering, and a retry sets it up anew.
                    m_initialised = false;
                    noResponse();
                    if (m_stop)
                        return;
                    continue;
                }
            }
            m_port->flushIn();
            if (m_stop)
                return;
            m_fillPos = 1;
            m_sheetReceived = false;
            m_sheetFailed = false;
            m_startSeen = false;
            m_replyState = kReplySheet;
            SetScannerStatus("Waiting...");
            SetActionText("Please Feed a Sheet");
            const std::size_t length = m_decode ? m_decode->RecordLength() : 0;
            std::fill_n(m_receive.begin(), std::min(length, kSheetBufferSize), ' ');
            SendString("+P+=\x02+L+U+L+=\x03");
        } catch (const Error& error) {
            // The capture loop sees no sheet; the operator sees why.
            SetSheetStatus(error.what());
        }
        return;
    }
}

// --- sheets ----------------------------------------------------------------

int TDRSScanner::headerCode(std::size_t first) const
{
    // Bytes first..first+2 of the header frame; 0 when the frame is shorter
    // or they are no number.
    if (m_endPos == 0 || first + 2 >= m_endPos)
        return 0;
    const std::string text(m_receive.data() + first - 1, 3);
    const auto start = text.find_first_not_of(' ');
    if (start == std::string::npos || text.find_first_not_of("0123456789", start) != std::string::npos)
        return 0;
    return static_cast<int>(parseIntStr(text).value_or(0));
}

void TDRSScanner::ReadSheet(bool doubleSidedDocument)
{
    m_firstSide = headerCode(3);
    if (IsDoubleSided())
        m_secondSide = headerCode(7);
    if (m_firstSide == 0)
        return;
    const std::size_t length = m_decode ? std::min<std::size_t>(m_decode->RecordLength(), kSheetBufferSize) : 0;
    for (;;) {
        m_replyState = kDrsRecord;
        m_fillPos = 1;
        m_endPos = 0;
        m_recordComplete = false;
        m_recordOverflow = false;
        // Mended: a record shorter than the decode's left the header bytes
        // in its last columns; those columns are now blank.
        std::fill_n(m_receive.begin(), length, ' ');
        SendString("+S 1 " + std::to_string(length) + "++=%");
        SetScannerStatus("Processing Sheet ");
        SetSheetStatus("Sheet Received");
        SetActionText("Please Wait");
        const bool complete = awaitAcknowledgement(m_recordComplete);
        m_port->flushIn();
        if (m_stop)
            return;
        if (complete && !m_recordOverflow)
            break;
        // Mended: a record that never ended waited without end, and one past
        // the buffer overran it. Nothing of it is used: the operator retries
        // the fetch or ends the run.
        std::fill_n(m_sheetData.begin(), length, ' ');
        SetSheetStatus("Sheet not read");
        noResponse();
        if (m_stop)
            return;
    }
    // The "%" and whatever a short record did not reach stay blank.
    if (m_endPos >= 2 && m_endPos - 2 < length)
        std::fill(m_receive.begin() + static_cast<std::ptrdiff_t>(m_endPos - 2),
                  m_receive.begin() + static_cast<std::ptrdiff_t>(length), ' ');

    if (IsDoubleSided() || !doubleSidedDocument) {
        std::copy_n(m_receive.begin(), length, m_sheetData.begin());
        return;
    }
    mergeSide(m_firstSide);
    if (m_secondPass) {
        m_awaitingSecondSide = false;
        const int code = m_firstSide;
        if (!isRearSide(code)) {
            m_secondSide = m_savedSideCode;
        } else {
            m_secondSide = code;
            m_firstSide = m_savedSideCode;
        }
        SetActionText("Please Feed a Sheet...");
        return;
    }
    m_awaitingSecondSide = true;
    m_savedSideCode = m_firstSide;
    OutputSheet(0);
    m_port->pump().processEvents(serial::Millis{0});
    m_port->flushIn();
    SetActionText("Please Feed Rear Side of Sheet");
    RequestSheet();
    do {
        m_port->pump().processEvents(serial::Millis{1000});
        if (m_sheetReceived && !m_sheetFailed) {
            MarkPortFound();
            m_secondPass = true;
            ReadSheet(doubleSidedDocument);
            m_secondPass = false;
        }
    } while (!m_sheetReceived && !m_stop);
}

bool TDRSScanner::isRearSide(int code) const
{
    // The rear code of some sheet record that no later record has as its
    // front code.
    bool rear = false;
    for (int i = 1; m_decode && i <= m_decode->SheetCount(); ++i) {
        if (m_decode->Sheet(i).FrontCode == code)
            rear = false;
        if (m_decode->Sheet(i).RearCode == code)
            rear = true;
    }
    return rear;
}

void TDRSScanner::mergeSide(int code)
{
    const std::size_t length = std::min<std::size_t>(m_decode ? m_decode->RecordLength() : 0, kSheetBufferSize);
    if (!m_secondPass)
        std::fill_n(m_sheetData.begin(), length, ' ');
    const bool rear = isRearSide(code);
    for (std::size_t i = 0; i < length; ++i)
        if ((m_sideMask[i] == 1) != rear)
            m_sheetData[i] = m_receive[i];
}

void TDRSScanner::DecodeMark(TBufferScanField& field, int)
{
    // Record positions count from 1, like the reader's columns.
    const std::size_t at = field.Position;
    field.Character = at >= 1 && at <= kSheetBufferSize ? m_sheetData[at - 1] : ' ';
}

void TDRSScanner::ReadRawField(TBufferBarCodeField& field)
{
    field.Value.assign(field.Width, field.Fill);
    for (std::size_t i = 0; i < field.Width; ++i) {
        const std::size_t at = std::size_t(field.Position) + i;
        if (at >= 1 && at <= kSheetBufferSize)
            field.Value[i] = m_sheetData[at - 1];
    }
}

void TDRSScanner::OutputSheet(int destination)
{
    if (destination == 0)
        SendString(m_swapOutput ? "+B" : "+G");
    else if (destination == 1)
        SendString(m_swapOutput ? "+G" : "+B");
    Wait(10);
}

} // namespace km
