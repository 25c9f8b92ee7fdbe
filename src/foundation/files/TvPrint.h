// Printing a list of text lines: margins in inches, a fixed line pitch and
// optional header and footer painters, on the default printer or any page
// sink of the report canvas.
#pragma once

#include "platform/Error.h"
#include "platform/canvas/CanvasTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace km::canvas {
class FontMetrics;
class PageSink;
class ReportCanvas;
} // namespace km::canvas

namespace km {

// A printer's refusal to print (the margins leave no room).
class EPrinter : public Error {
public:
    using Error::Error;
};

// The printer's page in device pixels, as the printer reports it.
struct PrinterPage {
    int dpiX = 600;          // pixels per inch across
    int dpiY = 600;          // pixels per inch down
    int offsetX = 0;         // the printable area's left edge on the paper
    int offsetY = 0;         // its top edge
    int width = 0;           // the paper
    int height = 0;
    int printableWidth = 0;  // the printable area
    int printableHeight = 0;

    // A paper of `width` x `height` inches with the unprintable strips given
    // in inches, at `dpi` pixels per inch both ways.
    static PrinterPage fromInches(double width, double height, double stripLeft, double stripTop,
                                  double stripRight, double stripBottom, int dpi = 600);
};

struct PixelRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where the lines go, in printable-area pixels.
struct PrintStringsLayout {
    PixelRect body;
    PixelRect header; // from the printable top down to the body
    PixelRect footer; // from the body down to the printable bottom
    int lineHeight = 0;
};

// The body is the page less the margins (from the paper's edges), never
// reaching into the unprintable strips; pixels are rounded half to even.
// EPrinter when the margins leave nothing to print on.
PrintStringsLayout LayoutPrintStrings(const PrinterPage& page, float leftMargin, float rightMargin, float topMargin,
                                      float bottomMargin, float linesPerInch);

// A header or footer painter: the canvas, the page number, its strip of the
// page in inches from the paper's top-left corner, and Continue, which the
// painter clears to stop the job (nothing is printed then).
using TPrintPainter =
    std::function<void(canvas::ReportCanvas& canvas, int pageNumber, const canvas::Rect& rect, bool& Continue)>;

struct PrintStringsOptions {
    canvas::Font font;
    bool dryRun = false; // everything runs, but the job is discarded at the end
    float leftMargin = 0;
    float rightMargin = 0;
    float topMargin = 0;
    float bottomMargin = 0;
    float linesPerInch = 6;
    TPrintPainter onHeader;
    TPrintPainter onFooter;
};

// Prints `lines` (stored 8-bit text) one per line, page after page, into the
// sink. Returns the number of the last page, or 0 when a painter cleared
// Continue; the sink's document is completed only when the job is neither
// stopped nor a dry run. Errors of the sink or the painters pass on, the
// document left incomplete.
int PrintStrings(const std::vector<std::string>& lines, const PrintStringsOptions& options, canvas::PageSink& sink,
                 const PrinterPage& page, const canvas::FontMetrics& metrics);

// The same on the default printer (A4 paper, its unprintable strips, 600
// pixels per inch). NoPrinterError when the system has no printer.
int PrintStrings(const std::vector<std::string>& lines, const PrintStringsOptions& options);

} // namespace km
