// The tallies of one question over the ranks, by histogram or candidate by candidate.
#include "reports/statistics/ItemStatsPassParts.h"

#include "model/exam/ExamInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <optional>

namespace km {

using namespace itemstats;

// Counts by response slot over a run of ranks, with the sums of their
// raw and weighted scores.
struct ItemStatsPass::Histogram {
    // Slots are the response index plus one, so the index -1 of a multiple response lands in slot
    // 0 and no response in slot 1.
    std::array<std::int64_t, kResponseSlots> count{};
    std::array<double, kResponseSlots> raw{};
    std::array<double, kResponseSlots> weighted{};
};

// The answers at one position of a block that straddles a group or
// fifth bound, gathered whole and shared out once the block is done.
struct ItemStatsPass::BlockTally {
    std::array<double, kResponseSlots> count{}; // by the slot the count goes to
    // Raw and weighted sums stay under the slot that was read, while the count above moves to the
    // entry's countSlot, so an answer's count and its sums can sit in different slots.
    std::array<double, kResponseSlots> raw{};
    std::array<double, kResponseSlots> weighted{};
    // Answers flagged as the key, and those flagged as another answer letter; an answer with
    // neither flag adds to neither figure.
    double key = 0;
    double other = 0;
};

// A question every candidate reads alike: each position's tallies come
// from histograms of the runs of ranks that lie in one group and fifth.
void ItemStatsPass::fastQuestion(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes)
{
    const std::size_t n = counted.size();
    // Cleared for each position, so after the loop it holds the last position's figures alone. The
    // shortcut further down may read it only because the question then has a single position.
    Histogram all;
    for (std::size_t i = qa; i < qb; ++i) {
        const PositionPlan& p = plans[i];
        // Version table 0 can stand for every candidate here because walkStretch takes this path
        // only when all positions of the question are uniform.
        const VersionEntry& e = tables[0][i];
        const auto& index = p.single ? singleTable : partsTable;
        const unsigned char* row = &bytes[(i - start) * n];
        all = Histogram{};
        for (const Segment& seg : segments) {
            if (!seg.whole) {
                // One block across a bound.
                BlockTally t;
                // The candidates of a block are tied, so none of them belongs to one group by
                // himself: their answers are summed first and divided by the block's shares
                // afterwards.
                for (std::size_t r = seg.begin; r < seg.end; ++r)
                    gather(t, i, e, std::size_t(index[row[r]] + 1), ranks[r]);
                // The segment is a single block, so the block of its first rank gives the shares
                // for all of it.
                settle(i, t, blocks[ranks[seg.begin].block]);
                // The question's own sums and the frequencies need whole candidates, not shares,
                // so the block is counted again undivided. Its weighted scores are left out, as
                // nothing reads them from this histogram.
                for (std::size_t r = seg.begin; r < seg.end; ++r) {
                    const std::size_t slot = std::size_t(index[row[r]] + 1);
                    ++all.count[slot];
                    all.raw[slot] += ranks[r].raw;
                }
                continue;
            }
            // Four interleaved histograms keep the additions independent.
            std::array<Histogram, 4> h{};
            std::size_t r = seg.begin;
            for (; r + 4 <= seg.end; r += 4)
                for (std::size_t k = 0; k < 4; ++k) {
                    const std::size_t slot = std::size_t(index[row[r + k]] + 1);
                    ++h[k].count[slot];
                    h[k].raw[slot] += rankRaw[r + k];
                    h[k].weighted[slot] += rankWeighted[r + k];
                }
            // Up to three ranks are left over: a run of 10 takes two rounds of four, and the last
            // two go into the first histogram.
            for (; r < seg.end; ++r) {
                const std::size_t slot = std::size_t(index[row[r]] + 1);
                ++h[0].count[slot];
                h[0].raw[slot] += rankRaw[r];
                h[0].weighted[slot] += rankWeighted[r];
            }
            for (std::size_t k = 1; k < 4; ++k)
                for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                    h[0].count[slot] += h[k].count[slot];
                    h[0].raw[slot] += h[k].raw[slot];
                    h[0].weighted[slot] += h[k].weighted[slot];
                }
            spread(i, e, h[0], seg);
            for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                all.count[slot] += h[0].count[slot];
                all.raw[slot] += h[0].raw[slot];
            }
        }
        for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
            // Frequencies go by the slot read, not by countSlot. No check of who took the sub-test
            // is needed, since this path requires that all did.
            freqRaw[i * kResponseSlots + slot] += std::uint32_t(all.count[slot]);
            cmCounted[i] += int(all.count[slot]);
        }
    }
    const PositionPlan& last = plans[qb - 1];
    TQuestionSums& sums = s.m_questions[std::size_t(last.question) - 1];
    // The score then depends on the slot alone, so whole slots are added instead of candidates: 30
    // candidates scoring 2 add 60 to SumScore and 120 to SumScoreSq.
    if (qb - qa == 1) {
        // One position: the question's score is the answer's.
        const VersionEntry& e = tables[0][qa];
        for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
            const double c = double(all.count[slot]);
            if (c == 0)
                continue;
            double Q = e.score[slot];
            // Raised to 0 before the square and the product with the total are formed, so that all
            // three sums use the same score.
            if (last.negativeZero && Q < 0)
                Q = 0;
            sums.SumScore += Q * c;
            sums.SumScoreSq += Q * Q * c;
            sums.SumScoreTotal += Q * all.raw[slot];
            // With one counted position a candidate's share of correct answers is 1 or 0, so the
            // facility grows by the number of correct candidates.
            if (e.counted && (e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect))
                sums.SumFacility += c;
            sums.Candidates += int(c);
        }
        return;
    }
    double sumScore = 0;
    double sumSquares = 0;
    double sumTotal = 0;
    double facility = 0;
    // With several positions the score hangs on the combination of a candidate's answers, which
    // the histograms no longer hold, so each candidate is read again down the rows of the layout.
    for (std::size_t r = 0; r < n; ++r) {
        double Q = 0;
        int R = 0;
        int C = 0;
        for (std::size_t i = qa; i < qb; ++i) {
            const VersionEntry& e = tables[0][i];
            const std::size_t slot =
                std::size_t((plans[i].single ? singleTable : partsTable)[bytes[(i - start) * n + r]] + 1);
            Q += e.score[slot];
            if (e.counted) {
                ++C;
                R += (e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect) ? 1 : 0;
            }
        }
        // The floor applies to the question's sum, not to each position: parts of 1, -1 and -1
        // give -1 and so 0, where flooring each part would give 1.
        if (last.negativeZero && Q < 0)
            Q = 0;
        // Each candidate adds the fraction he got right, 3 of 4 giving 0.75. Without a counted
        // position he adds nothing, which also avoids dividing by zero, yet he still counts in
        // Candidates.
        if (C > 0)
            facility += double(R) / C;
        sumScore += Q;
        sumSquares += Q * Q;
        sumTotal += Q * rankRaw[r];
    }
    sums.SumFacility += facility;
    sums.SumScore += sumScore;
    sums.SumScoreSq += sumSquares;
    sums.SumScoreTotal += sumTotal;
    sums.Candidates += int(n);
}

