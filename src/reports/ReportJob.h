// One report run from the report dialog: the page frame, the chosen writer,
// and the output to preview, printer or file.
#pragma once

#include "platform/canvas/Page.h"
#include "platform/canvas/ReportRunner.h"
#include "reports/PrintSetup.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

namespace canvas {
class FontCatalog;
class FontMetrics;
class ReportCanvas;
} // namespace canvas
class MessageService;
class Shell;
class TExamInfo;
struct ReportRunContext;
struct TReportOptions;

// A report writer draws the report's body on the canvas: it is given the
// run's context, the report's caption as listed, the candidate choice and the
// report options. The first page's header is drawn and the body font set.
using ReportWriter = std::function<void(canvas::ReportCanvas&, ReportRunContext&, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions&)>;

// The writers by report number (1 to 9; 10 the customer report).
class ReportWriters {
public:
    void add(int number, ReportWriter writer) { m_writers[number] = std::move(writer); }
    // The writer of a number; numbers above 9 share the customer report's.
    const ReportWriter* find(int number) const;

private:
    std::map<int, ReportWriter> m_writers;
};

struct ReportJob {
    int number = 0;
    std::string caption;
    std::uint8_t candidateChoice = 0;
    TReportOptions* options = nullptr;
    ReportWriter writer;
    TExamInfo* exam = nullptr; // the chosen node; none for the whole exam
    int examIndex = 0;
    PrintSetupChoice setup;
    FormatSet directFormats;
    bool shiftHeld = false;
    std::string title; // the print job's title
    bool headingFollowsOptions = false; // the report's definition lets the options hide the heading
    // Screen output handed page by page to this sink instead of being kept
    // for the preview (a caller that reads the pages as they come).
    canvas::PageSink* pageSink = nullptr;
};

struct ReportServices {
    MessageService& messages;
    Shell& shell;
    const canvas::FontMetrics& metrics;
    std::shared_ptr<canvas::FontCatalog> fonts; // the fonts the metrics measure with
};

struct ReportOutcome {
    bool run = false;              // the report was drawn (perhaps stopped early)
    bool cancelled = false;        // the operator stopped it
    canvas::RunResult result;
    std::vector<canvas::Page> previewPages; // screen output: every page drawn
    std::optional<std::filesystem::path> file;
};

// Runs the report. A job without a writer is refused with a message naming
// the report, before anything is drawn. With no printer for printer output, "There is no printer
// installed." is shown before anything is drawn. A cancel keeps the pages
// drawn so far in the preview; a file or print job is then not completed.
ReportOutcome runReportJob(ReportRunContext& context, const ReportJob& job, ReportServices& services);

// The Cancel button while printing: asks, and raises the cancel flag on Yes.
bool confirmCancelPrinting(MessageService& messages, ReportRunContext& context);

} // namespace km
