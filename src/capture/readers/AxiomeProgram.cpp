// Converting a decode into the Axiome reader's reading program: the fixed
// reader set-up, one FIELD statement per answer field, the skew and test
// blocks, the bar codes, and the character tables the fields name.
#include "capture/readers/AxiomeScan.h"

#include "capture/Decode.h"
#include "foundation/text/Numbers.h"
#include "platform/CaseBlind.h"

#include <array>
#include <cstdio>
#include <vector>

namespace km {

namespace {

// Record column c is program position c + 1999; positions 1994 to 1999 hold
// the two side codes the reader clocks in.
constexpr long kColumnBase = 1999;
constexpr long kSendFrom = 1994;
constexpr std::size_t kMaxProgramLine = 255;
constexpr int kMaxGroupLevel = 3;
constexpr long kMaxColumn = 65535;

constexpr std::array<const char*, 34> kSetUpBytes = {
    "20", "00", "2D", "00", "00", "04", "03", "00", "01", "01", "00", "00", "00", "00", "00", "01", "00",
    "00", "00", "00", "52", "00", "00", "4C", "00", "47", "42", "00", "1B", "56", "50", "00", "00", "00"};

struct MarkDefn {
    int side;
    long row;
    long track;
    char character;
};

struct GroupRecord {
    long count = 0;
    long rowIncrement = 0;
    long trackIncrement = 0;
};

struct GroupedLine {
    std::string line;
    std::array<long, kMaxGroupLevel + 2> row{};
    std::array<long, kMaxGroupLevel + 2> track{};
};

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class ProgramWriter {
public:
    ProgramWriter(const TDecode& decode, const std::function<bool()>& keepGoing)
        : m_decode(decode), m_keepGoing(keepGoing)
    {
        const auto& header = decode.Header();
        m_b2 = 1 + header.ZoneSize[0];
        m_b3 = m_b2 + header.ZoneSize[1];
        m_b4 = m_b3 + header.ZoneSize[2];
        m_zone4End = m_b4 + header.ZoneSize[3];
    }

    std::optional<std::string> run();

private:
    void write(const std::string& line);
    void start();
    void process(const std::string& line);
    void updateColumn(const std::string& line);
    void barCode(const std::string& line);
    void markLine(const std::string& line);
    void closeGroup(const std::string& line);
    void expand(int level);
    void flush();
    void flushZone(bool white);
    int table(const std::string& text);
    void closeProgram();

    const TDecode& m_decode;
    const std::function<bool()>& m_keepGoing;
    std::string m_out;
    long m_column = 0;
    long m_previous = 0;
    long m_dataPos = 2000;
    long m_workPos = 1000;
    long m_label = 10;
    int m_side = 1;
    long m_b2 = 1, m_b3 = 1, m_b4 = 1, m_zone4End = 1;
    bool m_zone[5] = {false, false, false, false, false};
    bool m_aFlag = false;
    bool m_iFlag = false;
    std::vector<MarkDefn> m_marks;
    std::string m_lastMarkLine;
    std::vector<std::string> m_tables;
    int m_level = 0;
    std::array<GroupRecord, kMaxGroupLevel + 2> m_groups{};
    std::vector<GroupedLine> m_grouped;
    int m_deepest = 0;
    std::size_t m_expanded = 0;
};

void ProgramWriter::write(const std::string& line)
{
    if (line.size() > kMaxProgramLine)
        throw DecodeError("A program line would have " + std::to_string(line.size()) + " characters; at most " +
                          std::to_string(kMaxProgramLine) + " fit");
    m_out += line;
    m_out += "\r\n";
}

std::optional<std::string> ProgramWriter::run()
{
    const std::string& name = m_decode.Name();
    // The name goes between quotes into the program: a quote in it would end
    // the name early and let the rest be read as statements.
    if (name.find_first_of("'\"") != std::string::npos)
        throw DecodeError("The decode name \"" + name + "\" holds a quote character");
    std::vector<std::string> held;
    int sheets = 0;
    for (const std::string& raw : m_decode.Lines()) {
        if (!m_keepGoing())
            return std::nullopt;
        std::string line = raw.substr(0, raw.find(';'));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty() && line[0] == 'P') {
            if (++sheets == 1) {
                start();
                for (const auto& common : held)
                    process(common);
                flush();
                write(" IFERROR 0 NO 3E 0 0 0 0 0 0 IGNORE");
            }
            continue;
        }
        if (sheets == 0)
            held.push_back(std::move(line));
        else
            process(line);
    }
    ++m_column;
    flush();
    closeProgram();
    return std::move(m_out);
}

void ProgramWriter::start()
{
    write("\x1B?\?\?()"); // escaped: "??(" would read as a trigraph
    for (const char* line : {"", "", "@AXF", "", "01 FF FF FF", "02 FF FF FF", "0D 0A 03 FF", "04 FF FF FF",
                             "15 FF FF FF", "0D 0A 03 FF"})
        write(line);
    for (const char* byte : kSetUpBytes)
        write(byte);
    for (const char* line : {"", "@PROGRAM", ""})
        write(line);
    const long end = m_decode.RecordLength() + kColumnBase;
    write("NAME '" + m_decode.Name() + "'");
    write(" FILL FROM " + std::to_string(kSendFrom) + " TO " + std::to_string(end) + " WITH 20");
    write(" CLOCK " + std::to_string(kSendFrom) + " 1");
    write(" CLOCK " + std::to_string(kSendFrom + 3) + " 2");
    for (bool& zone : m_zone)
        zone = false;
    m_column = 0;
    m_previous = 0;
    m_side = 1;
}

void ProgramWriter::closeProgram()
{
    write("SEND " + std::to_string(kSendFrom) + " " + std::to_string(m_decode.RecordLength() + kColumnBase));
    for (const char* line : {"", "@DEFINITION", ""})
        write(line);
    for (std::size_t t = 0; t < m_tables.size(); ++t) {
        const std::string& text = m_tables[t];
        std::string characters = " ";
        if (text[0] == 'A') {
            write("TABLEA " + std::to_string(t + 1) + ",*");
            for (std::size_t i = 1; i < text.size(); ++i)
                characters += text[i] == ' ' ? '*' : text[i];
        } else {
            write("TABLEN " + std::to_string(t + 1));
            for (std::size_t i = 1; i < text.size(); ++i) {
                if (i > 1)
                    characters += ',';
                characters += text[i];
            }
        }
        write(characters);
        write("");
    }
    write("@END");
}

void ProgramWriter::process(const std::string& line)
{
    if (line.empty())
        return;
    switch (line[0]) {
    case 'A':
        m_aFlag = true;
        break;
    case 'B':
        updateColumn(line);
        if (m_previous < m_column) {
            flush();
            m_previous = m_column;
        }
        break;
    case 'C':
        barCode(line);
        break;
    case 'E':
        closeGroup(line);
        break;
    case 'F':
        m_side = 1;
        break;
    case 'G':
        if (m_level >= kMaxGroupLevel)
            throw DecodeError("Groups nest deeper than " + std::to_string(kMaxGroupLevel) + " levels");
        if (m_level == 0)
            m_grouped.clear();
        ++m_level;
        break;
    case 'H':
    case 'V':
        if (m_level > 0) {
            m_grouped.push_back(GroupedLine{line, {}, {}});
            m_deepest = m_level;
        } else {
            markLine(line);
        }
        break;
    case 'I':
        m_iFlag = true;
        break;
    case 'U':
        m_side = 2;
        break;
    default:
        break;
    }
}

void ProgramWriter::updateColumn(const std::string& line)
{
    const std::string text = trimmed(DecodeColumns(line, 3, 6));
    long column = m_column;
    if (text == "+") {
        column += 1;
    } else if (text == "-") {
        column -= 1;
    } else if (!text.empty()) {
        if (const auto value = parseIntStr(text)) {
            if (text.find_first_of("+-") != std::string::npos)
                column += static_cast<long>(*value);
            else
                column = static_cast<long>(std::min<std::int64_t>(*value, kMaxColumn + 1));
        }
    }
    if (column < 0 || column > kMaxColumn)
        throw DecodeError("The record column " + std::to_string(column) + " is outside 0 to " +
                          std::to_string(kMaxColumn));
    m_column = column;
    m_dataPos = column + kColumnBase;
}

void ProgramWriter::barCode(const std::string& line)
{
    updateColumn(line);
    if (m_previous > 0 && m_previous != m_column)
        flush();
    // Mended: the flush moves the data position past the field it wrote;
    // the bar code is placed at its own column.
    m_dataPos = m_column + kColumnBase;
    const long row = DecodeNumber(line, 7, 7, 0, 9, "source row");
    const long width = DecodeNumber(line, 9, 10, 0, 99, "width");
    write("BARCODE " + std::to_string(m_dataPos) + " " + std::to_string(row) + " N");
    m_column += width - 1;
    m_dataPos += width - 1;
    m_previous = m_column;
}

void ProgramWriter::markLine(const std::string& line)
{
    updateColumn(line);
    if (m_previous > 0 && m_previous != m_column)
        flush();
    m_previous = m_column;
    m_lastMarkLine = line;
    const long c = m_column;
    // Mended: the white-test zone is its own run of columns after the black
    // test zone, not every column up to the record's end (which made every
    // answer field a white test).
    if (c >= 1 && c < m_b2)
        m_zone[1] = true;
    else if (c >= m_b2 && c < m_b3)
        m_zone[2] = true;
    else if (c >= m_b3 && c < m_b4)
        m_zone[3] = true;
    else if (c >= m_b4 && c < m_zone4End && c <= m_decode.Header().RecordLength)
        m_zone[4] = true;
    const long row = DecodeNumber(line, 7, 9, 0, 255, "row");
    const long track = DecodeNumber(line, 11, 12, 0, 99, "track");
    const std::string characters = DecodeColumns(line, 14, std::string::npos);
    const bool test = m_zone[2] || m_zone[3] || m_zone[4];
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == ' ')
            continue;
        const long step = static_cast<long>(i);
        MarkDefn mark{m_side, row, track, test ? '1' : characters[i]};
        if (line[0] == 'H')
            mark.track = m_side == 1 ? track - step : track + step;
        else
            mark.row = row - step;
        m_marks.push_back(mark);
    }
}