// A run of ranks wholly in one group and one fifth, into the tallies.
void ItemStatsPass::spread(std::size_t i, const VersionEntry& e, const Histogram& h, const Segment& seg)
{
    const std::size_t L = std::size_t(plans[i].position) - 1;
    const std::size_t g = std::size_t(seg.group);
    // Positions count from 1 and each has three consecutive group tallies: position 5, group 2 is
    // at 4 * 3 + 2 = 14.
    TResponseTally& tally = s.m_groupResponses[L * 3 + g];
    for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
        const double c = double(h.count[slot]);
        if (c == 0)
            continue;
        const std::uint8_t flags = e.flags[slot];
        tally.Count[e.countSlot[slot]] += c;
        tally.SumRaw[slot] += h.raw[slot];
        tally.SumWeighted[slot] += h.weighted[slot];
        // A position's first three group counts hold key answers and the next three the other
        // answer letters, hence g + 3. The fifths follow the key alone.
        if (flags & kKeyAnswer) {
            s.m_groupCounts[L][g] += c;
            s.m_pentiles[L][std::size_t(seg.fifth)] += c;
        } else if (flags & kOtherAnswer) {
            s.m_groupCounts[L][g + 3] += c;
        }
        // The column is 0 for a valid correct answer, 1 for a valid wrong one and 2 for one that
        // is not valid.
        if (run.singleCorrect)
            s.m_sumTotal[L][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] += h.raw[slot];
    }
}

