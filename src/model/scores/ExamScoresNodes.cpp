// The nodes of the one pass: what every candidate shares on each node
// worked out once, each candidate's findings kept or written straight
// into its entries, the nodes' sums in row order, and every entry then
// written whole and graded.
#include "model/scores/ExamScoresNodes.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

namespace km::examscores {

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

// Works out what every candidate shares on each node; on the calling
// thread, once the nodes' ranges are ready.
void AllNodes::fix(const ExamScoreRun& run)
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
void AllNodes::score(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                     const ExamScorePlan::NodeCertainty* certainty, bool fresh)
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
void AllNodes::scoreFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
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

TCertaintyMarkDetail* AllNodes::detailsOf(TCandidateInfo& c) const noexcept
{
    return reinterpret_cast<TCertaintyMarkDetail*>(reinterpret_cast<std::byte*>(&c) + detailsAt);
}

// What scoreFound would write into the candidate's entries, kept in
// `found` (and `percents`) instead; only the certainty details are
// written here, each whole.
void AllNodes::keepFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                         const ExamScorePlan::NodeCertainty* certainty)
{
    const auto count = fixed.size();
    const CandidateSelection chosen(c);
    // The record may be made at hand: its details lie in its room.
    auto* room = certaintyMarked ? reinterpret_cast<TCertaintyMarkDetail*>(recordRoom(c) + detailsAt) : nullptr;
    auto* details = room;
    // Built from detail 0, though the room may hold them from detail 1.
    alignas(TExamScoreEntry) std::byte built[kMostDetailLines + sizeof(TCertaintyMarkDetail)];
    const auto skipped = firstDetail * sizeof(TCertaintyMarkDetail);
    if (details && detailLines != 0) {
        // Those before the nodes' and the bytes after them are blank;
        // each node's is written whole below.
        const auto first = fixed.front().scoreIndex * sizeof(TCertaintyMarkDetail);
        const auto end = first + count * sizeof(TCertaintyMarkDetail);
        std::memset(built + skipped, 0, first - skipped);
        std::memset(built + end, 0, skipped + detailLines - end);
        details = reinterpret_cast<TCertaintyMarkDetail*>(built);
    }
    // Every node's detail at once from the pass's counts, so that the
    // nodes' divisions overlap (those of a node the candidate's
    // selection leaves out are blanked below).
    const bool together = details && certainty && c.Attended;
    if (together)
        calls.front().plan.certaintyDetails(certainty, count, details + fixed.front().scoreIndex,
                                            &percents[at(index, 0)]);
    // Made at hand, then stored once: reading back what was just stored
    // into `found` would wait for its lines to come from memory.
    Counted made[kMaxExamNodes + 1];
    const auto kept = std::min(count, std::size(made));
    if (c.Attended && chosen.includesAll() && (!details || together) && kept == count) {
        // Every node as the pass found it; one not answered is taken when
        // its parent is (a parent comes before its children). Node by
        // node, each a copy of known size: two calls to copy a few
        // hundred bytes cost more than the copies.
        auto* keep = &found[at(index, 0)];
        for (std::size_t n = 0; n < count; ++n) {
            std::memcpy(static_cast<void*>(&made[n]), &scores[n], sizeof(Counted));
            if (!made[n].taken)
                made[n].taken = parentTaken(c, fixed[n], made);
            std::memcpy(static_cast<void*>(&keep[n]), &made[n], sizeof(Counted));
        }
    } else {
        keepChosen(c, index, scores, certainty, details, together, chosen);
        std::memcpy(static_cast<void*>(made), &found[at(index, 0)], kept * sizeof(Counted));
    }
    if (details && detailLines != 0)
        streamBytes(reinterpret_cast<char*>(room) + skipped, reinterpret_cast<const char*>(built) + skipped,
                    detailLines);
    // The nodes' sums while what was kept is at hand.
    auto& sums = keptSumsHere();
    for (std::size_t n = 0; n < std::min(kept, sums.sums.size()); ++n)
        sums.sums[n].addIf(made[n].counted(), made[n].raw, made[n].corrects);
    ++sums.rows;
    // The pass is done with the record.
    placeHeldRecord(c);
}

