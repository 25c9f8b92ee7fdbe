// HTML output: positioned text and cells, SVG graphics, embedded pictures.
#include "platform/canvas/DocumentSinks.h"

#include "platform/Codec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace km::canvas {

namespace {

// Fixed-point text for lengths, never through the locale.
std::string number(double value)
{
    // Works on whole thousandths so that no locale can put in a decimal comma. -1.25 becomes
    // -1250, then 1 and 250, and comes out as "-1.25". The sign comes from the rounded value, so
    // -0.0004 gives "0" and not "-0".
    const long thousandths = std::lround(value * 1000);
    const long whole = std::labs(thousandths) / 1000;
    const long fraction = std::labs(thousandths) % 1000;
    std::string text = (thousandths < 0 ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        // Adding 1000 keeps the leading zeros: 50 becomes "1050", then "050", and finally "05".
        // The trimming loop must stop, because a non-zero fraction has a non-zero digit.
        std::string digits = std::to_string(fraction + 1000).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

std::string inches(double value)
{
    return number(value) + "in";
}

std::string cssColor(Color color)
{
    // Room for "#", six hex digits and the terminator. Red sits in the low byte of a Color, so
    // 0x0000FF gives "#ff0000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(color & 0xFF), unsigned((color >> 8) & 0xFF),
        unsigned((color >> 16) & 0xFF));
    return text;
}

std::string escaped(std::string_view cp1252)
{
    std::string out;
    // Converting first is fine for the comparisons below: the bytes of a multi-byte UTF-8
    // character are all 0x80 or higher and cannot match an ASCII case.
    for (const char c : cp1252ToUtf8(cp1252)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for missing ones, and reads them out as
        // four 6-bit digits. Digits without any input become "=": the single byte 0x4D gives
        // "TQ==".
        const unsigned n = unsigned(bytes[i]) << 16 | (i + 1 < bytes.size() ? unsigned(bytes[i + 1]) << 8 : 0)
            | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::string fontStyle(const PageFont& f)
{
    std::string family = f.font.name;
    std::string style = "font-family:'" + escaped(family) + "',sans-serif;font-size:" + number(f.font.size)
        + "pt;color:" + cssColor(f.font.color);
    if (f.font.bold)
        style += ";font-weight:bold";
    if (f.font.italic)
        style += ";font-style:italic";
    // Both lines go into one property, because a second text-decoration would replace the first.
    if (f.font.underline || f.font.strikeOut)
        style += std::string(";text-decoration:") + (f.font.underline ? "underline " : "")
            + (f.font.strikeOut ? "line-through" : "");
    return style;
}

std::string runHtml(const Page& page, const TextRun& run)
{
    if (run.text.empty())
        return {};
    const PageFont& f = page.fontOf(run);
    // run.y is the baseline, while CSS places the top of the box, so the ascent is subtracted: a
    // baseline at 2 with an ascent of 0.125 gives a top of 1.875in.
    std::string style = "left:" + inches(run.x) + ";top:" + inches(run.y - f.ascent) + ";" + fontStyle(f);
    // The text turns about the left end of its baseline, which lies one ascent below the top of
    // the box. The angle is negated because CSS turns clockwise and Font counter-clockwise.
    if (f.font.rotation != 0)
        style += ";transform-origin:0 " + inches(f.ascent) + ";transform:rotate(" + number(-f.font.rotation) + "deg)";
    return "<span style=\"" + style + "\">" + escaped(run.text) + "</span>\n";
}

// The box is an empty div, and its text follows as a separate span placed in page coordinates.
// That order puts the text above the shading.
std::string cellHtml(const Page& page, const CellItem& cell)
{
    const Rect& b = cell.box;
    std::string style = "left:" + inches(b.left) + ";top:" + inches(b.top) + ";width:" + inches(b.width())
        + ";height:" + inches(b.height());
    const std::string border = inches(cell.pen.width) + " solid " + cssColor(cell.pen.color);
    if (cell.lines & kBoxLeft)
        style += ";border-left:" + border;
    if (cell.lines & kBoxRight)
        style += ";border-right:" + border;
    if (cell.lines & kBoxTop)
        style += ";border-top:" + border;
    if (cell.lines & kBoxBottom)
        style += ";border-bottom:" + border;
    if (cell.shade > 0) {
        // Shade is percent of black, capped at 100: 25 gives 255 * 0.75, rounded to 191. Without
        // shade no background is written, so what lies beneath shows through.
        const int grey = int(std::lround(255 * (1.0 - std::min(cell.shade, 100) / 100.0)));
        style += ";background:rgb(" + std::to_string(grey) + "," + std::to_string(grey) + "," + std::to_string(grey) + ")";
    }
    return "<div class=\"cell\" style=\"" + style + "\"></div>\n" + runHtml(page, cell.text);
}

// SVG lengths are in 72nds of an inch, so a 0.01 inch pen is 0.72 wide. Every broken style gets
// the same pattern, a dash of three pen widths and a gap of one.
std::string svgStroke(const Pen& pen)
{
    if (pen.style == PenStyle::Clear)
        return " stroke=\"none\"";
    std::string s = " stroke=\"" + cssColor(pen.color) + "\" stroke-width=\"" + number(pen.width * 72) + "\"";
    if (pen.style != PenStyle::Solid)
        s += " stroke-dasharray=\"" + number(pen.width * 72 * 3) + "," + number(pen.width * 72) + "\"";
    return s;
}

std::string svgFill(const Brush& brush)
{
    // Hatched brushes show as their colour at half strength.
    if (brush.style == BrushStyle::Clear)
        return " fill=\"none\"";
    return " fill=\"" + cssColor(brush.color) + "\"" + (brush.style == BrushStyle::Solid ? "" : " fill-opacity=\"0.5\"");
}

// Collects lines and shapes into one drawing over the whole page, or returns nothing if there are
// none. The viewBox has 72 units to the inch, matching the factor on each coordinate.
std::string graphicsSvg(const Page& page)
{
    std::string svg;
    for (const auto& item : page.items) {
        if (const auto* line = std::get_if<LineItem>(&item)) {
            svg += "<line x1=\"" + number(line->x1 * 72) + "\" y1=\"" + number(line->y1 * 72) + "\" x2=\""
                + number(line->x2 * 72) + "\" y2=\"" + number(line->y2 * 72) + "\"" + svgStroke(line->pen) + "/>\n";
        } else if (const auto* shape = std::get_if<ShapeItem>(&item)) {
            const Rect& r = shape->rect;
            if (shape->kind == ShapeItem::Kind::Rectangle)
                svg += "<rect x=\"" + number(r.left * 72) + "\" y=\"" + number(r.top * 72) + "\" width=\""
                    + number(r.width() * 72) + "\" height=\"" + number(r.height() * 72) + "\"";
            else
                svg += "<ellipse cx=\"" + number((r.left + r.right) * 36) + "\" cy=\"" + number((r.top + r.bottom) * 36)
                    + "\" rx=\"" + number(r.width() * 36) + "\" ry=\"" + number(r.height() * 36) + "\"";
            svg += svgFill(shape->brush) + svgStroke(shape->pen) + "/>\n";
        }
    }
    if (svg.empty())
        return {};
    return "<svg class=\"graphics\" width=\"" + inches(page.width) + "\" height=\"" + inches(page.height)
        + "\" viewBox=\"0 0 " + number(page.width * 72) + " " + number(page.height * 72) + "\">\n" + svg + "</svg>\n";
}

} // namespace

void HtmlSink::beginDocument(const DocumentInfo& info)
{
    // Creates the output file, so this must run before addPage and endDocument, which use m_file
    // without checking it. In the styles, the relative .page makes absolute positions count from
    // the page's corner, border-box keeps cell borders inside the given size, and "pre" preserves
    // runs of spaces.
    m_file.emplace(m_target);
    m_file->sink().write("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + escaped(info.title)
        + "</title>\n<style>\n"
          "body { background: #888; margin: 0; }\n"
          ".page { position: relative; background: #fff; margin: 0.25in auto; overflow: hidden; }\n"
          ".page span, .page div.cell, .page img { position: absolute; white-space: pre; box-sizing: border-box; }\n"
          ".page svg.graphics { position: absolute; left: 0; top: 0; }\n"
          "@media print { body { background: #fff; } .page { margin: 0; page-break-after: always; } }\n"
          "</style>\n</head>\n<body>\n");
}

void HtmlSink::addPage(const Page& page)
{
    std::string html = "<div class=\"page\" id=\"page" + std::to_string(page.number) + "\" style=\"width:"
        + inches(page.width) + ";height:" + inches(page.height) + "\">\n";
    // Graphics come first whatever their place in the item list, so cells, texts and pictures are
    // painted over them. The remaining items keep their recorded order.
    html += graphicsSvg(page);
    for (const auto& item : page.items) {
        if (const auto* run = std::get_if<TextRun>(&item)) {
            html += runHtml(page, *run);
        } else if (const auto* cell = std::get_if<CellItem>(&item)) {
            html += cellHtml(page, *cell);
        } else if (const auto* picture = std::get_if<PictureItem>(&item)) {
            const Rect& r = picture->rect;
            // The picture's bytes are embedded in the page itself, so the document needs no image
            // files beside it.
            html += "<img style=\"left:" + inches(r.left) + ";top:" + inches(r.top) + ";width:" + inches(r.width())
                + ";height:" + inches(r.height()) + "\" src=\"data:image/png;base64,"
                + base64(picture->picture->toPng()) + "\" alt=\"\">\n";
        }
    }
    html += "</div>\n";
    m_file->sink().write(html);
}

void HtmlSink::endDocument()
{
    m_file->sink().write("</body>\n</html>\n");
    // Commit comes last, after the closing tags, so that the target is only replaced by a finished
    // document.
    m_file->commit();
}

} // namespace km::canvas
