// Plain text on a character grid of 10 columns and 6 lines to the inch.
#include "platform/canvas/DocumentSinks.h"

#include "platform/canvas/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace km::canvas {

namespace {

constexpr double kColumnsPerInch = 10;
constexpr double kLinesPerInch = 6;

} // namespace

void TextSink::beginDocument(const DocumentInfo&)
{
    m_file.emplace(m_target);
}

// Each line goes to the grid row of its baseline, but never onto a row an
// earlier line took; each text to the column of its position, but after the
// text before it, so proportional text wider than the grid is not overwritten.
void TextSink::addPage(const Page& page)
{
    std::string out;
    if (!m_firstPage)
        out += "\f";
    m_firstPage = false;
    int row = 0;
    for (const auto& line : printedLines(page)) {
        std::string text;
        for (const auto& piece : line.texts) {
            if (piece.run->text.empty())
                continue;
            const auto wanted = std::size_t(std::max(0L, std::lround(piece.run->x * kColumnsPerInch)));
            const std::size_t column = text.empty() ? wanted : std::max(wanted, text.size() + 1);
            text.resize(column, ' ');
            text += piece.run->text;
        }
        if (text.empty())
            continue;
        const int wantedRow = int(std::floor(line.baseline * kLinesPerInch));
        for (; row < wantedRow; ++row)
            out += "\r\n";
        out += text + "\r\n";
        ++row;
    }
    m_file->sink().write(out);
}

void TextSink::endDocument()
{
    m_file->commit();
}

} // namespace km::canvas
