// Scoring and statistics shared by the two item reports.
#include "reports/statistics/ItemStatsReports.h"

#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>

namespace km {

// Scores one exam's candidates for a report and tells where a response position sits on the sheet.
// scoreAndAnalyse fills an ItemReportRun in stages: range and key text, then the scored list and
// totals, then the item statistics, which read both. Separately, placeOfPosition resolves a
// position to paper, question and part, and isExamMember and partLetter work from that result.
bool scoreAndAnalyse(ReportRunContext& context, std::uint8_t choice, const TReportOptions& options,
    bool keepResponseOrder, ItemReportRun& run, const std::string& groupValue)
{
    context.cancel.clear();
    run.range = ChosenExamScoreRange(context);
    context.runProgress.hint("Calculating exam scores");
    context.runProgress.pump();
    run.key = BuildAnswerKeyText(context.scoring, context.sheet);

    ReportContext scores;
    context.fillScoreContext(scores);
    ExamScoreArgs args(context.root, *context.exam, context.sheet);
    args.CandidateChoice = choice;
    args.PopulationSD = options.StandardDeviation;
    args.GroupValue = groupValue;
    CalculateExamScores(scores, run.list, args);
    run.totals = args.Stats;
    // The score index and sort order have to be in place before Sort() is called.
    run.list.SetGroupField(-1);
    run.list.SetScoreExam(context.exam->ScoreIndex);
    run.list.SetSortOrder(kSortByRawScore);
    run.list.Sort();
    // An empty list leaves here with range, key and totals already filled, while singleCorrect,
    // candidates and kr20 still hold what the caller passed in.
    if (run.list.Count() == 0)
        return false;

    run.singleCorrect = HasSingleCorrectAnswers(context.scoring, context.sheet.Info);
    ItemStatsRun stats;
    stats.singleCorrect = run.singleCorrect;
    // The variance comes from the totals stored above, so the scoring has to precede the
    // statistics.
    stats.totalVariance = run.totals.VarianceCorrect;
    stats.keepResponseOrder = keepResponseOrder;
    stats.groupPercent = options.ThirdsProportion;
    run.stats.compute(itemStatsSource(context), run.list, *context.exam, stats);
    run.candidates = run.stats.candidateCount();
    run.kr20 = run.stats.kr20();
    return true;
}

std::string testQuestionsSuffix(const ReportRunContext& context)
{
    if (!context.settings.AllowTestQns)
        return {};
    return context.settings.IncludeTestQns ? " (All Questions)" : " (Test Questions Excluded)";
}

PositionPlace placeOfPosition(const ReportRunContext& context, int position)
{
    PositionPlace place;
    const TSheetDefInfo& info = context.sheet.Info;
    const int paper = ScoringPaperOfResponse(info, position);
    // A position on no paper gets the default place, whose null block and spec make valid() false.
    if (paper == kNoPaper)
        return place;
    // The paper is set before the two lookups are checked, so a paper of 0 or more does not prove
    // the place valid; callers ask valid().
    place.paper = paper;
    place.block = PaperScoringOfIndex(context.scoring, paper);
    place.spec = PaperSpecOfIndex(info, paper);
    if (!place.valid())
        return place;
    place.single = IsSingleAnswerSpec(*place.spec);
    place.question = QuestionOfResponse(place.single, *place.block, position);
    // At least 1, because parts is the divisor on the next line.
    place.parts = place.single ? 1 : std::max<int>(place.block->Parts, 1);
    // With FirstResponse 11 and 3 parts, position 15 gives (15 - 11) % 3 = 1, the second part,
    // which partLetter shows as B.
    place.part = place.single ? 0 : (position - place.block->FirstResponse) % place.parts;
    // Filled by the call below and not used afterwards.
    int q = 0;
    place.firstPart = IsFirstPartOfQuestion(place.single, *place.block, position, q);
    return place;
}

bool isExamMember(ReportRunContext& context, int position, const PositionPlace& place)
{
    TExamInfo& exam = *context.exam;
    const ResponseRange range = ExamResponseRange(exam, context.sheet.Info, context.papers);
    if (position < range.first || position > range.last || !place.valid())
        return false;
    // In a contiguous range each position between first and last belongs, so the question lookup
    // is skipped.
    if (range.contiguous)
        return true;
    if (place.question == 0)
        return false;
    const QuestionRange questions = ExamQuestionRange(exam, context.sheet.Info, context.scoring);
    return IsQuestionInExam(exam, context.papers, questions, place.question);
}

bool isExcludedTestQuestion(const ReportRunContext& context, int question)
{
    // A question without a record counts as not excluded.
    const TQuestionScoring* record = scoring::recordAt(context.scoring, question);
    return record && record->TestQuestion && !context.settings.IncludeTestQns;
}

char partLetter(const PositionPlace& place)
{
    return char('A' + place.part);
}

} // namespace km
