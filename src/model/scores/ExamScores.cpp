// Exam score calculation. The table is read once per calculation; every
// node after the first scores the same candidates in the same table order
// without walking the table again, and all scoring goes through a plan
// compiled once per calculation. The node that reads the table finds the
// scores of its whole subtree in one pass over each candidate's responses,
// then scores and grades every node of it candidate by candidate; the
// nodes' own calls report what was found. Candidates are spread over the
// run's threads; the table walk and the progress channel stay on the
// calling thread, and every sum over candidates is made in row order, so
// the figures do not depend on how many threads ran.
#include "model/scores/ExamScores.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresNodes.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresRows.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace km {

using namespace examscores;

namespace {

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

// Lists the nodes of the one pass that scores the node, and in a
// recursive run every descendant, when one pass may score them; it is
// prepared while the rows are read (readRowsBeside).
void startBatch(ExamScoreRun& run, const ExamScorePlan& plan, TExamInfo& exam, bool recurse)
{
    run.batchNodes.assign(1, &exam);
    if (recurse)
        addDescendants(exam, run.batchNodes);
    run.batchScores.clear();
    run.batchCertainty.clear();
    run.batchScored.clear();
    if (!plan.batchFits(run.batchNodes))
        run.batchNodes.clear();
}

// Walks the rows on the calling thread, then finds the held rows' version
// slots on half the workers and sets aside their records on that thread,
// while the one pass over the run's nodes is prepared beside them on the
// other workers: the two share nothing but the plan's version slots,
// which preparing leaves as they are; this thread then asks the marking
// core about the count keys preparing found, for the slots in use, until
// preparing ends. The pass's steps for the slots in use are then built
// on all workers. The nodes go when no one pass can score them after all
// (their records then hold entries for them that their own passes fill).
// True when the operator stopped the walk.
bool readRowsBeside(RowRead& read, TableWalk& walk)
{
    auto& run = read.run;
    bool stopped = false;
    try {
        bool prepared = false;
        // Preparing takes every worker but this thread's while the rows
        // are walked, half of them while the slots are found, and every
        // one but this thread's again while the rooms are set aside and
        // while this thread waits for it (watching, it keeps its
        // processor): its first steps ask the marking core place by
        // place, and are as long as the walk and the slots.
        const unsigned workers = WorkerCount();
        const unsigned half = std::max(1u, workers / 2);
        const unsigned others = std::max(1u, workers - 1);
        std::atomic<unsigned> preparing{others};
        // Once its own work is done, this thread asks the marking core
        // what the steps will need of the count keys, until preparing ends;
        // on one worker preparing follows, and nothing is asked ahead.
        std::atomic<bool> preparedAll{false};
        if (workers > 1)
            read.plan.watchCountsAhead();
        RunBeside(
            [&] {
                stopped = readRows(read, walk);
                preparing.store(half, std::memory_order_release);
                {
                    const ThreadCapScope rest(std::max(1u, workers - half));
                    findHeldSlots(read);
                }
                preparing.store(others, std::memory_order_release);
                setAsideHeldRows(read);
                if (!run.batchNodes.empty())
                    read.plan.askCountsAhead(read.inUse, preparedAll);
            },
            [&] {
                struct Ended {
                    std::atomic<bool>& flag;
                    ~Ended() { flag.store(true, std::memory_order_release); }
                } ended{preparedAll};
                const ThreadCapScope share(preparing);
                prepared = read.plan.prepareBatch(run.batchNodes, read.sheet.Info.CM);
            });
        if (!prepared)
            run.batchNodes.clear();
        if (!run.batchNodes.empty())
            read.plan.readyBatch(read.inUse);
    } catch (...) {
        forgetUnmade(read);
        throw;
    }
    return stopped;
}

int batchIndexOf(const ExamScoreRun& run, const TExamInfo& exam)
{
    for (std::size_t n = 0; n < run.batchNodes.size(); ++n)
        if (run.batchNodes[n] == &exam)
            return static_cast<int>(n);
    return -1;
}


void scoreBatchPass(RowRead& read, AllNodes* all, bool keep, bool sized, std::size_t last);

// The one pass over every candidate read, on all threads: a held row's
// fields copied into its record, then the scores of every node of the run
// while the responses are at hand. With `all` the nodes' entries are
// filled there and then; else the findings are kept per candidate in row
// order for the nodes' own passes.
void scoreBatch(RowRead& read, AllNodes* all)
{
    auto& run = read.run;
    auto& plan = read.plan;
    const auto nodes = run.batchNodes.size();
    const auto& list = run.candidatesInRowOrder;
    const bool keep = nodes != 0 && !all;
    run.batchScored.assign(list.size(), 0);
    if (keep) {
        run.batchScores.assign(list.size() * nodes, {});
        if (plan.certaintyBatched())
            run.batchCertainty.assign(list.size() * nodes, {});
    }
    const auto last = static_cast<std::size_t>(read.firstScoreIndex) + nodes - 1;
    const bool sized = nodes != 0 && last <= static_cast<std::size_t>(kMaxExamNodes);
    // Held rows' records are made in the pass, which then fills every
    // entry of its nodes itself, or leaves them for writeEntries.
    read.detailsByPass = read.held && all && sized && read.entriesEach == last + 1;
    if (all) {
        all->fix(run);
        // Entries written whole must lie in the records' rooms, and the
        // list hold only this run's records, in row order.
        all->whole = !all->fixed.empty() && sized && read.entriesEach == last + 1 && read.firstItem == 0;
        all->detailsAt = read.detailsAt;
        all->firstDetail = read.firstDetail;
        // The details are written as whole lines where they fill the
        // room's last lines and the pass writes them all.
        constexpr std::size_t line = alignof(TExamScoreEntry);
        const auto detailsFrom = read.detailsAt + read.firstDetail * sizeof(TCertaintyMarkDetail);
        const auto detailBytes = read.roomBytes - detailsFrom;
        read.detailsStreamed = read.detailsByPass && all->whole && all->certaintyMarked && detailsFrom % line == 0
                               && read.roomBytes % line == 0 && detailBytes <= AllNodes::kMostDetailLines;
        all->detailLines = read.detailsStreamed ? detailBytes : 0;
        if (all->whole && all->certaintyMarked)
            all->percents = std::make_unique_for_overwrite<float[]>(list.size() * nodes);
        read.entriesByFinish = all->whole && read.detailsByPass;
        if (read.entriesByFinish)
            read.unwritten = std::make_unique<std::uint8_t[]>(list.size());
    }
    try {
        scoreBatchPass(read, all, keep, sized, last);
    } catch (...) {
        blankUnwritten(read);
        forgetUnmade(read);
        throw;
    }
}

void scoreBatchPass(RowRead& read, AllNodes* all, bool keep, bool sized, std::size_t last)
{
    auto& run = read.run;
    auto& plan = read.plan;
    const auto nodes = run.batchNodes.size();
    const auto& list = run.candidatesInRowOrder;
    ParallelPass(list.size(), progressOf(read.context), false, [&](std::size_t begin, std::size_t end) {
        // The responses placed here reach memory before the slice ends,
        // however it ends.
        struct Placed {
            ~Placed() { finishHeldResponses(); }
        } placed;
        std::optional<ExamScorePlan::BatchSpace> space;
        std::vector<ExamScorePlan::NodeScores> scores;
        std::vector<ExamScorePlan::NodeCertainty> certainty;
        if (nodes != 0) {
            space.emplace(plan);
            if (all) {
                scores.resize(nodes);
                if (plan.certaintyBatched())
                    certainty.resize(nodes);
            }
        }
        for (std::size_t i = begin; i < end; ++i) {
            // A held row's responses are scored where they lie, then
            // copied into the record past the caches.
            const auto pending = read.held ? makeHeldRecord(read, i) : std::string_view();
            auto& c = *list[i];
            try {
                if (sized)
                    c.sizeScores(static_cast<int>(last));
                const auto codes = pending.empty() ? c.ResponseCodes.view() : pending;
                auto* marks = certainty.empty() ? nullptr : certainty.data();
                if (nodes != 0 && !keep && c.Attended) {
                    plan.scoreBatch(c, codes, scores.data(), marks, *space);
                } else if (nodes != 0 && c.Attended) {
                    run.batchScored[i] = 1;
                    marks = run.batchCertainty.empty() ? nullptr : &run.batchCertainty[i * nodes];
                    plan.scoreBatch(c, codes, &run.batchScores[i * nodes], marks, *space);
                }
                if (!pending.empty())
                    placeHeldResponses(c, pending, read.responses[i]);
                if (nodes != 0 && !keep)
                    all->score(c, i, c.Attended ? scores.data() : nullptr, marks, read.detailsByPass);
            } catch (...) {
                // A record left half scored keeps no unwritten details
                // (nor unmade entries, which the caller blanks).
                if (read.detailsByPass && !read.entriesByFinish)
                    blankPassDetails(read, c);
                throw;
            }
        }
    });
}

// Scores the candidates read in this run, in row order, on all threads
// when the node reads the plan only; the sums go in row order either way.
void scoreReadCandidates(NodeCall& call, StatSums& sums, bool grouping, const std::string& groupValue,
                         int groupField, TableWalk& walk, bool stopOnCancel)
{
    const auto& list = call.run.candidatesInRowOrder;
    const auto matches = [&](const TCandidateInfo& c) { return !grouping || groupOf(c, groupField) == groupValue; };
    if (!call.parallel) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (walk.stopRequested(i) && stopOnCancel)
                break;
            if (scoreCandidate(call, *list[i], matches(*list[i]), foundOf(call.run, call.batchIndex, i)))
                sums.add(list[i]->score(call.exam.ScoreIndex).Raw, list[i]->score(call.exam.ScoreIndex).Correct);
        }
        return;
    }
    call.plan.readyRanges(call.node, list);
    std::vector<std::uint8_t> counted(list.size(), 0);
    std::size_t done = 0;
    for (std::size_t start = 0; start < list.size(); start += kPassChunk) {
        if (walk.stopRequested(start) && stopOnCancel)
            break;
        const auto end = std::min(list.size(), start + kPassChunk);
        NullProgress quiet;
        ParallelPass(end - start, quiet, false, [&](std::size_t begin, std::size_t stop) {
            for (std::size_t i = start + begin; i < start + stop; ++i)
                counted[i] = scoreCandidate(call, *list[i], matches(*list[i]), foundOf(call.run, call.batchIndex, i))
                                 ? 1
                                 : 0;
        });
        done = end;
    }
    for (std::size_t i = 0; i < done; ++i)
        if (counted[i]) {
            const auto& e = list[i]->score(call.exam.ScoreIndex);
            sums.add(e.Raw, e.Correct);
        }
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
        startBatch(run, plan, exam, args.Recurse);
    TExamStatistics own;
    {
        TableWalk walk(rows, progress);
        ExamScoreRun::DoneNode* done = nullptr;
        std::optional<RowRead> reading;
        bool stopped = false;
        if (readCandidates) {
            run.doneNodes.clear();
            reading.emplace(RowRead{context, run, plan, candidates, sheetDef, candidateChoice, groupValue, groupField,
                                    exam.ScoreIndex, responseLength(root, sheetDef, *context.Papers), false, {}, {},
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}});
            stopped = readRowsBeside(*reading, walk);
        }
        const int batchIndex = batchIndexOf(run, exam);
        const bool parallel = batchIndex >= 0 && (!sheetDef.Info.CM || plan.certaintyBatched());
        NodeCall call{context, run, plan, plan.node(exam), exam, sheetDef, selectionIndex, batchIndex, parallel};
        if (readCandidates) {
            auto& read = *reading;
            // After a stop the first node still scores the rows read, and
            // the others stop as their own calls find the run stopped.
            // Ranges that depend on no selection are ready before the rows
            // are read into their records, so the one pass fills every
            // node's entries itself.
            const bool together = parallel && !stopped;
            AllNodes all;
            const bool inPass = together && !sheetDef.Selections;
            if (inPass)
                startAllNodes(context, run, plan, sheetDef, all);
            scoreBatch(read, inPass ? &all : nullptr);
            if (together) {
                if (!inPass) {
                    startAllNodes(context, run, plan, sheetDef, all);
                    scoreAllNodes(run, all, progress);
                }
                // Every paper of a recursive run is in the pass, so the
                // master's inputs are final once its candidate is graded.
                try {
                    finishAllNodes(context, run, all, candidates, args.PopulationSD, first && args.Recurse);
                } catch (...) {
                    blankUnwritten(read);
                    throw;
                }
                done = run.done(exam);
            } else {
                scoreReadCandidates(call, sums, false, groupValue, groupField, walk, false);
            }
        } else if (run.rowsRead && run.choice == candidateChoice && run.done(exam)) {
            done = run.done(exam);
        } else if (run.rowsRead && run.choice == candidateChoice) {
            // The rows were read in this run: their candidates are known in
            // table order, so the table need not be walked again.
            scoreReadCandidates(call, sums, grouping, groupValue, groupField, walk, true);
        } else {
            std::size_t r = 0;
            std::size_t visited = 0;
            for (bool more = rows.first(); more; more = rows.next(), ++visited) {
                if (walk.stopRequested(visited))
                    break;
                if (!rowChosen(candidateChoice, rows.scanned(), rows.selected()))
                    continue;
                auto* c = candidateOfRow(run, rows, candidates, r, grouping);
                if (!c)
                    continue;
                const bool matches = !grouping || groupOf(*c, groupField) == groupValue;
                if (scoreCandidate(call, *c, matches, Found{})) {
                    const auto& e = c->score(exam.ScoreIndex);
                    sums.add(e.Raw, e.Correct);
                }
                ++r;
            }
        }
        if (done) {
            done->reported = true;
            own = done->stats;
            exam.MeanScore = own.MeanRaw;
            exam.CandidatesScored = done->scored;
        } else {
            own = sums.finish(args.PopulationSD);
            finishNode(candidates, exam, selectionIndex, own, sums.count(), progress);
        }
    }

    if (args.Recurse)
        calculateChildren(context, candidates, args, CalculateExamScores);
    if (first && run.combinedMaster != &exam)
        combinePaperPercentages(candidates, exam, selectionIndex, run);
    args.Stats = own;
}

} // namespace km
