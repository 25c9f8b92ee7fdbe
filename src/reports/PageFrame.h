// The frame drawn on every report page: the header (report heading, then the
// file line) and the footer (page number and the time of production).
#pragma once

#include "foundation/services/Clock.h"
#include "platform/canvas/CanvasTypes.h"

#include <string>

namespace km {

namespace canvas {
class ReportCanvas;
}
struct TReportFont;
struct TSheetDef;
struct TSystemRec;

// A settings font as the canvas takes it (name, size, style, colour).
canvas::Font reportFont(const TReportFont& font);

// "File: Maths", or "Test Number: 0042, File: Maths" when the file carries
// an exam number: the label is the sheet's test-number label, the number
// zero-padded to the sheet's test-number length (0 leaves it as it is).
std::string pageFileLine(const TSheetDef& sheet, const TSystemRec& settings, const std::string& responseName,
    std::int32_t examNumber);

// "Report Produced at 14:05 on 3 March 2009".
std::string reportProducedText(const LocalDateTime& when);

struct PageFrame {
    std::string heading;      // [Reporting] Header
    std::string fileLine;     // pageFileLine
    canvas::Font headerFont;
    canvas::Font bodyFont;
    bool footer = true;       // [Reporting] ReportFooter
    bool headingShown = true; // false for the breakdown without organisation header
    const Clock* clock = nullptr;

    static PageFrame from(const TSystemRec& settings, std::string fileLine, const Clock& clock);

    // At the start of every page; leaves the body font set and the body's top
    // margin at 1.1 in (0.25 in below the unprintable strip without heading).
    void printHeader(canvas::ReportCanvas& canvas) const;
    // At the end of every page.
    void printFooter(canvas::ReportCanvas& canvas) const;
};

} // namespace km
