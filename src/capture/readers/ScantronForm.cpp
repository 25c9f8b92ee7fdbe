// The conversion of a decode into the Scantron and Scanmark form-definition
// commands: one "FRM=FS" block per sheet record, identification, mark,
// bar-code and filler lines, and groups of mark lines expanded in place.
#include "capture/Decode.h"
#include "capture/readers/ScantronScan.h"
#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"

#include <array>
#include <vector>

namespace km {

namespace {

// Lines other than the mark-definition line.
constexpr std::size_t kShortLineLimit = 255;
// Repeated group lines, in all: the decode's own field limit.
constexpr std::size_t kMaxGroupLines = kMaxDecodeFields;

// One mark position in the reader's own rows and tracks, written by flush as "/side row track
// character".
struct TMarkDefn {
    int side;
    int row;
    int track;
    char character;
};

// Start row and track of one grouped line at each nesting level. Levels run from 1 to 3, so slot 0
// stays unused.
struct TGroupInfo {
    std::array<int, 4> row{};
    std::array<int, 4> track{};
};

// What the identification line needs from the latest mark line of the first zone. Several lines in
// one column overwrite each other here, and mask() works from the last.
struct TFormID {
    int side = 0;
    bool vertical = false;
    int startRow = 0;
    int track = 0;
    char expected = ' ';
    std::string responses;
};

struct GroupRecord {
    int count = 0;
    int rowIncrement = 0;
    int trackIncrement = 0;
};

// Everything from the first ';' on is a remark. Without one, find gives npos and substr keeps the
// whole line.
std::string cutLine(const std::string& line)
{
    std::string cut = line.substr(0, line.find(';'));
    return TrimTrailingBlanks(cut);
}

// Converts one decode in a single pass. Mark lines collect in m_marks while they share a column; a
// move to another column makes flush write them out. State is not reset between runs, so each
// conversion needs its own object.
class FormWriter {
public:
    FormWriter(const TDecode& decode, int tracks, bool doubleSided, MessageService& messages)
        : m_decode(decode), m_tracks(tracks), m_doubleSided(doubleSided), m_messages(messages)
    {
        const auto& header = decode.Header();
        // Each boundary is the first column of a zone and the end of the zone before it. Sizes 5,
        // 2, 1 and 1 give 1, 6, 8 and 9, with the last zone ending before column 10.
        m_b1 = 1;
        m_b2 = m_b1 + header.ZoneSize[0];
        m_b3 = m_b2 + header.ZoneSize[1];
        m_b4 = m_b3 + header.ZoneSize[2];
        m_zone4End = m_b4 + header.ZoneSize[3];
    }

    std::string run()
    {
        for (const auto& raw : m_decode.Lines()) {
            const std::string line = cutLine(raw);
            if (!line.empty() && line[0] == 'P') {
                startSheet();
                continue;
            }
            // Lines ahead of the first 'P' belong to all sheets and are kept for startSheet to
            // replay. A decode without a 'P' line therefore gives nothing but "FRM=LS".
            if (m_sheetIndex == 0)
                m_common.push_back(line);
            else
                process(line);
        }
        // Lets the filler reach the current column itself: with the last field in column 10 and a
        // 'B' line moving to 20, the gap becomes 10 and covers columns 11 to 20.
        ++m_column;
        flush();
        write("FRM=LS");
        return m_out;
    }

private:
    const TSheetRecord& sheet() const
    {
        // More 'P' lines than sheet records end the conversion here.
        if (m_sheetIndex < 1 || m_sheetIndex > m_decode.SheetCount())
            throw DecodeError("The decode has no sheet record " + std::to_string(m_sheetIndex));
        return m_decode.Sheet(m_sheetIndex);
    }

    // The limit applies to the text without its CR LF. Mark-definition lines may be longer and are
    // appended by flush directly.
    void write(const std::string& line)
    {
        if (line.size() > kShortLineLimit)
            throw DecodeError("A form-definition line is longer than " + std::to_string(kShortLineLimit));
        m_out += line + "\r\n";
    }

    void clearPending()
    {
        m_pending = false;
        m_zone2 = m_zone3 = m_zone4 = false;
    }
    bool anyZone() const { return m_zone2 || m_zone3 || m_zone4; }