namespace {

// Numbers each calculation's kept sums apart.
std::atomic<std::uint64_t> nextKeptRun{1};

struct KeptHere {
    std::uint64_t run = 0;
    AllNodes::KeptSums* sums = nullptr;
};
thread_local KeptHere keptHere;

} // namespace

AllNodes::KeptSums& AllNodes::keptSumsHere()
{
    if (keptHere.run != keptRun || !keptHere.sums) {
        const std::lock_guard lock(keptLock);
        keptSums.push_back(std::make_unique<KeptSums>());
        keptHere = {keptRun, keptSums.back().get()};
    }
    return *keptHere.sums;
}

// Whether the parent of `node` was taken, for a candidate who did not
// answer the node; `kept` the nodes kept before it.
bool AllNodes::parentTaken(const TCandidateInfo& c, const Fixed& node, const Counted* kept) const noexcept
{
    if (node.parentNode >= 0)
        return kept[static_cast<std::size_t>(node.parentNode)].taken;
    if (node.parentIndex == 0)
        return false;
    const auto* parent = c.findScore(static_cast<int>(node.parentIndex));
    return parent && parent->Taken;
}

// keepFound for a candidate who did not attend or left a node out, node
// by node; also the details the pass could not write together.
void AllNodes::keepChosen(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                          const ExamScorePlan::NodeCertainty* certainty, TCertaintyMarkDetail* details,
                          bool together, const CandidateSelection& chosen)
{
    const auto count = fixed.size();
    auto* kept = &found[at(index, 0)];
    for (std::size_t n = 0; n < count; ++n) {
        const auto& node = fixed[n];
        auto& to = kept[n];
        auto* detail = details ? details + node.scoreIndex : nullptr;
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
        to = Counted::of(s.raw, s.notAnswered, s.wrong, s.correct, s.answered || parentTaken(c, node, kept));
    }
}

// Writes the candidate's entry of node `n` from what keepFound kept of it,
// `f` (with its certainty percentage at `percent`, when kept), graded on
// the node's statistics, into `e`, a blank entry.
[[gnu::always_inline]] inline void AllNodes::composeEntry(TExamScoreEntry& e, std::size_t n, bool attended,
                                                          bool included, const Counted& f, const float* percent,
                                                          const TExamStatistics& stats) const noexcept
{
    const auto& node = fixed[n];
    e.Minimum = node.minimum;
    e.Maximum = node.maximum;
    if (attended && included) {
        e.Raw = f.raw;
        e.Taken = f.counted();
        if (percent)
            e.CMPercent = *percent;
        if (e.Taken) {
            e.Correct = f.correct();
            e.Wrong = f.wrong();
            e.NotAnswered = f.notAnswered();
            gradeTaken(e, n, stats);
            return;
        }
    }
    gradeEntry(e, attended, included, grades[n], stats);
}

// The scores and grade of entry `e` of node `n`, taken by a candidate
// who attended and chose the node, from its raw score.
void AllNodes::gradeTaken(TExamScoreEntry& e, std::size_t n, const TExamStatistics& stats) const noexcept
{
    if (const auto weighted = fixed[n].scale.of(e.Raw))
        e.Weighted = *weighted;
    gradeEntry(e, true, true, grades[n], stats);
}

namespace {

// How far from a node's mean, in standard deviations, its raw scores are
// graded ahead; at least this many marks either side; at most this many
// quarter marks in all.
constexpr float kGradedDeviations = 8;
constexpr float kLeastGradedMarks = 16;
constexpr std::int64_t kMostGradedUnits = 4096;

} // namespace

