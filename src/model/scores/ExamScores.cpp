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
#include <cassert>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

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
    int batchIndex; // the node's place among the run's one-pass nodes, or -1
    // Whether the node is scored from the one pass alone, reading the plan
    // only, so that several threads may score its candidates at once.
    bool parallel;
    // The node's weighted scale when every candidate has the same range.
    std::optional<WeightedScale> scale{};
};

// An entry as scoring starts it: its range, not taken, no scores yet.
inline void startEntry(TExamScoreEntry& e, float minimum, float maximum) noexcept
{
    e.Minimum = minimum;
    e.Maximum = maximum;
    e.Taken = false;
    e.Raw = 0;
    e.CMPercent = 0;
    e.Weighted = 0;
}

// What the one pass found for a candidate on a node; empty when the node
// is scored on its own.
struct Found {
    const ExamScorePlan::NodeScores* scores = nullptr;
    const ExamScorePlan::NodeCertainty* certainty = nullptr; // when the pass marks certainty
    // The entry's certainty detail is not written yet: the record was made
    // in the pass, which writes each detail once rather than blanking it
    // first.
    bool fresh = false;
};

// What the run keeps of the one pass for the candidate at `index` in row
// order.
Found foundOf(const ExamScoreRun& run, int batchIndex, std::size_t index)
{
    if (batchIndex < 0 || index >= run.batchScored.size() || run.batchScored[index] == 0)
        return {};
    const auto at = index * run.batchNodes.size() + static_cast<std::size_t>(batchIndex);
    return {&run.batchScores[at], run.batchCertainty.empty() ? nullptr : &run.batchCertainty[at]};
}

