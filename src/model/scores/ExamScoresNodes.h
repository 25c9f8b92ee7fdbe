// The nodes of a calculation's one pass, scored, graded and written
// candidate by candidate (AllNodes), and the scoring of one candidate on
// one node, which a node's own pass shares with it. Inside the
// calculation only: ExamScores.cpp drives both.
#pragma once

#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresRows.h"
#include "model/scores/ExamScoresSteps.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace km::examscores {

// A node's own call of the calculation: what scoring its candidates reads.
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
Found foundOf(const ExamScoreRun& run, int batchIndex, std::size_t index);

// Scores the candidate on the node, from what the one pass found when it
// has. True when the candidate counts in the node's statistics.
bool scoreCandidate(NodeCall& call, TCandidateInfo& c, bool groupMatches, const Found& found);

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
    // Laid out as the pass's findings on a node, whose answered flag
    // stands where `counted` does: a candidate who attended and chose
    // every node keeps them all in one copy, then only the flags of nodes
    // not answered are worked out.
    struct Counted {
        float raw;
        std::uint16_t notAnswers;
        std::uint16_t wrongs;
        std::uint16_t corrects;
        bool taken;

        static Counted of(float raw, std::uint16_t notAnswered, std::uint16_t wrong, std::int32_t correct,
                          bool counted) noexcept
        {
            return {raw, notAnswered, wrong, static_cast<std::uint16_t>(correct), counted};
        }
        bool counted() const noexcept { return taken; }
        std::int32_t correct() const noexcept { return corrects; }
        std::int32_t wrong() const noexcept { return wrongs; }
        std::int32_t notAnswered() const noexcept { return notAnswers; }
    };
    static_assert(2 * kMaxResponses <= UINT16_MAX); // the most a node counts
    static_assert(sizeof(Counted) == sizeof(ExamScorePlan::NodeScores));
    static_assert(offsetof(Counted, notAnswers) == offsetof(ExamScorePlan::NodeScores, notAnswered));
    static_assert(offsetof(Counted, wrongs) == offsetof(ExamScorePlan::NodeScores, wrong));
    static_assert(offsetof(Counted, corrects) == offsetof(ExamScorePlan::NodeScores, correct));
    static_assert(offsetof(Counted, taken) == offsetof(ExamScorePlan::NodeScores, answered));
    static_assert(std::is_trivially_copyable_v<Counted>
                  && std::is_trivially_copyable_v<ExamScorePlan::NodeScores>);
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
    // The first detail the rooms hold: 1 when entry 0 has none.
    std::size_t firstDetail = 0;
    std::unique_ptr<float[]> percents;
    // Set when keepFound writes all of each record's certainty details,
    // from `firstDetail` to the end of its room, these many bytes of whole
    // lines: it builds them at hand and writes each line once past the
    // caches, so that none is read from memory first. As the responses
    // placed in the pass, they are ordered by finishHeldResponses when the
    // pass's slice ends.
    std::size_t detailLines = 0;
    static constexpr std::size_t kMostDetailLines =
        ((kMaxExamNodes + 1) * sizeof(TCertaintyMarkDetail) + alignof(TExamScoreEntry) - 1)
        / alignof(TExamScoreEntry) * alignof(TExamScoreEntry);

    // The nodes' sums in whole numbers, made as keepFound keeps each
    // candidate's findings (while they are at hand) rather than read back
    // afterwards: one set per thread that kept any, with how many rows it
    // kept. Whole-number sums are the same in any order, so how the rows
    // fell to the threads changes no bit of them.
    struct alignas(64) KeptSums {
        std::array<WholeStatSums, kMaxExamNodes + 1> sums{};
        std::size_t rows = 0;
    };
    // Tells this calculation's sets from those a thread kept before.
    std::uint64_t keptRun = 0;
    std::mutex keptLock;
    std::vector<std::unique_ptr<KeptSums>> keptSums;
    // The set of the calling thread, made on its first use in this run.
    KeptSums& keptSumsHere();

    // What grading gives a candidate who took a node, by raw score: a
    // node's weighted and standard scores and grade depend on the raw
    // score alone once its statistics are known, and its candidates' raw
    // scores gather near its mean, so each one there is graded once.
    // Raw scores are kept in quarter marks from `first`; one that is no
    // whole number of them, or lies outside, is graded as it comes.
    struct Graded {
        float weighted;
        float standard;
        TGradeText grade;
    };
    struct GradedByRaw {
        static constexpr float kUnitsPerMark = 4;
        std::int32_t first = 0;
        std::vector<Graded> byUnit;
        const Graded* find(float raw) const noexcept { return bounds().find(byUnit.data(), raw); }

        // The table's ends in units, worked out once for many look-ups.
        struct Bounds {
            std::int32_t first;
            float low;
            float end;
            [[gnu::always_inline]] const Graded* find(const Graded* byUnit, float raw) const noexcept
            {
                const float units = raw * kUnitsPerMark; // exact: a power of two
                // Written so that a NaN fails too.
                if (!(units >= low && units < end))
                    return nullptr;
                const auto whole = static_cast<std::int32_t>(units);
                // A fraction of a unit, or a negative zero, is no key.
                if (std::bit_cast<std::uint32_t>(static_cast<float>(whole)) != std::bit_cast<std::uint32_t>(units))
                    return nullptr;
                return byUnit + (whole - first);
            }
        };
        Bounds bounds() const noexcept
        {
            return {first, static_cast<float>(first),
                    static_cast<float>(first) + static_cast<float>(byUnit.size())};
        }
    };
    std::vector<GradedByRaw> graded;
    // What writing an entry reads of its node, side by side for every
    // node: made with `graded`.
    struct NodeWriting {
        GradedByRaw::Bounds bounds;
        const Graded* byUnit;
        float minimum;
        float maximum;
        int selectionIndex;
    };
    std::vector<NodeWriting> writing;
    // Fills `graded` for every node from its statistics, once they are
    // known and before writeEntries.
    void gradeNearMeans(const std::vector<ExamScoreRun::DoneNode>& done);

    // Works out what every candidate shares on each node; on the calling
    // thread, once the nodes' ranges are ready.
    void fix(const ExamScoreRun& run);

    // Scores the candidate at `index` in row order on every node, from the
    // one pass's findings (one per node) when it has them, or only keeps
    // them when the entries are written whole afterwards.
    // With `fresh` the record was made in the pass and its nodes'
    // certainty details are still to be written.
    void score(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
               const ExamScorePlan::NodeCertainty* certainty, bool fresh = false);

    // What scoreCandidate makes of the pass's findings on every node, the
    // nodes' shared facts read from `fixed`; `scores` only for a candidate
    // who attended.
    void scoreFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                    const ExamScorePlan::NodeCertainty* certainty, bool fresh);

    TCertaintyMarkDetail* detailsOf(TCandidateInfo& c) const noexcept;

    // What scoreFound would write into the candidate's entries, kept in
    // `found` (and `percents`) instead, and added to the thread's kept
    // sums; only the certainty details are written here, each whole.
    void keepFound(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                   const ExamScorePlan::NodeCertainty* certainty);

    // Whether the parent of `node` was taken by the candidate, who did not
    // answer the node; `kept` holds what is kept of the nodes before it.
    bool parentTaken(const TCandidateInfo& c, const Fixed& node, const Counted* kept) const noexcept;
    // keepFound node by node, for a candidate who did not attend or left a
    // node out, or whose details the pass could not write together.
    void keepChosen(TCandidateInfo& c, std::size_t index, const ExamScorePlan::NodeScores* scores,
                    const ExamScorePlan::NodeCertainty* certainty, TCertaintyMarkDetail* details, bool together,
                    const CandidateSelection& chosen);

    // Writes the candidate's entry of node `n` from what keepFound kept of
    // it, `f` (with its certainty percentage at `percent`, when kept),
    // graded on the node's statistics, into `e`, a blank entry; `attended`
    // and `included` as the candidate's record tells. An entry whose raw
    // score the node grades ahead is composeGraded's instead.
    void composeEntry(TExamScoreEntry& e, std::size_t n, bool attended, bool included, const Counted& f,
                      const float* percent, const TExamStatistics& stats) const noexcept;
    // The same for a candidate who attended, chose and took the node, whose
    // raw score the node grades ahead, at `g`.
    static void composeGraded(TExamScoreEntry& e, float minimum, float maximum, const Counted& f,
                              const float* percent, const Graded& g) noexcept
    {
        e.Raw = f.raw;
        e.Weighted = g.weighted;
        e.Standard = g.standard;
        if (percent)
            e.CMPercent = *percent;
        e.Minimum = minimum;
        e.Maximum = maximum;
        e.Correct = f.correct();
        e.Wrong = f.wrong();
        e.NotAnswered = f.notAnswered();
        e.Taken = true;
        e.Grade = g.grade;
    }

    // The scores and grade of entry `e` of node `n`, taken by a candidate
    // who attended and chose the node, from its raw score.
    void gradeTaken(TExamScoreEntry& e, std::size_t n, const TExamStatistics& stats) const noexcept;

    // Every entry of the nodes of the candidate at `index` in row order,
    // written whole and graded; with `papers` (the nodes of the papers
    // whose percentages the first node combines, or a negative score index
    // for one outside them) the first node's combined. The entries are
    // composed side by side, then stored once, as one run of lines, with
    // entry 0 blank ahead of them where making the record left it.
    void writeEntries(TCandidateInfo& c, std::size_t index, const std::vector<ExamScoreRun::DoneNode>& done,
                      const std::vector<int>& papers, const TExamInfo& master) const noexcept;
};

// Numbers the nodes of the one pass and readies their ranges.
void startAllNodes(ReportContext& context, ExamScoreRun& run, ExamScorePlan& plan, const TSheetDef& sheet,
                   AllNodes& all);
// The nodes of the one pass scored from what it kept, candidate by
// candidate.
void scoreAllNodes(ExamScoreRun& run, AllNodes& all, Progress& progress);
// The nodes' statistics, each in row order, then every candidate graded
// on every node; with `combine` a percentage master's papers combined in
// the same pass.
void finishAllNodes(ReportContext& context, ExamScoreRun& run, AllNodes& all, TCandReportList& candidates,
                    bool populationSD, bool combine);

} // namespace km::examscores
