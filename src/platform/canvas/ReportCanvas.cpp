// Page handling, position, fonts and text of the report canvas.
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace km::canvas {

namespace {

// Positions within this distance count as equal when fitting lines.
constexpr double kFitTolerance = 1e-9;

} // namespace

// Measures the default font at once. setFont returns early for an equal font, so a report that
// keeps the default would otherwise never get its extents.
ReportCanvas::ReportCanvas(const FontMetrics& metrics, PageSink& sink, CanvasStatus& status)
    : m_metrics(metrics), m_sink(sink), m_status(status)
{
    fontChanged();
}

void ReportCanvas::start()
{
    if (m_started)
        return;
    m_started = true;
    // beginPage adds one, so the first page is number 1, also when a finished canvas is started
    // again.
    m_page.number = 0;
    beginPage();
}

void ReportCanvas::finish()
{
    if (!m_started)
        return;
    endPage();
    m_started = false;
}

void ReportCanvas::newPage()
{
    // Before start() there is no page to close, so this opens page 1 rather than handing over an
    // empty one.
    if (!m_started) {
        start();
        return;
    }
    // Checked before endPage, so on a stop the page in progress gets no footer and never reaches
    // the sink.
    if (m_status.abortRequested())
        throw ReportAborted();
    endPage();
    beginPage();
}

void ReportCanvas::beginPage()
{
    // The lists are emptied, not replaced: each page reuses the room the
    // one before grew instead of growing its own again.
    m_page.items.clear();
    m_page.fonts.clear();
    m_page.number += 1;
    m_page.width = pageWidth();
    m_page.height = pageHeight();
    // The cached index pointed into the font list just emptied; the next text must look its font
    // up again.
    m_fontIndex = -1;
    if (m_pageStartHook)
        m_pageStartHook(m_page.number);
    // The header starts from the top margin even when a section top is set, since that value may
    // be left over from the page before.
    m_x = m_margins.left;
    m_y = m_margins.top + m_extents.ascent;
    m_lineNum = 1;
    m_cell = 0;
    if (m_header)
        runPainter(m_header);
    // Runs after the header so that a section top set there counts, and with the body's font back
    // in force. With a section top of 1.5 and an ascent of 0.15 the first baseline is 1.65.
    home();
}

void ReportCanvas::endPage()
{
    // The footer draws into the same item list as the body, so it must run before the page is
    // handed over.
    if (m_footer)
        runPainter(m_footer);
    // The sink gets a reference to a page that is emptied right after the call; a sink that needs
    // the content later must copy it here.
    m_sink.addPage(m_page);
    m_page.items.clear();
    m_page.fonts.clear();
}

// The painters draw on the page with their own fonts and tabs; the body
// carries on with what it had set. Margins and section top are theirs to set.
void ReportCanvas::runPainter(const Painter& painter)
{
    if (m_inPainter)
        return; // a painter that starts a page itself must not recurse
    DrawingState saved{m_font, m_tabs, m_tabShade, m_pen, m_brush, m_linesPerInch};
    m_inPainter = true;
    // Restoring in a destructor puts the body's state back even when the painter throws. X, Y and
    // the line number are not saved: home() follows a header, and a new page resets them after a
    // footer.
    struct Restore {
        ReportCanvas& canvas;
        DrawingState& state;
        ~Restore()
        {
            canvas.m_inPainter = false;
            canvas.m_tabs = std::move(state.tabs);
            canvas.m_tabShade = state.tabShade;
            canvas.m_pen = state.pen;
            canvas.m_brush = state.brush;
            canvas.m_linesPerInch = state.linesPerInch;
            canvas.m_cell = 0;
            // Goes through setFont so that extents and font index are brought back in line with
            // the restored font.
            canvas.setFont(state.font);
        }
    } restore{*this, saved};
    painter(*this);
}

void ReportCanvas::setPaperSize(double width, double height)
{
    m_paperWidth = width;
    m_paperHeight = height;
    // The page in progress takes the new size at once, not just the next one.
    m_page.width = pageWidth();
    m_page.height = pageHeight();
}

void ReportCanvas::setOrientation(Orientation orientation)
{
    m_orientation = orientation;
    m_page.width = pageWidth();
    m_page.height = pageHeight();
}

double ReportCanvas::pageWidth() const noexcept
{
    // Paper of 8.5 by 11 gives a landscape page 11 wide and 8.5 high.
    return m_orientation == Orientation::Portrait ? m_paperWidth : m_paperHeight;
}

double ReportCanvas::pageHeight() const noexcept
{
    return m_orientation == Orientation::Portrait ? m_paperHeight : m_paperWidth;
}

// The cursor stays where it is; new margins show at the next home(), newLine() or page.
void ReportCanvas::setMargins(double left, double top, double right, double bottom)
{
    m_margins = {left, top, right, bottom};
}

void ReportCanvas::gotoXY(double x, double y)
{
    m_x = x;
    m_y = y;
}

void ReportCanvas::home()
{
    m_x = m_margins.left;
    m_y = sectionTop() + m_extents.ascent;
    m_lineNum = 1;
    m_cell = 0;
}

void ReportCanvas::newLine()
{
    m_x = m_margins.left;
    m_y += lineHeight();
    ++m_lineNum;
    m_cell = 0;
    // A line ending exactly on the section bottom still fits, and the tolerance absorbs rounding
    // in the summed heights. Painters never break the page here, so a long header or footer runs
    // on past the margin.
    if (m_started && !m_inPainter && lineBottom() > sectionBottom() + kFitTolerance)
        newPage();
}

int ReportCanvas::linesLeft() const
{
    const double room = sectionBottom() - lineBottom();
    if (room <= 0)
        return 0;
    // At six lines per inch, 0.5 inches of room is three lines, but the division may come out just
    // below 3; the tolerance, here a fraction of a line, keeps floor from losing one.
    return int(std::floor(room / lineHeight() + kFitTolerance));
}

double ReportCanvas::lineHeight() const
{
    return m_linesPerInch > 0 ? 1.0 / m_linesPerInch : m_extents.lineSpacing;
}

void ReportCanvas::setFont(const Font& font)
{
    // An equal font keeps its measured extents and its page index, so repeated calls cost no
    // measuring.
    if (font == m_font)
        return;
    m_font = font;
    fontChanged();
}

// Each font property is changed on a copy of the current font, so every
// change goes through setFont and its measuring.
template <typename Member, typename Value>
void ReportCanvas::changeFont(Member Font::*member, Value value)
{
    Font f = m_font;
    f.*member = value;
    setFont(f);
}

void ReportCanvas::setFontName(const std::string& name) { changeFont(&Font::name, name); }
void ReportCanvas::setFontSize(double points) { changeFont(&Font::size, points); }
void ReportCanvas::setFontColor(Color color) { changeFont(&Font::color, color); }
void ReportCanvas::setBold(bool on) { changeFont(&Font::bold, on); }
void ReportCanvas::setItalic(bool on) { changeFont(&Font::italic, on); }
void ReportCanvas::setUnderline(bool on) { changeFont(&Font::underline, on); }
void ReportCanvas::setStrikeOut(bool on) { changeFont(&Font::strikeOut, on); }
void ReportCanvas::setFontRotation(double degrees) { changeFont(&Font::rotation, degrees); }

// Must follow every change of m_font, as m_extents and m_fontIndex describe that font. Y is a
// baseline and stays put, so lineTop() shifts with the new ascent.
void ReportCanvas::fontChanged()
{
    m_extents = m_metrics.extents(m_font);
    m_fontIndex = -1;
}

double ReportCanvas::textWidth(std::string_view text) const
{
    return m_metrics.textWidth(m_font, text);
}

// Enters a font in the page's list when text first uses it, so fonts set but never printed with
// stay out. Printing in fonts A, B and A again gives 0, 1 and 0.
int ReportCanvas::pageFontIndex()
{
    if (m_fontIndex >= 0)
        return m_fontIndex;
    const auto found = std::find_if(m_page.fonts.begin(), m_page.fonts.end(),
        [this](const PageFont& f) { return f.font == m_font; });
    if (found != m_page.fonts.end()) {
        m_fontIndex = int(found - m_page.fonts.begin());
    } else {
        // The extents travel with the font so that a sink can work out a run's box from its
        // baseline without measuring again.
        m_page.fonts.push_back({m_font, m_extents.ascent, m_extents.descent});
        m_fontIndex = int(m_page.fonts.size() - 1);
    }
    return m_fontIndex;
}

TextRun ReportCanvas::makeRun(double x, double y, std::string_view text, double width, Justify align)
{
    return TextRun{x, y, width, std::string(text), pageFontIndex(), m_lineNum, align};
}

void ReportCanvas::addRun(double x, double y, std::string_view text, double width, Justify align)
{
    if (!text.empty())
        m_page.items.emplace_back(makeRun(x, y, text, width, align));
}

void ReportCanvas::print(std::string_view text)
{
    const double width = textWidth(text);
    addRun(m_x, m_y, text, width);
    m_x += width;
}

void ReportCanvas::printLeft(double x, std::string_view text)
{
    m_x = x;
    print(text);
}

// x is the right edge: text 2 inches wide printed at 7.5 starts at 5.5 and leaves X at 7.5.
void ReportCanvas::printRight(double x, std::string_view text)
{
    const double width = textWidth(text);
    addRun(x - width, m_y, text, width, Justify::Right);
    m_x = x;
}

void ReportCanvas::printCenter(double x, std::string_view text)
{
    const double width = textWidth(text);
    addRun(x - width / 2, m_y, text, width, Justify::Center);
    // Text 1 inch wide centred on 4 starts at 3.5 and leaves X at its end, 4.5.
    m_x = x + width / 2;
}

void ReportCanvas::printXY(double x, double y, std::string_view text)
{
    m_y = y;
    printLeft(x, text);
}

void ReportCanvas::printAligned(double x, std::string_view text, Justify justify)
{
    switch (justify) {
    case Justify::Center:
        printCenter(x, text);
        break;
    case Justify::Right:
        printRight(x, text);
        break;
    case Justify::Left:
    // Block text is placed like Left; nothing is stretched here.
    case Justify::Block:
        printLeft(x, text);
        break;
    }
}

void ReportCanvas::printHeader(std::string_view text, Justify justify)
{
    // Puts the line's bottom on the top margin: with margin 0.5, line height 0.2 and ascent 0.15
    // the baseline is 0.45. The second value keeps the ascent clear of the unprintable strip; a
    // strip of 0.4 moves the baseline down to 0.55.
    printMarginLine(std::max(m_margins.top - (lineHeight() - m_extents.ascent), m_unprintable.top + m_extents.ascent),
        text, justify);
}

void ReportCanvas::printFooter(std::string_view text, Justify justify)
{
    // Puts the line's top on the bottom margin: page height 11, margin 0.5 and ascent 0.15 give
    // 10.65. A strip of 0.4 with descent 0.05 caps that at 10.55, so descenders stay printable.
    printMarginLine(std::min(pageHeight() - m_margins.bottom + m_extents.ascent,
                        pageHeight() - m_unprintable.bottom - m_extents.descent),
        text, justify);
}

// Header and footer lines leave the body's position where it was.
void ReportCanvas::printMarginLine(double baseline, std::string_view text, Justify justify)
{
    const double savedX = m_x;
    const double savedY = m_y;
    m_y = baseline;
    // Centre means midway between the margins, not the middle of the paper: width 8.5 with margins
    // 1 and 0.5 gives 4.5.
    const double x = justify == Justify::Center ? m_margins.left + printableWidth() / 2
        : justify == Justify::Right             ? pageWidth() - m_margins.right
                                                : m_margins.left;
    printAligned(x, text, justify);
    m_x = savedX;
    m_y = savedY;
}

} // namespace km::canvas
