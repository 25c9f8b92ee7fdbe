// The exam definition dialog's rules: node view and store, the percentage
// boxes, the exam date and the non-contiguous question choice.
#include "model/exam/ExamSetup.h"

#include "fixtures/ExamFixtures.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// The view is an editable copy, and storing it writes back only what the options allow. The same
// edits are tried without and with StructuralEdit.
TEST(ExamSetup, StructuralFieldsNeedTheStructuralEdit)
{
    auto root = test::ExamTreeBuilder("Master", 1, 40).paper("Paper 1", 1, 1, 20).build();
    auto& paper = root->Children[0];
    ExamSetupOptions plain;
    auto view = ShowExamNode(paper, plain);
    EXPECT_FALSE(view.RangeEnabled);
    EXPECT_FALSE(view.PaperFieldsVisible);
    // These fields are disabled or hidden in this view, so changes to them must not reach the
    // node: it keeps 20 responses and paper number 1.
    view.ResponseCount = "10";
    view.PaperNo = "2";
    StoreExamNode(view, paper, plain);
    EXPECT_EQ(paper.ResponseCount, 20);
    EXPECT_EQ(paper.PaperNo, 1);

    ExamSetupOptions structural;
    structural.StructuralEdit = true;
    view = ShowExamNode(paper, structural);
    EXPECT_TRUE(view.RangeEnabled);
    EXPECT_TRUE(view.PaperFieldsVisible);
    view.ResponseCount = "10";
    view.ExamPaper = "x"; // not a number: the node keeps its value
    StoreExamNode(view, paper, structural);
    EXPECT_EQ(paper.ResponseCount, 10);
    EXPECT_EQ(paper.ExamPaper, root->Children[0].ExamPaper);
}

TEST(ExamSetup, MeanPercentageOnTheRootOfATwoPaperSheet)
{
    auto root = test::ExamTreeBuilder("Master", 1, 40).build();
    root->WeightedLow = 5;
    root->WeightedHigh = 12.5f;
    ExamSetupOptions options;
    // With two papers on the sheet the root's percentage boxes become available; with one, further
    // down, they are disabled.
    options.SheetPaperCount = 2;
    auto view = ShowExamNode(*root, options);
    ASSERT_TRUE(view.PercentEnabled);
    EXPECT_EQ(view.WeightedHigh, "12.5");
    // The two boxes exclude each other: checking the mean clears the one checked just before, and
    // it also disables the weighted range.
    CheckAddPercent(view, true);
    CheckMeanPercent(view, true);
    EXPECT_FALSE(view.AddPercent);
    EXPECT_FALSE(view.WeightedEnabled);
    // Storing the mean style resets the range to 0 to 100, so the earlier 5 and 12.5 do not stay
    // behind in disabled boxes.
    StoreExamNode(view, *root, options);
    EXPECT_EQ(root->PercentStyle, 2);
    EXPECT_EQ(root->WeightedLow, 0);
    EXPECT_EQ(root->WeightedHigh, 100);

    options.SheetPaperCount = 1; // boxes disabled: style back to weighted
    view = ShowExamNode(*root, options);
    EXPECT_FALSE(view.PercentEnabled);
    view.WeightedHigh = "12.5";
    StoreExamNode(view, *root, options);
    EXPECT_EQ(root->PercentStyle, 0);
    EXPECT_FLOAT_EQ(root->WeightedHigh, 12.5f) << "the range keeps its decimals";
}