// Scores the candidate on the node, from what the one pass found when it
// has. True when the candidate counts in the node's statistics.
bool scoreCandidate(NodeCall& call, TCandidateInfo& c, bool groupMatches, const Found& found)
{
    auto& e = entry(c, call.exam.ScoreIndex);
    const auto range = call.parallel ? call.plan.readyRange(call.node, c) : call.plan.range(call.node, c);
    startEntry(e, range.minimum, range.maximum);
    if (!c.Attended || !groupMatches || !inSelection(c, call.selectionIndex)) {
        if (found.fresh && call.sheet.Info.CM)
            ::new (static_cast<void*>(&e.CMDetail())) TCertaintyMarkDetail();
        return false;
    }

    bool answered = false;
    if (found.scores) {
        e.Raw = found.scores->raw;
        answered = found.scores->answered;
    } else {
        e.Raw = call.plan.raw(call.node, c, answered);
    }
    e.Taken = answered;
    if (call.sheet.Info.CM) {
        // A fresh detail has no earlier raw mark to keep.
        if (found.fresh && found.scores && found.certainty)
            e.CMDetail().CMRaw = 0;
        else if (found.fresh)
            ::new (static_cast<void*>(&e.CMDetail())) TCertaintyMarkDetail();
        if (found.scores && found.certainty) {
            e.CMPercent = call.plan.certaintyPercent(*found.certainty, e.CMDetail());
        } else {
            e.CMPercent = call.plan.certaintyPercent(call.node, c, e.CMDetail());
        }
    }
    if (!call.sheet.Selections)
        e.Taken = e.Taken || parentTaken(call.run, call.exam, c);
    if (!e.Taken)
        return false;
    AnswerCounts counts;
    if (found.scores) {
        counts = {found.scores->notAnswered, found.scores->wrong, found.scores->correct};
    } else {
        counts = call.plan.counts(call.node, c);
    }
    e.Correct = counts.correct;
    e.Wrong = counts.wrong;
    e.NotAnswered = counts.notAnswered;
    const bool negative = call.context.Options.AllowNegativePercent;
    const auto weighted = call.scale ? call.scale->of(e.Raw) : weightedScore(e.Raw, range, call.exam, negative);
    if (weighted)
        e.Weighted = *weighted;
    return true;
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

// Reads the rows on the calling thread while the one pass over the run's
// nodes is prepared beside them: the two share nothing but the plan's
// version slots, which preparing leaves as they are. The nodes go when no
// one pass can score them after all (their records then hold entries for
// them that their own passes fill). True when the operator stopped the
// walk.
bool readRowsBeside(RowRead& read, TableWalk& walk)
{
    auto& run = read.run;
    bool stopped = false;
    bool prepared = false;
    try {
        RunBeside([&] { stopped = readRows(read, walk); },
                  [&] { prepared = read.plan.prepareBatch(run.batchNodes, read.sheet.Info.CM); });
    } catch (...) {
        forgetUnmade(read);
        throw;
    }
    if (!prepared)
        run.batchNodes.clear();
    return stopped;
}

int batchIndexOf(const ExamScoreRun& run, const TExamInfo& exam)
{
    for (std::size_t n = 0; n < run.batchNodes.size(); ++n)
        if (run.batchNodes[n] == &exam)
            return static_cast<int>(n);
    return -1;
}


// Every node of the one pass scored and graded candidate by candidate
// (each candidate's entries lie together) rather than node by node over
// the whole list. The nodes are numbered and counted as calculated ahead
// of their own calls, which then only report. What each candidate counts
// for each node's statistics is kept compactly, so the sums go per node in
// row order, as the node's own pass would make them.
struct AllNodes {
    // Left unset until the pass scores its candidate, so that the pages
    // are first touched on the threads that fill them, and written whole,
    // so that the pass never reads one first. When the entries are written
    // whole afterwards, `raw` is the candidate's raw score on a node chosen
    // by a candidate who attended (else 0), the counts are kept whether
    // taken or not, and `counted` tells whether it was taken.
    //
    // The other two counts share a word at bit 0 and bit kCountBits, which
    // no count of a node reaches (it counts at most 4800 positions): the
    // pass's findings hold them side by side in two stores a moment
    // before, and a word of theirs copied at once would wait for both to
    // reach the cache; this way each is read by itself.
    struct Counted {
        static constexpr unsigned kCountBits = 15;
        float raw;
        std::uint32_t counts; // wrong | notAnswered << kCountBits
        std::uint32_t correctCounted; // correct << 1 | counted

        static Counted of(float raw, std::uint16_t notAnswered, std::uint16_t wrong, std::int32_t correct,
                          bool counted) noexcept
        {
            return {raw, static_cast<std::uint32_t>(wrong) | static_cast<std::uint32_t>(notAnswered) << kCountBits,
                    static_cast<std::uint32_t>(correct) << 1 | (counted ? 1u : 0u)};
        }
        bool counted() const noexcept { return (correctCounted & 1u) != 0; }
        std::int32_t correct() const noexcept { return static_cast<std::int32_t>(correctCounted >> 1); }
        std::int32_t wrong() const noexcept
        {
            return static_cast<std::int32_t>(counts & ((1u << kCountBits) - 1));
        }
        std::int32_t notAnswered() const noexcept { return static_cast<std::int32_t>(counts >> kCountBits); }
    };
    static_assert(2 * kMaxResponses < 1u << Counted::kCountBits);
    static_assert(sizeof(Counted) == 12);
    // What scoring a candidate on a node reads of the node, the same for
    // every candidate: worked out once, before the pass.
    struct Fixed {
        std::size_t scoreIndex;
        int selectionIndex;
        // The entry of the node's parent when this run calculated it, whose
        // Taken a candidate's entry then follows; 0 when none counts.
        std::size_t parentIndex;
        // The parent's place among the nodes when it is one of them, else -1.
        int parentNode;
        float minimum;
        float maximum;
        WeightedScale scale;
    };
    std::vector<NodeCall> calls;
    std::vector<NodeGrades> grades;
    // Per candidate in row order, then per node: the pass writes each
    // candidate's side by side, and writeEntries reads them so. Every
    // candidate's is set by the pass before the sums read it.
    std::unique_ptr<Counted[]> found;
    std::size_t rows = 0;
    std::size_t at(std::size_t index, std::size_t n) const noexcept { return index * calls.size() + n; }
    // Set by fix when every node has one range for every candidate, so
    // that the pass's findings are written straight into the entries.
    std::vector<Fixed> fixed;
    bool certaintyMarked = false;
    // Set (with `fixed`) when the pass only keeps what it finds and
    // writeEntries then writes every entry of the nodes whole, graded: each
    // entry's line is written once, never read first. The certainty
    // details then lie `detailsAt` bytes into each record's room, and each
    // node's certainty percentage is kept in `percents` like `found`.
    bool whole = false;
    std::size_t detailsAt = 0;
    std::unique_ptr<float[]> percents;
    // Set when keepFound writes all of each record's certainty details,
    // from `detailsAt` to the end of its room, these many bytes of whole
    // lines: it builds them at hand and writes each line once past the
    // caches, so that none is read from memory first. As the responses
    // placed in the pass, they are ordered by finishHeldResponses when the
    // pass's slice ends.
    std::size_t detailLines = 0;
    static constexpr std::size_t kMostDetailLines =
        ((kMaxExamNodes + 1) * sizeof(TCertaintyMarkDetail) + alignof(TExamScoreEntry) - 1)
        / alignof(TExamScoreEntry) * alignof(TExamScoreEntry);

    // Works out what every candidate shares on each node; on the calling
    // thread, once the nodes' ranges are ready.
    void fix(const ExamScoreRun& run)
    {
        fixed.clear();
        if (calls.empty())
            return;
        certaintyMarked = calls.front().sheet.Info.CM;
        if (calls.front().sheet.Selections)
            return;
        std::vector<Fixed> all;
        all.reserve(calls.size());
        for (const auto& call : calls) {
            if (!call.scale || !call.parallel)
                return;
            const TExamInfo* parent = call.exam.Parent;
            const bool parentCounts = parent && parent->ScoreIndex > 0 && run.calculated(parent);
            const auto& range = call.plan.readyRange(call.node, TCandidateInfo());
            int parentNode = -1;
            for (std::size_t p = 0; parentCounts && p < all.size(); ++p)
                if (&calls[p].exam == parent)
                    parentNode = static_cast<int>(p);
            all.push_back({static_cast<std::size_t>(call.exam.ScoreIndex), call.selectionIndex,
                           parentCounts ? static_cast<std::size_t>(parent->ScoreIndex) : 0, parentNode,
                           range.minimum, range.maximum, *call.scale});
        }
        fixed = std::move(all);
        // The nodes are numbered one after the other (startAllNodes), so
        // their entries follow each other in every record.
        for (std::size_t n = 0; n < fixed.size(); ++n)
            assert(fixed[n].scoreIndex == fixed.front().scoreIndex + n);
    }

    // Scores the candidate at `index` in row order on every node, from the
    // one pass's findings (one per node) when it has them, or only keeps
    // them when the entries are written whole afterwards.
    // With `fresh` the record was made in the pass and its nodes'
    // certainty details are still to be written.
    void score(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
               const ExamScorePlan::NodeCertainty* certainty, bool fresh = false)
    {
        if (whole) {
            keepFound(c, index, scores, certainty);
            return;
        }
        // An absent candidate reads nothing of the pass.
        if (!fixed.empty() && (scores || !c.Attended)) {
            scoreFound(c, index, scores, certainty, fresh);
            return;
        }
        const auto count = calls.size();
        for (std::size_t n = 0; n < count; ++n) {
            Found pass = scores ? Found{&scores[n], certainty ? &certainty[n] : nullptr} : Found{};
            pass.fresh = fresh;
            auto& to = found[at(index, n)];
            to = Counted::of(0, 0, 0, 0, false);
            if (scoreCandidate(calls[n], c, true, pass)) {
                const auto& e = c.score(calls[n].exam.ScoreIndex);
                to = Counted::of(e.Raw, 0, 0, e.Correct, true);
            }
        }
    }

    // What scoreCandidate makes of the pass's findings on every node, the
    // nodes' shared facts read from `fixed`; `scores` only for a candidate
    // who attended.
    void scoreFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                    const ExamScorePlan::NodeCertainty* certainty, bool fresh)
    {
        const auto count = fixed.size();
        const CandidateSelection chosen(c);
        for (std::size_t n = 0; n < count; ++n) {
            const auto& node = fixed[n];
            // Certainty is written into the details the list holds.
            auto& e = entryToFill(c, static_cast<int>(node.scoreIndex));
            auto& to = found[at(index, n)];
            startEntry(e, node.minimum, node.maximum);
            to = Counted::of(0, 0, 0, 0, false);
            if (!c.Attended || !chosen.includes(node.selectionIndex)) {
                if (fresh && certaintyMarked)
                    ::new (static_cast<void*>(&e.CMDetail())) TCertaintyMarkDetail();
                continue;
            }
            const auto& s = scores[n];
            e.Raw = s.raw;
            e.Taken = s.answered;
            if (certaintyMarked) {
                auto& call = calls[n];
                // A fresh detail has no earlier raw mark to keep.
                if (fresh && certainty)
                    e.CMDetail().CMRaw = 0;
                else if (fresh)
                    ::new (static_cast<void*>(&e.CMDetail())) TCertaintyMarkDetail();
                e.CMPercent = certainty ? call.plan.certaintyPercent(certainty[n], e.CMDetail())
                                        : call.plan.certaintyPercent(call.node, c, e.CMDetail());
            }
            if (!e.Taken && node.parentIndex != 0) {
                const auto* parent = c.findScore(static_cast<int>(node.parentIndex));
                e.Taken = parent && parent->Taken;
            }
            if (!e.Taken)
                continue;
            e.Correct = s.correct;
            e.Wrong = s.wrong;
            e.NotAnswered = s.notAnswered;
            if (const auto weighted = node.scale.of(e.Raw))
                e.Weighted = *weighted;
            to = Counted::of(e.Raw, 0, 0, e.Correct, true);
        }
    }

    TCertaintyMarkDetail* detailsOf(TCandidateInfo& c) const noexcept
    {
        return reinterpret_cast<TCertaintyMarkDetail*>(reinterpret_cast<std::byte*>(&c) + detailsAt);
    }

    // What scoreFound would write into the candidate's entries, kept in
    // `found` (and `percents`) instead; only the certainty details are
    // written here, each whole.
    void keepFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                   const ExamScorePlan::NodeCertainty* certainty)
    {
        const auto count = fixed.size();
        const CandidateSelection chosen(c);
        auto* details = certaintyMarked ? detailsOf(c) : nullptr;
        alignas(TExamScoreEntry) std::byte built[kMostDetailLines];
        if (details && detailLines != 0) {
            // Those before the nodes' and the bytes after them are blank;
            // each node's is written whole below.
            const auto first = fixed.front().scoreIndex * sizeof(TCertaintyMarkDetail);
            const auto end = first + count * sizeof(TCertaintyMarkDetail);
            std::memset(built, 0, first);
            std::memset(built + end, 0, detailLines - end);
            details = reinterpret_cast<TCertaintyMarkDetail*>(built);
        }
        // Every node's detail at once from the pass's counts, so that the
        // nodes' divisions overlap (those of a node the candidate's
        // selection leaves out are blanked below).
        const bool together = details && certainty && c.Attended;
        if (together)
            calls.front().plan.certaintyDetails(certainty, count, details + fixed.front().scoreIndex,
                                                &percents[at(index, 0)]);
        std::array<bool, kMaxExamNodes + 1> taken;
        for (std::size_t n = 0; n < count; ++n) {
            const auto& node = fixed[n];
            auto& to = found[at(index, n)];
            auto* detail = details ? details + node.scoreIndex : nullptr;
            taken[n] = false;
            if (!c.Attended || !chosen.includes(node.selectionIndex)) {
                to = Counted::of(0, 0, 0, 0, false);
                if (detail) {
                    ::new (static_cast<void*>(detail)) TCertaintyMarkDetail();
                    percents[at(index, n)] = 0;
                }
                continue;
            }
            const auto& s = scores[n];
            if (detail && !together) {
                auto& call = calls[n];
                // A detail written here has no earlier raw mark to keep.
                if (certainty)
                    detail->CMRaw = 0;
                else
                    ::new (static_cast<void*>(detail)) TCertaintyMarkDetail();
                percents[at(index, n)] = certainty ? call.plan.certaintyPercent(certainty[n], *detail)
                                                   : call.plan.certaintyPercent(call.node, c, *detail);
            }
            bool isTaken = s.answered;
            if (!isTaken && node.parentNode >= 0) {
                isTaken = taken[static_cast<std::size_t>(node.parentNode)];
            } else if (!isTaken && node.parentIndex != 0) {
                const auto* parent = c.findScore(static_cast<int>(node.parentIndex));
                isTaken = parent && parent->Taken;
            }
            taken[n] = isTaken;
            to = Counted::of(s.raw, s.notAnswered, s.wrong, s.correct, isTaken);
        }
        if (details && detailLines != 0)
            streamBytes(reinterpret_cast<char*>(detailsOf(c)), reinterpret_cast<const char*>(built), detailLines);
    }

    // Writes the candidate's entry of node `n` from what keepFound kept,
    // graded on the node's statistics, into `e`, a blank entry.
    [[gnu::always_inline]] void composeEntry(TExamScoreEntry& e, std::size_t n, const TCandidateInfo& c,
                                             const CandidateSelection& chosen, std::size_t index,
                                             const TExamStatistics& stats) const noexcept
    {
        const auto& node = fixed[n];
        const auto& f = found[at(index, n)];
        const bool included = chosen.includes(node.selectionIndex);
        e.Minimum = node.minimum;
        e.Maximum = node.maximum;
        if (c.Attended && included) {
            e.Raw = f.raw;
            e.Taken = f.counted();
            if (percents)
                e.CMPercent = percents[at(index, n)];
            if (e.Taken) {
                e.Correct = f.correct();
                e.Wrong = f.wrong();
                e.NotAnswered = f.notAnswered();
                if (const auto weighted = node.scale.of(e.Raw))
                    e.Weighted = *weighted;
            }
        }
        gradeEntry(e, c.Attended, included, grades[n], stats);
    }

    // Every entry of the nodes of the candidate at `index` in row order,
    // written whole and graded; with `papers` (the nodes of the papers
    // whose percentages the first node combines, or a negative score index
    // for one outside them) the first node's combined. The entries are
    // composed side by side, then stored once, as one run of lines.
    void writeEntries(TCandidateInfo& c, std::size_t index, const std::vector<ExamScoreRun::DoneNode>& done,
                      const std::vector<int>& papers, const TExamInfo& master) const noexcept
    {
        const auto count = fixed.size();
        const CandidateSelection chosen(c);
        auto* details = certaintyMarked ? detailsOf(c) : nullptr;
        alignas(TExamScoreEntry) std::byte room[(kMaxExamNodes + 1) * sizeof(TExamScoreEntry)];
        auto* lines = reinterpret_cast<TExamScoreEntry*>(room);
        for (std::size_t n = 0; n < count; ++n)
            composeEntry(*::new (static_cast<void*>(lines + n)) TExamScoreEntry(), n, c, chosen, index,
                         done[n].stats);
        if (!papers.empty()) {
            double sum = 0;
            for (const int paper : papers) {
                if (paper >= 0) {
                    sum += lines[static_cast<std::size_t>(paper)].Weighted;
                } else if (const auto* e = c.findScore(-paper)) {
                    sum += e->Weighted;
                }
            }
            combineEntryPercentages(lines[0], sum, papers.size(), master, grades.front(),
                                    c.Attended && chosen.includes(fixed.front().selectionIndex));
        }
        if (details)
            for (std::size_t n = 0; n < count; ++n)
                lines[n].useDetail(details + fixed[n].scoreIndex);
        c.Scores.storeRun(fixed.front().scoreIndex, lines, count);
        std::destroy_n(lines, count);
    }
};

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
    if (nodes != 0)
        plan.readyBatch(read.inUse);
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
        // The details are written as whole lines where they fill the
        // room's last lines and the pass writes them all.
        constexpr std::size_t line = alignof(TExamScoreEntry);
        const auto detailBytes = read.roomBytes - read.detailsAt;
        read.detailsStreamed = read.detailsByPass && all->whole && all->certaintyMarked && read.detailsAt % line == 0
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

