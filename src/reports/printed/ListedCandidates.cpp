// Scoring and sorting the candidates of a listing.
#include "reports/printed/ListedCandidates.h"

#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/PageFrame.h"
#include "reports/ReportRunContext.h"

namespace km {

// Puts the page in its starting state, scores the chosen exam into listed.list and then sorts that
// list, so the order rests on finished scores. The body prints from listed afterwards, which is
// why the caller owns it.
void BeginCandidateListing(canvas::ReportCanvas& canvas, ReportRunContext& context, std::uint8_t candidateChoice,
    const TReportOptions& options, ListedCandidates& listed)
{
    canvas.setSectionTop(canvas.topMargin());
    canvas.setFont(reportFont(context.settings.BodyFont));

    context.cancel.clear();
    context.fillScoreContext(listed.scores);
    ExamScoreArgs args(context.root, *context.exam, context.sheet);
    args.CandidateChoice = candidateChoice;
    args.PopulationSD = options.StandardDeviation;
    CalculateExamScores(listed.scores, listed.list, args);
    listed.statistics = args.Stats;

    if (options.CandSortOrder != kKeepTableOrder) {
        listed.list.SetScoreExam(context.exam->ScoreIndex);
        // A centre number alone also groups the list, even with ByCentre off; without either, the
        // group field is 0.
        const bool grouped = options.ByCentre || !options.CentreNo.empty();
        listed.list.SetGroupField(grouped ? options.CentreField : 0);
        listed.list.SetSortOrder(options.CandSortOrder);
        listed.list.Sort();
    }
}

} // namespace km
