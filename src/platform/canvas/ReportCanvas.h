// The report canvas: the drawing operations report writers call, recording
// each finished page as a display list and handing it to a page sink.
//
// Positions are inches from the page's top-left corner, y downwards. The
// rules every writer relies on:
// - Y is the baseline of the current line. A line spans from its top
//   (Y - ascent) to its bottom (top + line height).
// - Home moves to the left margin with the first baseline at the section top
//   (the top margin unless set) plus the font's ascent, and line number 1.
// - LinesLeft counts the whole lines that still fit below the current one
//   above the bottom margin; the current line is not counted.
// - A tab cell's box lines and shading span its line from top to bottom; a
//   cell's own shade wins over the row shade (TabShade), which applies only
//   to cells without one.
// - NewPage calls the footer painter on the finished page, then the header
//   painter on the new one, then goes Home. A page starts with the cursor at
//   the top margin plus the ascent so a header prints from there; the
//   painters' font, tabs, pens and brushes do not leak into the body.
// - NewLine that would put the line below the bottom margin starts a new page.
#pragma once

#include "platform/Error.h"
#include "platform/canvas/CanvasStatus.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/Page.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::canvas {

// Raised at a new page once the operator asked to stop; the runner catches it.
class ReportAborted : public Error {
public:
    ReportAborted() : Error("The report was cancelled.") {}
};

// The strips at the page edges a printer cannot reach, in inches.
struct PageStrips {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

class ReportCanvas {
public:
    using Painter = std::function<void(ReportCanvas&)>;

    ReportCanvas(const FontMetrics& metrics, PageSink& sink, CanvasStatus& status);

    // Document: start() opens page 1 (header included); finish() closes the
    // last page (footer included) and hands it over.
    void setHeaderPainter(Painter painter) { m_header = std::move(painter); }
    void setFooterPainter(Painter painter) { m_footer = std::move(painter); }
    void setPageStartHook(std::function<void(int)> hook) { m_pageStartHook = std::move(hook); }
    void start();
    void finish();
    bool started() const noexcept { return m_started; }

    // Page geometry. The paper size is given upright; landscape swaps it.
    void setPaperSize(double width, double height);
    void setOrientation(Orientation orientation);
    Orientation orientation() const noexcept { return m_orientation; }
    double pageWidth() const noexcept;
    double pageHeight() const noexcept;
    void setMargins(double left, double top, double right, double bottom);
    void setLeftMargin(double inches) { m_margins.left = inches; }
    void setTopMargin(double inches) { m_margins.top = inches; }
    void setRightMargin(double inches) { m_margins.right = inches; }
    void setBottomMargin(double inches) { m_margins.bottom = inches; }
    double leftMargin() const noexcept { return m_margins.left; }
    double topMargin() const noexcept { return m_margins.top; }
    double rightMargin() const noexcept { return m_margins.right; }
    double bottomMargin() const noexcept { return m_margins.bottom; }
    double printableWidth() const noexcept { return pageWidth() - m_margins.left - m_margins.right; }
    void setUnprintable(const PageStrips& strips) { m_unprintable = strips; }
    const PageStrips& unprintable() const noexcept { return m_unprintable; }
    void setSectionTop(double inches) { m_sectionTop = inches; }
    double sectionTop() const noexcept { return m_sectionTop ? *m_sectionTop : m_margins.top; }
    double sectionBottom() const noexcept { return pageHeight() - m_margins.bottom; }

    // Position and lines.
    double x() const noexcept { return m_x; }
    double y() const noexcept { return m_y; }
    void setX(double inches) { m_x = inches; }
    void setY(double inches) { m_y = inches; }
    void gotoXY(double x, double y);
    void home();
    void newLine();
    void newPage();
    int lineNum() const noexcept { return m_lineNum; }
    int linesLeft() const;
    double lineHeight() const;
    // Fixed line pitch (e.g. 6 lines per inch); 0 returns to the font's spacing.
    void setLinesPerInch(double lines) { m_linesPerInch = lines; }
    double linesPerInch() const noexcept { return m_linesPerInch; }
    double lineTop() const { return m_y - m_extents.ascent; }
    double lineBottom() const { return lineTop() + lineHeight(); }
    int pageNumber() const noexcept { return m_page.number; }

    // Font.
    const Font& font() const noexcept { return m_font; }
    void setFont(const Font& font);
    void setFontName(const std::string& name);
    void setFontSize(double points);
    void setFontColor(Color color);
    void setBold(bool on);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setStrikeOut(bool on);
    void setFontRotation(double degrees);
    const FontExtents& fontExtents() const noexcept { return m_extents; }
    double textWidth(std::string_view text) const;
    double textWidth(const Font& font, std::string_view text) const { return m_metrics.textWidth(font, text); }

