// The Item Analysis report through its PDF text and its recorded pages.
#include "reports/ItemStatsScene.h"

#include "reports/printed/ItemAnalysis.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// Three questions keyed A (or as `scoring` keys them).
ItemScene threeQuestions(ScoringList* scoring = nullptr)
{
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 3)});
    // A list passed in is moved from, so the caller must not use it afterwards. It has to cover
    // three positions, as the sheet and the exam tree here do.
    ScoringList list = scoring ? std::move(*scoring) : ScoringListBuilder(sheet.Info).singles(3).build();
    return ItemScene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 3).build());
}

// Four candidates: scores 3, 2, 1 and 0 on three questions keyed A.
void addFour(ItemScene& scene)
{
    for (const char* r : {"AAA", "AAB", "ABB", "BBB"})
        scene.add(r);
}

std::string all(const std::vector<std::string>& pages)
{
    // The pages are joined so that a test can look for text without knowing which page it falls
    // on. The line break keeps the end of one page from running into the start of the next.
    std::string text;
    for (const auto& p : pages)
        text += p + "\n";
    return text;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ItemAnalysisReport, KeyFiguresThirdsAndFrequenciesOfAQuestion)
{
    TempRoot temp;
    ItemScene scene = threeQuestions();
    addFour(scene);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    const auto pages = report.pdf(temp.path() / "ia.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_EQ(pages.size(), 3u); // a page per question
    const std::string& p = pages[0];
    EXPECT_TRUE(has(p, "Item Analysis Report (All Questions) (Response Order)")) << p;
    EXPECT_TRUE(has(p, "Candidates: 4")) << p;
    EXPECT_TRUE(has(p, "Question 1 Thirds Right Wrong R-W Void")) << p;
    // Three of four candidates are right, so the mean is 3 / 4 = 0.750, and R-W is 75 - 25 = 50.
    EXPECT_TRUE(has(p, "Mean Score: 0.750 % All 75.0 25.0 50.0 0.0")) << p;
    // The figures fit one candidate in each outer group: AAA on top with 100% right and BBB at the
    // bottom with 0%. The discrimination is the difference as a fraction, 1.000 - 0.000.
    EXPECT_TRUE(has(p, "33% Item Discrimination: 1.000 Upper 100.0 0.0 100.0 0.0")) << p;
    // r of 1110 with 3210: 1.5 / sqrt(0.75 x 5) = 0.775.
    EXPECT_TRUE(has(p, "Point Biserial: 0.775 Lower 0.0 100.0 -100.0 0.0")) << p;
    EXPECT_TRUE(has(p, "Correct Answer: A Facility 75.0")) << p;
    // The headings come first in the extracted text and the figures after them in the same order:
    // Multi 0, Blank 0, A 75, B 25, then C, D and E at 0.
    EXPECT_TRUE(has(p, "% Answer Frequency Multi Blank A B C D E 0.0 0.0 75.0 25.0 0.0 0.0 0.0")) << p;

    // The point-biserial does not move with the divisor option.
    report.options.StandardDeviation = true;
    // A correlation divides the covariance by both standard deviations. Whether these use n or n -
    // 1, the divisor cancels, so the value stays at 0.775.
    const auto byN = report.pdf(temp.path() / "ia2.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_FALSE(byN.empty());
    EXPECT_TRUE(has(byN[0], "Point Biserial: 0.775")) << byN[0];
}

TEST(ItemAnalysisReport, NoCandidatesGivesOneLine)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 3)});
    ScoringList list = ScoringListBuilder(sheet.Info).singles(3).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 3).build());
    ItemReportHarness report(scene);
    const auto pages = report.pdf(temp.path() / "none.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "No candidates to report on.")) << pages[0];
    // The opening bracket matters: it matches the heading that goes on with the scope and the
    // order, as in "(All Questions)", and not the bare report title.
    EXPECT_FALSE(has(pages[0], "Item Analysis Report (")) << pages[0];
}

