// The shared drawing routines: the statistics line and the listing title.
#include "ReportTestSupport.h"

#include "platform/canvas/Page.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// The texts of the statistics block drawn on a fresh page.
std::string statisticsTexts(ReportScene& scene, const ExamStatisticsLine& line)
{
    // Fixed character widths keep the layout independent of the installed fonts.
    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    canvas::NullCanvasStatus status;
    canvas::ReportCanvas canvas(metrics, sink, status);
    canvas.start();
    PrintExamStatistics(canvas, scene.context, line);
    canvas.finish();
    return pageTexts(sink.pages.at(0));
}

TEST(ExamStatistics, MeanAndDeviationAsShareOfTheRange)
{
    ReportScene scene;
    scene.settings.AllowNegativePercent = false;
    // The shares are taken over the range from -10 to 50, which is 60 wide: the mean is (12.5 +
    // 10) / 60 = 37.5% and the deviation 6 / 60 = 10%. With the minimum taken as 0, the same
    // figures become 12.5 / 50 = 25% and 6 / 50 = 12%.
    EXPECT_EQ(statisticsTexts(scene, {12, -10, 50, 12.5, 6, 0, kChoiceAttended, false, {}}),
        "Maths | Exam:   Mean: 12.5 (37.5%) | St. Dev.: 6.00 (10.00%) | Candidates: 12");
    // AllowNegativePercent takes the minimum as 0.
    scene.settings.AllowNegativePercent = true;
    EXPECT_EQ(statisticsTexts(scene, {12, -10, 50, 12.5, 6, 0, kChoiceAttended, false, std::string("Centre 4")}),
        "Maths | Centre 4 | Exam:   Mean: 12.5 (25.0%) | St. Dev.: 6.00 (12.00%) | Candidates: 12");
    // No range: no percentages.
    scene.settings.AllowNegativePercent = false;
    EXPECT_EQ(statisticsTexts(scene, {3, 5, 5, 5, 0, 0, kChoiceAttended, false, {}}),
        "Maths | Exam:   Mean: 5.0 | St. Dev.: 0.00 | Candidates: 3");
}

TEST(ExamStatistics, ReliabilityCellsAndTrailers)
{
    ReportScene scene;
    struct Case {
        double kr20;
        std::uint8_t choice;
        std::string tail;
    };
    // SEM is the deviation times the root of 1 - KR20: 4 x sqrt(0.15) = 1.55. At a KR20 of exactly
    // 1 or 0 the line ends without an SEM cell.
    const Case cases[] = {
        {1.0, kChoiceAttended, "| KR20: 1.000"},
        {0.0, kChoiceAttended, "| KR20: 0.000"},
        {0.85, kChoiceSelected, "| KR20: 0.850 | SEM: 1.55 | Selected Candidates Only"},
        {0.85, kChoiceAll, "| KR20: 0.850 | SEM: 1.55 | Absentee Candidates Included"},
    };
    for (const Case& c : cases) {
        const std::string text = statisticsTexts(scene, {10, 0, 10, 5, 4, c.kr20, c.choice, true, {}});
        // Compares just the end of the line; the min keeps substr in range if the text is shorter
        // than the tail.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.tail.size())), c.tail) << text;
    }
    // Several full-score answers on a question: neither KR20 nor SEM.
    scene.scoring = ScoringListBuilder(scene.sheet.Info).single({1, 1, 0, 0, 0}).singles(9).build();
    // A KR20 of 0.85 was printed above, so it is the scoring list that removes it here.
    const std::string variable = statisticsTexts(scene, {10, 0, 10, 5, 4, 0.85, kChoiceAttended, true, {}});
    EXPECT_EQ(variable.find("KR20"), std::string::npos) << variable;
}

TEST(ListingTitle, SortFieldAndTestQuestionSuffix)
{
    ReportScene scene;
    struct Case {
        std::uint8_t order;
        bool allow, include;
        const char* text;
    };
    // The suffix depends on AllowTestQns first: when that is off, IncludeTestQns has no effect on
    // the title. Keeping the table order leaves out the "by" part too.
    const Case cases[] = {
        {kSortByNumber, true, true, "Listing - by Candidate Number (All Questions)"},
        {kSortByName, true, false, "Listing - by Candidate Name (Test Questions Excluded)"},
        {kSortByRawScore, false, true, "Listing - by Raw Score"},
        {kSortByWeightedScore, false, true, "Listing - by Weighted Score"},
        {kKeepTableOrder, false, true, "Listing"},
    };
    for (const Case& c : cases) {
        scene.options.CandSortOrder = c.order;
        scene.settings.AllowTestQns = c.allow;
        scene.settings.IncludeTestQns = c.include;
        EXPECT_EQ(ListingTitleText(scene.context, "Listing", scene.options), c.text);
    }
    scene.root->WeightedLow = 0;
    scene.root->WeightedHigh = 100;
    // A weighted range of 0 to 100 renames the weighted score to a percentage. No suffix follows,
    // because the last case of the loop left AllowTestQns off.
    scene.options.CandSortOrder = kSortByWeightedScore;
    EXPECT_EQ(ListingTitleText(scene.context, "Listing", scene.options), "Listing - by Percentage Score");
}

} // namespace
} // namespace km::test
