// Tab cells, lines, shapes and pictures of the report canvas.
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>

namespace km::canvas {

namespace {

// Pictures kept decoded for reuse (a logo on every page); beyond this many
// distinct files the cache starts again.
constexpr std::size_t kPictureCacheSize = 16;

} // namespace

void ReportCanvas::clearTabs()
{
    m_tabs.clear();
    // The cell index counts into the list just emptied, so it must restart with it.
    m_cell = 0;
}

void ReportCanvas::setTab(const TabStop& tab)
{
    TabStop resolved = tab;
    // A negative position means right after the previous stop, or at the left margin for the
    // first: after a stop at 0.5 of width 2 comes 2.5. It is fixed now, so later margin changes do
    // not move it.
    if (resolved.position < 0) {
        resolved.position = m_tabs.empty() ? m_margins.left : m_tabs.back().position + m_tabs.back().width;
    }
    m_tabs.push_back(resolved);
}

void ReportCanvas::setTab(double position, Justify justify, double width, double margin, unsigned lines, int shade)
{
    setTab(TabStop{position, justify, width, margin, lines, shade});
}

void ReportCanvas::printTab(std::string_view text)
{
    if (m_cell >= int(m_tabs.size()))
        return; // more cells than stops: nowhere to put it
    const TabStop& tab = m_tabs[std::size_t(m_cell)];
    CellItem cell;
    // The box height comes from the font and line pitch in force now, so set them before printing
    // the cell.
    cell.box = {tab.position, lineTop(), tab.position + tab.width, lineBottom()};
    cell.column = m_cell;
    cell.lines = tab.lines;
    // A shade of 0 means the stop has none of its own.
    cell.shade = tab.shade != 0 ? tab.shade : m_tabShade;
    cell.justify = tab.justify;
    cell.margin = tab.margin;
    cell.pen = m_pen;
    const double width = textWidth(text);
    double textX = tab.position + tab.margin;
    // For a cell at 1, width 2, margin 0.1 and text 0.5 wide, the text starts at 1.1 left, 2.4
    // right and 1.75 centred; centring ignores the margin.
    if (tab.justify == Justify::Right)
        textX = tab.position + tab.width - tab.margin - width;
    else if (tab.justify == Justify::Center)
        textX = tab.position + (tab.width - width) / 2;
    // Uses makeRun, not addRun, so a cell with empty text still gets its box and shading.
    cell.text = makeRun(textX, m_y, text, width, tab.justify == Justify::Block ? Justify::Left : tab.justify);
    m_page.items.emplace_back(std::move(cell));
    // X goes to the cell's right edge, whatever the text's width.
    m_x = tab.position + tab.width;
    ++m_cell;
}

void ReportCanvas::moveTo(double x, double y)
{
    // The drawing position is separate from the text cursor, so shapes do not disturb printing.
    m_penX = x;
    m_penY = y;
}

void ReportCanvas::lineTo(double x, double y)
{
    line(m_penX, m_penY, x, y);
    moveTo(x, y);
}

void ReportCanvas::line(double x1, double y1, double x2, double y2)
{
    if (m_pen.style != PenStyle::Clear)
        m_page.items.emplace_back(LineItem{x1, y1, x2, y2, m_pen});
}

void ReportCanvas::rectangle(double x1, double y1, double x2, double y2)
{
    // Corners may come in any order: (3, 2) and (1, 5) become left 1, top 2, right 3, bottom 5.
    Rect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // Recorded even with a clear pen, unlike a line, because the brush may still fill it.
    m_page.items.emplace_back(ShapeItem{ShapeItem::Kind::Rectangle, r, m_pen, m_brush});
}

void ReportCanvas::ellipse(double x1, double y1, double x2, double y2)
{
    Rect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    m_page.items.emplace_back(ShapeItem{ShapeItem::Kind::Ellipse, r, m_pen, m_brush});
}

void ReportCanvas::stretchDraw(const Rect& rect, const std::filesystem::path& file)
{
    auto cached = m_pictures.find(file);
    if (cached == m_pictures.end()) {
        // Pages already holding a dropped picture share its ownership, so clearing is harmless to
        // them. Failed files are forgotten too, and would be tried and reported again.
        if (m_pictures.size() >= kPictureCacheSize)
            m_pictures.clear();
        std::shared_ptr<const Picture> picture;
        try {
            picture = Picture::load(file);
        } catch (const Error& e) {
            // Reported once per file; every later draw of it is skipped quietly.
            m_status.warning(e.what());
        }
        // After a failed load the pointer is null and is cached as such, which marks the file as
        // already tried.
        cached = m_pictures.emplace(file, std::move(picture)).first;
    }
    if (cached->second)
        stretchDraw(rect, cached->second);
}

void ReportCanvas::stretchDraw(const Rect& rect, std::shared_ptr<const Picture> picture)
{
    if (picture)
        m_page.items.emplace_back(PictureItem{rect, std::move(picture)});
}

} // namespace km::canvas
