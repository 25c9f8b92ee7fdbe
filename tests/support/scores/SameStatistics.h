// Two calculations' exam statistics compared to the bit: every mean,
// variance and standard deviation, which a change in the order or the
// width of the sums behind them would move.
#pragma once

#include "model/scores/ExamScores.h"

#include <gtest/gtest.h>

namespace km::test {

inline void expectSameStatistics(const TExamStatistics& a, const TExamStatistics& b)
{
    EXPECT_EQ(a.MeanRaw, b.MeanRaw);
    EXPECT_EQ(a.MeanCorrect, b.MeanCorrect);
    EXPECT_EQ(a.VarianceRaw, b.VarianceRaw);
    EXPECT_EQ(a.VarianceCorrect, b.VarianceCorrect);
    EXPECT_EQ(a.SDRaw, b.SDRaw);
    EXPECT_EQ(a.SDCorrect, b.SDCorrect);
}

} // namespace km::test
