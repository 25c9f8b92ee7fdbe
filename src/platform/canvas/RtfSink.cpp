// RTF output: every text in a frame positioned on its page, text turned a
// quarter in a text box.
#include "platform/canvas/DocumentSinks.h"

#include "platform/canvas/FontCatalog.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace km::canvas {

namespace {

constexpr double kTwips = 1440; // twentieths of a point per inch

// The fonts and colours are fixed up front: the document is written a page at
// a time, after its tables.
constexpr const char* kFontTable = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}"
                                   "{\\f2\\fmodern\\fcharset0 Courier New;}}";
constexpr std::array<Color, 16> kColors = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

long twips(double inches)
{
    return std::lround(inches * kTwips);
}

int fontNumber(const Font& font)
{
    const std::string family = substituteFamily(font.name);
    if (family == "Liberation Serif")
        return 1;
    if (family == "Liberation Mono")
        return 2;
    return 0;
}

// The colour table entry nearest the colour (entries count from 1).
int colorNumber(Color color)
{
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < kColors.size(); ++i) {
        long distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const long d = long((color >> shift) & 0xFF) - long((kColors[i] >> shift) & 0xFF);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best + 1;
}

std::string colorTable()
{
    std::string table = "{\\colortbl;";
    for (const Color c : kColors)
        table += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue"
            + std::to_string((c >> 16) & 0xFF) + ";";
    return table + "}";
}

std::string escaped(std::string_view cp1252)
{
    std::string out;
    for (const char c : cp1252) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (byte >= 0x80 || byte < 0x20) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\'%02x", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string frame(const Rect& box)
{
    return "\\pvpg\\phpg\\posx" + std::to_string(twips(box.left)) + "\\posy" + std::to_string(twips(box.top))
        + "\\absw" + std::to_string(std::max(1L, twips(box.width()))) + "\\absh-"
        + std::to_string(std::max(1L, twips(box.height())));
}

std::string characterFormat(const Font& font)
{
    std::string format = "\\f" + std::to_string(fontNumber(font)) + "\\fs" + std::to_string(std::lround(font.size * 2))
        + "\\cf" + std::to_string(colorNumber(font.color));
    if (font.bold)
        format += "\\b";
    if (font.italic)
        format += "\\i";
    if (font.underline)
        format += "\\ul";
    if (font.strikeOut)
        format += "\\strike";
    return format + " ";
}

std::string runRtf(const Page& page, const TextRun& run)
{
    const PageFont& f = page.fontOf(run);
    if (run.text.empty() || f.font.rotation != 0)
        return {};
    // A little room beyond the measured width keeps the frame from wrapping.
    const Rect box{run.x, run.y - f.ascent, run.x + run.width + 0.1, run.y + f.descent};
    return "{\\pard\\plain" + frame(box) + "\\ql " + characterFormat(f.font) + escaped(run.text) + "\\par}\n";
}

// A cell's frame is its box; its inner margin becomes the paragraph's left
// and right indents, so neighbouring cells' texts keep their gap, and its
// box lines sit on the frame's edge (no space between line and box).
std::string cellRtf(const Page& page, const CellItem& cell)
{
    std::string rtf = "{\\pard\\plain" + frame(cell.box);
    const char* borders[] = {"\\brdrl", "\\brdrr", "\\brdrt", "\\brdrb"};
    const unsigned bits[] = {kBoxLeft, kBoxRight, kBoxTop, kBoxBottom};
    for (int i = 0; i < 4; ++i) {
        if (cell.lines & bits[i])
            rtf += std::string(borders[i]) + "\\brdrs\\brdrw" + std::to_string(std::max(1L, twips(cell.pen.width)))
                + "\\brsp0";
    }
    if (cell.shade > 0)
        rtf += "\\shading" + std::to_string(std::min(cell.shade, 100) * 100);
    rtf += cell.justify == Justify::Right ? "\\qr" : cell.justify == Justify::Center ? "\\qc" : "\\ql";
    rtf += "\\li" + std::to_string(twips(cell.margin)) + "\\ri" + std::to_string(twips(cell.margin));
    rtf += " ";
    if (!cell.text.text.empty())
        rtf += characterFormat(page.fontOf(cell.text).font) + escaped(cell.text.text);
    return rtf + "\\par}\n";
}

// Text turned a quarter either way becomes a text box whose text runs
// bottom to top (90 degrees) or top to bottom (270), placed where the
// canvas drew it. RTF has no other text direction, so text at any other
// angle is left out, as in the text output.
std::string rotatedRunShape(const Page& page, const TextRun& run)
{
    const PageFont& f = page.fontOf(run);
    const double angle = std::fmod(std::fmod(f.font.rotation, 360.0) + 360.0, 360.0);
    const bool up = std::abs(angle - 90) < 1e-6;
    const bool down = std::abs(angle - 270) < 1e-6;
    if (run.text.empty() || !(up || down))
        return {};
    // A little room beyond the measured width keeps the box from wrapping.
    const double length = run.width + 0.1;
    const Rect box = up ? Rect{run.x - f.ascent, run.y - length, run.x + f.descent, run.y}
                        : Rect{run.x - f.descent, run.y, run.x + f.ascent, run.y + length};
    std::string shape = "{\\shp{\\*\\shpinst\\shpleft" + std::to_string(twips(box.left)) + "\\shptop"
        + std::to_string(twips(box.top)) + "\\shpright" + std::to_string(twips(box.right)) + "\\shpbottom"
        + std::to_string(twips(box.bottom)) + "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3";
    const auto property = [&shape](const char* name, int value) {
        shape += "{\\sp{\\sn " + std::string(name) + "}{\\sv " + std::to_string(value) + "}}";
    };
    property("shapeType", 202); // text box
    property("txflTextFlow", up ? 2 : 1);
    property("fLine", 0);
    property("fFilled", 0);
    for (const char* inset : {"dxTextLeft", "dyTextTop", "dxTextRight", "dyTextBottom"})
        property(inset, 0);
    Font upright = f.font;
    upright.rotation = 0;
    return shape + "{\\shptxt\\pard\\plain\\ql " + characterFormat(upright) + escaped(run.text) + "\\par}}}";
}

std::string pictureRtf(const PictureItem& item)
{
    const auto png = item.picture->toPng();
    std::string hex;
    hex.reserve(png.size() * 2 + png.size() / 64);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < png.size(); ++i) {
        hex += kDigits[png[i] >> 4];
        hex += kDigits[png[i] & 15];
        if (i % 64 == 63)
            hex += '\n';
    }
    return "{\\pard\\plain" + frame(item.rect) + " {\\pict\\pngblip\\picw" + std::to_string(item.picture->width)
        + "\\pich" + std::to_string(item.picture->height) + "\\picwgoal" + std::to_string(twips(item.rect.width()))
        + "\\pichgoal" + std::to_string(twips(item.rect.height())) + "\n" + hex + "}\\par}\n";
}

} // namespace