TEST(ItemAnalysisReport, WithdrawnAndSeveralCorrectAnswersAndTheGroupLabel)
{
    TempRoot temp;
    // threeQuestions takes only the scoring and makes its own sheet, so this one must have the
    // same shape: one paper, five letters, three questions.
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 3)});
    ScoringListBuilder builder(sheet.Info);
    // Question 1 accepts A or B, question 2 has no correct letter and so counts as withdrawn, and
    // question 3 is keyed A alone.
    builder.single({1, 1, 0, 0, 0}).single({0, 0, 0, 0, 0}).single({1, 0, 0, 0, 0});
    ScoringList list = builder.build();
    ItemScene scene = threeQuestions(&list);
    addFour(scene);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    report.options.ThirdsProportion = 27.5f;
    const std::string text = all(report.pdf(temp.path() / "w.pdf", PrintItemAnalysisReport, "Item Analysis Report"));
    EXPECT_TRUE(has(text, "Question 2 Withdrawn")) << text;
    // The label drops the fraction of the proportion: 27.5 is printed as 27%, where rounding would
    // give 28%.
    EXPECT_TRUE(has(text, "27% Item Discrimination:")) << text;
    EXPECT_TRUE(has(text, "Highest Scoring Response: A")) << text;
    // The search covers the text of all pages, so question 3 must go without a mean and a
    // point-biserial too, although it has a single correct answer.
    EXPECT_FALSE(has(text, "Mean Score:")) << text;
    EXPECT_FALSE(has(text, "Point Biserial:")) << text;
}

TEST(ItemAnalysisReport, EightLettersShowTheFiveMostGivenAndRest)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 8, 2)});
    ScoringList list = ScoringListBuilder(sheet.Info).singles(2, 8).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 2).build());
    for (const char* r : {"HA", "HA", "HA", "GA", "GA", "AA", "BA", "CA", "DA", "EB"})
        scene.add(r);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    report.options.Thirds = false;
    const auto pages = report.pdf(temp.path() / "h.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_FALSE(pages.empty());
    // H 3, G 2, then five letters given once in the order the sort leaves.
    EXPECT_TRUE(has(pages[0], "Multi Blank H G")) << pages[0];
    // After Multi and Blank at 0 come the five columns, 30 + 20 + 10 + 10 + 10. Two of the letters
    // given once are left over and make up Rest, 20, so the row adds up to 100.
    EXPECT_TRUE(has(pages[0], "Rest 0.0 0.0 30.0 20.0 10.0 10.0 10.0 20.0")) << pages[0];
}

TEST(ItemAnalysisReport, TrueFalseColumnsAndTheQuestionLine)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(0, 2, 4)});
    ScoringListBuilder builder(sheet.Info);
    // The four positions are keyed T F and F T, so the first candidate below, TFFT, has every part
    // right.
    builder.trueFalse({1, 0}).trueFalse({0, 1});
    ScoringList list = builder.build();
    auto root = ExamTreeBuilder("Maths", 1, 4).build();
    ItemScene scene(std::move(sheet), std::move(list), std::move(root));
    for (const char* r : {"TFFT", "TTFT", "DFTF", "FF  "})
        scene.add(r);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    const std::string text = all(report.pdf(temp.path() / "tf.pdf", PrintItemAnalysisReport, "Item Analysis Report"));
    EXPECT_TRUE(has(text, "Question 1 Part A")) << text;
    EXPECT_TRUE(has(text, "Question 2 Part B")) << text;
    // The answer columns are in letter order, D, F, T. D is given once, by the third candidate in
    // the first position, and the last candidate leaves question 2 blank.
    EXPECT_TRUE(has(text, "Multi Blank D F T")) << text;
    EXPECT_TRUE(has(text, "Question: Mean:")) << text;
}