// One candidate's answer at plan i into the tallies of the group and
// fifth that hold his whole block.
void ItemStatsPass::one(std::size_t i, const VersionEntry& e, std::size_t slot, const Rank& rank,
    const BlockShare& share)
{
    const std::size_t L = std::size_t(plans[i].position) - 1;
    const std::uint8_t flags = e.flags[slot];
    if (run.singleCorrect)
        s.m_sumTotal[L][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] += rank.raw;
    // Valid only for a whole block: it lies in one group and one fifth, so the first share of each
    // is the only one.
    const std::size_t group = std::size_t(share.groups[0].to);
    TResponseTally& tally = s.m_groupResponses[L * 3 + group];
    tally.Count[e.countSlot[slot]] += 1;
    tally.SumRaw[slot] += rank.raw;
    tally.SumWeighted[slot] += rank.weighted;
    if (flags & kKeyAnswer) {
        s.m_groupCounts[L][group] += 1;
        s.m_pentiles[L][std::size_t(share.fifths[0].to)] += 1;
    } else if (flags & kOtherAnswer) {
        s.m_groupCounts[L][group + 3] += 1;
    }
}

// Adds one answer of a straddling block to its tally, to be divided later by settle. The totals by
// correctness do not depend on the group, so they are written at once and must not be shared out
// again.
void ItemStatsPass::gather(BlockTally& t, std::size_t i, const VersionEntry& e, std::size_t slot, const Rank& rank)
{
    const std::uint8_t flags = e.flags[slot];
    if (run.singleCorrect)
        s.m_sumTotal[std::size_t(plans[i].position) - 1][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] +=
            rank.raw;
    t.count[e.countSlot[slot]] += 1;
    t.raw[slot] += rank.raw;
    t.weighted[slot] += rank.weighted;
    if (flags & kKeyAnswer)
        t.key += 1;
    else if (flags & kOtherAnswer)
        t.other += 1;
}

// Divides a gathered block by the ranks it covers in each group and fifth. A block of 4 ranks with
// 3 in one group and 1 in the next splits 2 key answers into 1.5 and 0.5. The counts were already
// moved to their countSlot by gather, so the slots are used as they are.
void ItemStatsPass::settle(std::size_t i, const BlockTally& t, const BlockShare& share)
{
    const std::size_t L = std::size_t(plans[i].position) - 1;
    for (int g = 0; g < share.groupCount; ++g) {
        const Share& f = share.groups[g];
        const std::size_t group = std::size_t(f.to);
        TResponseTally& tally = s.m_groupResponses[L * 3 + group];
        for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
            tally.Count[slot] += f.of(t.count[slot]);
            tally.SumRaw[slot] += f.of(t.raw[slot]);
            tally.SumWeighted[slot] += f.of(t.weighted[slot]);
        }
        s.m_groupCounts[L][group] += f.of(t.key);
        s.m_groupCounts[L][group + 3] += f.of(t.other);
    }
    // The fifths cut the block at bounds of their own, so the key answers are divided afresh from
    // the full count, not from the group shares.
    for (int k = 0; k < share.fifthCount; ++k)
        s.m_pentiles[L][std::size_t(share.fifths[k].to)] += share.fifths[k].of(t.key);
}

