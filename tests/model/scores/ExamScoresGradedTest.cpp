// The raw scores a node grades ahead are found only where the score is
// exactly one of them: a fraction of a quarter mark, a negative zero, a
// score past either end or no number at all is graded as it comes.
#include "model/scores/ExamScoresNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace km::examscores {
namespace {

TEST(GradedByRaw, FindsOnlyTheQuarterMarksItHolds)
{
    // Quarter marks -2 to 1.75; each graded score tells its own key.
    AllNodes::GradedByRaw table;
    table.first = -8;
    for (int k = -8; k < 8; ++k)
        table.byUnit.push_back({static_cast<float>(k), 0, {}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float raw;
        std::optional<int> key;
    } cases[] = {
        {-2.0f, -8},       {0.0f, 0},         {0.25f, 1},         {1.75f, 7},      {-0.5f, -2},
        {-0.0f, {}},       {0.3f, {}},        {0.125f, {}},       {2.0f, {}},      {-2.25f, {}},
        {nan, {}},         {infinity, {}},    {-infinity, {}},    {1e30f, {}},     {-1e30f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto* found = table.find(c.raw);
        ASSERT_EQ(found != nullptr, c.key.has_value());
        if (found) {
            EXPECT_EQ(found->weighted, static_cast<float>(*c.key));
        }
    }
}

} // namespace
} // namespace km::examscores
