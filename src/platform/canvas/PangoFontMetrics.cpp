// Widths and extents from the font tables, in inches.
#include "platform/canvas/PangoFontMetrics.h"

#include "platform/canvas/FontCatalog.h"

namespace km::canvas {

PangoFontMetrics::PangoFontMetrics() : m_catalog(std::make_shared<FontCatalog>()) {}

// Adds up one advance per byte without kerning, so the width of a text equals the sum of its
// parts. Advances are in points, 72 to the inch.
double PangoFontMetrics::textWidth(const Font& font, std::string_view text) const
{
    const FontFace& face = m_catalog->face(font);
    double points = 0;
    for (const char c : text)
        points += face.advance[static_cast<unsigned char>(c)];
    return points / 72.0;
}

FontExtents PangoFontMetrics::extents(const Font& font) const
{
    const FontFace& face = m_catalog->face(font);
    return {face.ascent / 72.0, face.descent / 72.0, face.lineSpacing / 72.0};
}

} // namespace km::canvas
