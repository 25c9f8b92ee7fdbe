// Text lines printed through the report canvas.
#include "foundation/files/TvPrint.h"

#include "foundation/text/Numbers.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/ReportRunner.h"
#include "platform/print/PrinterSink.h"
#include "platform/print/Printers.h"

#include <algorithm>

namespace km {

namespace {

// Prints a list of text lines page by page, with optional header and footer painters. Page
// geometry is held in whole printer pixels: the layout step turns margins in inches into body,
// header and footer rectangles measured from the printable area's corner, and the print step
// converts them back to inches from the paper's corner for the canvas. The layout is computed in
// the runner's before-print hook and read by its print hook. The short overload supplies an A4
// page and a printer sink.
int pixels(double perInch, float inches)
{
    return int(roundHalfEven(perInch * double(inches)));
}

} // namespace

// The printable size is subtracted from already rounded pixels, so strips and printable area add
// up exactly to the page. At 300 dpi, a width of 8 inches with strips of 0.25 gives 2400 - 75 - 75
// = 2250.
PrinterPage PrinterPage::fromInches(double width, double height, double stripLeft, double stripTop,
                                    double stripRight, double stripBottom, int dpi)
{
    const auto px = [dpi](double inches) { return int(roundHalfEven(inches * dpi)); };
    PrinterPage page;
    page.dpiX = dpi;
    page.dpiY = dpi;
    page.width = px(width);
    page.height = px(height);
    page.offsetX = px(stripLeft);
    page.offsetY = px(stripTop);
    page.printableWidth = page.width - page.offsetX - px(stripRight);
    page.printableHeight = page.height - page.offsetY - px(stripBottom);
    return page;
}

PrintStringsLayout LayoutPrintStrings(const PrinterPage& page, float leftMargin, float rightMargin, float topMargin,
                                      float bottomMargin, float linesPerInch)
{
    PixelRect body;
    // Margins count from the paper's edge, and the unprintable strip wins where it is wider. At
    // 600 dpi with a strip of 150 pixels, a margin of 1 inch gives 600, while 0.1 inch gives 60
    // and is raised to 150.
    body.Left = std::max(pixels(page.dpiX, leftMargin), page.offsetX);
    body.Top = std::max(pixels(page.dpiY, topMargin), page.offsetY);
    body.Right = std::min(page.width - pixels(page.dpiX, rightMargin), page.printableWidth + page.offsetX);
    body.Bottom = std::min(page.height - pixels(page.dpiY, bottomMargin), page.printableHeight + page.offsetY);
    if (body.Left >= body.Right || body.Top >= body.Bottom)
        throw EPrinter("PrintString: the supplied margins are too large, there is no area to print left on the page.");
    // Moves the origin from the paper's corner to the printable area's; a left edge of 600 with an
    // offset of 150 becomes 450. The checks above need paper coordinates, so this comes after
    // them.
    body.Left -= page.offsetX;
    body.Right -= page.offsetX;
    body.Top -= page.offsetY;
    body.Bottom -= page.offsetY;

    PrintStringsLayout layout;
    layout.body = body;
    // Header and footer take what the body leaves of the printable height; a top margin inside the
    // strip leaves a header of zero height.
    layout.header = {body.Left, 0, body.Right, body.Top};
    layout.footer = {body.Left, body.Bottom, body.Right, page.printableHeight};
    layout.lineHeight = int(roundHalfEven(double(page.dpiY) / double(linesPerInch)));
    return layout;
}

int PrintStrings(const std::vector<std::string>& lines, const PrintStringsOptions& options, canvas::PageSink& sink,
                 const PrinterPage& page, const canvas::FontMetrics& metrics)
{
    // Printable-area pixels to inches from the paper's top-left corner.
    const auto inchX = [&page](int x) { return double(x + page.offsetX) / page.dpiX; };
    const auto inchY = [&page](int y) { return double(y + page.offsetY) / page.dpiY; };
    const auto inches = [&](const PixelRect& r) {
        return canvas::Rect{inchX(r.Left), inchY(r.Top), inchX(r.Right), inchY(r.Bottom)};
    };

    canvas::NullCanvasStatus status;
    canvas::ReportRunner runner(metrics, status);
    PrintStringsLayout layout;
    // Fills the layout that onPrint reads, so it has to run first; margins that leave no body
    // throw from here.
    runner.onBeforePrint = [&](canvas::ReportCanvas& canvas) {
        layout = LayoutPrintStrings(page, options.leftMargin, options.rightMargin, options.topMargin,
                                    options.bottomMargin, options.linesPerInch);
        canvas.setPaperSize(double(page.width) / page.dpiX, double(page.height) / page.dpiY);
        const canvas::Rect body = inches(layout.body);
        // Right and bottom margins are distances from the far paper edges, hence the subtraction
        // from the page size.
        canvas.setMargins(body.left, body.top, canvas.pageWidth() - body.right, canvas.pageHeight() - body.bottom);
        canvas.setFont(options.font);
    };

    int pageNumber = 1;
    bool Continue = true;
    runner.onPrint = [&](canvas::ReportCanvas& canvas) {
        const auto paint = [&](const TPrintPainter& painter, const PixelRect& rect) {
            if (!painter)
                return;
            painter(canvas, pageNumber, inches(rect), Continue);
            // A painter may leave another font selected, so the text font is set again before more
            // lines are printed.
            canvas.setFont(options.font);
        };
        const auto& extents = canvas.fontExtents();
        const int textHeight = int(roundHalfEven((extents.ascent + extents.descent) * page.dpiY));
        std::size_t next = 0;
        while (next < lines.size() && Continue) {
            paint(options.onHeader, layout.header);
            if (Continue) {
                // A line is printed only if its full text height fits above the body's bottom,
                // whatever the line spacing. With a body from 0 to 1000, spacing 100 and text
                // height 120, the last y is 800, which makes nine lines.
                for (int y = layout.body.Top; next < lines.size() && y <= layout.body.Bottom - textHeight;
                     y += layout.lineHeight) {
                    // The line's top at y: the canvas places text by its baseline.
                    canvas.printXY(inchX(layout.body.Left), inchY(y) + extents.ascent, lines[next]);
                    ++next;
                }
            }
            // The footer is painted even when the header painter has stopped the job.
            paint(options.onFooter, layout.footer);
            // A new page starts only while lines remain, so no blank page follows the last line
            // and pageNumber ends as the page count.
            if (next < lines.size() && Continue) {
                ++pageNumber;
                canvas.newPage();
            }
        }
        // A stopped job and a dry run end without completing the document,
        // so the printer never receives it.
        if (!Continue || options.dryRun)
            throw canvas::ReportAborted();
    };
    runner.run(sink);
    // An empty list paints nothing and still counts as one page; 0 stands for a job stopped by a
    // painter.
    return Continue ? pageNumber : 0;
}

int PrintStrings(const std::vector<std::string>& lines, const PrintStringsOptions& options)
{
    canvas::PangoFontMetrics metrics;
    print::PrinterSink sink(print::PrintJobSettings{}, metrics.catalog());
    const canvas::PageStrips strips = print::unprintableStrips(sink.printer());
    const PrinterPage page = PrinterPage::fromInches(canvas::kA4Width, canvas::kA4Height, strips.left, strips.top,
                                                     strips.right, strips.bottom);
    return PrintStrings(lines, options, sink, page, metrics);
}

} // namespace km