    void startSheet()
    {
        ++m_sheetIndex;
        if (m_sheetIndex > 1) {
            // The last field of the sheet before must be written ahead of its closing line. Its
            // marks were worked out when they were read, so the raised sheet index does not alter
            // them.
            flush();
            write("FRM=LS");
        }
        const auto& s = sheet();
        write("FRM=FS " + std::to_string(s.FrontCode) + " " + std::to_string(s.RearCode) + " " +
              std::to_string(m_tracks) + " " + (m_doubleSided ? "Y" : "N") + " " + "N N 0");
        clearPending();
        // A previous column of 0 means that this sheet has no field yet, which keeps the first
        // field from triggering a flush.
        m_column = 0;
        m_previous = 0;
        m_side = 1;
        // The common lines are processed again for each sheet because their document code, test
        // positions and rows come from that sheet's record.
        for (const auto& line : m_common)
            process(line);
        flush();
        clearPending();
    }

    void process(const std::string& line)
    {
        if (line.empty())
            return;
        switch (line[0]) {
        case 'A':
            // Outside the test zones the waiting field is written first, so that the flag applies
            // to the next one. With a test-zone field waiting there is no flush, and the flag
            // falls on that field.
            if (!anyZone())
                flush();
            m_aFlag = true;
            break;
        case 'B': {
            const std::string text = DecodeColumns(line, 3, 7);
            // A '+' makes the number a distance: from column 10, "+3" leads to 13, while a plain
            // "3" leads to 3.
            const bool relative = text.find('+') != std::string::npos;
            std::string digits;
            for (const char c : text)
                if (c != '+')
                    digits += c;
            const long v = DecodeNumber(digits, 1, digits.size(), 0, 65535, "column", true);
            m_column = relative ? m_column + v : v;
            break;
        }
        case 'C':
            barCode(line);
            break;
        case 'E':
            groupEnd(line);
            break;
        case 'F':
            m_side = 1;
            break;
        case 'G':
            // Only the outermost group clears the stored lines; nested groups add to the same
            // list.
            if (m_level == 0) {
                m_grouped.clear();
                m_groupInfo.clear();
            }
            // The level stops at 3 because the arrays indexed by it have four slots, the first
            // unused.
            m_level = std::min(m_level + 1, 3);
            break;
        case 'H':
        case 'V':
            // Lines inside a group are held back until the outermost group ends, when expand sends
            // them through markLine.
            if (m_level > 0) {
                if (m_grouped.size() >= kMaxGroupLines)
                    throw DecodeError("A group holds more than " + std::to_string(kMaxGroupLines) + " lines");
                m_grouped.push_back(line);
                m_groupInfo.emplace_back();
                m_deepest = m_level;
            } else {
                markLine(line);
            }
            break;
        case 'I':
            if (!anyZone())
                flush();
            m_iFlag = true;
            break;
        case 'U':
            m_side = 2;
            break;
        default:
            break;
        }
    }

    // Here '+' means the next column, whatever number stands beside it, unlike on a 'B' line. A
    // blank or unreadable column keeps the current one, so the line joins the same field.
    void setColumn(const std::string& line)
    {
        const std::string text = TrimLeadingBlanks(TrimTrailingBlanks(DecodeColumns(line, 3, 6)));
        if (text.find('+') != std::string::npos)
            m_column = m_column + 1;
        else if (!text.empty())
            m_column = parseIntStr(text).value_or(m_column);
    }

    void barCode(const std::string& line)
    {
        setColumn(line);
        if (m_previous != 0 && m_previous != m_column)
            flush();
        const long row = DecodeNumber(line, 7, 7, 0, 9, "bar code row");
        const long width = DecodeNumber(line, 9, 10, 0, 99, "bar code width");
        // The fill character is written as its character code, 32 for the default blank. The cast
        // keeps codes above 127 from turning negative.
        const int fill = line.size() >= 12 ? static_cast<unsigned char>(line[11]) : ' ';
        write("FRM=BC " + std::to_string(row) + " " + std::to_string(width) + " 0 N " + std::to_string(fill));
        // Moves to the last column the bar code covers: one starting in column 20 with width 8
        // ends in 27, and filler can start at 28.
        m_column = m_column + width - 1;
        m_previous = m_column;
    }

