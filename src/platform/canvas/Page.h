// A finished report page as a display list: what was drawn, in drawing order.
#pragma once

#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/Picture.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace km::canvas {

// A font used on the page with the extents the canvas measured it with.
struct PageFont {
    Font font;
    double ascent = 0;  // inches
    double descent = 0; // inches
};

// Text starts at x with its baseline at y; text is stored 8-bit (Windows-1252).
// `align` says which point the writer placed (left edge, centre or right
// edge), so an output whose characters are wider or narrower than the
// measured ones keeps that point: a right-aligned column stays aligned.
struct TextRun {
    double x = 0;
    double y = 0;
    double width = 0; // measured advance, inches
    std::string text;
    int font = 0;     // index into Page::fonts
    int line = 0;     // line number on the page when printed
    Justify align = Justify::Left;

    double anchor() const
    {
        return align == Justify::Right ? x + width : align == Justify::Center ? x + width / 2 : x;
    }
};

// One tab cell: its box spans the line from top to bottom; shade is the
// effective one (the cell's own, else the row shade); text may be empty.
struct CellItem {
    Rect box;
    int column = 0;   // cell index on its line, from 0
    unsigned lines = kBoxNone;
    int shade = 0;
    Justify justify = Justify::Left;
    double margin = 0; // inner margin on both sides of the text, inches
    Pen pen;          // for the box lines
    TextRun text;
};

struct LineItem {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pen pen;
};

struct ShapeItem {
    enum class Kind { Rectangle, Ellipse } kind = Kind::Rectangle;
    Rect rect;
    Pen pen;
    Brush brush;
};

struct PictureItem {
    Rect rect;
    std::shared_ptr<const Picture> picture;
};

using PageItem = std::variant<TextRun, CellItem, LineItem, ShapeItem, PictureItem>;

struct Page {
    int number = 0; // 1-based, as the report counts it
    double width = kA4Width;
    double height = kA4Height;
    std::vector<PageFont> fonts;
    std::vector<PageItem> items;

    const PageFont& fontOf(const TextRun& run) const { return fonts.at(std::size_t(run.font)); }
};

// What a document is called, how many copies a printer makes of it, and the
// decimal separator its numbers are printed with (a spreadsheet reads such
// texts back as numbers).
struct DocumentInfo {
    std::string title;
    int copies = 1;
    char decimalSeparator = '.';
};

// Receives the finished pages one by one; memory stays independent of the
// page count because a sink never needs an earlier page again.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void beginDocument(const DocumentInfo& info) = 0;
    virtual void addPage(const Page& page) = 0;
    // Completes the output (commits the file, submits the job). A run that
    // stops early never calls it, and the sink leaves nothing behind.
    virtual void endDocument() = 0;
};

// Keeps every page: for tests and for callers that inspect a short report.
class RecordingSink final : public PageSink {
public:
    void beginDocument(const DocumentInfo& document) override { info = document; }
    void addPage(const Page& page) override { pages.push_back(page); }
    void endDocument() override { ended = true; }

    DocumentInfo info;
    std::vector<Page> pages;
    bool ended = false;
};

} // namespace km::canvas
