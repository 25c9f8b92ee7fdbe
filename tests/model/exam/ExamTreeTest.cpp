// The exam tree: question numbering, range checks, papers and grades.
#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace km;
using namespace km::test;
using ::testing::ElementsAre;

// Each node holds a plain Parent pointer that the child list keeps up to date: add sets it to the
// owner, take clears it and clone rebuilds it. examNode takes the name, the first response, the
// response count and optionally the paper number.
TEST(ExamList, AddingMakesTheOwnerTheParentAndTakingReleasesIt)
{
    auto root = examNode("Master", 1, 100);
    auto& child = root->Children.add(examNode("Paper 1", 1, 50, 1));
    EXPECT_EQ(child.Parent, root.get());
    auto& grandChild = child.Children.add(examNode("Sub", 1, 10));
    // Depth counts the steps up through Parent, so a node two levels below the root gives 2.
    EXPECT_EQ(ExamDepth(grandChild), 2);

    // The copy's Parent pointers must lead into the copy at every level. If they still led into
    // the original, they would dangle once that tree was destroyed.
    auto copy = root->clone();
    ASSERT_EQ(copy->Children.size(), 1u);
    EXPECT_EQ(copy->Children[0].Parent, copy.get());
    EXPECT_EQ(copy->Children[0].Children[0].Parent, &copy->Children[0]);
    EXPECT_EQ(copy->Children[0].Children[0].ExamName, "Sub");

    auto taken = root->Children.take(0);
    EXPECT_EQ(taken->Parent, nullptr);
    EXPECT_TRUE(root->Children.empty());
}

