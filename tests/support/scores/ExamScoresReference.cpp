// The plain exam score calculation: every node walks the table again and
// scores each candidate with the marking core's functions.
#include "support/scores/ExamScoresReference.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

namespace km {

using namespace examscores;

namespace {

// Fills the candidate's entry for one exam node. The score range is stored for everyone, even the
// absent; the taken flag and the scores are cleared first, so that an early return leaves none
// from a former calculation. Only a candidate who took the node reaches the sums.
void scoreCandidate(ReportContext& context, const ExamScoreRun& run, TCandidateInfo& c, TExamInfo& root,
                    TExamInfo& exam, const TSheetDef& sheet, bool groupMatches, int selectionIndex, StatSums& sums)
{
    const auto& list = *context.Scoring;
    auto& layout = *context.Papers;
    const auto& settings = context.Options.Scoring;
    auto& e = entry(c, exam.ScoreIndex);

    const auto range = CandidateScoreRange(list, sheet, root, exam, layout, &c, settings);
    e.Minimum = range.minimum;
    e.Maximum = range.maximum;
    e.Taken = false;
    e.Raw = 0;
    e.CMPercent = 0;
    e.Weighted = 0;
    if (!c.Attended || !groupMatches || !inSelection(c, selectionIndex))
        return;

    bool answered = false;
    e.Raw = RawScore(c.ResponseCodes, list, sheet.Info, answered, c.Versions, layout, exam, settings);
    e.Taken = answered;
    if (sheet.Info.CM)
        e.CMPercent = CertaintyMarkingPercent(c.ResponseCodes, list, sheet.Info, c.Versions, e.CMDetail(), layout, exam,
                                              settings);
    // Without selections, a node also counts as taken when parentTaken says so, even if nothing
    // was answered in it. With selections, only an answer of its own counts.
    if (!sheet.Selections)
        e.Taken = e.Taken || parentTaken(run, exam, c);
    if (!e.Taken)
        return;
    const auto counts = CountAnswers(exam, sheet, list, layout, c, settings);
    e.Correct = counts.correct;
    e.Wrong = counts.wrong;
    e.NotAnswered = counts.notAnswered;
    // When no weighted score can be given, Weighted keeps the 0 from above and the candidate still
    // enters the sums.
    if (const auto weighted = weightedScore(e.Raw, range, exam, context.Options.AllowNegativePercent))
        e.Weighted = *weighted;
    sums.add(e.Raw, e.Correct);
}

} // namespace

// Scores one node in a full walk of the table, then hands itself to calculateChildren for the
// nodes below. A call with ReadCandidates set builds the candidates and the row map; the others
// look candidates up there, so the reading call has to come first.
void CalculateExamScoresReference(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args)
{
    TExamInfo& root = *args.Root;
    TExamInfo& exam = *args.Exam;
    const TSheetDef& sheetDef = *args.SheetDef;
    const bool readCandidates = args.ReadCandidates;
    const auto candidateChoice = args.CandidateChoice;
    const auto& groupValue = args.GroupValue;
    int& groupField = args.GroupField;
    // Taken before startNode is given the counter, so it tells what the caller passed.
    const bool first = args.ExamCounter == 0;
    startNode(context, readCandidates, root, exam, args.ExamCounter);
    auto& run = runOf(context);
    auto& rows = *context.Table;
    auto& progress = progressOf(context);
    const int selectionIndex = exam.ScoreIndex - 1 + context.SelectionOffset;
    const bool grouping = !groupValue.empty();

    StatSums sums;
    TExamStatistics own;
    {
        // The block ends this walk before the children are calculated, since each of them walks
        // the same rows.
        TableWalk walk(rows, progress);
        std::size_t responseBytes = 0;
        if (readCandidates) {
            responseBytes = responseLength(root, sheetDef, *context.Papers);
            run.rowsRead = true;
            run.choice = candidateChoice;
            // Both hold pointers to candidates of an earlier reading, so they are emptied before
            // new ones go in.
            run.candidateOfRow.clear();
            run.candidatesInRowOrder.clear();
        }
        std::size_t r = 0;
        std::size_t visited = 0;
        // visited counts skipped rows too, because a continue still runs the loop's increment; r
        // counts scored rows only.
        for (bool more = rows.first(); more; more = rows.next(), ++visited) {
            if (walk.stopRequested(visited))
                break;
            if (!rowChosen(candidateChoice, rows.scanned(), rows.selected()))
                continue;
            std::string g;
            TCandidateInfo* c = nullptr;
            if (readCandidates) {
                auto made = readCandidate(rows, sheetDef, *context.Papers, responseBytes, g, groupField);
                if (grouping && g != groupValue)
                    continue;
                // The run keeps this address for the later nodes, so the list must not move its
                // candidates meanwhile.
                c = &candidates.Add(std::move(made));
                run.candidateOfRow[rows.rowId()] = c;
                run.candidatesInRowOrder.push_back(c);
            } else {
                c = candidateOfRow(run, rows, candidates, r, grouping);
                if (!c)
                    continue;
                if (grouping)
                    g = groupOf(*c, groupField);
            }
            // A known candidate of another group is still passed on: it gets its range but no
            // score.
            scoreCandidate(context, run, *c, root, exam, sheetDef, !grouping || g == groupValue, selectionIndex, sums);
            ++r;
        }
        own = sums.finish(args.PopulationSD);
        finishNode(candidates, exam, selectionIndex, own, sums.count(), progress);
    }

    if (args.Recurse)
        calculateChildren(context, candidates, args, CalculateExamScoresReference);
    // Waits for the recursion, so the nodes below have been scored by then.
    if (first)
        combinePaperPercentages(candidates, exam, selectionIndex, run);
    // Stored last, because the children were calculated from the same args.
    args.Stats = own;
}

} // namespace km