// Plans qa..qb-1 are the positions of one question; each candidate is
// taken one by one (versions that read differently, sub-tests not taken
// by all, certainty marks).
void ItemStatsPass::question(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes)
{
    const std::size_t n = counted.size();
    const bool certainty = info.CM;
    // The straddling block being gathered, shared out when it ends.
    std::vector<BlockTally> pending;
    std::optional<std::uint32_t> pendingBlock;
    const auto settlePending = [&] {
        if (pendingBlock)
            for (std::size_t i = qa; i < qb; ++i)
                settle(i, pending[i - qa], blocks[*pendingBlock]);
        pendingBlock.reset();
    };
    for (std::size_t r = 0; r < n; ++r) {
        const Rank& rank = ranks[r];
        const BlockShare& share = blocks[rank.block];
        // An empty pendingBlock differs from every block, so the first straddling block also
        // starts here. Whole blocks in between leave the pending tallies untouched.
        if (!share.whole && pendingBlock != rank.block) {
            settlePending();
            pending.assign(qb - qa, BlockTally{});
            pendingBlock = rank.block;
        }
        double Q = 0;
        int R = 0;
        int C = 0;
        for (std::size_t i = qa; i < qb; ++i) {
            const PositionPlan& p = plans[i];
            // The version is looked up by the position's paper, since a candidate may have a
            // different version on each paper.
            const std::size_t v = versionOf[std::size_t(p.paper) * n + r];
            const VersionEntry& e = tables[v][i];
            const unsigned char ch = bytes[(i - start) * n + r];
            const std::size_t slot = std::size_t((p.single ? singleTable : partsTable)[ch] + 1);
            if (share.whole)
                one(i, e, slot, rank, share);
            else
                gather(pending[i - qa], i, e, slot, rank);
            Q += e.score[slot];
            if (e.counted) {
                ++C;
                if ((e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect))
                    ++R;
            }
            // Only the frequencies and certainty figures are limited to candidates who took the
            // sub-test; the group tallies and the score above take in every counted candidate.
            if (took[p.tookIndex * n + r]) {
                ++freqRaw[i * kResponseSlots + slot];
                ++cmCounted[i];
                if (certainty)
                    certaintyAnswer(*counted[r], p, e, i);
            }
        }
        const PositionPlan& last = plans[qb - 1];
        if (last.negativeZero && Q < 0)
            Q = 0;
        TQuestionSums& sums = s.m_questions[std::size_t(last.question) - 1];
        if (C > 0)
            sums.SumFacility += double(R) / C;
        sums.SumScore += Q;
        sums.SumScoreSq += Q * Q;
        sums.SumScoreTotal += Q * rank.raw;
        ++sums.Candidates;
    }
    // The last straddling block has no later one to trigger its sharing out, so its answers would
    // be lost without this call.
    settlePending();
}

// Reads the candidate's own response codes, not the layout, which is why walk clears the
// changed-by-hand flags in them before each round when certainty marks are kept.
void ItemStatsPass::certaintyAnswer(const TCandidateInfo& c, const PositionPlan& p, const VersionEntry& e,
    std::size_t i)
{
    // Certainty marks follow all of the master exam's answers, as the
    // scoring reads them, whichever node is analysed.
    const int mark = e.source + src.root.ResponseCount;
    bool correct = false;
    const int version = c.Versions[std::size_t(p.paper)];
    const int level = CertaintyLevelOfResponse(list, info, c.ResponseCodes, e.source, mark, p.single, p.paper,
        version, correct, src.settings);
    cmSum[i] += CertaintyScore(info, level, correct, src.settings);
    TCMPositionStats& cm = s.m_cm[std::size_t(p.position) - 1];
    // Levels are numbered from 0, so with three levels the top is 2, and 0 and 1 both count as
    // lower.
    const int top = scoring::certaintyLevels(info) - 1;
    if (correct) {
        ++cm.Correct;
        // A negative level is no usable mark; the settings decide whether it counts as a lower
        // level or as NoCM, with separate switches for correct and wrong answers.
        if (level >= 0)
            ++(level == top ? cm.CorrectTop : cm.CorrectLower);
        else
            ++(src.settings.CorrectNoResponse ? cm.CorrectLower : cm.NoCM);
    } else if (level >= 0) {
        ++(level == top ? cm.WrongTop : cm.WrongLower);
    } else {
        ++(src.settings.NoResponse ? cm.WrongLower : cm.NoCM);
    }
}

} // namespace km
