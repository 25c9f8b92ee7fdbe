// Loading pango fonts and tabulating their Windows-1252 glyphs.
#include "platform/canvas/FontCatalog.h"

#include "platform/Codec.h"
#include "platform/Error.h"

#include <algorithm>
#include <cctype>

namespace km::canvas {

namespace {

// These deleters let unique_ptr release the pango and cairo objects on every way out of a
// function, including a thrown exception.
struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct GlyphStringFree {
    void operator()(PangoGlyphString* g) const { pango_glyph_string_free(g); }
};
struct FontMetricsUnref {
    void operator()(PangoFontMetrics* m) const { pango_font_metrics_unref(m); }
};
struct FontOptionsDestroy {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};

// Pango counts in whole fractions of a unit, PANGO_SCALE to one. The font map is set to 72 units
// per inch, so a unit here is a point.
double points(int pangoUnits)
{
    return double(pangoUnits) / PANGO_SCALE;
}

// Fills the face in two passes: first each character is shaped on its own, so neighbours cannot
// form ligatures or kern, then the gaps are filled. The second pass needs the finished entry for
// "?", so the passes cannot be merged. Bytes below 0x20 stay absent with a zero advance.
void tabulateGlyphs(PangoFont* font, FontFace& face)
{
    std::unique_ptr<PangoGlyphString, GlyphStringFree> glyphs(pango_glyph_string_new());
    PangoAnalysis analysis{};
    analysis.font = font;
    analysis.language = pango_language_from_string("en");
    analysis.script = PANGO_SCRIPT_LATIN;
    for (int byte = 0x20; byte < 256; ++byte) {
        std::string utf8;
        appendUtf8(utf8, cp1252ToUnicode(std::uint8_t(byte)));
        pango_shape_with_flags(utf8.data(), int(utf8.size()), utf8.data(), int(utf8.size()), &analysis, glyphs.get(),
            PANGO_SHAPE_NONE);
        // A character counts as present only if it gives exactly one glyph that the font really
        // has; pango marks a missing one with the unknown flag.
        if (glyphs->num_glyphs != 1 || (glyphs->glyphs[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG))
            continue;
        face.present[std::size_t(byte)] = true;
        face.glyph[std::size_t(byte)] = glyphs->glyphs[0].glyph;
        face.advance[std::size_t(byte)] = points(glyphs->glyphs[0].geometry.width);
    }
    // A character the font lacks shows as "?" and measures so.
    for (int byte = 0x20; byte < 256; ++byte) {
        if (!face.present[std::size_t(byte)] && face.present['?']) {
            face.glyph[std::size_t(byte)] = face.glyph['?'];
            face.advance[std::size_t(byte)] = face.advance['?'];
            // From here "present" means drawable, not that the font has the character itself. If
            // "?" is missing too, the entry stays absent with a zero advance.
            face.present[std::size_t(byte)] = true;
        }
    }
}

} // namespace

// The whole name must match, ignoring case: "ARIAL" becomes "Liberation Sans", but "Arial Narrow"
// is returned unchanged with its own capitals.
std::string substituteFamily(const std::string& name)
{
    std::string lower;
    for (const char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> substitutes[] = {{"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"}, {"tahoma", "Liberation Sans"}, {"ms sans serif", "Liberation Sans"},
        {"verdana", "Liberation Sans"}, {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"}, {"courier", "Liberation Mono"}};
    for (const auto& [classic, liberation] : substitutes) {
        if (lower == classic)
            return liberation;
    }
    return name;
}

FontCatalog::FontCatalog()
{
    m_fontMap = pango_cairo_font_map_new();
    // At 72 units per inch a font's size in points is its size in units.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m_fontMap), 72.0);
    m_context = pango_font_map_create_context(m_fontMap);
    std::unique_ptr<cairo_font_options_t, FontOptionsDestroy> options(cairo_font_options_create());
    // Hinting would fit glyphs and advances to a pixel grid. With it off, and position rounding
    // off below, advances stay fractional and widths add up the same at any output resolution.
    // This has to be set before the first load, because fonts are loaded through this context.
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context, options.get());
    pango_context_set_round_glyph_positions(m_context, FALSE);
}

FontCatalog::~FontCatalog()
{
    // Only pangoFont is released, since scaledFont is borrowed from it. References handed out by
    // face() end with the catalogue.
    for (auto& [key, face] : m_faces) {
        if (face->pangoFont)
            g_object_unref(face->pangoFont);
    }
    g_object_unref(m_context);
    g_object_unref(m_fontMap);
}

// Returns a reference that stays valid as long as the catalogue, because faces are held by pointer
// in the map and are never dropped. m_last and m_lastKey must change together, or the shortcut
// would return the wrong face.
const FontFace& FontCatalog::face(const Font& font)
{
    // Most calls ask for the face of the call before: known without a copy
    // of the name.
    if (m_last && std::get<0>(m_lastKey) == font.name && std::get<1>(m_lastKey) == font.size
        && std::get<2>(m_lastKey) == font.bold && std::get<3>(m_lastKey) == font.italic)
        return *m_last;
    Key key{font.name, font.size, font.bold, font.italic};
    auto found = m_faces.find(key);
    if (found == m_faces.end())
        found = m_faces.emplace(key, load(font)).first;
    m_last = found->second.get();
    m_lastKey = std::move(key);
    return *m_last;
}

std::unique_ptr<FontFace> FontCatalog::load(const Font& font)
{
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(pango_font_description_new());
    pango_font_description_set_family(description.get(), substituteFamily(font.name).c_str());
    // An absolute size is not scaled by resolution: 10 points become 10 * PANGO_SCALE. Zero and
    // negative sizes are raised to 0.1.
    pango_font_description_set_absolute_size(description.get(), std::max(font.size, 0.1) * PANGO_SCALE);
    pango_font_description_set_weight(description.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(), font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The caller owns the returned reference; it passes to the face and is released in the
    // destructor.
    PangoFont* loaded = pango_font_map_load_font(m_fontMap, m_context, description.get());
    if (!loaded)
        throw Error("The font \"" + font.name + "\" cannot be loaded.");
    auto face = std::make_unique<FontFace>();
    face->pangoFont = loaded;
    face->scaledFont = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(loaded));
    std::unique_ptr<PangoFontMetrics, FontMetricsUnref> metrics(pango_font_get_metrics(loaded, nullptr));
    face->ascent = points(pango_font_metrics_get_ascent(metrics.get()));
    face->descent = points(pango_font_metrics_get_descent(metrics.get()));
    const int height = pango_font_metrics_get_height(metrics.get());
    // Pango reports a height of zero when it has none, and ascent plus descent then serves as the
    // line spacing.
    face->lineSpacing = height > 0 ? points(height) : face->ascent + face->descent;
    face->underlinePosition = points(pango_font_metrics_get_underline_position(metrics.get()));
    face->underlineThickness = points(pango_font_metrics_get_underline_thickness(metrics.get()));
    face->strikePosition = points(pango_font_metrics_get_strikethrough_position(metrics.get()));
    face->strikeThickness = points(pango_font_metrics_get_strikethrough_thickness(metrics.get()));
    tabulateGlyphs(loaded, *face);
    return face;
}

} // namespace km::canvas
