// Text, cells, lines, shapes and pictures of a page drawn through cairo.
#include "platform/canvas/CairoPainter.h"

#include "platform/Codec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace km::canvas {

namespace {

constexpr double kPoints = 72.0; // points per inch
constexpr double kHatchSpacing = 6.0; // points between hatch lines

void setColor(cairo_t* cr, Color color)
{
    cairo_set_source_rgb(cr, colorRed(color), colorGreen(color), colorBlue(color));
}

void setPen(cairo_t* cr, const Pen& pen)
{
    setColor(cr, pen.color);
    const double width = std::max(pen.width * kPoints, 0.1);
    cairo_set_line_width(cr, width);
    const double dash = 3 * width, dot = width, gap = width;
    std::vector<double> pattern;
    switch (pen.style) {
    case PenStyle::Dash:
        pattern = {dash, gap};
        break;
    case PenStyle::Dot:
        pattern = {dot, gap};
        break;
    case PenStyle::DashDot:
        pattern = {dash, gap, dot, gap};
        break;
    case PenStyle::DashDotDot:
        pattern = {dash, gap, dot, gap, dot, gap};
        break;
    case PenStyle::Solid:
    case PenStyle::Clear:
        break;
    }
    cairo_set_dash(cr, pattern.data(), int(pattern.size()), 0);
}

// A repeating tile of the hatch lines in the brush colour on no background.
PatternHandle hatchPattern(const Brush& brush)
{
    const double s = kHatchSpacing;
    const cairo_rectangle_t period{0, 0, s, s};
    SurfaceHandle tile(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &period));
    CairoHandle cr(cairo_create(tile.get()));
    setColor(cr.get(), brush.color);
    cairo_set_line_width(cr.get(), 0.5);
    const bool horizontal = brush.style == BrushStyle::Horizontal || brush.style == BrushStyle::Cross;
    const bool vertical = brush.style == BrushStyle::Vertical || brush.style == BrushStyle::Cross;
    const bool forward = brush.style == BrushStyle::FDiagonal || brush.style == BrushStyle::DiagCross;
    const bool backward = brush.style == BrushStyle::BDiagonal || brush.style == BrushStyle::DiagCross;
    if (horizontal) {
        cairo_move_to(cr.get(), 0, s / 2);
        cairo_line_to(cr.get(), s, s / 2);
    }
    if (vertical) {
        cairo_move_to(cr.get(), s / 2, 0);
        cairo_line_to(cr.get(), s / 2, s);
    }
    if (forward) { // top-left to bottom-right
        cairo_move_to(cr.get(), 0, 0);
        cairo_line_to(cr.get(), s, s);
    }
    if (backward) { // bottom-left to top-right
        cairo_move_to(cr.get(), 0, s);
        cairo_line_to(cr.get(), s, 0);
    }
    cairo_stroke(cr.get());
    PatternHandle pattern(cairo_pattern_create_for_surface(tile.get()));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
    return pattern;
}

// One tile per hatch style and colour for the whole process: a PDF document
// keeps every distinct tile it was given until it is finished, so a fresh
// tile per shape made a long report's memory grow with every page.
cairo_pattern_t* sharedHatchPattern(const Brush& brush)
{
    static std::mutex guard;
    static std::map<std::pair<int, std::uint32_t>, PatternHandle> tiles;
    const std::lock_guard lock(guard);
    const auto key = std::make_pair(int(brush.style), std::uint32_t(brush.color));
    auto found = tiles.find(key);
    if (found == tiles.end())
        found = tiles.emplace(key, hatchPattern(brush)).first;
    return found->second.get();
}

void fillWithBrush(cairo_t* cr, const Brush& brush)
{
    if (brush.style == BrushStyle::Clear)
        return;
    if (brush.style == BrushStyle::Solid) {
        setColor(cr, brush.color);
        cairo_fill_preserve(cr);
        return;
    }
    cairo_set_source(cr, sharedHatchPattern(brush));
    cairo_fill_preserve(cr);
}

// What one text's glyphs are gathered in, reused from text to text.
struct GlyphBuffers {
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
};

