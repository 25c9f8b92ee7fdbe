// The report run: set-up, pages through the range filter, status and stop.
#include "platform/canvas/ReportRunner.h"

namespace km::canvas {

namespace {

// Passes on the pages inside the range and counts what it saw.
class RangeFilter final : public PageSink {
public:
    RangeFilter(PageSink& target, int first, int last) : m_target(target), m_first(first), m_last(last) {}
    void beginDocument(const DocumentInfo& info) override { m_target.beginDocument(info); }
    void addPage(const Page& page) override
    {
        ++drawn;
        // With a first page of 0 or less the last page is ignored. A range of 2 to 3 over five
        // pages leaves drawn at 5 and output at 2: pages outside it are still drawn, so numbering
        // is unaffected.
        if (m_first <= 0 || (page.number >= m_first && page.number <= m_last)) {
            ++output;
            m_target.addPage(page);
        }
    }
    void endDocument() override { m_target.endDocument(); }

    int drawn = 0;
    int output = 0;

private:
    PageSink& m_target;
    int m_first;
    int m_last;
};

// The canvas's status channel with the runner's own stop request added.
class RunStatus final : public CanvasStatus {
public:
    RunStatus(CanvasStatus& outer, const bool& abortRequested) : m_outer(outer), m_abort(abortRequested) {}
    void status(std::string_view text) override { m_outer.status(text); }
    void warning(std::string_view text) override { m_outer.warning(text); }
    bool abortRequested() const override { return m_abort || m_outer.abortRequested(); }

private:
    CanvasStatus& m_outer;
    // A reference, not a copy, so that abort() called during the run is seen at the next check.
    const bool& m_abort;
};

} // namespace

std::string pageStatusText(const std::string& format, int page)
{
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Only "%p" is replaced; any other percent sign, including one at the very end, is copied
        // as it stands.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'p') {
            text += std::to_string(page);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

RunResult ReportRunner::run(PageSink& sink)
{
    // Clears a stop left from an earlier run; a request made before run() therefore has no effect.
    m_abortRequested = false;
    RunStatus status(m_status, m_abortRequested);
    RangeFilter range(sink, settings.firstPage, settings.lastPage);
    // The canvas keeps references to the filter and the status, so both are declared before it and
    // outlive it.
    ReportCanvas canvas(m_metrics, range, status);
    canvas.setOrientation(settings.orientation);
    canvas.setPageStartHook([&](int page) { status.status(pageStatusText(settings.statusFormat, page)); });
    if (onPrintHeader)
        canvas.setHeaderPainter(onPrintHeader);
    if (onPrintFooter)
        canvas.setFooterPainter(onPrintFooter);

    RunResult result;
    try {
        // Runs after the orientation is set, so it can override it, and before the title and
        // copies are read, so it can still change those. The page range is already fixed.
        if (onBeforePrint)
            onBeforePrint(canvas);
        range.beginDocument(
            DocumentInfo{settings.title, settings.copies < 1 ? 1 : settings.copies, settings.decimalSeparator});
        canvas.start();
        if (onPrint)
            onPrint(canvas);
        // The canvas checks for a stop only at page breaks; without this, one requested on the
        // last page would go unnoticed and the document would be completed.
        if (status.abortRequested())
            throw ReportAborted();
        canvas.finish();
        range.endDocument();
    } catch (const ReportAborted&) {
        // Only a stop is turned into a result, with the counts reached so far; other exceptions
        // leave run() without one.
        result.aborted = true;
    }
    result.pagesDrawn = range.drawn;
    result.pagesOutput = range.output;
    return result;
}

} // namespace km::canvas
