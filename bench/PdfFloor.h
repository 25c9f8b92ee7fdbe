// The floor of the printing benchmarks: the same pages' texts and lines drawn
// straight with cairo and pango into one PDF surface, in the two plain ways a
// program would: one PangoLayout reused for every text, or each font's
// glyphs and advances looked up once through pango and every text shown as
// those glyphs at the same positions. The faster of the two is the floor.
// A report run hands its pages to a PageCapture, which copies each into plain
// arrays (texts, positions in points, an index into a font list) outside
// the clock; every few pages both floors draw the copies, each on its own
// clock. Only their drawing and the files' writing are timed, never the
// report, its canvas or its display list.
#pragma once

#include "platform/Codec.h"
#include "platform/canvas/Page.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace km::bench {

struct FloorText {
    double x = 0, y = 0; // points; y is the baseline
    std::string text;    // as stored: Windows-1252
    int font = 0;        // into the capture's font list
};
struct FloorFill {
    double x = 0, y = 0, width = 0, height = 0; // points
    double grey = 0;
};
struct FloorStroke {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // points
    double width = 0;
    canvas::Color color = canvas::kBlack;
};
struct FloorPage {
    double width = 0, height = 0; // points
    std::vector<FloorFill> fills;
    std::vector<FloorStroke> strokes;
    std::vector<FloorText> texts;
};

enum class FloorWay { Layout, Glyphs };

