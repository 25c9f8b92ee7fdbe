// Word wrapping and justified printing of memo buffers.
#include "platform/canvas/MemoBuffer.h"

#include "platform/canvas/ReportCanvas.h"

namespace km::canvas {

namespace {

// Styles add to the base font and cannot remove from it: a plain run in a bold base font still
// comes out bold.
Font styled(const Font& base, bool bold, bool italic, bool underline)
{
    Font f = base;
    f.bold = f.bold || bold;
    f.italic = f.italic || italic;
    f.underline = f.underline || underline;
    return f;
}

// Splits a paragraph's styled runs into words at blanks; a word may change
// style inside (a bold prefix).
template <typename Word, typename Piece>
std::vector<Word> splitWords(const StyledParagraph& paragraph)
{
    std::vector<Word> words;
    // Kept across runs, so a style change without a blank does not end the word: a bold "ab"
    // followed by a plain "c d" gives the words "abc", in two pieces, and "d".
    bool inWord = false;
    for (const auto& run : paragraph) {
        for (const char c : run.text) {
            if (c == ' ' || c == '\t') {
                inWord = false;
                continue;
            }
            if (!inWord) {
                words.emplace_back();
                inWord = true;
            }
            auto& pieces = words.back().pieces;
            // A new piece starts with the word or where the style differs from the last piece. Its
            // width stays 0 until layout() measures it.
            if (pieces.empty() || pieces.back().bold != run.bold || pieces.back().italic != run.italic
                || pieces.back().underline != run.underline)
                pieces.push_back(Piece{std::string(), run.bold, run.italic, run.underline, 0});
            pieces.back().text += c;
        }
    }
    return words;
}

} // namespace

void MemoBuffer::setText(std::string_view text)
{
    m_paragraphs = plainParagraphs(text);
}

void MemoBuffer::setRtf(std::string_view rtf)
{
    if (auto paragraphs = parseRtf(rtf))
        m_paragraphs = std::move(*paragraphs);
    else
        m_paragraphs = plainParagraphs(rtf);
}

void MemoBuffer::setContent(std::string_view text)
{
    if (looksLikeRtf(text))
        setRtf(text);
    else
        setText(text);
}

// Fills lines greedily, paragraph by paragraph. Runs of blanks count as one space, and a paragraph
// without words still yields one empty line, so blank lines survive and a buffer that is not empty
// needs at least one line.
std::vector<MemoBuffer::Line> MemoBuffer::layout(const ReportCanvas& canvas) const
{
    const Font& base = canvas.font();
    const double space = canvas.textWidth(" ");
    const double available = m_right - m_left;
    std::vector<Line> lines;
    for (std::size_t p = 0; p < m_paragraphs.size(); ++p) {
        auto words = splitWords<Word, Piece>(m_paragraphs[p]);
        Line line;
        line.paragraph = p;
        std::size_t wordIndex = 0;
        for (auto& word : words) {
            for (auto& piece : word.pieces) {
                piece.width = canvas.textWidth(styled(base, piece.bold, piece.italic, piece.underline), piece.text);
                word.width += piece.width;
            }
            const double needed = line.words.empty() ? word.width : line.width + space + word.width;
            // The first word is accepted whatever its width, so a word wider than the bounds gets
            // a line to itself and overhangs instead of being split. The small tolerance keeps
            // rounding in the summed widths from wrapping a line that fits exactly.
            if (!line.words.empty() && needed > available + 1e-9) {
                lines.push_back(std::move(line));
                line = Line{};
                line.paragraph = p;
                // The words already placed in this paragraph; dropPrinted() uses the number to
                // find where the remaining text starts.
                line.wordsBefore = wordIndex;
            }
            line.width = line.words.empty() ? word.width : line.width + space + word.width;
            line.words.push_back(std::move(word));
            ++wordIndex;
        }
        line.endsParagraph = true;
        lines.push_back(std::move(line));
    }
    return lines;
}

int MemoBuffer::linesNeeded(const ReportCanvas& canvas) const
{
    return int(layout(canvas).size());
}

void MemoBuffer::printLine(ReportCanvas& canvas, const Line& line, double spaceWidth) const
{
    const double available = m_right - m_left;
    double x = m_left;
    double gap = spaceWidth;
    if (m_justify == Justify::Right)
        x = m_right - line.width;
    else if (m_justify == Justify::Center)
        x = m_left + (available - line.width) / 2;
    else if (m_justify == Justify::Block && !line.endsParagraph && line.words.size() > 1)
        gap += (available - line.width) / double(line.words.size() - 1);

    // Words of one style print as one run, except in block justification
    // where every word has its own place.
    const Font base = canvas.font();
    const double y = canvas.y();
    struct Segment {
        std::string text;
        // Points into the line being printed, which outlives the segment; null means nothing is
        // pending.
        const Piece* style = nullptr;
        double x = 0;
        double width = 0;
    } pending;
    const auto flush = [&] {
        if (!pending.style)
            return;
        canvas.setFont(styled(base, pending.style->bold, pending.style->italic, pending.style->underline));
        canvas.addRun(pending.x, y, pending.text, pending.width);
        pending = Segment{};
    };
    const bool merge = m_justify != Justify::Block;
    for (std::size_t w = 0; w < line.words.size(); ++w) {
        const auto& pieces = line.words[w].pieces;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Piece& piece = pieces[k];
            // A gap comes before the first piece of a word other than the line's first; later
            // pieces of a word join on directly.
            const bool afterSpace = k == 0 && w > 0;
            const bool sameStyle = pending.style && pending.style->bold == piece.bold
                && pending.style->italic == piece.italic && pending.style->underline == piece.underline;
            if (merge && sameStyle) {
                pending.text += (afterSpace ? " " : "") + piece.text;
                pending.width += (afterSpace ? gap : 0) + piece.width;
            } else {
                flush();
                // The gap is skipped by moving the start, so the space between two styles belongs
                // to neither run and is not underlined.
                pending = Segment{piece.text, &piece, x + (afterSpace ? gap : 0), piece.width};
            }
            x += (afterSpace ? gap : 0) + piece.width;
        }
    }
    flush();
    // Without this the last piece's style would become the base of the next line, since styled()
    // only adds styles.
    canvas.setFont(base);
}

