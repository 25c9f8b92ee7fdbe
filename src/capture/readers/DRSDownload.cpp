// Downloading the decode into a DRS reader: the settings, the checksum
// comparison, the decode lines rewritten into the reader's field commands
// (mirrored for a rear side fed separately), and the reader's checksum
// written back into the decode file.
#include "capture/readers/DRSScan.h"

#include "capture/Decode.h"
#include "capture/DecodeGroups.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "platform/serial/EventPump.h"

#include <algorithm>
#include <cstdio>

namespace km {

namespace {

// As many line visits as the decode loader allows its groups to replay.
constexpr std::size_t kMaxDownloadLines = 10'000'000;

std::string trimmed(std::string_view text)
{
    return TrimLeadingBlanks(TrimTrailingBlanks(text));
}

std::string digits(long value, int width)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*ld", width, value);
    return text;
}

void checkColumn(long column)
{
    if (column < 1 || column > static_cast<long>(kSheetBufferSize))
        throw DecodeError("The record column " + std::to_string(column) + " is outside 1 to " +
                          std::to_string(kSheetBufferSize));
}

} // namespace

struct TDRSScanner::DownloadState {
    int sheetIndex = 0;
    // The last column used: the first field's "+" gives column 1, as the
    // decode's record positions count.
    long column = 0;
    bool front = true;
    bool mirror = false; // a double-sided decode on a single-head reader
    // The groups walked as the sheet object walks them, so every field is
    // placed where the sheet object looks for it.
    DecodeGroupWalk groups;
};

std::uint16_t TDRSScanner::readChecksum()
{
    m_checksumReceived = false;
    m_replyState = kDrsChecksum;
    SendString("+C+=%");
    SetSheetStatus("Reading checksum");
    waitFor(m_checksumReceived, 10, 1000);
    return m_checksumReceived ? m_checksum : 0;
}

bool TDRSScanner::DownloadDecode()
{
    if (!m_decode)
        return true;
    m_port->flushIn();
    m_replyFlag = false;
    m_replyState = kDrsSettings;
    SendString(m_settingsCommand + "+=%");
    if (!awaitAcknowledgement(m_replyFlag))
        return m_stop;
    Wait(10);
    const std::uint16_t reader = readChecksum();
    // A decode mirrored for a single-head reader never matches what the
    // reader holds: it is always downloaded.
    const bool mirror = m_decode->Header().DoubleSided && !IsDoubleSided();
    const std::uint16_t stored = mirror ? 0 : m_decode->Header().Checksum;
    m_port->pump().processEvents(serial::Millis{0});
    SetSheetStatus("Checksum read - " + std::to_string(reader));
    if (stored != 0 && stored == reader) {
        SetSheetStatus("Checksums match, Decode already loaded");
        m_port->flushIn();
        m_port->pump().processEvents(serial::Millis{0});
    } else {
        SetScannerStatus("Downloading Decode ");
        m_replyState = kDrsDownload;
        SendString("+Z");
        try {
            if (!sendDecodeLines())
                return m_stop;
        } catch (const DecodeError& error) {
            m_stop = true;
            m_context.errorCode = kDecodeInvalid;
            ShowErrorDetails(m_context.messages, "The decode file cannot be downloaded to the scanner", &error,
                             kNoHelpContext);
            return true;
        }
        // Mended: a download cut short by "Done" was taken as loaded.
        if (m_stop)
            return true;
        if (stored == 0)
            writeChecksum(readChecksum());
        SetSheetStatus("Decode downloaded");
    }
    Wait(10);
    SetActionText("Please Feed a Sheet...");
    m_decodeLoaded = true;
    return true;
}