// Fills `graded` for every node from its statistics, once they are known
// and before writeEntries: each raw score near the node's mean graded as
// composeEntry would grade it.
void AllNodes::gradeNearMeans(const std::vector<ExamScoreRun::DoneNode>& done)
{
    const auto count = fixed.size();
    graded.assign(count, {});
    writing.clear();
    ParallelSlices(count, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            const auto& stats = done[n].stats;
            const float mean = stats.MeanRaw;
            const float spread = std::max(kGradedDeviations * std::fabs(stats.SDRaw), kLeastGradedMarks);
            if (!std::isfinite(mean) || !std::isfinite(spread))
                continue;
            // Within the node's range, and no farther than a whole table.
            const float low = std::max(mean - spread, fixed[n].minimum);
            const float high = std::min(mean + spread, fixed[n].maximum);
            constexpr float units = GradedByRaw::kUnitsPerMark;
            if (!(low <= high) || std::fabs(low) * units > 1 << 24 || std::fabs(high) * units > 1 << 24)
                continue;
            auto first = static_cast<std::int64_t>(std::ceil(low * units));
            auto last = static_cast<std::int64_t>(std::floor(high * units));
            if (last - first >= kMostGradedUnits) {
                // The table's worth of scores around the mean.
                const auto middle = std::clamp(static_cast<std::int64_t>(std::nearbyint(mean * units)), first, last);
                first = std::max(first, middle - kMostGradedUnits / 2);
                last = first + kMostGradedUnits - 1;
            }
            if (last < first)
                continue;
            auto& table = graded[n];
            table.first = static_cast<std::int32_t>(first);
            table.byUnit.reserve(static_cast<std::size_t>(last - first + 1));
            for (auto k = first; k <= last; ++k) {
                TExamScoreEntry e;
                e.Raw = static_cast<float>(k) / units;
                e.Taken = true;
                gradeTaken(e, n, stats);
                table.byUnit.push_back({e.Weighted, e.Standard, e.Grade});
            }
        }
    });
    writing.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        writing.push_back({graded[n].bounds(), graded[n].byUnit.data(), fixed[n].minimum, fixed[n].maximum,
                           fixed[n].selectionIndex});
}

// Every entry of the nodes of the candidate at `index` in row order,
// written whole and graded; with `papers` (the nodes of the papers
// whose percentages the first node combines, or a negative score index
// for one outside them) the first node's combined. The entries are
// composed side by side, then stored once, as one run of lines, with
// entry 0 blank ahead of them where making the record left it.
void AllNodes::writeEntries(TCandidateInfo& c, std::size_t index, const std::vector<ExamScoreRun::DoneNode>& done,
                            const std::vector<int>& papers, const TExamInfo& master) const noexcept
{
    const auto count = fixed.size();
    const CandidateSelection chosen(c);
    auto* details = certaintyMarked ? detailsOf(c) : nullptr;
    // The nodes' entries, after room for entry 0.
    alignas(TExamScoreEntry) std::byte room[(kMaxExamNodes + 2) * sizeof(TExamScoreEntry)];
    auto* lines = reinterpret_cast<TExamScoreEntry*>(room) + 1;
    // What every entry reads of the candidate, read once.
    const bool attended = c.Attended;
    const Counted* kept = found.get() + index * count;
    const float* percent = percents ? percents.get() + index * count : nullptr;
    const NodeWriting* quick = attended && writing.size() == count ? writing.data() : nullptr;
    for (std::size_t n = 0; n < count; ++n) {
        auto& e = *::new (static_cast<void*>(lines + n)) TExamScoreEntry();
        const Counted& f = kept[n];
        const float* percentHere = percent ? percent + n : nullptr;
        // Nearly every entry: taken, its raw score graded ahead.
        if (quick && f.counted()) {
            const auto& node = quick[n];
            if (chosen.includes(node.selectionIndex))
                if (const auto* g = node.bounds.find(node.byUnit, f.raw)) {
                    composeGraded(e, node.minimum, node.maximum, f, percentHere, *g);
                    continue;
                }
        }
        composeEntry(e, n, attended, chosen.includes(fixed[n].selectionIndex), f, percentHere, done[n].stats);
    }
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
                                attended && chosen.includes(fixed.front().selectionIndex));
    }
    if (details)
        for (std::size_t n = 0; n < count; ++n)
            lines[n].useDetail(details + fixed[n].scoreIndex);
    // Entry 0, no node's, goes with the nodes' when making the record
    // leaves it (its detail, blank, lies with theirs).
    const auto first = fixed.front().scoreIndex;
    if (entriesMadeFirst(static_cast<int>(first)) == 0) {
        auto* blank = ::new (static_cast<void*>(lines - 1)) TExamScoreEntry();
        if (details && firstDetail == 0)
            blank->useDetail(details);
        c.Scores.storeRun(0, blank, count + 1);
        std::destroy_n(blank, count + 1);
        return;
    }
    c.Scores.storeRun(first, lines, count);
    std::destroy_n(lines, count);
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
    all.keptRun = nextKeptRun.fetch_add(1, std::memory_order_relaxed);
    all.keptSums.clear();
}