TEST(ExamSetup, ExamDatesMoveTwoDigitYearsForwardAndRefuseNonsense)
{
    struct Case {
        const char* typed;
        const char* pattern;
        bool valid;
        const char* shown;
    };
    // Years move into a window whose edge lies between 40 and 50 in these rows: 40 becomes 2040,
    // and so does 1940 typed in full, while 50 and 1950 both give 1950. The result is written in
    // the given pattern, with leading zeros added. 31 February is refused because no such day
    // exists, while blank text is valid and stays empty.
    const Case cases[] = {
        {"01/02/40", "dd/mm/yyyy", true, "01/02/2040"},   {"1/2/1940", "dd/mm/yyyy", true, "01/02/2040"},
        {"01/02/1950", "dd/mm/yyyy", true, "01/02/1950"}, {"01/02/50", "dd/mm/yyyy", true, "01/02/1950"},
        {"12/31/99", "mm/dd/yy", true, "12/31/99"},       {"31/02/2020", "dd/mm/yyyy", false, ""},
        {"today", "dd/mm/yyyy", false, ""},               {"  ", "dd/mm/yyyy", true, ""},
    };
    for (const auto& c : cases) {
        const auto check = ValidateExamDate(c.typed, c.pattern);
        EXPECT_EQ(check.Valid, c.valid) << c.typed;
        if (c.valid)
            EXPECT_EQ(check.Text, c.shown) << c.typed;
        else
            EXPECT_EQ(check.Message, "Invalid Date.\r\nMust be " + std::string(c.pattern) + ".");
    }
}

TEST(ExamSetup, ClearedExamNumberStoresMinusOneAndDisablesTheDate)
{
    auto root = test::ExamTreeBuilder("Master", 1, 40).build();
    root->ExamNumber = 12;
    // The date is kept as a serial number, where 0 means no date.
    root->ExamDate = ExamDateSerial(2026, 3, 4);
    ExamSetupOptions options;
    auto view = ShowExamNode(*root, options);
    EXPECT_EQ(view.ExamDate, "04/03/2026");
    view.ExamNumber = " ";
    // The unreadable date does no harm here: with the exam number cleared, the stored date becomes
    // 0 whatever the box holds.
    view.ExamDate = "bad";
    StoreExamNode(view, *root, options);
    EXPECT_EQ(root->ExamNumber, -1);
    EXPECT_EQ(root->ExamDate, 0);
    // Shown again, the stored -1 appears as an empty, disabled number box and not as "-1".
    view = ShowExamNode(*root, options);
    EXPECT_FALSE(view.ExamNumberEnabled);
    EXPECT_EQ(view.ExamNumber, "");
}

TEST(ExamSetup, DefineCountsChosenQuestionsTimesParts)
{
    auto sheet = test::sheetWithPapers({test::paperSpec(0, 4, 80)});
    auto root = test::ExamTreeBuilder("Master", 1, 80)
                    .paper("Paper 1", 1, 1, 80, 4)
                    .subTest("Odd", 1, 8)
                    .subTest("Even", 9, 8)
                    .build();
    auto& paper = root->Children[0];
    paper.FirstQuestion = 1;
    // The paper's 80 responses at 4 parts per question make 20 questions, which is also the size
    // of the choice vector below.
    paper.QuestionCount = 20;
    // Starting from one sub-test, the search finds the paper above it and gathers all of its
    // sub-tests, so that their choices can be compared.
    auto target = FindQuestionChoiceTarget(*root, paper.Children[1]);
    ASSERT_EQ(target.Exam, &paper);
    ASSERT_EQ(target.SubTests.size(), 2u);
    std::vector<bool> chosen(20);
    // The vector counts from 0 but questions count from 1, so index 6 stands for question 7.
    chosen[2] = chosen[6] = chosen[8] = true; // questions 3, 7 and 9
    ApplyQuestionChoice(target, *target.SubTests[0], chosen, sheet);
    // Three chosen questions of four parts each make 12 responses. As they do not form one run,
    // there is no first response, and -1 is stored in its place.
    EXPECT_EQ(target.SubTests[0]->ResponseCount, 12);
    EXPECT_EQ(target.SubTests[0]->FirstResponse, -1);
    EXPECT_TRUE(target.SubTests[0]->isSelected(7));
    EXPECT_FALSE(target.SubTests[0]->isSelected(8));
    EXPECT_FALSE(QuestionsShared(target));
    // The second sub-test now takes the same questions as the first, and this overlap is what
    // QuestionsShared reports.
    ApplyQuestionChoice(target, *target.SubTests[1], chosen, sheet);
    EXPECT_TRUE(QuestionsShared(target));

    // A root without papers has nothing to choose from, which the caller sees as an empty list of
    // sub-tests.
    auto lone = test::ExamTreeBuilder("Master", 1, 20).build();
    EXPECT_TRUE(FindQuestionChoiceTarget(*lone, *lone).SubTests.empty());
}

} // namespace
} // namespace km
