// Plain text on a character grid of 10 columns and 6 lines to the inch.
#include "platform/canvas/DocumentSinks.h"

#include "platform/canvas/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace km::canvas {

namespace {

// The grid of the classic text output: 10 characters and 6 lines to the
// inch, so an A4 page holds 70 rows and a Letter page 66.
constexpr double kColumnsPerInch = 10;
constexpr double kLinesPerInch = 6;
constexpr std::size_t kWriteBlock = 1 << 20;
// Room made at once for a row's text, so a row of several texts grows once.
constexpr std::size_t kRowRoom = 160;

// The grid row of a baseline: the row whose sixth of an inch holds it.
int wantedRow(double baseline)
{
    return std::max(0, int(std::floor(baseline * kLinesPerInch + 1e-9)));
}

// The grid column of a text's first character: its placed point (left edge,
// centre or right edge) keeps its column, whatever the characters' widths.
long wantedColumn(const TextRun& run)
{
    const long anchor = std::lround(run.anchor() * kColumnsPerInch);
    const long length = long(run.text.size());
    if (run.align == Justify::Right)
        return anchor - length;
    if (run.align == Justify::Center)
        return anchor - length / 2;
    return anchor;
}

// The texts of one printed line; each starts at its column, but after the
// text before it, so proportional text wider than the grid is not overwritten.
void appendLine(std::string& row, const PrintedLine& line)
{
    for (const auto& piece : line.texts) {
        if (piece.run->text.empty())
            continue;
        const auto wanted = std::size_t(std::max(0L, wantedColumn(*piece.run)));
        const std::size_t column = row.empty() ? wanted : std::max(wanted, row.size() + 1);
        if (row.empty())
            row.reserve(kRowRoom);
        row.resize(column, ' ');
        row += piece.run->text;
    }
}

int rowsPerPage(double pageHeight)
{
    return std::max(1, int(std::floor(pageHeight * kLinesPerInch + 1e-9)));
}

} // namespace

void TextSink::beginDocument(const DocumentInfo&)
{
    m_file.emplace(m_target);
}

// One sheet per report page, never longer than its paper. Each line goes
// to the grid row of its baseline. When the page's lines fit its rows, no
// two share a row: lines packed closer than the grid move down while there
// is room and up where the page would run out. A page with more lines than
// its paper has rows keeps every line on the row of its baseline (or the
// free row below when no later line wants it), and lines that meet on a row
// are written one after the other along it, so no text is lost or written
// over and the sheet still fits the paper.
void TextSink::addPage(const Page& page)
{
    std::vector<PrintedLine> printed = printedLines(page);
    printed.erase(std::remove_if(printed.begin(), printed.end(),
                                 [](const PrintedLine& line) {
                                     return std::none_of(line.texts.begin(), line.texts.end(),
                                                         [](const LineText& t) { return !t.run->text.empty(); });
                                 }),
                  printed.end());
    const int rows = rowsPerPage(page.height);
    const int count = int(printed.size());
    const bool fits = count <= rows;
    const auto wanted = [&](int i) { return std::min(wantedRow(printed[std::size_t(i)].baseline), rows - 1); };
    // The sheet's rows keep their room from page to page.
    std::vector<std::string>& sheet = m_rows;
    std::size_t used = 0;
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        int row = 0;
        if (fits) {
            row = std::max(previous + 1, std::min(wantedRow(printed[std::size_t(i)].baseline), rows - (count - i)));
        } else if (wanted(i) > previous) {
            row = wanted(i);
        } else {
            const bool freeBelow = previous + 1 < rows && (i + 1 == count || previous + 1 < wanted(i + 1));
            row = freeBelow ? previous + 1 : previous;
        }
        if (std::size_t(row) + 1 > used) {
            if (sheet.size() < std::size_t(row) + 1)
                sheet.resize(std::size_t(row) + 1);
            for (std::size_t r = used; r <= std::size_t(row); ++r)
                sheet[r].clear();
            used = std::size_t(row) + 1;
        }
        appendLine(sheet[std::size_t(row)], printed[std::size_t(i)]);
        previous = row;
    }
    if (!m_firstPage)
        m_pending += '\f';
    m_firstPage = false;
    for (std::size_t r = 0; r < used; ++r)
        m_pending.append(sheet[r]).append("\r\n");
    // Pages go to the file in blocks, not one write each.
    if (m_pending.size() >= kWriteBlock) {
        m_file->sink().write(m_pending);
        m_pending.clear();
    }
}

void TextSink::endDocument()
{
    if (!m_pending.empty())
        m_file->sink().write(m_pending);
    m_pending.clear();
    m_file->commit();
}

} // namespace km::canvas