namespace {

// How many records ahead writing their entries asks for a record's lines.
constexpr std::size_t kWriteAhead = 6;

// Rows a slice of the nodes' sums takes at least.
constexpr std::size_t kSumGrain = 1024;

// The nodes' statistics into `done`. Where a node's sums are exact in
// whole numbers, they are those keepFound made as it kept the rows, or
// else the rows are summed in slices on the run's threads, all nodes at
// once; a node with any other score is summed in row order. Where every
// entry is written whole, the raw scores near each node's mean are then
// graded ahead.
void sumAllNodes(const ExamScoreRun& run, AllNodes& all, bool populationSD,
                 std::vector<ExamScoreRun::DoneNode>& done)
{
    const auto& nodes = run.batchNodes;
    const auto count = nodes.size();
    const auto rows = run.candidatesInRowOrder.size();
    // The sums keepFound made as it kept every row once; else they are
    // made here from what was kept.
    std::size_t keptRows = 0;
    for (const auto& kept : all.keptSums)
        keptRows += kept->rows;
    const bool madeAlready = keptRows == rows && count <= std::tuple_size_v<decltype(AllNodes::KeptSums::sums)>;
    const auto slices = madeAlready ? all.keptSums.size() : SliceCount(rows, kSumGrain);
    std::vector<WholeStatSums> sliced(slices * count);
    if (madeAlready) {
        for (std::size_t slice = 0; slice < slices; ++slice)
            std::copy_n(all.keptSums[slice]->sums.begin(), count, sliced.begin() + slice * count);
    } else {
        ParallelSlices(rows, kSumGrain, [&](std::size_t slice, std::size_t begin, std::size_t end) {
            // Node by node, each node's sums at hand; the slice's rows stay
            // in the caches from one node to the next.
            for (std::size_t n = 0; n < count; ++n) {
                WholeStatSums sums;
                for (std::size_t i = begin; i < end; ++i) {
                    const auto& f = all.found[all.at(i, n)];
                    sums.addIf(f.counted(), f.raw, f.corrects);
                }
                sliced[slice * count + n] = sums;
            }
        });
    }
    std::vector<std::size_t> inexact;
    for (std::size_t n = 0; n < count; ++n) {
        WholeStatSums whole;
        for (std::size_t slice = 0; slice < slices; ++slice)
            whole.add(sliced[slice * count + n]);
        if (!whole.exact()) {
            inexact.push_back(n);
            continue;
        }
        const auto sums = whole.sums();
        done[n] = {nodes[n], nodes[n]->ScoreIndex, sums.finish(populationSD), sums.count(), false};
    }
    ParallelSlices(inexact.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto n = inexact[k];
            StatSums sums;
            for (std::size_t i = 0; i < rows; ++i)
                if (const auto& f = all.found[all.at(i, n)]; f.counted())
                    sums.add(f.raw, f.correct());
            done[n] = {nodes[n], nodes[n]->ScoreIndex, sums.finish(populationSD), sums.count(), false};
        }
    });
    if (all.whole)
        all.gradeNearMeans(done);
}

} // namespace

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
    sumAllNodes(run, all, populationSD, done);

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
            for (std::size_t i = begin; i < end; ++i) {
                // What writing reads of a record a few on (its selection,
                // entries and attendance), asked for ahead: each record's
                // lines come from memory.
                if (i + kWriteAhead < end) {
                    const auto* ahead = reinterpret_cast<const char*>(list[i + kWriteAhead]);
                    __builtin_prefetch(ahead + offsetof(TCandidateInfo, SubTestSelection));
                    __builtin_prefetch(ahead + offsetof(TCandidateInfo, Scores));
                    __builtin_prefetch(ahead + offsetof(TCandidateInfo, Attended));
                }
                all.writeEntries(*list[i], i, done, paperNodes, master);
            }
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

} // namespace km::examscores