TEST(ItemAnalysisReport, QuestionCorrelationOrderListsSingleAnswerQuestions)
{
    TempRoot temp;
    ItemScene scene = threeQuestions();
    addFour(scene);
    // Question 3 follows the total best; question 1 least.
    scene.rows.rows()[1].Responses = "BAA";
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    report.options.IASortOrder = 2;
    const auto pages = report.pdf(temp.path() / "q.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(has(pages[0], "(Question Correlation Coefficient Order)")) << pages[0];
    // The digit at index 9 of "Question 1 " is collected from each page, which spells out the
    // printed order, for instance "231".
    std::string order;
    for (const auto& p : pages)
        for (const char* q : {"Question 1 ", "Question 2 ", "Question 3 "})
            if (has(p, q))
                order += q[9];
    EXPECT_EQ(order.size(), 3u);
    // With BAA as the second row, questions 2 and 3 are both right for the first two candidates
    // only and so tie. Question 1 is right for the first and third, follows the scores 3, 2, 1, 0
    // less closely, and must come last whichever way the tie falls.
    EXPECT_EQ(order.back(), '1') << order;
}

TEST(ItemAnalysisReport, QuestionCorrelationOrderPrintsEachQuestionsPartsInTurn)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(0, 2, 4)});
    ScoringListBuilder builder(sheet.Info);
    builder.trueFalse({1, 0}).trueFalse({0, 1});
    // At one mark for each right part, the rows below score 0, 2, 1, 1 on question 1 and 2, 2, 0,
    // 0 on question 2, with totals 2, 4, 1, 1. The correlations with the total are 0.577 and
    // 0.816, so question 2 is printed first.
    ItemScene scene(std::move(sheet), builder.build(), ExamTreeBuilder("Maths", 1, 4).build());
    // Question 2 follows the total closely, question 1 hardly at all.
    for (const char* r : {"FTFT", "TFFT", "TTTF", "FFTF"})
        scene.add(r);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    report.options.IASortOrder = 2;
    const std::string text = all(report.pdf(temp.path() / "tfq.pdf", PrintItemAnalysisReport, "Item Analysis Report"));
    const auto at = [&](const char* heading) { return text.find(heading); };
    // A heading that is not found gives npos, the largest value, which would pass as the
    // right-hand side of EXPECT_LT. These two are therefore asserted before the positions are
    // compared.
    ASSERT_NE(at("Question 1 Part A"), std::string::npos) << text;
    ASSERT_NE(at("Question 2 Part A"), std::string::npos) << text;
    EXPECT_LT(at("Question 2 Part A"), at("Question 2 Part B")) << text;
    EXPECT_LT(at("Question 2 Part B"), at("Question 1 Part A")) << text;
    EXPECT_LT(at("Question 1 Part A"), at("Question 1 Part B")) << text;
}

TEST(ItemAnalysisReport, PointBiserialOrderDoesNotBreakPerQuestion)
{
    TempRoot temp;
    ItemScene scene = threeQuestions();
    addFour(scene);
    ItemReportHarness report(scene);
    // Question 2, right for the two best of four, has 2 / sqrt(1 x 5) = 0.894 and leads. Questions
    // 1 and 3 both have 0.775, so their order depends on how the sort leaves ties.
    report.options.IASortOrder = 1;
    report.options.Discrimination = true;
    const auto pages = report.pdf(temp.path() / "pb.pdf", PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(has(pages[0], "(Point Biserial Coefficient Order)")) << pages[0];
    // Two blocks with their diagrams fill the first page; no break between.
    EXPECT_TRUE(has(pages[0], "Question 2 ")) << pages[0];
    EXPECT_TRUE(has(pages[0], "Question 3 ")) << pages[0];
    EXPECT_TRUE(has(all(pages), "Question 1 ")) << all(pages);
    EXPECT_TRUE(has(all(pages), "P R M")) << all(pages);
    EXPECT_TRUE(has(all(pages), "Void")) << all(pages);
}

TEST(ItemAnalysisReport, CertaintyMarkingTableWithNotAvailable)
{
    // Two questions keyed A; the certainty marks 1 to 3 follow the answers.
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 2)});
    sheet.Info.CM = true;
    sheet.Info.CMLevels = 3;
    sheet.Info.CMTags = "123";
    ScoringList list = ScoringListBuilder(sheet.Info).singles(2).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 2).build());
    // Each row holds two answers and then their two marks. "AB 3" is a right answer to question 1
    // without a mark and a wrong answer to question 2 with mark 3.
    for (const char* r : {"AA33", "AA32", "BB11", "AB 3"})
        scene.add(r);
    ItemReportHarness report(scene);
    report.options.Fifths = false;
    const std::string text = all(report.pdf(temp.path() / "cm.pdf", PrintItemAnalysisReport, "Item Analysis Report"));
    // Mark 3 counts as sure, 1 and 2 as unsure, each split into right and wrong. Question 1 has
    // A3, A3, B1 and an unmarked A: 50% sure and right, 25% unsure and wrong, 25% without a mark.
    EXPECT_TRUE(has(text, "CM % % CM Sure Sure Unsure Unsure No CM")) << text;
    // Question 1: one correct answer without a mark is more than 10% of four.
    EXPECT_TRUE(has(text, "75% n/a 50% 0% 0% 25% 25%")) << text;
    // Question 2: marks 3 + 2 + 0 - 2 between -2 and 6: 62.5, to the even 62.
    EXPECT_TRUE(has(text, "50% 62% 25% 25% 25% 25% 0%")) << text;
}

