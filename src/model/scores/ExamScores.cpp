// Exam score calculation. The table is read once per calculation; every
// node after the first scores the same candidates in the same table order
// without walking the table again, and all scoring goes through a plan
// compiled once per calculation. The node that reads the table finds the
// scores of its whole subtree in one pass over each candidate's responses
// while they are at hand; each node's own pass then takes its share.
#include "model/scores/ExamScores.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

namespace km {

using namespace examscores;

namespace {

struct NodeCall {
    ReportContext& context;
    ExamScoreRun& run;
    ExamScorePlan& plan;
    ExamScorePlan::Node& node;
    TExamInfo& exam;
    const TSheetDef& sheet;
    int selectionIndex;
    StatSums& sums;
    int batchIndex; // the node's place among the run's one-pass nodes, or -1
};

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// Scores the candidate on the node; `index` is the candidate's place in
// row order when the rows were read in this run, which finds the scores of
// the one pass.
void scoreCandidate(NodeCall& call, TCandidateInfo& c, bool groupMatches, std::size_t index)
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

    const auto& run = call.run;
    const auto nodes = run.batchNodes.size();
    const bool batched = call.batchIndex >= 0 && index < run.batchScored.size() && run.batchScored[index];
    const auto at = batched ? index * nodes + static_cast<std::size_t>(call.batchIndex) : 0;

    bool answered = false;
    if (batched) {
        e.Raw = run.batchScores[at].raw;
        answered = run.batchScores[at].answered;
    } else {
        e.Raw = call.plan.raw(call.node, c, answered);
    }
    e.Taken = answered;
    if (call.sheet.Info.CM) {
        if (batched && !run.batchCertainty.empty()) {
            e.CMPercent = call.plan.certaintyPercent(run.batchCertainty[at], e.CMDetail);
        } else {
            e.CMPercent = call.plan.certaintyPercent(call.node, c, e.CMDetail);
        }
    }
    if (!call.sheet.Selections)
        e.Taken = e.Taken || parentTaken(call.run, call.exam, c);
    if (!e.Taken)
        return;
    AnswerCounts counts;
    if (batched) {
        const auto& found = run.batchScores[at];
        counts = {found.notAnswered, found.wrong, found.correct};
    } else {
        counts = call.plan.counts(call.node, c);
    }
    e.Correct = counts.correct;
    e.Wrong = counts.wrong;
    e.NotAnswered = counts.notAnswered;
    if (const auto weighted = weightedScore(e.Raw, range, call.exam, call.context.Options.AllowNegativePercent))
        e.Weighted = *weighted;
    call.sums.add(e.Raw, e.Correct);
}

ExamScorePlan& planOf(ReportContext& context, ExamScoreRun& run, const TSheetDef& sheet, TExamInfo& root)
{
    if (!run.plan)
        run.plan = std::make_unique<ExamScorePlan>(*context.Scoring, sheet, root, *context.Papers,
                                                   context.Options.Scoring);
    return *run.plan;
}

void addDescendants(TExamInfo& exam, std::vector<TExamInfo*>& nodes)
{
    for (auto& child : exam.Children) {
        nodes.push_back(&child);
        addDescendants(child, nodes);
    }
}

// Readies the one pass that scores the node, and in a recursive run every
// descendant, as each row is read.
void startBatch(ExamScoreRun& run, ExamScorePlan& plan, TExamInfo& exam, const TSheetDef& sheet, bool recurse)
{
    run.batchNodes.assign(1, &exam);
    if (recurse)
        addDescendants(exam, run.batchNodes);
    run.batchScores.clear();
    run.batchCertainty.clear();
    run.batchScored.clear();
    if (!plan.prepareBatch(run.batchNodes, sheet.Info.CM))
        run.batchNodes.clear();
}

void scoreBatch(ExamScoreRun& run, ExamScorePlan& plan, TCandidateInfo& c, int firstScoreIndex)
{
    const auto nodes = run.batchNodes.size();
    const bool scored = nodes != 0 && c.Attended;
    run.batchScored.push_back(scored);
    if (!scored)
        return;
    // The entries of every node the run will score, made at once.
    const auto last = static_cast<std::size_t>(firstScoreIndex) + nodes - 1;
    if (last <= static_cast<std::size_t>(kMaxExamNodes))
        c.sizeScores(static_cast<int>(last));
    const auto index = run.batchScored.size() - 1;
    run.batchScores.resize((index + 1) * nodes);
    ExamScorePlan::NodeCertainty* certainty = nullptr;
    if (plan.certaintyBatched()) {
        run.batchCertainty.resize((index + 1) * nodes);
        certainty = &run.batchCertainty[index * nodes];
    }
    plan.scoreBatch(c, &run.batchScores[index * nodes], certainty);
}

int batchIndexOf(const ExamScoreRun& run, const TExamInfo& exam)
{
    for (std::size_t n = 0; n < run.batchNodes.size(); ++n)
        if (run.batchNodes[n] == &exam)
            return static_cast<int>(n);
    return -1;
}

} // namespace