// The nodes of the one pass scored from what it kept, candidate by
// candidate.
void scoreAllNodes(ExamScoreRun& run, AllNodes& all, Progress& progress)
{
    const auto& list = run.candidatesInRowOrder;
    ParallelPass(list.size(), progress, false, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Found first = foundOf(run, 0, i);
            all.score(*list[i], i, first.scores, first.certainty);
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

// Numbers the nodes of the one pass and readies their ranges.
void startAllNodes(ReportContext& context, ExamScoreRun& run, ExamScorePlan& plan, const TSheetDef& sheet,
                   AllNodes& all)
{
    const auto& nodes = run.batchNodes;
    const auto count = nodes.size();
    const int first = nodes.front()->ScoreIndex;
    all.calls.reserve(count);
    all.grades.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        auto& exam = *nodes[n];
        exam.ScoreIndex = first + static_cast<int>(n);
        if (n > 0)
            run.markCalculated(&exam);
        all.calls.push_back({context, run, plan, plan.node(exam), exam, sheet,
                             exam.ScoreIndex - 1 + context.SelectionOffset, static_cast<int>(n), true});
        all.grades.emplace_back(exam);
    }
    // A node's range depends on the candidate's sub-test selection alone:
    // one candidate of each selection readies every node.
    const auto& list = run.candidatesInRowOrder;
    std::vector<TCandidateInfo*> samples;
    TCandidateInfo blank;
    if (sheet.Selections) {
        std::unordered_set<std::string_view> seen;
        for (auto* c : list)
            if (seen.insert(c->SubTestSelection).second)
                samples.push_back(c);
    } else if (!list.empty()) {
        // Without selections a range reads nothing of the candidate, whose
        // record may not be made yet.
        samples.push_back(&blank);
    }
    for (auto& call : all.calls) {
        plan.readyRanges(call.node, samples);
        // Without selections every candidate has the node's one range.
        if (!sheet.Selections && !samples.empty())
            call.scale.emplace(plan.readyRange(call.node, *samples.front()), call.exam,
                               context.Options.AllowNegativePercent);
    }
    all.rows = list.size();
    all.found = std::make_unique_for_overwrite<AllNodes::Counted[]>(list.size() * count);
}

// The nodes' statistics, each in row order, then every candidate of the
// list graded on every node. With `combine` a first node that is a
// percentage master combines its papers' percentages in the same pass,
// once the candidate's papers are graded, as its call would afterwards.
void finishAllNodes(ReportContext& context, ExamScoreRun& run, AllNodes& all, TCandReportList& candidates,
                    bool populationSD, bool combine)
{
    const auto& nodes = run.batchNodes;
    const auto count = nodes.size();
    const auto rows = run.candidatesInRowOrder.size();
    std::vector<ExamScoreRun::DoneNode> done(count);
    ParallelSlices(count, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            StatSums sums;
            for (std::size_t i = 0; i < rows; ++i)
                if (const auto& f = all.found[all.at(i, n)]; f.counted())
                    sums.add(f.raw, f.correct());
            done[n] = {nodes[n], nodes[n]->ScoreIndex, sums.finish(populationSD), sums.count(), false};
        }
    });

    const auto& master = *nodes.front();
    const auto papers = combine ? percentPapers(master, run) : std::vector<int>();
    if (all.whole) {
        // The papers by their place among the nodes; one outside them by
        // its score index, negated.
        std::vector<int> paperNodes;
        const int first = master.ScoreIndex;
        for (const int index : papers) {
            const auto n = index - first;
            const bool among = n >= 0 && static_cast<std::size_t>(n) < count
                               && nodes[static_cast<std::size_t>(n)]->ScoreIndex == index;
            paperNodes.push_back(among ? n : -index);
        }
        const auto& list = run.candidatesInRowOrder;
        ParallelPass(rows, progressOf(context), false, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                all.writeEntries(*list[i], i, done, paperNodes, master);
            TScoreEntries::finishStores();
        });
        if (!papers.empty())
            run.combinedMaster = &master;
        run.doneNodes = std::move(done);
        return;
    }
    std::vector<std::size_t> indexes(count);
    for (std::size_t n = 0; n < count; ++n)
        indexes[n] = static_cast<std::size_t>(nodes[n]->ScoreIndex);
    ParallelPass(candidates.Count(), progressOf(context), false, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            auto& c = candidates[i];
            const CandidateSelection chosen(c);
            for (std::size_t n = 0; n < count; ++n) {
                const auto at = indexes[n];
                auto& e = entryToFill(c, static_cast<int>(at));
                gradeEntry(e, c.Attended, chosen.includes(all.calls[n].selectionIndex), all.grades[n],
                           done[n].stats);
            }
            if (!papers.empty())
                combineCandidatePercentages(candidates[i], master, papers, all.grades.front(),
                                            all.calls.front().selectionIndex);
        }
    });
    if (!papers.empty())
        run.combinedMaster = &master;
    run.doneNodes = std::move(done);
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
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}});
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
