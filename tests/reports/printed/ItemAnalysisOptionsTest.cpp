// The response orders the Item Analysis options offer for an exam.
#include "reports/ReportTestSupport.h"
#include "reports/printed/ItemAnalysisOptions.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

using Items = std::vector<std::string>;

const Items kSingleAnswerItems{"Response Number", "Question Point Biserial Correlation Coefficient"};
const Items kPartItems{
    "Response Number", "Item Point Biserial Correlation Coefficient", "Question Correlation Coefficient"};

// Paper 1: ten single-answer questions; paper 2: five questions of four
// true/false parts (positions 11 to 30).
struct TwoPaperScene {
    ReportScene scene;
    std::unique_ptr<TExamInfo> partsPaper = examNode("Paper 2", 11, 20, 2);
    // This node has no start and no length; the ExamPaper set in the constructor is what ties it
    // to paper 2.
    std::unique_ptr<TExamInfo> spread = examNode("Spread", 0, 0);

    TwoPaperScene()
    {
        // Paper 1 takes positions 1 to 10 and paper 2 the next 20. The scoring below is added in
        // the same order: ten singles, then 5 x 4 = 20 true/false parts.
        scene.sheet = sheetWithPapers({paperSpec(1, 5, 10), paperSpec(0, 4, 20)});
        ScoringListBuilder scoring(scene.sheet.Info);
        scoring.singles(10);
        for (int q = 0; q < 5; ++q)
            scoring.trueFalse({1, 0, 1, 0});
        scene.scoring = scoring.build();
        spread->ExamPaper = 2;
    }
};

TEST(ItemAnalysisSortChoice, FollowsThePaperOfTheChosenExam)
{
    TwoPaperScene s;
    ReportRunContext& context = s.scene.context;
    const struct {
        const char* exam;
        TExamInfo* node;
        Items items;
    } rows[] = {
        {"whole exam: its first response is on the single-answer paper", s.scene.root.get(), kSingleAnswerItems},
        {"a node over the true/false paper", s.partsPaper.get(), kPartItems},
        {"a node without a range, on the true/false paper in force", s.spread.get(), kPartItems},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exam);
        // The choice is worked out from the context's current exam, so the node must be set first.
        // The rows share one context, and each call replaces what the row before left there.
        context.setExam(*row.node, 1);
        const ItemAnalysisSortChoice choice = itemAnalysisSortChoice(context);
        EXPECT_TRUE(choice.offered);
        EXPECT_EQ(choice.items, row.items);
    }
}

TEST(ItemAnalysisSortChoice, IsNotOfferedWhenAQuestionHasTwoCorrectItems)
{
    ReportScene scene;
    ScoringListBuilder scoring(scene.sheet.Info);
    // Nine questions have one correct letter and the tenth accepts both A and B. That one question
    // is enough to withdraw the choice for the whole exam.
    scoring.singles(9).single({1, 1, 0, 0, 0});
    scene.scoring = scoring.build();
    const ItemAnalysisSortChoice choice = itemAnalysisSortChoice(scene.context);
    EXPECT_FALSE(choice.offered);
    // The designed captions stay, so the stored order is shown as it is.
    EXPECT_EQ(choice.items, (Items{"&Response Number ", "&Item Point Biserial Correlation Coefficient",
                                "&Question Correlation Coefficient"}));
}

} // namespace
} // namespace km::test