void ProgramWriter::closeGroup(const std::string& line)
{
    if (m_level == 0)
        throw DecodeError("An end of group (E) has no start of group (G)");
    GroupRecord& group = m_groups[static_cast<std::size_t>(m_level)];
    group.count = DecodeNumber(line, 3, 6, 0, 255, "repeat count");
    group.rowIncrement = DecodeNumber(line, 7, 9, -128, 127, "row increment");
    group.trackIncrement = DecodeNumber(line, 10, 12, -128, 127, "track increment");
    if (--m_level > 0)
        return;
    if (m_deepest > 0) {
        for (auto& grouped : m_grouped) {
            grouped.row[1] = DecodeNumber(grouped.line, 7, 9, 0, 255, "row");
            grouped.track[1] = DecodeNumber(grouped.line, 11, 12, 0, 99, "track");
        }
        expand(1);
    }
    m_deepest = 0;
    m_grouped.clear();
}

void ProgramWriter::expand(int level)
{
    const GroupRecord group = m_groups[static_cast<std::size_t>(level)];
    const auto at = static_cast<std::size_t>(level);
    for (long k = 1; k <= group.count; ++k) {
        for (std::size_t g = 0; g < m_grouped.size(); ++g) {
            GroupedLine& grouped = m_grouped[g];
            const long row = grouped.row[at] + (k - 1) * group.rowIncrement;
            const long track = grouped.track[at] + (k - 1) * group.trackIncrement;
            if (level < m_deepest) {
                grouped.row[at + 1] = row;
                grouped.track[at + 1] = track;
                continue;
            }
            if (++m_expanded > kMaxDecodeFields)
                throw DecodeError("The groups repeat more than " + std::to_string(kMaxDecodeFields) + " mark lines");
            const long row256 = ((row % 256) + 256) % 256;
            const long track256 = ((track % 256) + 256) % 256;
            if (track256 > 99)
                throw DecodeError("A repeated mark line reaches track " + std::to_string(track256) +
                                  ", beyond the two columns of a track");
            std::string head = grouped.line.substr(0, 6);
            head.resize(6, ' ');
            char numbers[16];
            std::snprintf(numbers, sizeof numbers, "%03ld %02ld ", row256, track256);
            markLine(head + numbers + DecodeColumns(grouped.line, 14, std::string::npos));
        }
        if (level < m_deepest)
            expand(level + 1);
    }
}

