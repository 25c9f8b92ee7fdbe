// The Kendata XR5: it sends each sheet on its own as rows of packed bits and
// is answered with ACK or NAK, which route the sheet. Every data byte has
// bit 6 set (the decoder takes bits 0 to 5), so no data byte can be taken
// for STX or ETX; the row count is two ASCII digits.
#include "capture/readers/NCSScan.h"

#include "capture/Fields.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "platform/ReplacementFile.h"
#include "platform/serial/EventPump.h"

#include <algorithm>

namespace km {

namespace {

constexpr int kBytesPerRow = 8;
constexpr int kTracksPerByte = 6;

} // namespace

TXR5Scanner::TXR5Scanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display)
    : TNCSScanner(port, context, display)
{
    SetThresholds(0, 0, 0);
}

void TXR5Scanner::PollStatus()
{
    m_doubleSided = false;
}

void TXR5Scanner::RequestSheet()
{
    ClearReceiveBuffer('\0');
    m_port->flushIn();
    m_replyState = kReplySheet;
    SetActionText("Insert a sheet in the scanner.");
    SetScannerStatus("Waiting");
}

int TXR5Scanner::decodeFrame(int firstRow, std::string& log)
{
    if (FailSheetTooLong())
        return -1;
    const std::size_t end = m_endPos > 0 ? std::min(m_endPos - 1, kSheetBufferSize) : 0;
    auto digit = [&](std::size_t at) { return at < end ? m_receive[at] - '0' : -1; };
    const int tens = digit(1);
    const int units = digit(2);
    if (end < 3 || m_receive[0] != '\x02' || tens < 0 || tens > 9 || units < 0 || units > 9) {
        m_context.errorCode = kSheetTooLong;
        const Error detail("The sheet frame has no row count");
        ShowErrorDetails(m_context.messages, "Unknown error", &detail, kNoHelpContext);
        return -1;
    }
    const int rows = tens * 10 + units;
    if (rows > kSideRows) {
        m_context.errorCode = kSheetTooLong;
        m_context.messages.show(MessageType::Error, "The sheet in the reader is too long", {MessageButton::OK},
                                kNoHelpContext);
        return -1;
    }
    std::size_t at = 3;
    for (int r = 0; r < rows; ++r) {
        if (at + kBytesPerRow > end || m_receive[at] == '\x03') {
            // Mended: a frame with fewer rows than it announced fails the
            // sheet instead of leaving the rest of the grid as it was.
            m_context.errorCode = kSheetTooLong;
            const Error detail("The sheet frame ends after " + std::to_string(r) + " of " + std::to_string(rows) +
                               " rows");
            ShowErrorDetails(m_context.messages, firstRow + r < kSideRows + 1 ? "Unknown error"
                                                                              : "The sheet in the reader is too long",
                             &detail, kNoHelpContext);
            return -1;
        }
        const int row = firstRow + r;
        for (int b = 0; b < kBytesPerRow; ++b) {
            const auto byte = static_cast<std::uint8_t>(m_receive[at++]);
            for (int bit = 0; bit < kTracksPerByte; ++bit) {
                const char value = (byte >> bit) & 1 ? 'F' : '0';
                m_sheetData[cell(row, b * kTracksPerByte + bit + 1)] = value;
                log += value;
            }
        }
        log += "\r\n";
    }
    return rows;
}

void TXR5Scanner::ReadSheet(bool doubleSidedDocument)
{
    SetScannerStatus("Processing sheet");
    SetActionText("Please Feed a Sheet");
    std::string log;
    const int front = decodeFrame(1, log);
    m_firstSide = front < 0 ? -1 : front;
    // Mended: a frame that did not decode left the side code "not
    // reported", which passes the length test, so the sheet was accepted
    // with no marks. It fails now and is rejected.
    if (front < 0)
        m_sheetFailed = true;
    if (front >= 0 && doubleSidedDocument && !IsDoubleSided()) {
        OutputSheet(0);
        m_awaitingSecondSide = true;
        SetActionText("Please Feed Rear Side of Sheet");
        RequestSheet();
        while (!m_sheetReceived && !m_stop)
            m_port->pump().processEvents(serial::Millis{1000});
        if (m_sheetReceived && !m_sheetFailed) {
            MarkPortFound();
            const int rear = decodeFrame(kSideRows + 1, log);
            m_secondSide = rear < 0 ? -1 : rear;
            if (rear < 0)
                m_sheetFailed = true;
        }
        m_awaitingSecondSide = false;
    }
    const auto file = m_logFile.empty() ? GetLocalAppDataFolder(false) / "omrout.log" : m_logFile;
    try {
        ReplacementFile out(file);
        out.sink().write(std::string_view(log));
        out.commit();
    } catch (const Error&) {
        // The log only mirrors the grid for the operator; reading goes on.
    }
}

void TXR5Scanner::SwapSides()
{
    for (int row = 1; row <= kSideRows; ++row)
        std::swap_ranges(m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row, 1)),
                         m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row, 1) + kGridTracks),
                         m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row + kSideRows, 1)));
    std::swap(m_firstSide, m_secondSide);
}

void TXR5Scanner::OutputSheet(int destination)
{
    const bool accept = (destination == 0) != m_swapOutput;
    SendChar(accept ? '\x06' : '\x15');
    m_port->flushIn();
}

int TXR5Scanner::RowOfPosition(const TBufferScanField& field, int sideCode, int rowStep, int i) const
{
    if (field.Side == kSideFront)
        return field.Row + rowStep * i;
    return sideCode - (field.Row + rowStep * i) + 1;
}

} // namespace km