TEST(ItemAnalysisReport, AQuestionBankExamIsAnalysedSubTestBySubTest)
{
    // Question 4 against the second sub-test's scores 3, 0, 1, 0 has
    // r = 2 / sqrt(6) = 0.816; against the exam's 3, 3, 4, 0 it is 0.667.
    TempRoot temp;
    // Both runs use the same data and differ only in FromItemVault. The scene is rebuilt each time
    // because it takes over the sheet, the list and the tree.
    for (const bool bank : {false, true}) {
        TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 6)});
        ScoringList list = ScoringListBuilder(sheet.Info).singles(6).build();
        auto root = ExamTreeBuilder("Bank", 1, 6).subTest("One", 1, 3).subTest("Two", 4, 3).build();
        // Single-answer questions take one position each, so question numbers equal positions
        // here: the second sub-test covers questions 4 to 6.
        root->FirstQuestion = 1;
        root->QuestionCount = 6;
        root->FromItemVault = bank;
        root->Children[0].FirstQuestion = 1;
        root->Children[0].QuestionCount = 3;
        root->Children[1].FirstQuestion = 4;
        root->Children[1].QuestionCount = 3;
        ItemScene scene(std::move(sheet), std::move(list), std::move(root));
        for (const char* r : {"BBBAAA", "AAABBB", "AAAABB", "BBBBBB"})
            scene.add(r);
        ItemReportHarness report(scene);
        report.options.Fifths = false;
        const auto pages = report.pdf(temp.path() / "bank.pdf", PrintItemAnalysisReport, "Item Analysis Report");
        ASSERT_EQ(pages.size(), 6u);
        EXPECT_TRUE(has(pages[3], "Question 4")) << pages[3];
        EXPECT_TRUE(has(pages[3], bank ? "Point Biserial: 0.816" : "Point Biserial: 0.667")) << pages[3];
    }
}

TEST(ItemAnalysisReport, PentileBarsFollowTheFifths)
{
    ItemScene scene = threeQuestions();
    addFour(scene);
    ItemReportHarness report(scene);
    report.options.FifthBarColour = 9; // red
    // The preview gives the drawn items with their sizes, which the text of a PDF page cannot
    // show.
    const auto pages = report.preview(PrintItemAnalysisReport, "Item Analysis Report");
    ASSERT_FALSE(pages.empty());
    // Question 1: fifths of 0.8 ranks each; the key was given by ranks 1 to
    // 3, so the fifths hold 0.8, 0.8, 0.8, 0.6 and 0 of them.
    std::vector<double> heights;
    // The bars are picked out by their solid fill in the colour chosen above; 0x0000FF has red in
    // its low byte.
    for (const auto& item : pages[0].items)
        if (const auto* shape = std::get_if<canvas::ShapeItem>(&item))
            if (shape->brush.color == 0x0000FF && shape->brush.style == canvas::BrushStyle::Solid)
                heights.push_back(shape->rect.bottom - shape->rect.top);
    ASSERT_EQ(heights.size(), 4u); // the fifth bar is 0
    EXPECT_NEAR(heights[0], heights[1], 1e-9);
    EXPECT_NEAR(heights[2], heights[0], 1e-9);
    // The fourth fifth spans ranks 2.4 to 3.2, and the key was given only up to rank 3: 0.6 of its
    // 0.8 ranks, hence 0.75 of a full bar.
    EXPECT_NEAR(heights[3], heights[0] * 0.75, 1e-9);
}

} // namespace
} // namespace km::test
