// A memo buffer: plain or rich text wrapped between two X positions in the
// canvas's current font, printed line by line from the current Y.
#pragma once

#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/RtfText.h"

#include <string_view>
#include <vector>

namespace km::canvas {

class ReportCanvas;

class MemoBuffer {
public:
    // Plain text; lines end at CR LF, LF or CR.
    void setText(std::string_view text);
    // Rich text; when it cannot be read as such it prints as plain text.
    void setRtf(std::string_view rtf);
    // Rich text when it starts "{\rtf", else plain text.
    void setContent(std::string_view text);

    void setBounds(double left, double right)
    {
        m_left = left;
        m_right = right;
    }
    void setJustify(Justify justify) { m_justify = justify; }
    double left() const noexcept { return m_left; }
    double right() const noexcept { return m_right; }
    bool empty() const noexcept { return m_paragraphs.empty(); }

    // Lines the remaining text takes in the canvas's current font.
    int linesNeeded(const ReportCanvas& canvas) const;
    // Prints up to `count` lines, each followed by a new line, and keeps the
    // rest for the next call; returns the lines printed.
    int printLines(ReportCanvas& canvas, int count);
    // Prints every remaining line.
    void printAll(ReportCanvas& canvas);

private:
    struct Piece {
        std::string text;
        bool bold, italic, underline;
        double width;
    };
    struct Word {
        std::vector<Piece> pieces;
        double width = 0;
    };
    struct Line {
        std::vector<Word> words;
        double width = 0;       // words plus single spaces
        bool endsParagraph = false;
        std::size_t paragraph = 0;
        std::size_t wordsBefore = 0; // words of the paragraph on earlier lines
    };

    std::vector<Line> layout(const ReportCanvas& canvas) const;
    void printLine(ReportCanvas& canvas, const Line& line, double spaceWidth) const;
    void dropPrinted(const std::vector<Line>& lines, int printed);

    std::vector<StyledParagraph> m_paragraphs;
    double m_left = 0;
    double m_right = 0;
    Justify m_justify = Justify::Left;
};

} // namespace km::canvas