class PdfFloor {
public:
    PdfFloor(FloorWay way, std::filesystem::path target) : m_way(way), m_target(std::move(target))
    {
        m_surface = cairo_pdf_surface_create(m_target.c_str(), canvas::kA4Width * 72, canvas::kA4Height * 72);
        m_cr = cairo_create(m_surface);
        // Unhinted, unrounded metrics, as text is measured for print.
        m_fontMap = pango_cairo_font_map_new();
        m_context = pango_font_map_create_context(m_fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(m_context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(m_context, FALSE);
        m_layout = pango_layout_new(m_context);
        // Ligatures off, as the report prints them, so the same glyphs go out.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0"));
        pango_layout_set_attributes(m_layout, attributes);
        pango_attr_list_unref(attributes);
    }
    PdfFloor(const PdfFloor&) = delete;
    PdfFloor& operator=(const PdfFloor&) = delete;
    ~PdfFloor()
    {
        for (const FontEntry& font : m_fonts) {
            pango_font_description_free(font.description);
            if (font.pangoFont)
                g_object_unref(font.pangoFont);
        }
        g_object_unref(m_layout);
        g_object_unref(m_context);
        g_object_unref(m_fontMap);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }

    // Loads the fonts not yet known, outside the clock.
    void prepare(const std::vector<canvas::Font>& fonts)
    {
        while (m_fonts.size() < fonts.size())
            m_fonts.push_back(load(fonts[m_fonts.size()]));
    }

    // Draws the copied pages, on the clock.
    void draw(const std::vector<FloorPage>& pages)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const FloorPage& page : pages)
            drawPage(page);
        m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Completes the file and syncs it, on the clock; returns all the seconds
    // spent drawing and writing.
    double finish()
    {
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_finish(m_surface);
        const int fd = ::open(m_target.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::filesystem::remove(m_target);
        return m_seconds;
    }

private:
    struct FontEntry {
        canvas::Font font;
        PangoFontDescription* description = nullptr;
        PangoFont* pangoFont = nullptr;
        cairo_scaled_font_t* scaledFont = nullptr; // belongs to pangoFont
        std::array<unsigned long, 256> glyph{};
        std::array<double, 256> advance{};
        std::array<bool, 256> present{};
    };

    static const char* familyOf(const std::string& name)
    {
        if (name == "Times New Roman" || name == "Times")
            return "Liberation Serif";
        if (name == "Courier New" || name == "Courier")
            return "Liberation Mono";
        return "Liberation Sans";
    }

    FontEntry load(const canvas::Font& font)
    {
        FontEntry entry;
        entry.font = font;
        entry.description = pango_font_description_new();
        pango_font_description_set_family(entry.description, familyOf(font.name));
        pango_font_description_set_absolute_size(entry.description, font.size * PANGO_SCALE);
        pango_font_description_set_weight(entry.description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(entry.description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        if (m_way == FloorWay::Layout)
            return entry;
        entry.pangoFont = pango_font_map_load_font(m_fontMap, m_context, entry.description);
        entry.scaledFont = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(entry.pangoFont));
        PangoGlyphString* glyphs = pango_glyph_string_new();
        PangoAnalysis analysis{};
        analysis.font = entry.pangoFont;
        analysis.language = pango_language_from_string("en");
        analysis.script = PANGO_SCRIPT_LATIN;
        for (int byte = 0x20; byte < 256; ++byte) {
            std::string utf8;
            appendUtf8(utf8, cp1252ToUnicode(std::uint8_t(byte)));
            pango_shape(utf8.data(), int(utf8.size()), &analysis, glyphs);
            if (glyphs->num_glyphs != 1)
                continue;
            entry.present[std::size_t(byte)] = true;
            entry.glyph[std::size_t(byte)] = glyphs->glyphs[0].glyph;
            entry.advance[std::size_t(byte)] = double(glyphs->glyphs[0].geometry.width) / PANGO_SCALE;
        }
        pango_glyph_string_free(glyphs);
        return entry;
    }

    void drawPage(const FloorPage& page)
    {
        cairo_pdf_surface_set_size(m_surface, page.width, page.height);
        // One path for each run of fills of one grey and of strokes of one pen.
        double grey = -1;
        for (const FloorFill& fill : page.fills) {
            if (grey >= 0 && fill.grey != grey)
                cairo_fill(m_cr);
            if (fill.grey != grey) {
                grey = fill.grey;
                cairo_set_source_rgb(m_cr, grey, grey, grey);
            }
            cairo_rectangle(m_cr, fill.x, fill.y, fill.width, fill.height);
        }
        if (grey >= 0)
            cairo_fill(m_cr);
        const FloorStroke* pen = nullptr;
        for (const FloorStroke& stroke : page.strokes) {
            const bool samePen = pen && pen->width == stroke.width && pen->color == stroke.color;
            if (pen && !samePen)
                cairo_stroke(m_cr);
            if (!samePen) {
                setColor(stroke.color);
                cairo_set_line_width(m_cr, stroke.width);
            }
            pen = &stroke;
            cairo_move_to(m_cr, stroke.x1, stroke.y1);
            cairo_line_to(m_cr, stroke.x2, stroke.y2);
        }
        if (pen)
            cairo_stroke(m_cr);
        int font = -1;
        for (const FloorText& text : page.texts) {
            const FontEntry& entry = m_fonts[std::size_t(text.font)];
            if (text.font != font) {
                font = text.font;
                if (m_way == FloorWay::Layout)
                    pango_layout_set_font_description(m_layout, entry.description);
                else
                    cairo_set_scaled_font(m_cr, entry.scaledFont);
                setColor(entry.font.color);
            }
            const bool rotated = entry.font.rotation != 0;
            if (rotated) {
                cairo_save(m_cr);
                cairo_translate(m_cr, text.x, text.y);
                cairo_rotate(m_cr, -entry.font.rotation * std::numbers::pi / 180.0);
            }
            const double x = rotated ? 0 : text.x;
            const double y = rotated ? 0 : text.y;
            if (m_way == FloorWay::Layout)
                showLayout(text.text, x, y);
            else
                showGlyphs(entry, text.text, x, y);
            if (rotated)
                cairo_restore(m_cr);
        }
        cairo_show_page(m_cr);
    }

    void showLayout(const std::string& text, double x, double y)
    {
        m_utf8.clear();
        for (const char c : text)
            appendUtf8(m_utf8, cp1252ToUnicode(static_cast<unsigned char>(c)));
        pango_layout_set_text(m_layout, m_utf8.data(), int(m_utf8.size()));
        cairo_move_to(m_cr, x, y - double(pango_layout_get_baseline(m_layout)) / PANGO_SCALE);
        pango_cairo_show_layout(m_cr, m_layout);
    }

    // The glyphs with their characters, so the PDF's text extracts as printed.
    void showGlyphs(const FontEntry& font, const std::string& text, double x, double y)
    {
        m_utf8.clear();
        m_glyphs.clear();
        m_clusters.clear();
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (!font.present[byte])
                continue;
            const std::size_t before = m_utf8.size();
            appendUtf8(m_utf8, cp1252ToUnicode(byte));
            m_glyphs.push_back({font.glyph[byte], x, y});
            m_clusters.push_back({int(m_utf8.size() - before), 1});
            x += font.advance[byte];
        }
        cairo_show_text_glyphs(m_cr, m_utf8.data(), int(m_utf8.size()), m_glyphs.data(), int(m_glyphs.size()),
            m_clusters.data(), int(m_clusters.size()), cairo_text_cluster_flags_t(0));
    }

    void setColor(canvas::Color color)
    {
        cairo_set_source_rgb(m_cr, canvas::colorRed(color), canvas::colorGreen(color), canvas::colorBlue(color));
    }

    FloorWay m_way;
    std::filesystem::path m_target;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    PangoFontMap* m_fontMap = nullptr;
    PangoContext* m_context = nullptr;
    PangoLayout* m_layout = nullptr;
    std::vector<FontEntry> m_fonts;
    std::string m_utf8;
    std::vector<cairo_glyph_t> m_glyphs;
    std::vector<cairo_text_cluster_t> m_clusters;
    double m_seconds = 0;
};

// A report run's page output that copies each page and has both floors draw
// the copies a batch at a time, so memory stays flat however long the report.
class PageCapture final : public canvas::PageSink {
public:
    explicit PageCapture(const std::filesystem::path& stem)
        : m_layout(FloorWay::Layout, stem.string() + "-layout.pdf"),
          m_glyphs(FloorWay::Glyphs, stem.string() + "-glyphs.pdf")
    {
    }

    void beginDocument(const canvas::DocumentInfo&) override {}
    void addPage(const canvas::Page& page) override
    {
        m_pages.push_back(copyOf(page));
        if (m_pages.size() == kBatch)
            flush();
    }
    void endDocument() override { flush(); }

    struct Seconds {
        double layout = 0;
        double glyphs = 0;
        double floor() const { return std::min(layout, glyphs); }
    };
    Seconds finish() { return {m_layout.finish(), m_glyphs.finish()}; }

private:
    static constexpr std::size_t kBatch = 32;
    static constexpr double kPt = 72.0;

    void flush()
    {
        m_layout.prepare(m_fonts);
        m_glyphs.prepare(m_fonts);
        m_layout.draw(m_pages);
        m_glyphs.draw(m_pages);
        m_pages.clear();
    }

    int fontIndex(const canvas::Font& font)
    {
        const auto found = std::find(m_fonts.begin(), m_fonts.end(), font);
        if (found != m_fonts.end())
            return int(found - m_fonts.begin());
        m_fonts.push_back(font);
        return int(m_fonts.size() - 1);
    }

    void addText(FloorPage& copy, const canvas::Page& page, const canvas::TextRun& run)
    {
        if (!run.text.empty())
            copy.texts.push_back({run.x * kPt, run.y * kPt, run.text, fontIndex(page.fontOf(run).font)});
    }

    static void addEdge(FloorPage& copy, const canvas::Pen& pen, double x1, double y1, double x2, double y2)
    {
        copy.strokes.push_back({x1 * kPt, y1 * kPt, x2 * kPt, y2 * kPt, std::max(pen.width * kPt, 0.1), pen.color});
    }

    static void addFill(FloorPage& copy, const canvas::Rect& r, double grey)
    {
        copy.fills.push_back({r.left * kPt, r.top * kPt, r.width() * kPt, r.height() * kPt, grey});
    }

    FloorPage copyOf(const canvas::Page& page)
    {
        FloorPage copy;
        copy.width = page.width * kPt;
        copy.height = page.height * kPt;
        for (const auto& item : page.items) {
            if (const auto* run = std::get_if<canvas::TextRun>(&item)) {
                addText(copy, page, *run);
            } else if (const auto* cell = std::get_if<canvas::CellItem>(&item)) {
                const canvas::Rect& b = cell->box;
                if (cell->shade > 0)
                    addFill(copy, b, 1.0 - std::min(cell->shade, 100) / 100.0);
                if (cell->pen.style != canvas::PenStyle::Clear) {
                    if (cell->lines & canvas::kBoxLeft)
                        addEdge(copy, cell->pen, b.left, b.top, b.left, b.bottom);
                    if (cell->lines & canvas::kBoxRight)
                        addEdge(copy, cell->pen, b.right, b.top, b.right, b.bottom);
                    if (cell->lines & canvas::kBoxTop)
                        addEdge(copy, cell->pen, b.left, b.top, b.right, b.top);
                    if (cell->lines & canvas::kBoxBottom)
                        addEdge(copy, cell->pen, b.left, b.bottom, b.right, b.bottom);
                }
                addText(copy, page, cell->text);
            } else if (const auto* line = std::get_if<canvas::LineItem>(&item)) {
                addEdge(copy, line->pen, line->x1, line->y1, line->x2, line->y2);
            } else if (const auto* shape = std::get_if<canvas::ShapeItem>(&item)) {
                // A shape as a solid fill and its outline: the floor's share
                // of a bar or a frame.
                const canvas::Rect& r = shape->rect;
                const canvas::Color c = shape->brush.color;
                if (shape->brush.style != canvas::BrushStyle::Clear)
                    addFill(copy, r, (canvas::colorRed(c) + canvas::colorGreen(c) + canvas::colorBlue(c)) / 3);
                if (shape->pen.style != canvas::PenStyle::Clear) {
                    addEdge(copy, shape->pen, r.left, r.top, r.right, r.top);
                    addEdge(copy, shape->pen, r.right, r.top, r.right, r.bottom);
                    addEdge(copy, shape->pen, r.right, r.bottom, r.left, r.bottom);
                    addEdge(copy, shape->pen, r.left, r.bottom, r.left, r.top);
                }
            }
        }
        // Fills of one grey together, so each grey is one path.
        std::stable_sort(copy.fills.begin(), copy.fills.end(),
            [](const FloorFill& a, const FloorFill& b) { return a.grey < b.grey; });
        return copy;
    }

    PdfFloor m_layout;
    PdfFloor m_glyphs;
    std::vector<canvas::Font> m_fonts;
    std::vector<FloorPage> m_pages;
};

} // namespace km::bench
