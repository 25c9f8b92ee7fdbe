// The report run: frame, writer and destination.
#include "reports/ReportJob.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/Shell.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/settings/KMGlob.h"
#include "platform/Error.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/print/PrinterSink.h"
#include "platform/print/Printers.h"
#include "reports/PageFrame.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportRunContext.h"

namespace km {

namespace {

constexpr double kPageMargin = 0.5;

// Page lines go to the hint line. The cancel flag stops a run to a printer
// or file at its next page (no job, no file); a preview instead lets the
// writer return and shows the pages drawn so far.
class RunStatus final : public canvas::CanvasStatus {
public:
    RunStatus(ReportRunContext& context, bool stopAtPage) : m_context(context), m_stopAtPage(stopAtPage) {}
    void status(std::string_view text) override
    {
        m_context.progress.hint(text);
        m_context.progress.pump();
    }
    void warning(std::string_view text) override { m_context.progress.hint(text); }
    bool abortRequested() const override { return m_stopAtPage && m_context.runProgress.cancelled(); }

private:
    ReportRunContext& m_context;
    bool m_stopAtPage;
};

std::string fileErrorText(const std::filesystem::path& file)
{
    return "Error creating '" + file.string() +
        "'. \r\nPlease check if the file is not already opened by another application.";
}

} // namespace

const ReportWriter* ReportWriters::find(int number) const
{
    // Number 14 looks up entry 10, and a number without an entry gives null. The pointer leads
    // into the map, so it holds only while this object lives; adding further writers does not move
    // it.
    const auto it = m_writers.find(number > kCustomerReport ? kCustomerReport : number);
    return it == m_writers.end() ? nullptr : &it->second;
}

// The destination is opened first, then the page frame and the writer are hooked into the runner,
// and the outcome is filled in after the run. Each early return leaves outcome.run false, which is
// how the caller tells that nothing was completed.
ReportOutcome runReportJob(ReportRunContext& context, const ReportJob& job, ReportServices& services)
{
    ReportOutcome outcome;
    // A report without a writer would come out as pages holding only the
    // header and footer: it is refused before any destination is opened.
    if (!job.writer) {
        services.messages.show(MessageType::Error,
            "The report \"" + job.caption + "\" cannot be printed: this program has no writer for it.",
            {MessageButton::OK}, kNoHelpContext);
        return outcome;
    }
    const PrintSetupChoice& setup = job.setup;
    canvas::RunSettings settings;
    settings.orientation = setup.orientation;
    settings.title = job.title;
    // The page range limits printer and file output only; a preview keeps the runner's own
    // defaults. The 99999 serves as an open end for "all pages".
    if (setup.device != OutputDevice::Screen) {
        settings.firstPage = setup.allPages ? 1 : setup.firstPage;
        settings.lastPage = setup.allPages ? 99999 : setup.lastPage;
    }

    // The destination first, so a missing printer is told before any drawing.
    std::unique_ptr<canvas::PageSink> sink;
    // A second pointer to the sink that `sink` owns, kept to collect its pages after the run. It
    // stays null for other devices and when the caller supplies a sink of its own.
    canvas::RecordingSink* preview = nullptr;
    canvas::PageStrips strips;
    switch (setup.device) {
    case OutputDevice::Screen: {
        // With a caller's sink, `sink` stays empty and the run below falls back to job.pageSink.
        if (!job.pageSink) {
            auto recording = std::make_unique<canvas::RecordingSink>();
            preview = recording.get();
            sink = std::move(recording);
        }
        settings.statusFormat = "Preparing Page %p";
        break;
    }
    case OutputDevice::Printer: {
        try {
            auto printer = std::make_unique<print::PrinterSink>(print::PrintJobSettings{setup.printer, {}},
                services.fonts);
            // The strips are read before the move, since `printer` is empty afterwards. Screen and
            // file output keep the default strips.
            strips = print::unprintableStrips(printer->printer());
            sink = std::move(printer);
        } catch (const print::NoPrinterError& e) {
            services.messages.show(MessageType::Warning, e.what(), {MessageButton::OK}, kNoHelpContext);
            return outcome;
        }
        settings.copies = setup.copies;
        settings.statusFormat = "Printing Page %p";
        break;
    }
    case OutputDevice::File: {
        const FormatRoute route = routeFormat(setup.format, job.directFormats, job.shiftHeld);
        // A format without a route ends the job here without a message.
        if (route.kind == RouteKind::None)
            return outcome;
        // Both routes end in the same renderers here; the export path needs
        // no intermediate report file.
        sink = canvas::makeDocumentSink(route.format, setup.file, services.fonts);
        settings.statusFormat = "Preparing Page %p";
        break;
    }
    default:
        return outcome;
    }

    PageFrame frame = PageFrame::from(context.settings,
        pageFileLine(context.sheet, context.settings, context.responseFileName, context.root.ExamNumber),
        context.clock);
    // The heading is hidden only when the report follows its options, options were given and
    // ShowOrgHeader is off. A job without options keeps its heading.
    frame.headingShown = !(job.headingFollowsOptions && job.options && !job.options->ShowOrgHeader);

    RunStatus status(context, setup.device != OutputDevice::Screen);
    canvas::ReportRunner runner(services.metrics, status);
    runner.settings = settings;
    // The callbacks hold references to locals such as `frame` and `strips`, so the runner must not
    // be used after this function returns.
    runner.onBeforePrint = [&](canvas::ReportCanvas& canvas) {
        canvas.setPaperSize(canvas::kA4Width, canvas::kA4Height);
        canvas.setMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
        canvas.setUnprintable(strips);
        canvas.setFont(frame.bodyFont);
    };
    runner.onPrintHeader = [&](canvas::ReportCanvas& canvas) { frame.printHeader(canvas); };
    runner.onPrintFooter = [&](canvas::ReportCanvas& canvas) { frame.printFooter(canvas); };
    runner.onPrint = [&](canvas::ReportCanvas& canvas) {
        // A cancel of an earlier run must not stop this one.
        context.cancel.clear();
        // Without a chosen node the run covers the whole tree at index 0. This also reloads the
        // paper layout, so it has to come before the writer.
        context.setExam(job.exam ? *job.exam : context.root, job.exam ? job.examIndex : 0);
        canvas.setTabShade(0);
        // Writers take the options by reference. What a writer changes reaches the caller through
        // job.options, but is dropped with this default object when the job has none.
        TReportOptions fallback;
        job.writer(canvas, context, job.caption, job.candidateChoice, job.options ? *job.options : fallback);
    };

    try {
        outcome.result = runner.run(sink ? *sink : *job.pageSink);
    } catch (const FileIoError& e) {
        // Only for file output does this error mean that the chosen file could not be written, so
        // for the other devices it goes on to the caller.
        if (setup.device != OutputDevice::File)
            throw;
        ShowErrorDetails(services.messages, fileErrorText(setup.file), &e, kNoHelpContext);
        return outcome;
    }
    outcome.run = true;
    outcome.cancelled = context.runProgress.cancelled();
    if (preview)
        outcome.previewPages = std::move(preview->pages);
    // An aborted run leaves outcome.file empty, so a caller does not take it for a finished
    // document. The check with `ec` reports a file system failure as "not there" instead of
    // throwing.
    if (setup.device == OutputDevice::File && !outcome.result.aborted) {
        outcome.file = setup.file;
        std::error_code ec;
        if (context.settings.OpenReportFiles && std::filesystem::exists(setup.file, ec))
            services.shell.open(setup.file.string());
    }
    // The last page's status text would otherwise stay on the hint line.
    context.progress.hint({});
    return outcome;
}

// An answer other than Yes leaves the run alone. Yes only raises the flag; the run ends when it
// next looks at the flag, not within this call.
bool confirmCancelPrinting(MessageService& messages, ReportRunContext& context)
{
    const int answer = messages.show(MessageType::Confirmation, "Are you sure you want to cancel printing?",
        {MessageButton::Yes, MessageButton::No}, kNoHelpContext);
    if (answer != mrYes)
        return false;
    context.cancel.raise();
    return true;
}

} // namespace km