    // Text. print advances X; the aligned prints leave X after the text.
    void print(std::string_view text);
    void printLeft(double x, std::string_view text);
    void printRight(double x, std::string_view text);
    void printCenter(double x, std::string_view text);
    void printXY(double x, double y, std::string_view text);
    void printAligned(double x, std::string_view text, Justify justify);
    // The header line lies just above the top margin, the footer line just
    // below the bottom margin; Left and Right align to the margins.
    void printHeader(std::string_view text, Justify justify);
    void printFooter(std::string_view text, Justify justify);

    // Tab stops persist over lines and pages until cleared; the next cell
    // starts again at the first stop after every new line.
    void clearTabs();
    void setTab(const TabStop& tab);
    void setTab(double position, Justify justify, double width, double margin, unsigned lines, int shade);
    int tabCount() const noexcept { return int(m_tabs.size()); }
    const TabStop& tab(int index) const { return m_tabs.at(std::size_t(index)); }
    void printTab(std::string_view text);
    void restartTabs() noexcept { m_cell = 0; }
    // The stop the next printTab fills (past the last stop: nowhere).
    int nextCell() const noexcept { return m_cell; }
    void setTabShade(int percent) { m_tabShade = percent; }
    int tabShade() const noexcept { return m_tabShade; }

    // Pens, brushes and shapes.
    const Pen& pen() const noexcept { return m_pen; }
    void setPen(const Pen& pen) { m_pen = pen; }
    void setPenColor(Color color) { m_pen.color = color; }
    void setPenWidth(double inches) { m_pen.width = inches; }
    void setPenStyle(PenStyle style) { m_pen.style = style; }
    const Brush& brush() const noexcept { return m_brush; }
    void setBrush(const Brush& brush) { m_brush = brush; }
    void setBrushColor(Color color) { m_brush.color = color; }
    void setBrushStyle(BrushStyle style) { m_brush.style = style; }
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void line(double x1, double y1, double x2, double y2);
    void rectangle(double x1, double y1, double x2, double y2);
    void ellipse(double x1, double y1, double x2, double y2);
    // A picture file stretched into the rectangle. A missing or damaged file
    // draws nothing and is reported through the status channel.
    void stretchDraw(const Rect& rect, const std::filesystem::path& file);
    void stretchDraw(const Rect& rect, std::shared_ptr<const Picture> picture);

    // Appends a text run as measured; used by memo buffers for styled words.
    // `align` names the point of the run the writer placed (see TextRun).
    void addRun(double x, double y, std::string_view text, double width, Justify align = Justify::Left);

private:
    template <typename Member, typename Value>
    void changeFont(Member Font::*member, Value value);
    struct Margins {
        double left = 0.5;
        double top = 0.5;
        double right = 0.5;
        double bottom = 0.5;
    };
    struct DrawingState {
        Font font;
        std::vector<TabStop> tabs;
        int tabShade;
        Pen pen;
        Brush brush;
        double linesPerInch;
    };

    void beginPage();
    void endPage();
    void runPainter(const Painter& painter);
    void printMarginLine(double baseline, std::string_view text, Justify justify);
    void fontChanged();
    int pageFontIndex();
    TextRun makeRun(double x, double y, std::string_view text, double width, Justify align);

    const FontMetrics& m_metrics;
    PageSink& m_sink;
    CanvasStatus& m_status;
    Painter m_header;
    Painter m_footer;
    std::function<void(int)> m_pageStartHook;
    bool m_started = false;
    bool m_inPainter = false;

    double m_paperWidth = kA4Width;
    double m_paperHeight = kA4Height;
    Orientation m_orientation = Orientation::Portrait;
    Margins m_margins;
    PageStrips m_unprintable;
    std::optional<double> m_sectionTop;

    double m_x = 0;
    double m_y = 0;
    int m_lineNum = 1;
    double m_linesPerInch = 0;
    double m_penX = 0;
    double m_penY = 0;

    Font m_font;
    FontExtents m_extents;
    int m_fontIndex = -1;

    std::vector<TabStop> m_tabs;
    int m_cell = 0;
    int m_tabShade = 0;
    Pen m_pen;
    Brush m_brush;

    std::map<std::filesystem::path, std::shared_ptr<const Picture>> m_pictures;
    Page m_page;
};

} // namespace km::canvas