void drawRun(cairo_t* cr, const Page& page, const TextRun& run, FontCatalog& fonts, GlyphBuffers& buffers)
{
    if (run.text.empty())
        return;
    const Font& font = page.fontOf(run).font;
    const FontFace& face = fonts.face(font);
    // Unrotated text is placed by absolute glyph positions, with no change of
    // transformation, so consecutive runs share one text block in a PDF.
    const bool rotated = font.rotation != 0;
    const double originX = rotated ? 0 : run.x * kPoints;
    const double originY = rotated ? 0 : run.y * kPoints;
    std::string& utf8 = buffers.utf8;
    std::vector<cairo_glyph_t>& glyphs = buffers.glyphs;
    std::vector<cairo_text_cluster_t>& clusters = buffers.clusters;
    utf8.clear();
    glyphs.clear();
    clusters.clear();
    double advance = 0;
    for (const char c : run.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!face.present[byte])
            continue; // control characters take no room and draw nothing
        const std::size_t before = utf8.size();
        appendUtf8(utf8, cp1252ToUnicode(byte));
        glyphs.push_back({face.glyph[byte], originX + advance, originY});
        clusters.push_back({int(utf8.size() - before), 1});
        advance += face.advance[byte];
    }
    if (rotated) {
        cairo_save(cr);
        cairo_translate(cr, run.x * kPoints, run.y * kPoints);
        cairo_rotate(cr, -font.rotation * std::numbers::pi / 180.0);
    }
    cairo_set_scaled_font(cr, face.scaledFont);
    setColor(cr, font.color);
    cairo_show_text_glyphs(cr, utf8.data(), int(utf8.size()), glyphs.data(), int(glyphs.size()), clusters.data(),
        int(clusters.size()), cairo_text_cluster_flags_t(0));
    if (font.underline) {
        cairo_rectangle(cr, originX, originY - face.underlinePosition, advance, std::max(face.underlineThickness, 0.5));
        cairo_fill(cr);
    }
    if (font.strikeOut) {
        cairo_rectangle(cr, originX, originY - face.strikePosition, advance, std::max(face.strikeThickness, 0.5));
        cairo_fill(cr);
    }
    if (rotated)
        cairo_restore(cr);
}

// A row of tab cells draws as one layer each of shading, box lines and text:
// the cells do not overlap, and a few large paths cost far less than many
// small ones in a PDF.
void drawCells(cairo_t* cr, const Page& page, std::span<const CellItem* const> cells, FontCatalog& fonts,
    GlyphBuffers& buffers)
{
    for (int shade = 1; shade <= 100; ++shade) {
        bool any = false;
        for (const CellItem* cell : cells) {
            if (std::min(cell->shade, 100) != shade)
                continue;
            const Rect& b = cell->box;
            cairo_rectangle(cr, b.left * kPoints, b.top * kPoints, b.width() * kPoints, b.height() * kPoints);
            any = true;
        }
        if (any) {
            const double grey = 1.0 - shade / 100.0;
            cairo_set_source_rgb(cr, grey, grey, grey);
            cairo_fill(cr);
        }
    }
    const Pen* pen = nullptr;
    const auto edge = [cr](double x1, double y1, double x2, double y2) {
        cairo_move_to(cr, x1 * kPoints, y1 * kPoints);
        cairo_line_to(cr, x2 * kPoints, y2 * kPoints);
    };
    for (const CellItem* cell : cells) {
        if (cell->lines == kBoxNone || cell->pen.style == PenStyle::Clear)
            continue;
        if (pen && !(*pen == cell->pen))
            cairo_stroke(cr);
        if (!pen || !(*pen == cell->pen))
            setPen(cr, cell->pen);
        pen = &cell->pen;
        const Rect& b = cell->box;
        if (cell->lines & kBoxLeft)
            edge(b.left, b.top, b.left, b.bottom);
        if (cell->lines & kBoxRight)
            edge(b.right, b.top, b.right, b.bottom);
        if (cell->lines & kBoxTop)
            edge(b.left, b.top, b.right, b.top);
        if (cell->lines & kBoxBottom)
            edge(b.left, b.bottom, b.right, b.bottom);
    }
    if (pen)
        cairo_stroke(cr);
    for (const CellItem* cell : cells)
        drawRun(cr, page, cell->text, fonts, buffers);
}