    // Turns one line into marks of the current field. The zone holding its column decides whether
    // the sheet's record wants them; columns past the zones are wanted as they are.
    void markLine(const std::string& line)
    {
        setColumn(line);
        if (m_previous != 0 && m_previous != m_column)
            flush();
        m_previous = m_column;
        const auto& s = sheet();
        const auto& header = m_decode.Header();
        const long column = m_column;
        bool wanted = true;
        if (column < m_b2) {
            m_pending = true;
            // A code field at column 3 with two digits makes columns 3 and 4 wanted.
            wanted = column >= s.DocCodeField && column < s.DocCodeField + s.DocCodeDigits;
        } else if (column < m_b3) {
            m_zone2 = true;
            wanted = inTestZone(column - m_b2, s.SkewPos, s.RearCode, header.ZoneSize[1]);
        } else if (column < m_b4) {
            m_zone3 = true;
            wanted = inTestZone(column - m_b3, s.BlackPos, s.RearCode, header.ZoneSize[2]);
        } else if (column < m_zone4End && column <= header.RecordLength) {
            // The white-test zone is its own run of columns after the black
            // test zone; the answer columns after it are read as they are.
            m_zone4 = true;
            wanted = inTestZone(column - m_b4, s.WhitePos, s.RearCode, header.ZoneSize[3]);
        }
        const long rowInLine = DecodeNumber(line, 7, 9, 0, 255, "row");
        const int track = static_cast<int>(DecodeNumber(line, 11, 12, 0, 99, "track"));
        // Rows are counted back from the side's code: with a code of 60, row 1 becomes 60 and row
        // 10 becomes 51.
        const int row = (m_side == 1 ? s.FrontCode : s.RearCode) - static_cast<int>(rowInLine) + 1;
        const std::string responses = line.size() > 13 ? line.substr(13) : std::string();
        const bool vertical = line[0] == 'V';
        if (m_pending) {
            m_id.side = m_side;
            m_id.vertical = vertical;
            m_id.track = track;
            m_id.startRow = row;
            m_id.responses = responses;
            // Picks the digit of the document code that belongs to this column. For code 123,
            // column 2 expects '2', and columns past its last digit expect '0'.
            const std::string code = std::to_string(s.DocumentCode);
            const long at = column - m_b1 + 1;
            m_id.expected = at >= 1 && at <= static_cast<long>(code.size()) ? code[static_cast<std::size_t>(at - 1)]
                                                                              : '0';
        }
        for (std::size_t i = 0; i < responses.size(); ++i) {
            // A blank makes no mark but still takes up a position: on the front from track 10, "1
            // 3" gives marks at tracks 10 and 8.
            if (responses[i] == ' ')
                continue;
            if (m_marks.size() >= kScnLineLimit)
                throw DecodeError("A field has more mark definitions than a line holds");
            const int step = static_cast<int>(i);
            if (!wanted) {
                // An unwanted position still gets a placeholder, because flush writes the number
                // of marks into the line for zones 2 and 3.
                m_marks.push_back({1, 1, 1, '0'});
                continue;
            }
            TMarkDefn mark{m_side, row, track, anyZone() ? '1' : responses[i]};
            // From row 51 a vertical field runs 51, 50, 49. From track 10 a horizontal one runs
            // 10, 9, 8 on the front and 10, 11, 12 on the rear.
            if (vertical)
                mark.row = row - step;
            else
                mark.track = m_side == 1 ? track - step : track + step;
            m_marks.push_back(mark);
        }
    }

    // The position counts from 1 and the offset from 0. A sheet with a rear code also uses the
    // next column if the zone has more than one: position 1 then accepts offsets 0 and 1.
    static bool inTestZone(long offset, int position, int rearCode, int zoneSize)
    {
        return offset + 1 == position || (rearCode != 0 && zoneSize > 1 && offset == position);
    }

