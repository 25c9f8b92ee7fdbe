// The Response Analysis report through its PDF text and its recorded bars.
#include "reports/ItemStatsScene.h"

#include "reports/printed/ResponseAnalysis.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// Each test builds an answer sheet and a scoring list, puts candidate response strings into a
// scene and runs the report on it through a harness. The first three read the result back as PDF
// page text and search it for neighbouring words, so they pin the order of the cells as well as
// their values. The last takes the recorded drawing items instead, because widths and colours of
// bars do not show in text. Page counts are tested before a page is indexed, since reading the
// first element of an empty vector is undefined.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ResponseAnalysisReport, LabelsColumnsAndCorrelationsOnTwoPapers)
{
    // Paper 1: two single-answer questions; paper 2: two true/false
    // questions of two parts.
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 2), paperSpec(0, 2, 4)});
    ScoringListBuilder builder(sheet.Info);
    builder.single({1, 0, 0, 0, 0}).single({0, 1, 0, 0, 0}).trueFalse({1, 0}).trueFalse({0, 1});
    auto root = ExamTreeBuilder("Mixed", 1, 6).build();
    ItemScene scene(std::move(sheet), builder.build(), std::move(root));
    // Characters 1 and 2 answer paper 1; characters 3 to 6 are parts 1A, 1B, 2A and 2B of paper 2.
    // The last row leaves both parts of its final question blank.
    for (const char* r : {"ABTFFT", "ABTFFF", "AATTTF", "CBDF  "})
        scene.add(r);
    ItemReportHarness report(scene);
    const auto pages = report.pdf(temp.path() / "ra.pdf", PrintResponseAnalysisReport, "Response Analysis");
    ASSERT_EQ(pages.size(), 1u);
    const std::string& p = pages[0];
    EXPECT_TRUE(has(p, "Response Analysis (All Questions)")) << p;
    EXPECT_TRUE(has(p, "P1 Q1 Multi Blank A B C D E Corr.")) << p;
    // Question 1: A, A, A, C: 75% A, 25% C; its score is the key's indicator.
    EXPECT_TRUE(has(p, "0.0 0.0 75.0 0.0 25.0 0.0 0.0")) << p;
    // A label wider than its column runs up to the next one.
    EXPECT_TRUE(has(p, "P2 Q1A")) << p;
    EXPECT_TRUE(has(p, "P2 Q2B")) << p;
    // Part 1A is answered T, T, T and D, so after zero Multi and Blank come 25% D, no F and 75% T.
    EXPECT_TRUE(has(p, "Multi Blank D F T Corr. 0.0 0.0 25.0 0.0 75.0")) << p;
    // Both parts of a question show the question's one correlation.
    const auto at = p.find("P2 Q1A");
    const auto bt = p.find("P2 Q1B");
    ASSERT_NE(at, std::string::npos);
    // The text of a part runs from its own label to the next label. Corr. is the last column, so
    // the word after the last space is the correlation, which can be compared without knowing its
    // value.
    const std::string partA = p.substr(at, bt - at);
    const std::string partB = p.substr(bt, p.find("P2 Q2A") - bt);
    EXPECT_EQ(partA.substr(partA.rfind(' ') + 1), partB.substr(partB.rfind(' ') + 1)) << p;
}

TEST(ResponseAnalysisReport, TenLettersShowOnlyGivenOnesAndAFlatQuestionHasNoCorrelation)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 10, 2)});
    ScoringList list = ScoringListBuilder(sheet.Info).singles(2, 10).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 2).build());
    // Question 1 gets J, C, C and A: 25% A, 50% C and 25% J. The other seven of the ten letters
    // were given by nobody and get no column.
    for (const char* r : {"JA", "CA", "CB", "AB"})
        scene.add(r);
    ItemReportHarness report(scene);
    const auto pages = report.pdf(temp.path() / "ten.pdf", PrintResponseAnalysisReport, "Response Analysis");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "1 Multi Blank A C J Corr. 0.0 0.0 25.0 50.0 25.0")) << pages[0];
    // Question 2 is answered A by the top two and B by the others: it does
    // vary. Question 1 scores only for one candidate.
    EXPECT_TRUE(has(pages[0], "2 Multi Blank A B Corr.")) << pages[0];

    // Everybody answering question 2 alike: no correlation.
    for (auto& row : scene.rows.rows())
        row.Responses[1] = 'A';
    // The same harness runs again over the changed rows. Answers without any spread leave a
    // correlation undefined, a division by zero, so the cell shows two dashes after 100% A.
    const auto flat = report.pdf(temp.path() / "flat.pdf", PrintResponseAnalysisReport, "Response Analysis");
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_TRUE(has(flat[0], "0.0 0.0 100.0 --")) << flat[0];
}

TEST(ResponseAnalysisReport, NothingAtAllForAnEmptyList)
{
    TempRoot temp;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 2)});
    ScoringList list = ScoringListBuilder(sheet.Info).singles(2).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 2).build());
    ItemReportHarness report(scene);
    const auto pages = report.pdf(temp.path() / "empty.pdf", PrintResponseAnalysisReport, "Response Analysis");
    // No page at all and a single page without the report's title both pass; only a heading over
    // an empty list fails.
    ASSERT_LE(pages.size(), 1u);
    if (!pages.empty()) {
        EXPECT_FALSE(has(pages[0], "Response Analysis")) << pages[0];
    }
}

TEST(ResponseAnalysisReport, BarSegmentsShareThreeInchesInColumnOrder)
{
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 1)});
    ScoringList list = ScoringListBuilder(sheet.Info).singles(1).build();
    ItemScene scene(std::move(sheet), std::move(list), ExamTreeBuilder("Maths", 1, 1).build());
    for (const char* r : {"A", "A", "B", ">", "E"})
        scene.add(r);
    ItemReportHarness report(scene);
    const auto pages = report.preview(PrintResponseAnalysisReport, "Response Analysis");
    ASSERT_FALSE(pages.empty());
    std::vector<const canvas::ShapeItem*> bars;
    // Other shapes may be on the page, so only solid ones with some width are taken as bar
    // segments. They stay in drawing order, which the comparison below relies on.
    for (const auto& item : pages[0].items)
        if (const auto* shape = std::get_if<canvas::ShapeItem>(&item))
            if (shape->brush.style == canvas::BrushStyle::Solid && shape->rect.width() > 0)
                bars.push_back(shape);
    // Multi 1, A 2, B 1, E 1 of five candidates.
    ASSERT_EQ(bars.size(), 4u);
    // Three inches shared by five candidates give 0.6 inch each, so the two A answers take 1.2.
    // The colour index follows the columns: 0 is Multi, 1 Blank, and 2 to 6 are A to E. Blank, C
    // and D have no answers, so 1, 4 and 5 are missing here.
    const std::vector<std::pair<canvas::Color, double>> expected{
        {ResponseBarColours[0], 0.6}, {ResponseBarColours[2], 1.2}, {ResponseBarColours[3], 0.6},
        {ResponseBarColours[6], 0.6}};
    double length = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i]->brush.color, expected[i].first) << i;
        EXPECT_NEAR(bars[i]->rect.width(), expected[i].second, 1e-9) << i;
        // A segment begins exactly where the one before it ended, so an unused column leaves no
        // gap in the bar.
        if (i > 0) {
            EXPECT_NEAR(bars[i]->rect.left, bars[i - 1]->rect.right, 1e-9);
        }
        length += bars[i]->rect.width();
    }
    EXPECT_NEAR(length, 3.0, 1e-9);
}

} // namespace
} // namespace km::test
