// Runs a report the way the report system did: before-print, header, body
// and footer callbacks on one canvas, pages handed to a sink, a status line
// per page, a page range, and a stop on request.
#pragma once

#include "platform/canvas/CanvasStatus.h"
#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/Page.h"
#include "platform/canvas/ReportCanvas.h"

#include <functional>
#include <string>

namespace km::canvas {

struct RunSettings {
    Orientation orientation = Orientation::Portrait;
    int copies = 1;
    // Pages to output; a first page of 0 or less means every page. A range
    // reaching past the end outputs the pages that exist.
    int firstPage = 0;
    int lastPage = 99999;
    // "%p" becomes the page number: "Preparing Page %p", "Printing Page %p".
    std::string statusFormat = "Preparing Page %p";
    std::string title;
    // The decimal separator the report prints numbers with.
    char decimalSeparator = '.';
};

struct RunResult {
    int pagesDrawn = 0;  // pages the report produced
    int pagesOutput = 0; // pages within the range, handed to the sink
    bool aborted = false;
};

class ReportRunner {
public:
    using Callback = std::function<void(ReportCanvas&)>;

    ReportRunner(const FontMetrics& metrics, CanvasStatus& status) : m_metrics(metrics), m_status(status) {}

    Callback onBeforePrint; // page set-up: paper, margins, fonts
    Callback onPrint;       // the body
    Callback onPrintHeader; // each page, before the body goes on it
    Callback onPrintFooter; // each page, once it is full
    RunSettings settings;

    // Runs the report into the sink. A stop request ends the run at the next
    // page: the sink's document is then never completed, and the result says
    // so. Errors of the callbacks or the sink pass through the same way.
    RunResult run(PageSink& sink);
    // Asks the running report to stop at its next page.
    void abort() noexcept { m_abortRequested = true; }

private:
    const FontMetrics& m_metrics;
    CanvasStatus& m_status;
    bool m_abortRequested = false;
};

// "%p" in the status format replaced by the page number.
std::string pageStatusText(const std::string& format, int page);

} // namespace km::canvas
