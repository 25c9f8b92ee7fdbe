// Where the canvas gets text widths and font heights: pango for real output,
// a fixed advance per character for layout tests.
#pragma once

#include "platform/canvas/CanvasTypes.h"

#include <string_view>

namespace km::canvas {

struct FontExtents {
    double ascent = 0;      // inches above the baseline
    double descent = 0;     // inches below the baseline
    double lineSpacing = 0; // inches from one baseline to the next
};

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    // The advance of 8-bit (Windows-1252) text in inches.
    virtual double textWidth(const Font& font, std::string_view text) const = 0;
    virtual FontExtents extents(const Font& font) const = 0;
};

// Every character advances the same fraction of the font size, so a layout's
// positions can be worked out by hand. Fractions are of the size in points.
class FixedAdvanceMetrics final : public FontMetrics {
public:
    explicit FixedAdvanceMetrics(double advance = 0.5, double ascent = 0.8, double descent = 0.2,
        double lineSpacing = 1.2)
        : m_advance(advance), m_ascent(ascent), m_descent(descent), m_lineSpacing(lineSpacing)
    {
    }
    double textWidth(const Font& font, std::string_view text) const override
    {
        return double(text.size()) * m_advance * font.size / 72.0;
    }
    FontExtents extents(const Font& font) const override
    {
        const double inch = font.size / 72.0;
        return {m_ascent * inch, m_descent * inch, m_lineSpacing * inch};
    }

private:
    double m_advance;
    double m_ascent;
    double m_descent;
    double m_lineSpacing;
};

} // namespace km::canvas
