// Loading a decode file: the header, the sheet records and the kept lines.
#include "capture/Decode.h"

#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "platform/ReplacementFile.h"
#include "platform/CaseBlind.h"
#include "platform/serial/EventPump.h"

#include <algorithm>
#include <cctype>

namespace km {

namespace {

// Loads a decode file into a TDecode and supplies the fixed-column readers that the other decode
// code shares. The constructor settles the name and path, then load splits the bytes into lines
// and hands each to readLine, which skips it, takes it as the header or a sheet record, or keeps
// it in m_lines. Columns count from 1. Faults travel as exceptions up to load, which reports the
// first one and stops, so m_loaded is set only after the last line was accepted.
std::string upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool startsWith(const std::string& line, std::string_view prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

std::uint32_t columnNumber(const std::string& line, std::size_t first, std::size_t last, std::uint32_t maximum,
                           std::string_view what)
{
    return static_cast<std::uint32_t>(DecodeNumber(line, first, last, 0, maximum, what));
}

// Ends a line at CR, at LF or at the pair CR LF, so "A\r\nB" gives two lines and not three. Empty
// lines are kept, because load counts the entries to name a line number.
std::vector<std::string> splitLines(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has no promised content, so it is cleared before the next line
            // is gathered.
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

} // namespace

std::string DecodeColumns(const std::string& line, std::size_t first, std::size_t last)
{
    // Column 0 would wrap round in first - 1. It gives empty text, as does a range that starts
    // past the end, and DecodeNumber then treats the number as missing. On a line of 10
    // characters, columns 8 to 12 give the three characters 8 to 10.
    if (first == 0 || first > line.size() || last < first)
        return {};
    return line.substr(first - 1, std::min(last, line.size()) - first + 1);
}

long DecodeNumber(const std::string& line, std::size_t first, std::size_t last, long minimum, long maximum,
                  std::string_view what, bool optional)
{
    const std::string text = DecodeColumns(line, first, last);
    const std::string trimmed = TrimLeadingBlanks(TrimTrailingBlanks(text));
    if (trimmed.empty()) {
        if (optional)
            return 0;
        throw DecodeError("The " + std::string(what) + " (columns " + std::to_string(first) + "-" +
                          std::to_string(last) + ") is missing");
    }
    const auto value = parseIntStr(trimmed);
    if (!value || *value < minimum || *value > maximum)
        throw DecodeError("The " + std::string(what) + " \"" + text + "\" (columns " + std::to_string(first) + "-" +
                          std::to_string(last) + ") is not a number from " + std::to_string(minimum) + " to " +
                          std::to_string(maximum));
    return static_cast<long>(*value);
}

TDecode::TDecode(const std::filesystem::path& fileName, CaptureContext& context) : m_fileName(fileName)
{
    // The default name is the file name in capitals up to its first dot, so "form.v2.dec" becomes
    // "FORM". A NAME line in the file replaces it later, with its case unchanged.
    m_name = upper(fileName.filename().string());
    m_name = m_name.substr(0, m_name.find('.'));
    context.errorCode = kCaptureOk;
    auto path = fileName;
    if (!fileName.has_parent_path())
        path = GetCommonAppDataFolder(true) / fileName;
    if (const auto existing = resolveExisting(path))
        path = *existing;
    // Stored before load runs, so that FileName() gives the path really tried, also in the
    // messages of BuildFields.
    m_fileName = path;
    load(path, context);
}

void TDecode::load(const std::filesystem::path& path, CaptureContext& context)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileBytes(path);
    } catch (const Error&) {
        context.errorCode = kDecodeInvalid;
        context.messages.show(MessageType::Error, "The decode file (" + path.string() + ") was not found.",
                              {MessageButton::OK}, kNoHelpContext);
        return;
    }
    int lineNo = 0;
    for (const auto& line : splitLines(bytes)) {
        ++lineNo;
        try {
            readLine(line);
        } catch (const Error& e) {
            context.errorCode = kDecodeInvalid;
            // readLine and its helpers know only the text of one line, so the path and line number
            // are added here, where both are known.
            const DecodeError located(std::string(e.what()) + " (" + path.string() + ", line " +
                                      std::to_string(lineNo) + ")");
            ShowErrorDetails(context.messages, "The decode file is invalid on line " + std::to_string(lineNo),
                             &located, kNoHelpContext);
            return;
        }
        if (context.pump)
            context.pump->processEvents(serial::Millis{0});
    }
    m_loaded = true;
}

void TDecode::readLine(const std::string& line)
{
    // Dropping blank lines here is what makes line[0] valid below and in FieldBuilder::step, which
    // reads the first character unchecked.
    if (line.find_first_not_of(' ') == std::string::npos)
        return;
    // The word matches in any case. The fifth character is passed over as a separator, and a line
    // with nothing after it leaves the name empty.
    if (upper(line.substr(0, 4)) == "NAME") {
        m_name = line.size() > 5 ? line.substr(5) : std::string();
        return;
    }
    for (const char* ignored : {"FIELD", "INDEX", "DATA", "PROMPT"})
        if (startsWith(line, ignored))
            return;
    switch (line[0]) {
    case '#':
    case ';':
        return;
    case 'R':
        readHeader(line);
        return;
    case 'P':
        readSheetRecord(line);
        // Leaves the switch instead of returning: the P line is also kept, since the field builder
        // starts a new sheet when it meets it.
        break;
    default:
        break;
    }
    m_lines.push_back(line);
}

void TDecode::readHeader(const std::string& line)
{
    // Column 26 is read directly as line[25] below, so the length is checked first.
    if (line.size() < 26)
        throw DecodeError("The header line has " + std::to_string(line.size()) + " characters; it needs 26");
    TDecodeHeader header;
    header.ControlLength = static_cast<std::uint8_t>(columnNumber(line, 2, 3, 255, "control area length"));
    // Each zone takes three columns: zone 1 is in columns 4-6 and zone 4 in 13-15.
    for (std::size_t zone = 0; zone < 4; ++zone)
        header.ZoneSize[zone] = static_cast<std::uint8_t>(
            columnNumber(line, 4 + 3 * zone, 6 + 3 * zone, 255, "zone " + std::to_string(zone + 1) + " size"));
    header.RecordLength = static_cast<std::uint16_t>(columnNumber(line, 16, 19, 65535, "record length"));
    header.Checksum = static_cast<std::uint16_t>(columnNumber(line, 20, 25, 65535, "checksum"));
    header.DoubleSided = line[25] == 'D';
    if (header.RecordLength > kMaxRecordLength)
        throw DecodeError("The record length " + std::to_string(header.RecordLength) + " is above " +
                          std::to_string(kMaxRecordLength));
    // Assigned only after the checks have passed, so a faulty header line leaves the stored header
    // as it was.
    m_header = header;
    m_recordLength = header.RecordLength;
}

void TDecode::readSheetRecord(const std::string& line)
{
    if (static_cast<int>(m_sheets.size()) >= kMaxSheetRecords)
        throw DecodeError("A document has at most " + std::to_string(kMaxSheetRecords) + " sheet records");
    TSheetRecord sheet;
    sheet.SheetNumber = static_cast<std::uint8_t>(columnNumber(line, 3, 4, kMaxSheetRecords, "sheet number"));
    sheet.FrontCode = static_cast<std::uint8_t>(columnNumber(line, 6, 8, 255, "front code"));
    sheet.RearCode = static_cast<std::uint8_t>(columnNumber(line, 10, 11, 255, "rear code"));
    sheet.SkewPos = static_cast<std::uint8_t>(columnNumber(line, 13, 14, 255, "skew position"));
    sheet.BlackPos = static_cast<std::uint8_t>(columnNumber(line, 16, 17, 255, "black position"));
    sheet.WhitePos = static_cast<std::uint8_t>(columnNumber(line, 19, 20, 255, "white position"));
    sheet.Start = static_cast<std::uint16_t>(columnNumber(line, 22, 25, 65535, "start"));
    sheet.Length = static_cast<std::uint16_t>(columnNumber(line, 26, 29, 65535, "length"));
    sheet.DocCodeField = static_cast<std::uint16_t>(columnNumber(line, 30, 31, 65535, "document-code field"));
    sheet.DocCodeDigits = static_cast<std::uint8_t>(columnNumber(line, 33, 34, 255, "document-code digits"));
    sheet.SheetNoField = static_cast<std::uint16_t>(columnNumber(line, 36, 37, 65535, "sheet-number field"));
    sheet.SheetNoDigits = static_cast<std::uint8_t>(columnNumber(line, 39, 40, 255, "sheet-number digits"));
    const std::size_t digits = std::size_t(sheet.DocCodeDigits) + sheet.SheetNoDigits;
    if (digits > 9)
        throw DecodeError("The document code has " + std::to_string(digits) + " digits; at most 9 are read");
    // The code starts at column 42 and is as wide as both digit counts together: 4 document and 2
    // sheet digits read columns 42-47. Without digits it stays 0. The limit of nine digits keeps
    // the value within 32 bits.
    if (digits > 0)
        sheet.DocumentCode = columnNumber(line, 42, 41 + digits, 999999999, "document code");
    // Start counts from 1, so a part with start 81 and length 40 ends at position 120.
    raiseRecordLength(std::uint32_t(sheet.Start) + sheet.Length - 1);
    m_sheets.push_back(sheet);
}

// Only ever raises the length, so a sheet part may reach beyond the length the header gave. Start
// 0 with length 0 wraps round to 0xFFFFFFFF, which must be turned away before the limit check
// would raise an error for it.
void TDecode::raiseRecordLength(std::uint32_t end)
{
    if (end <= m_recordLength || end > 0xFFFFFFF0u)
        return; // an empty part (start 0, length 0) reaches nothing
    if (end > kMaxRecordLength)
        throw DecodeError("The sheet part ends at position " + std::to_string(end) + ", beyond the record length of " +
                          std::to_string(kMaxRecordLength));
    m_recordLength = static_cast<std::uint16_t>(end);
}

// Text fields are left alone; they have a Clear of their own.
void TDecode::ClearFields()
{
    for (auto& field : m_markFields)
        field->Clear();
}

} // namespace km