void RtfSink::beginDocument(const DocumentInfo&)
{
    m_file.emplace(m_target);
}

void RtfSink::addPage(const Page& page)
{
    std::string rtf;
    if (m_firstPage) {
        rtf = std::string("{\\rtf1\\ansi\\ansicpg1252\\deff0") + kFontTable + colorTable() + "\n\\paperw"
            + std::to_string(twips(page.width)) + "\\paperh" + std::to_string(twips(page.height))
            + (page.width > page.height ? "\\landscape" : "") + "\\margl0\\margr0\\margt0\\margb0\n";
        m_firstPage = false;
    } else {
        rtf = "{\\pard\\plain\\page\\par}\n";
    }
    std::string shapes;
    for (const auto& item : page.items) {
        if (const auto* run = std::get_if<TextRun>(&item)) {
            rtf += runRtf(page, *run);
            shapes += rotatedRunShape(page, *run);
        } else if (const auto* cell = std::get_if<CellItem>(&item)) {
            rtf += cellRtf(page, *cell);
        } else if (const auto* picture = std::get_if<PictureItem>(&item)) {
            rtf += pictureRtf(*picture);
        }
    }
    // Shapes need an anchor paragraph on their page; one tiny paragraph
    // holds them all, so the page's text flow stays short.
    if (!shapes.empty())
        rtf += "{\\pard\\plain\\fs2 " + shapes + "\\par}\n";
    m_file->sink().write(rtf);
}

void RtfSink::endDocument()
{
    if (m_firstPage)
        m_file->sink().write(std::string("{\\rtf1\\ansi\\ansicpg1252\\deff0") + kFontTable + "\n");
    m_file->sink().write("}\n");
    m_file->commit();
}

} // namespace km::canvas
