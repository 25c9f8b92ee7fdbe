// Fonts loaded through pango for measuring and drawing (internal to the
// canvas's cairo outputs). Each font is reduced to a table over the 256
// Windows-1252 characters: glyph, advance, presence. With ligatures and
// kerning off, a text's width is the sum of its characters' advances, and
// the drawn glyphs sit exactly where the canvas measured them.
#pragma once

#include "platform/canvas/CanvasTypes.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace km::canvas {

struct FontFace {
    PangoFont* pangoFont = nullptr;               // owned reference
    cairo_scaled_font_t* scaledFont = nullptr;    // belongs to pangoFont
    std::array<double, 256> advance{};            // points
    std::array<unsigned long, 256> glyph{};
    std::array<bool, 256> present{};
    double ascent = 0;                            // points
    double descent = 0;
    double lineSpacing = 0;
    double underlinePosition = 0;                 // points above the baseline (negative: below)
    double underlineThickness = 0;
    double strikePosition = 0;
    double strikeThickness = 0;
};

// Family names of the classic report fonts mapped to the metric-compatible
// Liberation families, so layouts measure alike everywhere.
std::string substituteFamily(const std::string& name);

class FontCatalog {
public:
    FontCatalog();
    FontCatalog(const FontCatalog&) = delete;
    FontCatalog& operator=(const FontCatalog&) = delete;
    ~FontCatalog();

    // The face for the font's name, size, weight and slant (colour, lines and
    // rotation do not change glyphs).
    const FontFace& face(const Font& font);

private:
    using Key = std::tuple<std::string, double, bool, bool>;
    std::unique_ptr<FontFace> load(const Font& font);

    PangoFontMap* m_fontMap = nullptr;
    PangoContext* m_context = nullptr;
    std::map<Key, std::unique_ptr<FontFace>> m_faces;
    const FontFace* m_last = nullptr;
    Key m_lastKey;
};

} // namespace km::canvas