    void groupEnd(const std::string& line)
    {
        GroupRecord record;
        record.count = static_cast<int>(DecodeNumber(line, 3, 6, 0, 255, "group count"));
        record.rowIncrement = static_cast<int>(DecodeNumber(line, 7, 9, -128, 127, "row increment"));
        record.trackIncrement = static_cast<int>(DecodeNumber(line, 10, 12, -128, 127, "track increment"));
        if (m_level == 0)
            return; // an end without its group
        // The repeat values are kept under their level and nothing is expanded until the outermost
        // end, when the values of the inner levels are known too.
        m_groups[static_cast<std::size_t>(m_level)] = record;
        --m_level;
        if (m_level > 0)
            return;
        if (m_deepest > 0 && !m_grouped.empty()) {
            // The total is checked before anything is expanded: 2 lines in groups repeated 3 and 4
            // times make 24.
            std::size_t lines = m_grouped.size();
            for (int level = 1; level <= m_deepest; ++level)
                lines *= static_cast<std::size_t>(m_groups[static_cast<std::size_t>(level)].count);
            if (lines > kMaxGroupLines)
                throw DecodeError("A group repeats into more than " + std::to_string(kMaxGroupLines) + " lines");
            for (std::size_t i = 0; i < m_grouped.size(); ++i) {
                m_groupInfo[i].row[1] = static_cast<int>(DecodeNumber(m_grouped[i], 7, 9, 0, 255, "row"));
                m_groupInfo[i].track[1] = static_cast<int>(DecodeNumber(m_grouped[i], 11, 12, 0, 99, "track"));
            }
            expand(1);
        }
        m_deepest = 0;
        m_grouped.clear();
        m_groupInfo.clear();
    }

    // Repeats the stored lines with the outer level moving slowest. With 2 repeats of row +10
    // around 3 repeats of track +2, a line at row 5, track 4 gives tracks 4, 6, 8 on row 5, then
    // the same on row 15.
    void expand(int level)
    {
        const auto& record = m_groups[static_cast<std::size_t>(level)];
        const auto at = static_cast<std::size_t>(level);
        for (int k = 1; k <= record.count; ++k) {
            const int rowStep = (k - 1) * record.rowIncrement;
            const int trackStep = (k - 1) * record.trackIncrement;
            if (level < m_deepest) {
                // The start values of this level stay untouched and the next level's are rewritten
                // for each repeat, so steps do not add up from one repeat to the next.
                for (auto& info : m_groupInfo) {
                    info.row[at + 1] = info.row[at] + rowStep;
                    info.track[at + 1] = info.track[at] + trackStep;
                }
                expand(level + 1);
                continue;
            }
            for (std::size_t i = 0; i < m_grouped.size(); ++i) {
                const std::string& line = m_grouped[i];
                // Masking keeps the row within 0 to 255, which fits its three columns: 250 plus 10
                // becomes 4, and 3 minus 5 becomes 254.
                const int row = (m_groupInfo[i].row[at] + rowStep) & 0xFF;
                const int track = (m_groupInfo[i].track[at] + trackStep) & 0xFF;
                // The rebuilt line keeps the column layout markLine reads. Its column text is
                // copied as well, so a '+' there moves on one column with each copy.
                markLine(line.substr(0, 6) + PadZeros(std::to_string(row), 3) + " " +
                         PadZeros(std::to_string(track), 2) + " " + (line.size() > 13 ? line.substr(13) : std::string()));
            }
        }
    }

