// Exam score calculation. The table is read once per calculation; every
// node after the first scores the same candidates in the same table order
// without walking the table again, and all scoring goes through a plan
// compiled once per calculation.
#include "model/ExamScores.h"

#include "model/CandReportList.h"
#include "model/CandidateInfo.h"
#include "model/ExamInfo.h"
#include "model/ExamScoresPlan.h"
#include "model/ExamScoresSteps.h"
#include "model/PaperInfo.h"
#include "model/ScoringList.h"
#include "model/SheetDef.h"

namespace km {

using namespace examscores;

namespace {

// Scores one exam node for the chosen candidates, then its children in pre-order when asked to
// recurse. CalculateExamScores bundles the node's inputs in a NodeCall, and scoreCandidate fills
// the candidate's entry for that node and feeds the shared sums. Candidates come from the table
// walk or, once rows have been read for the same choice, from the list kept in the run, which also
// holds the compiled plan. A call that reads candidates must therefore come before those that rely
// on the list.
struct NodeCall {
    ReportContext& context;
    ExamScoreRun& run;
    ExamScorePlan& plan;
    ExamScorePlan::Node& node;
    TExamInfo& exam;
    const TSheetDef& sheet;
    int selectionIndex;
    StatSums& sums;
};

// The range is stored and the main scores are zeroed before the early return, so a candidate who
// was absent, in another group or outside the selection still has limits but counts as not taken.
void scoreCandidate(NodeCall& call, TCandidateInfo& c, bool groupMatches)
{
    auto& e = entry(c, call.exam.ScoreIndex);
    const auto range = call.plan.range(call.node, c);
    e.Minimum = range.minimum;
    e.Maximum = range.maximum;
    e.Taken = false;
    e.Raw = 0;
    e.CMPercent = 0;
    e.Weighted = 0;
    if (!c.Attended || !groupMatches || !inSelection(c, call.selectionIndex))
        return;

    bool answered = false;
    e.Raw = call.plan.raw(call.node, c, answered);
    e.Taken = answered;
    if (call.sheet.Info.CM)
        e.CMPercent = call.plan.certaintyPercent(call.node, c, e.CMDetail);
    // On a sheet without selections, a candidate who left this node blank still counts as having
    // taken it if parentTaken says so. The parent must already be scored, which the pre-order
    // recursion ensures.
    if (!call.sheet.Selections)
        e.Taken = e.Taken || parentTaken(call.run, call.exam, c);
    if (!e.Taken)
        return;
    const auto counts = call.plan.counts(call.node, c);
    e.Correct = counts.correct;
    e.Wrong = counts.wrong;
    e.NotAnswered = counts.notAnswered;
    // When no weighted score can be given, the zero set above stays.
    if (const auto weighted = weightedScore(e.Raw, range, call.exam, call.context.Options.AllowNegativePercent))
        e.Weighted = *weighted;
    // Only candidates who took the node get this far, so blanks and absentees do not weigh on the
    // statistics.
    call.sums.add(e.Raw, e.Correct);
}

ExamScorePlan& planOf(ReportContext& context, ExamScoreRun& run, const TSheetDef& sheet, TExamInfo& root)
{
    // Built from the root on the first call and reused by every later node of the run, so the tree
    // and sheet must not change in between.
    if (!run.plan)
        run.plan = std::make_unique<ExamScorePlan>(*context.Scoring, sheet, root, *context.Papers,
                                                   context.Options.Scoring);
    return *run.plan;
}

} // namespace

void CalculateExamScores(ReportContext& context, bool readCandidates, TCandReportList& candidates, TExamInfo& root,
                         TExamInfo& exam, const TSheetDef& sheetDef, std::uint8_t candidateChoice, bool populationSD,
                         bool recurse, int& examCounter, TExamStatistics& stats, const std::string& groupValue,
                         int& groupField)
{
    // Noted before the counter is passed on, so that only the outermost call, which arrives with
    // 0, combines the paper percentages at the end.
    const bool first = examCounter == 0;
    startNode(context, readCandidates, root, exam, examCounter);
    auto& run = runOf(context);
    auto& rows = *context.Table;
    auto& progress = progressOf(context);
    // ScoreIndex counts from 1 while this index counts from 0: with ScoreIndex 3 and an offset of
    // 10 it is 12.
    const int selectionIndex = exam.ScoreIndex - 1 + context.SelectionOffset;
    const bool grouping = !groupValue.empty();
    auto& plan = planOf(context, run, sheetDef, root);

    StatSums sums;
    NodeCall call{context, run, plan, plan.node(exam), exam, sheetDef, selectionIndex, sums};
    TExamStatistics own;
    {
        // The enclosing block destroys this walk before the recursion below, where each child
        // makes its own.
        TableWalk walk(rows, progress);
        if (!readCandidates && run.rowsRead && run.choice == candidateChoice) {
            // The rows were read in this run: their candidates are known in
            // table order, so the table need not be walked again.
            std::size_t done = 0;
            for (auto* c : run.candidatesInRowOrder) {
                if (walk.stopRequested(done++))
                    break;
                scoreCandidate(call, *c, !grouping || groupOf(*c, groupField) == groupValue);
            }
        } else {
            std::size_t responseBytes = 0;
            if (readCandidates) {
                responseBytes = responseLength(root, sheetDef, *context.Papers);
                run.rowsRead = true;
                run.choice = candidateChoice;
                // Both lookups hold pointers to candidates of an earlier reading, so they are
                // emptied before being filled afresh.
                run.candidateOfRow.clear();
                run.candidatesInRowOrder.clear();
            }
            std::size_t r = 0;
            std::size_t visited = 0;
            for (bool more = rows.first(); more; more = rows.next(), ++visited) {
                if (walk.stopRequested(visited))
                    break;
                if (!rowChosen(candidateChoice, rows.scanned(), rows.selected()))
                    continue;
                std::string g;
                TCandidateInfo* c = nullptr;
                if (readCandidates) {
                    auto made = readCandidate(rows, sheetDef, *context.Papers, responseBytes, g, groupField);
                    // Rows of other groups are dropped before they reach the candidate list or the
                    // run's lookups, so later nodes never see them.
                    if (grouping && g != groupValue)
                        continue;
                    // The run keeps this raw pointer for the following nodes, so the list must
                    // hold its candidates in place until the calculation ends.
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
                scoreCandidate(call, *c, !grouping || g == groupValue);
                // Counts only rows that yielded a candidate, unlike `visited`, which counts every
                // row walked and drives the stop check.
                ++r;
            }
        }
        own = sums.finish(populationSD);
        finishNode(candidates, exam, selectionIndex, own, sums.count(), progress);
    }

    if (recurse) {
        for (auto& child : exam.Children) {
            TExamStatistics childStats;
            CalculateExamScores(context, false, candidates, root, child, sheetDef, candidateChoice, populationSD, true,
                                examCounter, childStats, groupValue, groupField);
        }
    }
    // Runs after the recursion, when every node below has its scores.
    if (first)
        combinePaperPercentages(candidates, exam, selectionIndex, run);
    stats = own;
}

} // namespace km