void drawLine(cairo_t* cr, const LineItem& line)
{
    setPen(cr, line.pen);
    cairo_move_to(cr, line.x1 * kPoints, line.y1 * kPoints);
    cairo_line_to(cr, line.x2 * kPoints, line.y2 * kPoints);
    cairo_stroke(cr);
}

void drawShape(cairo_t* cr, const ShapeItem& shape)
{
    const Rect& r = shape.rect;
    cairo_new_path(cr);
    if (shape.kind == ShapeItem::Kind::Rectangle) {
        cairo_rectangle(cr, r.left * kPoints, r.top * kPoints, r.width() * kPoints, r.height() * kPoints);
    } else if (r.width() > 0 && r.height() > 0) {
        cairo_save(cr);
        cairo_translate(cr, (r.left + r.width() / 2) * kPoints, (r.top + r.height() / 2) * kPoints);
        cairo_scale(cr, r.width() / 2 * kPoints, r.height() / 2 * kPoints);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    }
    fillWithBrush(cr, shape.brush);
    if (shape.pen.style != PenStyle::Clear) {
        setPen(cr, shape.pen);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

// `occurrence` counts the picture's draws on this page from 1.
void drawPicture(cairo_t* cr, const PictureItem& item, int occurrence)
{
    const Picture& picture = *item.picture;
    auto* data = const_cast<unsigned char*>(picture.pixels.data()); // read only while drawing
    SurfaceHandle image(
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture.width, picture.height, picture.stride));
    // A PDF embeds an image once per unique id and refers to it from every
    // page after, so a logo on each page is stored once.
    const std::string id = "km-picture-" + std::to_string(picture.id);
    // The surface owns the copy and frees it; without it the picture is
    // merely embedded again.
    if (auto* idCopy = static_cast<unsigned char*>(std::malloc(id.size()))) {
        std::memcpy(idCopy, id.data(), id.size());
        cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_UNIQUE_ID, idCopy, id.size(), std::free, idCopy);
    }
    const Rect& r = item.rect;
    const double sx = r.width() * kPoints / picture.width;
    const double sy = r.height() * kPoints / picture.height;
    cairo_save(cr);
    cairo_translate(cr, r.left * kPoints, r.top * kPoints);
    if (occurrence == 1) {
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, image.get(), 0, 0);
    } else {
        // A page's resources name the image once for every time it is
        // painted there, and a name given twice is a damaged dictionary. A
        // further draw on the page paints a small drawing of its own that
        // holds the image: the page names that drawing, the drawing names
        // the one stored image.
        const cairo_rectangle_t extents{0, 0, r.width() * kPoints, r.height() * kPoints};
        SurfaceHandle drawing(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
        CairoHandle inner(cairo_create(drawing.get()));
        cairo_scale(inner.get(), sx, sy);
        cairo_set_source_surface(inner.get(), image.get(), 0, 0);
        cairo_paint(inner.get());
        cairo_set_source_surface(cr, drawing.get(), 0, 0);
    }
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

void paintPage(cairo_t* cr, const Page& page, FontCatalog& fonts)
{
    std::vector<const CellItem*> cells;
    std::map<std::uint64_t, int> pictureDraws;
    GlyphBuffers buffers;
    const auto flushCells = [&] {
        drawCells(cr, page, cells, fonts, buffers);
        cells.clear();
    };
    for (const auto& item : page.items) {
        if (const auto* cell = std::get_if<CellItem>(&item)) {
            cells.push_back(cell);
            continue;
        }
        if (!cells.empty())
            flushCells();
        if (const auto* run = std::get_if<TextRun>(&item))
            drawRun(cr, page, *run, fonts, buffers);
        else if (const auto* line = std::get_if<LineItem>(&item))
            drawLine(cr, *line);
        else if (const auto* shape = std::get_if<ShapeItem>(&item))
            drawShape(cr, *shape);
        else if (const auto* picture = std::get_if<PictureItem>(&item))
            drawPicture(cr, *picture, ++pictureDraws[picture->picture->id]);
    }
    if (!cells.empty())
        flushCells();
}

} // namespace km::canvas
