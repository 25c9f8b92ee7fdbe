// The Results List.
#include "reports/printed/ResultsList.h"

#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomerExport.h"

#include <algorithm>

namespace km {

namespace {

using canvas::Justify;

// Gathers the candidates' results once and prints them as a boxed table under a statistics block.
// PrintCustomerReport() only checks that the sheet names this list and hands over to
// PrintResultsList(), which fills a ResultsListRun and has it print. The order there matters: the
// id labels come first, because measure() counts them, and measure() comes before printRows(),
// because setTabs() uses the widths it leaves in unit and nameWidth.
constexpr int kRowShade = 15;
constexpr double kCellMargin = 0.02;
constexpr double kWidthPadding = 0.1;
constexpr int kLinesForAnotherRow = 5;
// The six columns take the name's width and 7.5 units: number, raw and
// closed score one each, the section scores 2.5 and the counts 2.
constexpr double kFixedUnits = 7.5;

// Filled by position in PrintResultsList(), so the order of the first five members must match that
// braced list. The references mean the results must outlive the run.
struct ResultsListRun {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const CustomerResults& results;
    ExamStatisticsLine statistics;
    // One heading per id column. A row prints candidate.ids instead, so both must have the same
    // number and order.
    std::vector<std::string> idLabels;
    double unit = 0;
    double nameWidth = 0;

    // The number and name columns take what their widest texts need; the
    // unit grows until the row fills the page width. Each id field adds a
    // column of one unit.
    void measure()
    {
        const double width = canvas.printableWidth();
        const double units = kFixedUnits + double(idLabels.size());
        double widestName = 0;
        for (const CustomerCandidate& candidate : results.candidates)
            widestName = std::max(widestName, canvas.textWidth(candidate.name));
        nameWidth = widestName + kWidthPadding;
        // Either case yields a temporary string, which the reference keeps alive to the end of the
        // method. Only the last number is measured, so the column relies on no earlier number
        // being wider.
        const std::string& lastNumber = results.candidates.empty() ? std::string() : results.candidates.back().number;
        unit = canvas.textWidth(lastNumber) + kWidthPadding;
        // Both branches make nameWidth + units * unit equal the page width. With width 7.5, no id
        // fields and a name width of 1.5, the unit can grow to 6 / 7.5 = 0.8. If the numbers need
        // 0.9, the name column shrinks to 7.5 - 6.75 = 0.75 instead.
        if ((width - nameWidth) / units > unit)
            unit = (width - nameWidth) / units;
        else
            nameWidth = width - units * unit;
    }

    // Center marks a heading row and centres the name column too; with other values names stay
    // left-aligned.
    void setTabs(Justify numbers, unsigned lines, int shade)
    {
        canvas.clearTabs();
        const auto tab = [&](Justify justify, double width) {
            canvas.setTab(canvas::kAfterPrevious, justify, width, kCellMargin, lines, shade);
        };
        tab(numbers, unit);
        tab(numbers == Justify::Center ? Justify::Center : Justify::Left, nameWidth);
        tab(numbers, unit);
        tab(numbers, unit);
        // Three single units, 2.5 and 2 must add up to kFixedUnits, or the row no longer fits the
        // width measured.
        tab(numbers, 2.5 * unit);
        tab(numbers, 2 * unit);
        for (std::size_t i = 0; i < idLabels.size(); ++i)
            tab(numbers, unit);
    }

    // Ends by setting the boxed, right-aligned body tabs, so rows can follow at once. The two
    // heading lines share one box: the first has no bottom edge, the second no top edge.
    void printHeading()
    {
        PrintExamStatistics(canvas, context, statistics);
        canvas.newLine();
        setTabs(Justify::Center, canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxTop, 0);
        for (const char* text : {"Cand.", "", "Raw", "Closed", "Section", "Correct,"})
            canvas.printTab(text);
        for (std::size_t i = 0; i < idLabels.size(); ++i)
            canvas.printTab("");
        canvas.newLine();
        setTabs(Justify::Center, canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxBottom, 0);
        for (const char* text : {"No.", "Name", "Score", "Score", "Scores", "Incorrect, Void"})
            canvas.printTab(text);
        for (const std::string& label : idLabels)
            canvas.printTab(label);
        canvas.newLine();
        setTabs(Justify::Right, canvas::kBoxAll, 0);
    }

    void printRows()
    {
        printHeading();
        bool shaded = true;
        bool first = true;
        for (const CustomerCandidate& candidate : results.candidates) {
            if (context.runProgress.cancelled())
                break;
            // The first row follows its heading whatever space is left, so no page holds a heading
            // alone.
            if (!first && canvas.linesLeft() < kLinesForAnotherRow) {
                // Cleared before the break, because printHeading() sets its own tabs only after
                // the statistics block.
                canvas.setTabShade(0);
                canvas.newPage();
                printHeading();
            }
            first = false;
            canvas.setTabShade(shaded ? kRowShade : 0);
            canvas.printTab(candidate.number);
            canvas.printTab(candidate.name);
            canvas.printTab(mirloRawText(candidate.raw));
            canvas.printTab(TrimStr(candidate.grade));
            canvas.printTab(mirloSubTestText(candidate));
            canvas.printTab(mirloCountsText(candidate));
            for (const std::string& id : candidate.ids)
                canvas.printTab(id);
            canvas.newLine();
            // Not reset at a page break, so the stripes alternate through the whole list.
            shaded = !shaded;
        }
        canvas.setTabShade(0);
    }
};

} // namespace

void PrintCustomerReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options)
{
    if (customerReportOf(context.sheet) != CustomerReport::ResultsList)
        throw Error("The report \"" + caption + "\" that the sheet definition \"" + context.sheet.FileName +
            "\" names cannot be printed: this program has no writer for it.");
    PrintResultsList(canvas, context, candidateChoice, options);
}

void PrintResultsList(canvas::ReportCanvas& canvas, ReportRunContext& context, std::uint8_t candidateChoice,
    const TReportOptions& options)
{
    context.cancel.clear();
    // The divisor is the one the settings hold now, as for every report.
    const CustomerResults results = GatherCustomerResults(context, true, options.StandardDeviation);
    // This function has drawn nothing yet, so a cancelled run ends here without a heading.
    if (context.runProgress.cancelled())
        return;

    ResultsListRun run{canvas, context, results, {}, {}};
    const ScoreRange range = ExamScoreRange(context.scoring, context.sheet.Info, context.root, context.papers,
        ExamScoreOptionsFrom(context.settings).Scoring);
    run.statistics.count = int(results.candidates.size());
    run.statistics.minimum = range.minimum;
    run.statistics.maximum = range.maximum;
    run.statistics.mean = results.statistics.MeanRaw;
    run.statistics.deviation = results.statistics.SDRaw;
    run.statistics.choice = candidateChoice;
    run.statistics.reliability = false;
    run.statistics.subtitle = "Results List";
    for (const TLookupSpec& lookup : context.sheet.Info.Lookups) {
        if (isMirloIdField(lookup.Label))
            run.idLabels.push_back(lookup.Label);
    }
    run.measure();
    run.printRows();
}

} // namespace km