int MemoBuffer::printLines(ReportCanvas& canvas, int count)
{
    // Laid out once before printing, so the breaks printed are the same ones dropPrinted() cuts
    // at. A count of zero or less prints and removes nothing.
    const auto lines = layout(canvas);
    const double space = canvas.textWidth(" ");
    int printed = 0;
    for (; printed < count && printed < int(lines.size()); ++printed) {
        printLine(canvas, lines[std::size_t(printed)], space);
        canvas.newLine();
    }
    dropPrinted(lines, printed);
    return printed;
}

void MemoBuffer::printAll(ReportCanvas& canvas)
{
    while (!empty())
        printLines(canvas, linesNeeded(canvas));
}

// Removes what was printed, so a later call starts with the next line.
void MemoBuffer::dropPrinted(const std::vector<Line>& lines, int printed)
{
    if (printed <= 0)
        return;
    if (printed >= int(lines.size())) {
        m_paragraphs.clear();
        return;
    }
    // The first line not printed. Paragraphs before its own are finished and go; if it also starts
    // its paragraph, nothing is left to trim.
    const Line& next = lines[std::size_t(printed)];
    m_paragraphs.erase(m_paragraphs.begin(), m_paragraphs.begin() + std::ptrdiff_t(next.paragraph));
    if (next.wordsBefore == 0)
        return;
    // Keep the paragraph's words from the next line on, with their styles.
    StyledParagraph rest;
    std::size_t wordIndex = 0;
    for (const auto& l : lines) {
        // Takes the unprinted lines of this one paragraph. If its lines hold 5, 4 and 3 words and
        // the first was printed, wordsBefore is 5 and the last 7 words stay.
        if (l.paragraph != next.paragraph || l.wordsBefore < next.wordsBefore)
            continue;
        for (const auto& word : l.words) {
            for (std::size_t k = 0; k < word.pieces.size(); ++k) {
                const auto& piece = word.pieces[k];
                // splitWords() will read this text again, so a blank must part the words, while
                // the pieces of one word follow each other without one.
                std::string text = (k == 0 && wordIndex > 0 ? " " : "") + piece.text;
                rest.push_back({std::move(text), piece.bold, piece.italic, piece.underline});
            }
            ++wordIndex;
        }
    }
    m_paragraphs.front() = std::move(rest);
}

} // namespace km::canvas
