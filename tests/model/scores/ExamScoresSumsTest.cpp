// A node's sums made in whole numbers give, to the bit, the statistics of
// the long-double sums made one by one in row order, and say so only where
// they can: every score a whole number of units, none too large, not too
// many candidates.
#include "model/scores/ExamScoresSteps.h"
#include "support/scores/SameStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace km::examscores {
namespace {

struct Score {
    float raw;
    std::uint16_t correct;
    bool taken = true;
};

struct Sums {
    WholeStatSums whole;
    StatSums inOrder;
};

// The scores summed both ways, the whole-number sums in two slices added
// together.
Sums sumBothWays(const std::vector<Score>& scores)
{
    Sums out;
    WholeStatSums second;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const auto& s = scores[i];
        (i < scores.size() / 2 ? out.whole : second).addIf(s.taken, s.raw, s.correct);
        if (s.taken)
            out.inOrder.add(s.raw, s.correct);
    }
    out.whole.add(second);
    return out;
}

using test::expectSameStatistics;

TEST(WholeStatSums, ExactSumsGiveTheRowOrderStatisticsToTheBit)
{
    constexpr float kLargest = 4096.0f - 1.0f / 1024; // the last whole number of units that fits
    const std::vector<std::vector<Score>> cases = {
        {{1.5f, 3}, {-0.5f, 0}, {12.25f, 13}, {0, 0}, {7.0f, 9, false}, {3.0f / 1024, 1}},
        {{kLargest, 65535}, {-kLargest, 65535}, {kLargest, 1}, {0.5f, 0, false}},
        {{-2.75f, 2}, {-2.75f, 2}, {-2.75f, 2}}, // all equal: no spread
        {{1.0f / 1024, 0}},
        {{std::numeric_limits<float>::quiet_NaN(), 4, false}, {2, 2}, {1, 1}}, // what is not taken never counts
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const auto sums = sumBothWays(cases[k]);
        ASSERT_TRUE(sums.whole.exact());
        EXPECT_EQ(sums.whole.sums().count(), sums.inOrder.count());
        for (const bool population : {false, true})
            expectSameStatistics(sums.whole.sums().finish(population), sums.inOrder.finish(population));
    }
}

TEST(WholeStatSums, ScoresThatCannotSumExactlyAreRefused)
{
    const std::vector<std::vector<Score>> cases = {
        {{1, 1}, {1.0f / 3, 0}, {2, 2}},                // a third
        {{1, 1}, {1.0f / 2048, 0}},                     // finer than a unit
        {{4096, 1}, {1, 1}},                            // too large
        {{-4096, 1}},
        {{1e30f, 0}},
        {{std::numeric_limits<float>::infinity(), 0}},
        {{std::numeric_limits<float>::quiet_NaN(), 0}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(sumBothWays(cases[k]).whole.exact());
    }
}

TEST(WholeStatSums, TooManyCandidatesAreRefused)
{
    WholeStatSums sums;
    for (int i = 0; i < WholeStatSums::kMostCandidates; ++i)
        sums.addIf(true, 1, 1);
    EXPECT_TRUE(sums.exact());
    sums.addIf(false, 1, 1);
    EXPECT_TRUE(sums.exact());
    sums.addIf(true, 1, 1);
    EXPECT_FALSE(sums.exact());
}

} // namespace
} // namespace km::examscores