// Each case puts A and B under a master covering responses 1 to 100 and compares the whole message
// list, so a surplus line fails as well as a lacking one.
TEST(ValidateExamTree, ReportsEachRangeProblemWithItsText)
{
    // A first of -1 marks a node with a selection of questions instead of a contiguous range; its
    // count is then just the number chosen.
    struct Case {
        const char* what;
        std::int32_t first1, count1, first2, count2;
        std::vector<std::string> lines;
    };
    // A range ends at first + count - 1. A at 1..50 and B at 40..90 share 40..50; B at 95 with 16
    // responses ends at 110, past 100; 1..50 and 51..100 touch without sharing a response and so
    // are sound.
    const Case cases[] = {
        {"overlapping papers", 1, 50, 40, 51, {"A overlaps with B"}},
        {"sub-test outside the master", 1, 50, 95, 16, {"B response range is outside of range of Master"}},
        {"range beside a selection", 1, 10, -1, 5,
         {"Both A and B must have either range or non-contiguous selection."}},
        // A selection has no range, so it overlaps nothing: only the mixed
        // pair is reported.
        {"selection before a range", -1, 10, 1, 5,
         {"Both A and B must have either range or non-contiguous selection."}},
        {"sound tree", 1, 50, 51, 50, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = examNode("Master", 1, 100);
        root->Children.add(examNode("A", c.first1, c.count1));
        root->Children.add(examNode("B", c.first2, c.count2));
        std::vector<std::string> messages;
        EXPECT_EQ(ValidateExamTree(*root, messages, false), c.lines.empty());
        EXPECT_EQ(messages, c.lines);
    }
}

// S1 covers 1..30 and S2 covers 20..29, a clash one level below the papers. The first call leaves
// the list empty because P1 itself lies inside the master; only the recursive call goes down to
// the sub-tests.
TEST(ValidateExamTree, ChecksGrandchildrenOnlyWhenRecursiveAndKeepsEarlierLines)
{
    auto root = ExamTreeBuilder("Master", 1, 100)
                    .paper("P1", 1, 1, 50)
                    .subTest("S1", 1, 30)
                    .subTest("S2", 20, 10)
                    .build();
    std::vector<std::string> messages;
    EXPECT_TRUE(ValidateExamTree(*root, messages, false));
    EXPECT_FALSE(ValidateExamTree(*root, messages, true));
    EXPECT_THAT(messages, ElementsAre("S1 overlaps with S2"));

    // The result depends on the whole list, not just on what this call adds: a childless node
    // gives false because a line was there before. Pass an empty list to learn about one tree.
    std::vector<std::string> earlier{"an earlier line"};
    EXPECT_FALSE(ValidateExamTree(*examNode("Empty", 1, 10), earlier, true));
}

// A (1..50) and B (40..59) overlap, yet nothing is said of them, because with a node given only
// the checks that involve it are made. C runs from 95 to 104 and so leaves the master's range.
TEST(ValidateExamTree, OnlyChecksPairsThatInvolveTheGivenNode)
{
    auto root = examNode("Master", 1, 100);
    root->Children.add(examNode("A", 1, 50));
    root->Children.add(examNode("B", 40, 20));
    auto& c = root->Children.add(examNode("C", 95, 10));
    std::vector<std::string> messages;
    ValidateExamTree(*root, messages, true, &c);
    EXPECT_THAT(messages, ElementsAre("C response range is outside of range of Master"));
}

// P2 has 60 responses at 3 parts a question, which makes 20 questions, and its first question, 31,
// follows the 30 of P1. The selection gets first question 0, since it has no place in the running
// numbers, and its count of 9 stands as its question count.
TEST(PrepareExamTree, NumbersQuestionsAndSetsTheCertaintyOffsetEverywhere)
{
    auto root = ExamTreeBuilder("Master", 1, 100).paper("P1", 1, 1, 30).subTest("S1", 1, 30).build();
    auto& second = root->Children.add(examNode("P2", 31, 60, 2));
    second.PartsPerQuestion = 3;
    root->Children.add(examNode("Chosen", -1, 9));
    root->Children[0].QuestionCount = 30;

    PrepareExamTree(*root, nullptr, root->ResponseCount);

    EXPECT_EQ(root->Children[0].FirstQuestion, 1);
    EXPECT_EQ(second.FirstQuestion, 31);
    EXPECT_EQ(second.QuestionCount, 20);
    EXPECT_EQ(root->Children[2].FirstQuestion, 0);
    EXPECT_EQ(root->Children[2].QuestionCount, 9);
    // The offset is the third argument, here the root's 100 responses, and it must reach the root,
    // the papers and the sub-test alike.
    for (const TExamInfo* node : {root.get(), &root->Children[0], &root->Children[0].Children[0], &second})
        EXPECT_EQ(node->CMOffset, 100);
}

// Rows are tried from the top and the first that passes wins, so the order of the rows matters.
// The empty threshold and "5 points" are skipped: read as 0 and 5 they would give a score of 10
// the grade C or D instead of E. Blanks around a number do no harm.
TEST(GradeForScore, FirstRowThatPassesGivesTheGrade)
{
    TExamInfo exam;
    auto& scheme = exam.GradeScheme;
    scheme.Grades[0] = "A";
    scheme.Values[0] = "70";
    scheme.Grades[1] = "B";
    scheme.Values[1] = "60";
    scheme.Grades[2] = "C";
    scheme.Values[2] = "";
    scheme.Grades[3] = "D";
    scheme.Values[3] = "5 points";
    scheme.Grades[4] = "E";
    scheme.Values[4] = " 0 ";

    struct Case {
        std::uint8_t type;
        float score;
        const char* grade;
    };
    for (const auto& c : {Case{0, 70, "B"}, Case{0, 70.5f, "A"}, Case{0, 10, "E"}, Case{0, 0, ""}, Case{1, 70, "A"},
                          Case{1, 0, "E"}}) {
        SCOPED_TRACE(c.score);
        // Type 0 wants a score above the threshold, type 1 a score at or above it. So 70 against
        // "70" fails for type 0 and falls to B, but gives A for type 1; a score of 0 passes no row
        // under type 0 and the grade is empty.
        scheme.ExpressionType = c.type;
        EXPECT_EQ(GradeForScore(exam, c.score, -1, -1), c.grade);
    }
}

TEST(GradeForScore, ThresholdsAreStoredNumbersRoundedToSingle)
{
    // A row whose threshold is no stored number never applies; one beyond
    // single precision is rounded to it (-1e39 to minus infinity, 1e-46 to 0).
    struct Case {
        const char* threshold;
        std::uint8_t type;
        float score;
        const char* grade;
    };
    // The refused texts come with scores that would pass if the text were read leniently, such as
    // 6 against "5,5" taken as 5. With 1e-46 rounded to 0, a score of 0 fails "above" and passes
    // "at or above".
    for (const auto& c : {Case{"+-5", 0, 0, "Else"}, Case{"-inf", 0, 0, "Else"}, Case{"5,5", 1, 6, "Else"},
                          Case{"12abc", 1, 20, "Else"}, Case{"-1e39", 0, -3e38f, "Row"},
                          Case{"1e-46", 0, 0, "Else"}, Case{"1e-46", 1, 0, "Row"}, Case{"+5.5", 1, 5.5f, "Row"}}) {
        SCOPED_TRACE(c.threshold);
        TExamInfo exam;
        auto& scheme = exam.GradeScheme;
        scheme.ExpressionType = c.type;
        scheme.Grades[0] = "Row";
        scheme.Values[0] = c.threshold;
        scheme.Grades[1] = "Else";
        // This row catches the scores that pass the first one by. Getting "Else" rather than an
        // empty grade shows that a bad threshold skips its own row and does not end the search.
        scheme.Values[1] = "-1e30";
        EXPECT_EQ(GradeForScore(exam, c.score, -1, -1), c.grade);
    }
}

// The threshold must be rounded to single precision before comparing. 60.1f is about 60.0999985,
// so against 60.1 in double precision it would fail and give "Zero".
TEST(GradeForScore, GradesTheSelectedScoreInSinglePrecision)
{
    TExamInfo exam;
    auto& scheme = exam.GradeScheme;
    scheme.ExpressionType = 1;
    scheme.Grades[0] = "Pass";
    scheme.Values[0] = "60.1";
    scheme.Grades[1] = "Zero";
    scheme.Values[1] = "0";

    scheme.Selector = kGradeWeightedScore;
    EXPECT_EQ(GradeForScore(exam, 0, 60.1f, 0), "Pass");
    scheme.Selector = kGradeStandardScore;
    EXPECT_EQ(GradeForScore(exam, 99, 99, 60.1f), "Pass");
    scheme.Selector = kGradeRawScore;
    EXPECT_EQ(GradeForScore(exam, 60.0f, 99, 99), "Zero");
    scheme.Selector = 7; // grades a score of 0
    // A score of 99 would earn "Pass", so "Zero" shows that none of the three scores was used.
    EXPECT_EQ(GradeForScore(exam, 99, 99, 99), "Zero");
}

// The nearest paper number on the way up wins: S takes 2 from its parent, while Innermost takes 3
// from Inner and not 2 from P2. The root's own 9 never counts, and a node outside the tree gives 0
// even though it has paper number 4. The node count includes the root.
TEST(ExamPaperNo, GivesTheInnermostPaperBelowTheRoot)
{
    auto root = ExamTreeBuilder("Master", 1, 100).paper("P2", 2, 1, 50).subTest("S", 1, 20).build();
    root->PaperNo = 9;
    auto& paper = root->Children[0];
    auto& sub = paper.Children[0];
    auto& inner = sub.Children.add(examNode("Inner", 1, 10, 3));
    auto& innermost = inner.Children.add(examNode("Innermost", 1, 5));
    const auto stranger = examNode("Elsewhere", 1, 10, 4);

    EXPECT_EQ(ExamPaperNo(*root, sub), 2);
    EXPECT_EQ(ExamPaperNo(*root, innermost), 3);
    EXPECT_EQ(ExamPaperNo(*root, *root), 0);
    EXPECT_EQ(ExamPaperNo(*root, *stranger), 0);
    EXPECT_EQ(ExamNodeCount(*root), 5);
}

// Paper 1 has style 1 and paper 2 has style 0. From the root, style 0 is found through P2 although
// the root's ExamPaper is 1. P1 has no children, so there its own paper decides, and the style of
// P2 beside it is not seen.
TEST(ExamUsesSheetStyle, LooksAtThePaperInForceOfEveryNodeBelow)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(0, 3, 60)});
    auto root = ExamTreeBuilder("Master", 1, 110).paper("P1", 1, 1, 50).paper("P2", 2, 51, 60).build();
    root->ExamPaper = 1;
    EXPECT_TRUE(ExamUsesSheetStyle(*root, sheet, 0));
    EXPECT_TRUE(ExamUsesSheetStyle(root->Children[0], sheet, 1));
    EXPECT_FALSE(ExamUsesSheetStyle(root->Children[0], sheet, 0));
}

TEST(ExamRanges, InsideAndOverlapAtTheirEdges)
{
    const auto node = examNode("N", 11, 10); // 11..20
    EXPECT_TRUE(IsRangeInside(*node, 11, 10));
    EXPECT_FALSE(IsRangeInside(*node, 11, 11));
    EXPECT_FALSE(IsRangeInside(*node, 10, 2));
    EXPECT_TRUE(RangesOverlap(*node, 20, 5));
    EXPECT_FALSE(RangesOverlap(*node, 21, 5));
    EXPECT_TRUE(RangesOverlap(*node, 1, 11));
    EXPECT_FALSE(RangesOverlap(*node, 1, 10));
}
