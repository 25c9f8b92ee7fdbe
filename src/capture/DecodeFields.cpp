// Building the mark and text fields from a decode's lines, with its repeated
// groups; a fault names the file and where in the lines it was met.
#include "capture/Decode.h"
#include "capture/DecodeGroups.h"

#include "foundation/text/Numbers.h"

#include <cstdio>

namespace km {

namespace {

// A bound on the lines a decode's groups may replay: five nested groups of
// 255 could otherwise spin for hours without building a single field.
constexpr std::size_t kMaxLineVisits = 10'000'000;

// Walks the kept lines for one BuildFields call and appends the fields straight to the decode. Its
// members act as a cursor: record position, sheet and side carry over from line to line, while
// m_pending gathers flags for the next H or V line only. It holds a reference, so the decode must
// outlive it.
class FieldBuilder {
public:
    explicit FieldBuilder(TDecode& decode) : m_decode(decode) {}

    void run();

private:
    void step(const std::string& line);
    void movePosition(const std::string& line);
    void barCodeField(const std::string& line);
    void openGroup();
    void closeGroup(const std::string& line);
    void markField(const std::string& line, char letter);
    void nextSheet();
    void closeSheet();
    void checkFieldCount() const;
    std::string location() const;

    TDecode& m_decode;
    long m_position = 0;
    // Index into the kept lines, not a line number of the file. closeGroup sets it back to repeat
    // a group.
    std::size_t m_index = 0;
    DecodeGroupWalk m_groups;
    // 0 until the first P line, then the number counted from 1 that TDecode::Sheet expects.
    int m_sheet = 0;
    std::uint8_t m_side = kSideFront;
    std::uint8_t m_pending = 0;
    // Row and track of the latest mark line. They are members so that location can name them when
    // a later step fails.
    long m_row = 0;
    long m_track = 0;
};

long number(const std::string& line, std::size_t first, std::size_t last, long minimum, long maximum,
            std::string_view what, bool optional = false)
{
    return DecodeNumber(line, first, last, minimum, maximum, what, optional);
}

} // namespace

void FieldBuilder::run()
{
    const auto& lines = m_decode.Lines();
    std::size_t visits = 0;
    try {
        for (m_index = 0; m_index < lines.size(); ++m_index) {
            // Counts every line read, replays included, because m_index can go back and so does
            // not bound the loop.
            if (++visits > kMaxLineVisits)
                throw DecodeError("The repeated groups replay more than " + std::to_string(kMaxLineVisits) +
                                  " lines");
            step(lines[m_index]);
        }
        // No P line follows the last sheet, so its field ranges are closed here.
        closeSheet();
    } catch (const Error& e) {
        // The state is still that of the failing line, so location can describe it before the
        // builder is gone.
        throw DecodeError(std::string(e.what()) + " in the decode file " + m_decode.FileName().string() +
                          location());
    }
}

std::string FieldBuilder::location() const
{
    std::string group;
    // innermost may be asked for only while a group is open; otherwise the group part of the
    // message stays empty.
    if (m_groups.level() >= 1) {
        const auto& g = m_groups.innermost();
        char text[160];
        std::snprintf(text, sizeof text, " (TInc: %d, RInc: %d, DInc: %d, From: %zu, Count: %d, Repeated: %d)",
                      g.trackIncrement, g.rowIncrement, g.dataIncrement, g.from, g.remaining, g.repeated);
        group = text;
    }
    char text[400];
    std::snprintf(text, sizeof text, " (decode line: %zu, page: %d, row: %ld, track: %ld, G: %d%s, BuffPos: %ld)",
                  m_index, m_sheet, m_row, m_track, m_groups.level(), group.c_str(), m_position);
    return text;
}

void FieldBuilder::step(const std::string& line)
{
    const char letter = line[0];
    switch (letter) {
    case 'A':
        m_pending |= kFieldSumming;
        break;
    case 'I':
        m_pending |= kFieldInverse;
        break;
    case 'X':
        m_pending |= kFieldCancel;
        break;
    case 'F':
        m_side = kSideFront;
        break;
    case 'U':
        m_side = kSideRear;
        break;
    case 'B':
        movePosition(line);
        break;
    case 'C':
        barCodeField(line);
        break;
    case 'G':
        openGroup();
        break;
    case 'E':
        closeGroup(line);
        break;
    case 'H':
    case 'V':
        markField(line, letter);
        break;
    case 'P':
        nextSheet();
        break;
    default:
        break; // other letters are for the readers that load the decode themselves
    }
}

// Reads columns 3-6 as a move of the record position. From position 40, blanks stay at 40, "+"
// gives 41, "-3" gives 37 and "12" gives 12, because a sign makes the number relative. The member
// changes only after the range check, so on a fault location reports the old position.
void FieldBuilder::movePosition(const std::string& line)
{
    const std::string text = DecodeColumns(line, 3, 6);
    const auto start = text.find_first_not_of(' ');
    long position = m_position;
    if (start != std::string::npos) {
        const std::string trimmed = text.substr(start, text.find_last_not_of(' ') - start + 1);
        if (trimmed == "+") {
            position += 1;
        } else if (trimmed == "-") {
            position -= 1;
        } else {
            const auto value = parseIntStr(trimmed);
            if (!value)
                throw DecodeError("The record position \"" + text + "\" is not a number");
            position = (trimmed[0] == '+' || trimmed[0] == '-') ? position + static_cast<long>(*value)
                                                                : static_cast<long>(*value);
        }
    }
    if (position < 0 || position > 65535)
        throw DecodeError("The record position " + std::to_string(position) + " is outside 0 to 65535");
    m_position = position;
}

void FieldBuilder::barCodeField(const std::string& line)
{
    movePosition(line);
    const long row = number(line, 7, 8, 0, 255, "source row");
    const long width = number(line, 9, 11, 0, 255, "width");
    const char fill = line.size() >= 12 ? line[11] : ' ';
    checkFieldCount();
    m_decode.BarCodeFields().push_back(std::make_unique<TBufferBarCodeField>(
        static_cast<std::uint16_t>(m_position), static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(width), fill));
    // The position is left on the field's last character, so that a following "+" lands just
    // behind it. A field at 20 with width 8 leaves 27.
    const long next = m_position + width - 1;
    if (next < 0 || next > 65535)
        throw DecodeError("The text field of width " + std::to_string(width) + " ends outside the record");
    m_position = next;
}

void FieldBuilder::openGroup()
{
    m_groups.open(m_index);
}

void FieldBuilder::closeGroup(const std::string& line)
{
    // While passes remain this is the index of the G line. The ++ in run then steps past it, so
    // the group is repeated without being opened again.
    m_index = m_groups.close(line, m_index);
}

// Builds one mark field from an H or V line. Groups shift only the row and track, so inside a
// group the record position advances from pass to pass only if the line gives a relative move.
void FieldBuilder::markField(const std::string& line, char letter)
{
    m_row = number(line, 7, 9, 0, 255, "row");
    m_track = number(line, 10, 12, 0, 255, "track");
    m_row += m_groups.rowOffset();
    m_track += m_groups.trackOffset();
    movePosition(line);
    m_pending |= letter == 'H' ? kFieldAlongTracks : kFieldAlongRows;
    // Checked after the group offsets are added, since a row that fits in the first pass can leave
    // the range in a later one. It also keeps the casts to one byte below from cutting values off.
    if (m_row < 0 || m_row > 255 || m_track < 0 || m_track > 255)
        throw DecodeError("The row " + std::to_string(m_row) + " and track " + std::to_string(m_track) +
                          " are not both from 0 to 255");
    // Row or track 0 builds no field, yet the line has already moved the record position and still
    // uses up the pending flags.
    if (m_row > 0 && m_track > 0) {
        std::string characters = line.size() > 13 ? line.substr(13) : std::string();
        // The response characters run from column 14 to the first semicolon, without the outer
        // blanks: " AB C ;note" gives "AB C".
        characters = characters.substr(0, characters.find(';'));
        const auto first = characters.find_first_not_of(' ');
        characters = first == std::string::npos
                         ? std::string()
                         : characters.substr(first, characters.find_last_not_of(' ') - first + 1);
        if (characters.size() > 199)
            throw DecodeError("A mark field has " + std::to_string(characters.size()) +
                              " response characters; at most 199");
        checkFieldCount();
        auto field = std::make_unique<TBufferScanField>(std::move(characters), static_cast<std::uint16_t>(m_position));
        field->Row = static_cast<std::uint8_t>(m_row);
        field->Track = static_cast<std::uint8_t>(m_track);
        field->Side = m_side;
        field->Sheet = static_cast<std::uint8_t>(m_sheet);
        field->Flags = m_pending;
        m_decode.MarkFields().push_back(std::move(field));
    }
    m_pending = 0;
}

void FieldBuilder::closeSheet()
{
    if (m_sheet == 0)
        return;
    TSheetRecord& sheet = m_decode.Sheet(m_sheet);
    // The last index is included in the range. A sheet without mark fields ends one below its
    // first index, which makes the range empty: first 5, last 4.
    sheet.LastMarkField = static_cast<int>(m_decode.MarkFields().size()) - 1;
    // Mended: a sheet closed before any text field existed was given the
    // range 0..0, so it claimed the first text field of a later sheet.
    sheet.LastBarField = static_cast<int>(m_decode.BarCodeFields().size()) - 1;
}

void FieldBuilder::nextSheet()
{
    // The old sheet must be closed before m_sheet moves on, as closeSheet writes to the current
    // one.
    closeSheet();
    if (m_sheet >= m_decode.SheetCount())
        throw DecodeError("More sheets are started than the decode has sheet records");
    ++m_sheet;
    TSheetRecord& sheet = m_decode.Sheet(m_sheet);
    // The first sheet starts at 0 whatever the lists hold, so fields built ahead of the first P
    // line fall into its range.
    sheet.FirstMarkField = m_sheet == 1 ? 0 : static_cast<int>(m_decode.MarkFields().size());
    sheet.FirstBarField = m_sheet == 1 ? 0 : static_cast<int>(m_decode.BarCodeFields().size());
}

void FieldBuilder::checkFieldCount() const
{
    // Called before a field is appended, so the two lists together never exceed the limit.
    if (m_decode.MarkFields().size() + m_decode.BarCodeFields().size() >= kMaxDecodeFields)
        throw DecodeError("The decode builds more than " + std::to_string(kMaxDecodeFields) + " fields");
}

void TDecode::BuildFields()
{
    // Starting from empty lists lets the fields be built again without doubling them. If run
    // raises, the fields made so far remain but FieldsBuilt() stays false.
    m_markFields.clear();
    m_barCodeFields.clear();
    m_fieldsBuilt = false;
    FieldBuilder(*this).run();
    m_fieldsBuilt = true;
}

} // namespace km
