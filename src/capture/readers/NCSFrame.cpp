// Turning an NCS sheet frame into the darkness grid, and the side swap.
// Runs and rows that would leave the grid stop the reading (the frame is
// malformed) instead of writing past it.
#include "capture/readers/NCSScan.h"

#include "capture/Fields.h"

#include <algorithm>

namespace km {

namespace {

bool isDarkness(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

void TNCSScanner::setGridRowsToZero(int firstRow, int lastRow)
{
    for (int row = firstRow; row <= lastRow; ++row)
        std::fill_n(m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row, 1)), kGridTracks, '0');
}

bool TNCSScanner::FailSheetTooLong()
{
    if (!m_frameOverflow)
        return false;
    // More than the buffer holds is more rows than a side has: the sheet
    // fails and is rejected, never taken up to where the buffer ended.
    m_context.errorCode = kSheetTooLong;
    m_sheetFailed = true;
    m_context.messages.show(MessageType::Error, "The sheet in the reader is too long", {MessageButton::OK},
                            kNoHelpContext);
    return true;
}

void TNCSScanner::ReadSheet(bool)
{
    SetScannerStatus("Processing sheet");
    SetActionText("Please Wait...");
    if (FailSheetTooLong())
        return;
    const std::string& runMarker = Command(3);
    const std::size_t end = m_endPos > 0 ? std::min(m_endPos - 1, kSheetBufferSize) : 0;
    std::size_t at = m_startMarker.empty() ? 0 : 1;
    int front = 0;
    int rear = 0;
    int text = 0;
    int row = 0;     // grid row being filled
    int track = 0;   // values stored in it
    int limit = 0;   // values the row takes
    bool inText = false;
    auto fail = [&](int code) {
        m_context.errorCode = code;
        at = end;
    };
    auto store = [&](char value, int count) {
        if (row == 0 || track + count > limit) {
            fail(kSheetTooLong); // a run past the row's 48th value
            return;
        }
        std::fill_n(m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row, track + 1)), count, value);
        track += count;
        if (!inText && track == limit)
            row = 0;
    };
    while (at < end && front <= kSideRows && rear <= kSideRows) {
        const char c = m_receive[at];
        if (inText && c != 'd' && !(!runMarker.empty() && c == runMarker[0])) {
            store(c, 1); // a text row holds characters up to its "d"
            ++at;
        } else if (c == 'a' || c == 'b') {
            int& side = c == 'a' ? front : rear;
            ++side;
            row = side > kSideRows ? 0 : (c == 'a' ? side : kSideRows + side);
            track = 0;
            limit = kGridTracks;
            inText = false;
            ++at;
        } else if (c == 'c') {
            if (++text > kTextRows) {
                fail(kSheetTooLong);
                break;
            }
            row = kFirstTextRow + text - 1;
            std::fill_n(m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(row, 1)), kGridTracks, ' ');
            track = 0;
            limit = kGridTracks;
            inText = true;
            at += 3; // the letter and two bytes not used
        } else if (c == 'd' && inText) {
            row = 0;
            inText = false;
            ++at;
        } else if (!runMarker.empty() && c == runMarker[0] && row != 0) {
            if (at + 2 >= end) {
                fail(kSheetTooLong);
                break;
            }
            const int count = static_cast<unsigned char>(m_receive[at + 1]) - 64;
            if (count <= 0) {
                m_context.errorCode = kBadRunCount;
                m_context.messages.show(MessageType::Error, "An Error occurred during scanning", {MessageButton::OK},
                                        kNoHelpContext);
            } else {
                store(m_receive[at + 2], count);
            }
            at += 3;
        } else if (row != 0 && (inText || isDarkness(c))) {
            store(c, 1);
            ++at;
        } else {
            ++at; // framing and line ends
        }
    }
    m_firstSide = front;
    m_secondSide = rear;
    m_codeRows = static_cast<std::uint8_t>(std::min(text, kTextRows));
}

void TNCSScanner::ReadRawField(TBufferBarCodeField& field)
{
    if (field.SourceRow < 1 || field.SourceRow > m_codeRows)
        return;
    const auto start = cell(kFirstTextRow + field.SourceRow - 1, 1);
    const std::size_t width = std::min<std::size_t>(field.Width, kGridTracks);
    field.Value.replace(0, width, m_sheetData.data() + start, width);
}

void TNCSScanner::SwapSides()
{
    const std::string grid = CopyGrid();
    const int frontRows = std::clamp(m_firstSide, 0, kSideRows);
    const int rearRows = std::clamp(m_secondSide, 0, kSideRows);
    setGridRowsToZero(1, 2 * kSideRows);
    auto copyRow = [&](int from, int to) {
        std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>(cell(from, 1)), kGridTracks,
                    m_sheetData.begin() + static_cast<std::ptrdiff_t>(cell(to, 1)));
    };
    for (int k = 1; k <= rearRows; ++k)
        copyRow(kSideRows + rearRows - k + 1, k);
    for (int k = 1; k <= frontRows; ++k)
        copyRow(frontRows - k + 1, kSideRows + k);
    std::swap(m_firstSide, m_secondSide);
}

} // namespace km
