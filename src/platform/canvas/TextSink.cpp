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

// Each line goes to the grid row of its baseline, but never onto a row an
// earlier line took. When the page's lines fit its rows, lines packed closer
// than the grid move down while there is room and up where the page would
// run out, so the page ends within its paper. A page with more lines than
// its paper has rows continues on a further sheet: no sheet runs longer
// than its paper, and no text is lost or written over.
void TextSink::addPage(const Page& page)
{
    std::vector<PrintedLine> printed;
    for (auto& line : printedLines(page)) {
        if (std::any_of(line.texts.begin(), line.texts.end(), [](const LineText& t) { return !t.run->text.empty(); }))
            printed.push_back(std::move(line));
    }
    const int rows = rowsPerPage(page.height);
    const bool fits = printed.size() <= std::size_t(rows);
    std::string out = m_firstPage ? "" : "\f";
    m_firstPage = false;
    int previous = -1;
    int offset = 0; // rows of the report page on earlier sheets
    for (std::size_t i = 0; i < printed.size(); ++i) {
        int row = std::max(previous + 1, wantedRow(printed[i].baseline) - offset);
        if (fits) {
            row = std::max(previous + 1, std::min(row, rows - int(printed.size() - i)));
        } else if (row >= rows) {
            out += "\f";
            offset += row;
            row = 0;
            previous = -1;
        }
        for (; previous + 1 < row; ++previous)
            out += "\r\n";
        std::string text;
        appendLine(text, printed[i]);
        out += text + "\r\n";
        previous = row;
    }
    m_file->sink().write(out);
}

void TextSink::endDocument()
{
    m_file->commit();
}

} // namespace km::canvas