int ProgramWriter::table(const std::string& text)
{
    for (std::size_t t = 0; t < m_tables.size(); ++t)
        if (m_tables[t] == text)
            return static_cast<int>(t + 1);
    m_tables.push_back(text);
    return static_cast<int>(m_tables.size());
}

void ProgramWriter::flushZone(bool white)
{
    const long first = m_workPos;
    const long count = static_cast<long>(m_marks.size());
    const char* code = white ? "2D" : "42";
    const char* letter = white ? "\"W\"" : "\"B\"";
    write(" FILL FROM " + std::to_string(first) + " TO " + std::to_string(first + count - 1) + " WITH " + code);
    const int tableNo = table("ABW-");
    for (const auto& mark : m_marks) {
        write(" FIELD " + std::to_string(m_workPos) + " 1 " + std::to_string(mark.row) + " " +
              std::to_string(mark.track + (mark.side - 1) * 50) + " 1 1 " + std::to_string(tableNo) + " " + code +
              " HOR DOWN 0 0 1 1 " + (white ? "2" : "3"));
        ++m_workPos;
    }
    write(" IFFOUND " + std::string(letter) + " INTO " + std::to_string(first) + " LENGTH " + std::to_string(count) +
          " GOTO " + std::to_string(m_label));
    write(" GOTO " + std::to_string(m_label + 1));
    write("LABEL " + std::to_string(m_label++));
    write(" WRITEC " + std::to_string(m_previous + kColumnBase) + " " + letter);
    write("LABEL " + std::to_string(m_label++));
}