bool TDRSScanner::sendDecodeLines()
{
    DownloadState state;
    state.mirror = m_decode->Header().DoubleSided && !IsDoubleSided();
    const auto& lines = m_decode->Lines();
    std::size_t visits = 0;
    for (std::size_t index = 0; index < lines.size() && !m_stop; ++index) {
        if (++visits > kMaxDownloadLines)
            throw DecodeError("The repeated groups replay more than " + std::to_string(kMaxDownloadLines) +
                              " lines");
        m_lineAcknowledged = false;
        std::string line = TrimTrailingBlanks(std::string_view(lines[index]).substr(0, lines[index].find(';')));
        if (line.empty())
            continue;
        bool send = false;
        bool awaitAck = false;
        bool closing = false;
        switch (line[0]) {
        case 'A':
        case 'I':
        case 'O':
            send = true;
            break;
        case 'B': {
            const std::string text = trimmed(DecodeColumns(line, 3, 6));
            if (text == "+")
                ++state.column;
            else if (text == "-")
                --state.column;
            else if (const auto value = parseIntStr(text); value && !text.empty())
                state.column = (text.find_first_of("+-") != std::string::npos) ? state.column + *value : *value;
            break;
        }
        case 'C': {
            const long first = state.column + 1;
            const auto width = parseIntStr(trimmed(DecodeColumns(line, 9, 10))).value_or(0);
            const long last = first + static_cast<long>(width) - 1;
            checkColumn(first);
            checkColumn(std::max(first, last));
            line = "l 0 100 " + std::to_string(first) + " " + std::to_string(last);
            state.column = last;
            send = awaitAck = closing = true;
            break;
        }
        case 'E':
            index = state.groups.close(line, index);
            break;
        case 'F':
            state.front = true;
            break;
        case 'G':
            state.groups.open(index);
            break;
        case 'H':
        case 'V':
            rewriteMarkLine(state, line, line[0]);
            send = awaitAck = closing = true;
            break;
        case 'M':
            line[0] = '&';
            send = awaitAck = closing = true;
            break;
        case 'P':
            ++state.sheetIndex;
            break;
        case 'T':
            line[0] = 't';
            send = closing = true;
            break;
        case 'U':
            state.front = false;
            break;
        default:
            break;
        }
        if (!send)
            continue;
        m_replyState = kDrsDownload;
        if (std::string_view("&AIOlt").find(line[0]) == std::string_view::npos) {
            if (!state.front) {
                SendString("+U");
                Wait(1);
            }
            rewriteColumn(state, line);
        }
        SendString("+" + line + (closing ? "+" : ""));
        if (awaitAck) {
            m_port->pump().processEvents(serial::Millis{0});
            if (!awaitAcknowledgement(m_lineAcknowledged) && !m_stop)
                return false;
        }
    }
    return true;
}

void TDRSScanner::rewriteMarkLine(DownloadState& state, std::string& line, char letter)
{
    long row = DecodeNumber(line, 7, 9, 0, 999, "row");
    long track = DecodeNumber(line, 11, 12, 0, 99, "track");
    if (state.mirror && !state.front) {
        const int sheet = std::max(state.sheetIndex, 1);
        if (sheet > m_decode->SheetCount())
            throw DecodeError("A rear-side field has no sheet record " + std::to_string(sheet));
        row = long(m_decode->Sheet(sheet).RearCode) - row + 1;
        if (line.size() > 14) {
            const long count = static_cast<long>(line.size() - 13);
            if (letter == 'H')
                track += count - 1;
            else
                row -= count - 1;
            std::reverse(line.begin() + 13, line.end());
        }
    }
    // A mirrored side counts its rows from the other end, so the groups'
    // row steps run the other way there.
    const bool mirrored = state.mirror && !state.front;
    row += mirrored ? -state.groups.rowOffset() : state.groups.rowOffset();
    track += state.groups.trackOffset();
    if (row < 0 || row > 999 || track < 0 || track > 99)
        throw DecodeError("The field at row " + std::to_string(row) + ", track " + std::to_string(track) +
                          " is outside the sheet");
    if (line.size() < 12)
        line.resize(12, ' ');
    line.replace(6, 3, digits(row, 3));
    line.replace(10, 2, digits(track, 2));
}

void TDRSScanner::rewriteColumn(DownloadState& state, std::string& line)
{
    const std::string text = trimmed(DecodeColumns(line, 3, 6));
    long column = state.column;
    if (text.find('+') != std::string::npos)
        column = state.column + 1;
    else if (!text.empty())
        column = parseIntStr(text).value_or(state.column);
    checkColumn(column);
    // The reader reads the column as the first number of the command.
    line = line.substr(0, 2) + std::to_string(column) + " " + (line.size() > 6 ? line.substr(6) : std::string());
    m_sideMask[static_cast<std::size_t>(column - 1)] = state.front ? 1 : 0;
    state.column = column;
}

void TDRSScanner::writeChecksum(std::uint16_t checksum)
{
    std::vector<std::string> lines;
    if (!LoadStringsFromFile(m_context.messages, lines, m_decode->FileName()))
        return;
    for (auto& line : lines) {
        if (line.empty() || line[0] != 'R')
            continue;
        if (line.size() < 25)
            line.resize(25, ' ');
        std::string rewritten = line;
        rewritten.replace(21, 3, digits(checksum, 3).substr(0, 3));
        // Mended: the loader reads the checksum from columns 20-25, so a
        // checksum above 999, or a digit beside the three columns, read back
        // as another number; such a line gets it right-aligned in 20-25.
        bool readsBack = checksum <= 999;
        try {
            readsBack = readsBack && DecodeNumber(rewritten, 20, 25, 0, 65535, "checksum") == checksum;
        } catch (const DecodeError&) {
            readsBack = false;
        }
        if (!readsBack) {
            rewritten = line;
            char field[8];
            std::snprintf(field, sizeof field, "%6u", unsigned{checksum});
            rewritten.replace(19, 6, field);
        }
        line = rewritten;
    }
    SaveStringsToFile(m_context.messages, lines, m_decode->FileName());
}

} // namespace km