    // Writes the waiting field, first its identification and then its marks, followed by filler up
    // to the current column. Callers have already moved m_column on, while m_previous still names
    // the last field's column.
    void flush()
    {
        if (m_pending && m_id.side > 0)
            write("FRM=ID " + std::to_string(m_id.side) + " " +
                  (m_id.vertical ? "C " + std::to_string(m_id.track) + " " : "L " + std::to_string(m_id.startRow) + " ") +
                  mask());
        if (!m_marks.empty()) {
            std::string line;
            // The two numbers are 0 and 9 after an 'A' line, the mark count twice for zones 2 and
            // 3, and 0 and 0 for zone 4 alone.
            if (m_aFlag || anyZone()) {
                int a = 0;
                int b = 0;
                if (m_aFlag) {
                    b = 9;
                } else if (m_zone2 || m_zone3) {
                    a = b = static_cast<int>(m_marks.size());
                }
                line = "FRM=RSE N 1 " + std::to_string(a) + " " + std::to_string(b);
            } else {
                line = "FRM=RI N N 1";
            }
            for (const auto& mark : m_marks) {
                line += "/" + std::to_string(mark.side) + " " + std::to_string(mark.row) + " " +
                        std::to_string(mark.track) + " " + mark.character;
                if (line.size() > kScnLineLimit) {
                    m_messages.show(MessageType::Error, "Decode Line too long.\r\n" + line.substr(0, 20),
                                    {MessageButton::OK}, kNoHelpContext);
                    throw DecodeError("Decode Line too long.");
                }
            }
            m_out += line + "\r\n";
            m_marks.clear();
            // The flag is cleared only once marks were written. An 'A' line comes before its
            // field, and the flush made when that field opens must not lose the flag.
            m_aFlag = false;
            m_iFlag = false;
        }
        m_marks.clear();
        clearPending();
        // Skipped columns go out in pieces of at most 99: from column 10 to 215 there are 204 to
        // fill, written as 99, 99 and 6.
        for (long gap = m_column - m_previous - 1; gap > 0;) {
            const long m = std::min(gap, 99L);
            write("FRM=IN " + std::to_string(m) + " " + std::string(static_cast<std::size_t>(m), ' '));
            gap -= m;
        }
    }

    // Builds one character per position along the line, with 'X' for those that do not matter.
    std::string mask() const
    {
        const int n = static_cast<int>(m_id.responses.size());
        int lead = 0;
        std::string responses = m_id.responses;
        if (m_id.vertical) {
            lead = m_id.startRow - 1;
        } else if (m_id.side == 1) {
            // Front tracks count down, so the responses are reversed to run upwards: three from
            // track 10 get 7 leading 'X' and fill positions 8 to 10. On the rear they start at 10
            // after 9.
            lead = m_id.track - n;
            responses.assign(m_id.responses.rbegin(), m_id.responses.rend());
        } else {
            lead = m_id.track - 1;
        }
        std::string out(static_cast<std::size_t>(std::clamp(lead, 0, 255)), 'X');
        // Responses that are all '0' identify nothing, so their positions become 'X' too.
        if (responses.find_first_not_of('0') == std::string::npos)
            return out + std::string(responses.size(), 'X');
        const int d = m_id.expected >= '0' && m_id.expected <= '9' ? m_id.expected - '0' : 0;
        // A response is expected to be marked if it shares a bit with the digit: for digit 5, the
        // responses "1248" give "1010".
        for (const char c : responses)
            out += c >= '0' && c <= '9' ? ((d & (c - '0')) != 0 ? '1' : '0') : 'X';
        return out;
    }

    const TDecode& m_decode;
    int m_tracks;
    bool m_doubleSided;
    MessageService& m_messages;
    std::string m_out;
    std::vector<std::string> m_common;
    // The column being worked on, and the last column of the latest field; flush fills the gap
    // between them.
    long m_column = 0;
    long m_previous = 0;
    // 0 until the first 'P' line, then the number of the current sheet record, counted from 1.
    int m_sheetIndex = 0;
    int m_side = 1;
    long m_b1 = 1, m_b2 = 1, m_b3 = 1, m_b4 = 1, m_zone4End = 1;
    TFormID m_id;
    bool m_pending = false;
    bool m_zone2 = false, m_zone3 = false, m_zone4 = false;
    bool m_aFlag = false, m_iFlag = false;
    std::vector<TMarkDefn> m_marks;
    int m_level = 0;
    std::array<GroupRecord, 4> m_groups{};
    std::vector<std::string> m_grouped;
    std::vector<TGroupInfo> m_groupInfo;
    // Nesting level of the line stored last, which is how deep expand goes. It is set back to 0
    // after each outermost group.
    int m_deepest = 0;
};

} // namespace

// The caller gets the complete text or an exception, not a partly converted form.
std::string ConvertScantronForm(const TDecode& decode, int tracks, bool doubleSided, MessageService& messages)
{
    return FormWriter(decode, tracks, doubleSided, messages).run();
}

} // namespace km