void CalculateExamScores(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args)
{
    const bool readCandidates = args.ReadCandidates;
    TExamInfo& root = *args.Root;
    TExamInfo& exam = *args.Exam;
    const TSheetDef& sheetDef = *args.SheetDef;
    const std::uint8_t candidateChoice = args.CandidateChoice;
    const std::string& groupValue = args.GroupValue;
    int& examCounter = args.ExamCounter;
    int& groupField = args.GroupField;
    const bool first = examCounter == 0;
    startNode(context, readCandidates, root, exam, examCounter);
    auto& run = runOf(context);
    auto& rows = *context.Table;
    auto& progress = progressOf(context);
    const int selectionIndex = exam.ScoreIndex - 1 + context.SelectionOffset;
    const bool grouping = !groupValue.empty();
    auto& plan = planOf(context, run, sheetDef, root);

    StatSums sums;
    if (readCandidates)
        startBatch(run, plan, exam, sheetDef, args.Recurse);
    NodeCall call{context, run, plan, plan.node(exam), exam, sheetDef, selectionIndex, sums, batchIndexOf(run, exam)};
    TExamStatistics own;
    {
        TableWalk walk(rows, progress);
        if (!readCandidates && run.rowsRead && run.choice == candidateChoice) {
            // The rows were read in this run: their candidates are known in
            // table order, so the table need not be walked again.
            std::size_t done = 0;
            for (auto* c : run.candidatesInRowOrder) {
                const auto index = done;
                if (walk.stopRequested(done++))
                    break;
                scoreCandidate(call, *c, !grouping || groupOf(*c, groupField) == groupValue, index);
            }
        } else {
            std::size_t responseBytes = 0;
            if (readCandidates) {
                responseBytes = responseLength(root, sheetDef, *context.Papers);
                run.rowsRead = true;
                run.choice = candidateChoice;
                run.candidateOfRow.clear();
                run.candidatesInRowOrder.clear();
                candidates.Reserve(candidates.Count() + rows.rowCount());
                run.candidatesInRowOrder.reserve(rows.rowCount());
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
                std::size_t index = kNoIndex;
                if (readCandidates) {
                    auto made = readCandidate(rows, sheetDef, *context.Papers, responseBytes, g, groupField);
                    if (grouping && g != groupValue)
                        continue;
                    c = &candidates.Add(std::move(made));
                    run.candidateOfRow[rows.rowId()] = c;
                    run.candidatesInRowOrder.push_back(c);
                    index = run.candidatesInRowOrder.size() - 1;
                    scoreBatch(run, plan, *c, exam.ScoreIndex);
                } else {
                    c = candidateOfRow(run, rows, candidates, r, grouping);
                    if (!c)
                        continue;
                    if (grouping)
                        g = groupOf(*c, groupField);
                }
                scoreCandidate(call, *c, !grouping || g == groupValue, index);
                ++r;
            }
        }
        own = sums.finish(args.PopulationSD);
        finishNode(candidates, exam, selectionIndex, own, sums.count(), progress);
    }

    if (args.Recurse)
        calculateChildren(context, candidates, args, CalculateExamScores);
    if (first)
        combinePaperPercentages(candidates, exam, selectionIndex, run);
    args.Stats = own;
}

} // namespace km
