// The Item Analysis report: preparation, the order of the blocks and the
// page title. The block of one position is drawn in ItemAnalysisBlock.cpp.
#include "reports/printed/ItemAnalysis.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/ItemAnalysisBlock.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "reports/printed/ReportTable.h"

#include <algorithm>
#include <filesystem>

namespace km {

namespace {

// Runs the item report from start to finish: the stored options are read, the candidates scored
// and analysed into one ItemReportRun, the positions put in the chosen order, and one
// ItemAnalysisWalk draws them block by block. The steps depend on each other, since scoring uses
// the reloaded options and the sorted orders use the statistics that scoring leaves. The title is
// printed here once and again by the walk after a page break.
constexpr std::uint8_t kResponseOrder = 0;
constexpr std::uint8_t kPointBiserialOrder = 1;
constexpr std::uint8_t kQuestionOrder = 2;

// The report reads its options again from the settings file, so it always
// works with what is stored.
void reloadOptions(const ReportRunContext& context, TReportOptions& options)
{
    // An empty path or a missing file leaves the caller's options as they are. The error_code form
    // of exists makes a failed lookup count as missing instead of throwing.
    const std::filesystem::path& file = context.settings.SettingsFile;
    std::error_code error;
    if (!file.empty() && std::filesystem::exists(file, error))
        options.LoadItemAnalysis(ini::IniFile(file));
    // This follows the load so that a stored setting cannot switch the certainty table on for a
    // sheet whose Info.CM is not set.
    options.CMScores = options.CMScores && context.sheet.Info.CM;
}

std::string orderSuffix(std::uint8_t order)
{
    // A value other than 1 or 2 reads as response order, matching the last branch of visitOrder.
    switch (order) {
    case kPointBiserialOrder: return " (Point Biserial Coefficient Order)";
    case kQuestionOrder: return " (Question Correlation Coefficient Order)";
    default: return " (Response Order)";
    }
}

// The positions to visit, in the order the option asks for.
std::vector<int> visitOrder(ReportRunContext& context, ItemReportRun& run, const TReportOptions& options)
{
    const ResponseRange range = ExamResponseRange(*context.exam, context.sheet.Info, context.papers);
    std::vector<int> order;
    if (options.IASortOrder == kPointBiserialOrder) {
        TPBSortList items;
        for (int L = std::max(range.first, 1); L <= std::min(range.last, kMaxResponses); ++L)
            if (run.stats.counts(L))
                items.Emplace(TPBItem{std::uint16_t(L),
                    run.stats.orderPointBiserial(L, run.totals.MeanRaw, run.totals.SDRaw)});
        context.runProgress.hint("Sorting point biserials");
        context.runProgress.pump();
        items.Sort();
        for (std::size_t i = 0; i < items.Count(); ++i)
            order.push_back(items[i].Number);
    } else if (options.IASortOrder == kQuestionOrder) {
        // Every counted question, single-answer ones included, by its first
        // position; each listed question's parts follow it in order.
        TPBSortList items;
        for (int L = std::max(range.first, 1); L <= std::min(range.last, kMaxResponses); ++L) {
            const PositionPlace place = placeOfPosition(context, L);
            if (!run.stats.counts(L) || !place.valid())
                continue;
            // A question is entered once, at its first part, at the start of the range, or where
            // the question changes. If positions 4 to 6 are the parts of one question, 4 is
            // entered and 5 and 6 are not.
            if (place.firstPart || L == range.first || placeOfPosition(context, L - 1).question != place.question)
                items.Emplace(TPBItem{std::uint16_t(L),
                    run.stats.questionMoments(place.question, run.totals, options.StandardDeviation).correlation});
        }
        context.runProgress.hint("Sorting Questions");
        context.runProgress.pump();
        items.Sort();
        for (std::size_t i = 0; i < items.Count(); ++i) {
            const int first = items[i].Number;
            const PositionPlace place = placeOfPosition(context, first);
            order.push_back(first);
            // The remaining parts are added without a look at their statistics; the walk's block()
            // skips those with nothing to print. With first = 4 and parts up to 6, this adds 5 and
            // 6 and stops at 7.
            for (int L = first + 1; L <= std::min(range.last, kMaxResponses); ++L) {
                const PositionPlace next = placeOfPosition(context, L);
                if (next.paper != place.paper || next.question != place.question || next.firstPart)
                    break;
                order.push_back(L);
            }
        }
    } else {
        for (int L = std::max(range.first, 1); L <= std::min(range.last, kMaxResponses); ++L)
            order.push_back(L);
    }
    return order;
}

} // namespace

// Called in the middle of a run too, so it homes the cursor and sets the body font itself instead
// of relying on what the last block left.
void PrintItemAnalysisTitle(canvas::ReportCanvas& canvas, const ItemAnalysisPage& page)
{
    const ReportRunContext& context = page.context;
    canvas.home();
    canvas.setFont(reportFont(context.settings.BodyFont));
    const std::string text = page.caption + testQuestionsSuffix(context) + orderSuffix(page.options.IASortOrder);
    canvas.printCenter(canvas.leftMargin() + canvas.printableWidth() / 2, text);
    canvas.newLine();
    const ItemReportRun& run = page.run;
    PrintExamStatistics(canvas, context,
        {run.candidates, run.range.minimum, run.range.maximum, run.totals.MeanRaw, run.totals.SDRaw, run.kr20,
            page.choice, true, {}});
    canvas.newLine();
}

void PrintItemAnalysisReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options)
{
    reloadOptions(context, options);
    context.cancel.clear();
    canvas.setFont(reportFont(context.settings.BodyFont));

    ItemReportRun run;
    // On failure one line replaces the report, so the code below can count on a filled run.
    if (!scoreAndAnalyse(context, candidateChoice, options, options.Discrimination, run)) {
        canvas.print("No candidates to report on.");
        canvas.newLine();
        return;
    }
    // The order is settled before the first block, because the walk may recompute the page's
    // statistics for a sub-test on its way.
    const std::vector<int> order = visitOrder(context, run, options);
    ItemAnalysisPage page{context, run, options, caption, candidateChoice};
    PrintItemAnalysisTitle(canvas, page);
    // One walk serves all positions: it remembers whether a block has been printed and which
    // sub-test its statistics belong to.
    ItemAnalysisWalk walk(canvas, page);
    for (const int L : order)
        walk.block(L);
}

// The settings passed to makeWriter are ignored, since the report reloads its options when it
// runs.
const ReportDefinition kItemAnalysisReportDefinition{
    .number = kItemAnalysisReport,
    .caption = "Item Analysis Report",
    .shortName = "item analysis",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::ItemAnalysis,
    .makeWriter = [](const ini::CustomIniFile&) -> ReportWriter { return PrintItemAnalysisReport; }
};

} // namespace km