void ProgramWriter::flush()
{
    if (!m_marks.empty()) {
        if (m_zone[2] || m_zone[3]) {
            flushZone(false);
        } else if (m_zone[4]) {
            flushZone(true);
        } else {
            const std::string& line = m_lastMarkLine;
            m_dataPos = m_previous + kColumnBase;
            const long row = DecodeNumber(line, 7, 9, 0, 255, "row");
            const long track = DecodeNumber(line, 11, 12, 0, 99, "track");
            const std::string characters = DecodeColumns(line, 14, std::string::npos);
            const int tableNo = table((m_aFlag ? "N" : "A") + characters);
            write(" FIELD " + std::to_string(m_dataPos) + " 1 " + std::to_string(row) + " " +
                  std::to_string(track + (m_side - 1) * 50) + " " + std::to_string(characters.size()) + " 1 " +
                  std::to_string(tableNo) + " 20 " + (line[0] == 'H' ? "HOR DOWN" : "VER RIGHT") + " 0 0 1 0 1");
        }
        m_marks.clear();
        for (bool& zone : m_zone)
            zone = false;
        m_aFlag = false;
        m_iFlag = false;
    }
    if (m_column - m_previous > 1)
        m_dataPos += m_column - m_previous - 1;
}

} // namespace

std::optional<std::string> ConvertAxiomeProgram(const TDecode& decode, const std::function<bool()>& keepGoing)
{
    return ProgramWriter(decode, keepGoing).run();
}

std::filesystem::path AxiomeProgramPath(const TDecode& decode)
{
    auto path = decode.FileName();
    path.replace_extension(".aur");
    if (const auto existing = resolveExisting(path))
        return *existing;
    return path;
}

} // namespace km
