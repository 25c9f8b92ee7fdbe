// The Score Distribution Histogram: the band a percentage falls in, the
// band labels, and the report through the run to recorded pages and PDF
// text (bars per band, label spacing, the "< 0" bar, no candidates, the
// options read from [DistHistogram]).
#include "reports/ReportTestSupport.h"

#include "platform/ini/IniFile.h"
#include "reports/Histogram.h"
#include "reports/printed/HistogramOptions.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/ScoreDistribution.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km::test {
namespace {

// The tests go from the parts to the whole: first the mapping of a percentage to a band and the
// text under it, then the options stored in the settings file, then complete runs of the report.
// For the runs a scene turns a list of right-answer counts into candidates on ten questions. A
// test writes its options into the scene's settings before it asks for a page, since the report
// takes them from there when it runs. Bar heights are compared as ratios, so the tests do not
// depend on the scale of the axis.
TEST(ScoreDistribution, APercentageFallsInTheBandWhoseUpperEndReachesIt)
{
    struct Case {
        double percent;
        int bands;
        int band;
    };
    // With 20 bands each is 5% wide and includes its upper end: 5 is still in band 1 and 5.01 is
    // in band 2. Exactly 0 counts as band 1, anything below it goes to band 0, and scores above
    // 100 stay in the last band. With three bands the first ends at 33.33..., so 33.34 is in band
    // 2.
    for (const Case c : {Case{5, 20, 1}, Case{5.01, 20, 2}, Case{100, 20, 20}, Case{0, 20, 1}, Case{-0.1, 20, 0},
             Case{150, 20, 20}, Case{50, 1, 1}, Case{33.34, 3, 2}, Case{99.5, 100, 100}, Case{0.5, 100, 1}})
        EXPECT_EQ(ScoreBand(c.percent, c.bands), c.band) << c.percent << " in " << c.bands;
}

TEST(ScoreDistribution, BandLabelsShowTheUpperEndWithOneDecimal)
{
    // The label is band times 100 divided by the number of bands: 5 of 20 gives 25.0. Band 0 is
    // allowed too and labels the start of the axis.
    EXPECT_EQ(ScoreBandLabel(5, 20), "25.0");
    EXPECT_EQ(ScoreBandLabel(20, 20), "100.0");
    EXPECT_EQ(ScoreBandLabel(0, 20), "0.0");
    EXPECT_EQ(ScoreBandLabel(1, 3), "33.3");
    EXPECT_EQ(ScoreBandLabel(2, 3), "66.7");
    EXPECT_EQ(ScoreBandLabel(1, 32), "3.1"); // 3.125 taken to 3.13, then 3.1
}

TEST(ScoreDistribution, OptionsFallBackToTheirDefaultsWhereTheReportCouldNotDrawThem)
{
    ini::MemIniFile ini;
    TReportOptions options;
    // Nothing is stored yet, so every value checked here is a built-in default.
    LoadHistogramOptions(ini, options);
    EXPECT_EQ(options.HistYTitle, "No. of Candidates");
    EXPECT_EQ(options.HistXTitle, "Percentage Score");
    EXPECT_EQ(options.Bands, 20);
    EXPECT_EQ(options.LabelsEvery, 1);
    EXPECT_EQ(options.HistBarColour, 1);
    EXPECT_EQ(options.HistBarStyle, 0);

    options.Bands = 8;
    options.LabelsEvery = 2;
    options.HistBarColour = 12;
    options.HistBarStyle = 6;
    options.HistDescText = "Mock exam";
    SaveHistogramOptions(ini, options);
    // A fresh object makes sure that the values compared come from the settings file and not from
    // the object that was saved.
    TReportOptions again;
    LoadHistogramOptions(ini, again);
    EXPECT_EQ(again.Bands, 8);
    EXPECT_EQ(again.LabelsEvery, 2);
    EXPECT_EQ(again.HistBarColour, 12);
    EXPECT_EQ(again.HistBarStyle, 6);
    EXPECT_EQ(again.HistDescText, "Mock exam");
    // The section is compared as an ordered list, so a change in the order in which the keys are
    // saved fails here too.
    EXPECT_EQ(ini.readSection("DistHistogram"), (std::vector<std::string>{"HistXTitle", "HistYTitle", "Bands",
                                                    "LabelsEvery", "HistBarColour", "HistBarStyle", "HistDescText"}));

    // Bands past the hundred counted, a spacing of 0, indexes past the tables.
    for (const auto& [key, value] : {std::pair{"Bands", 0}, {"Bands", 101}, {"LabelsEvery", 0},
             {"HistBarColour", 16}, {"HistBarStyle", 8}})
        ini.writeInteger("DistHistogram", key, value);
    // The object still holds 8, 2, 12 and 6 from the load before. The defaults must therefore be
    // written over good values; leaving a member alone when its stored value is out of range would
    // fail.
    LoadHistogramOptions(ini, again);
    EXPECT_EQ(again.Bands, 20);
    EXPECT_EQ(again.LabelsEvery, 1);
    EXPECT_EQ(again.HistBarColour, 1);
    EXPECT_EQ(again.HistBarStyle, 0);
}

struct HistogramScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    // The writers are made from the settings, so ini must be declared before them. Tests go on
    // writing to ini afterwards and expect the report to follow.
    ReportWriters writers = StandardReportWriters(ini);

    // Raw scores on ten questions marked 1 right and `wrong` for a wrong answer.
    explicit HistogramScene(const std::vector<int>& right, float wrong = 0)
    {
        ScoringListBuilder key(scene.sheet.Info);
        // Only A earns the mark; the four other letters share one weight, which is 0 or, for
        // scores below zero, negative.
        for (int q = 0; q < 10; ++q)
            key.single({1, wrong, wrong, wrong, wrong});
        scene.scoring = key.build();
        for (std::size_t i = 0; i < right.size(); ++i) {
            CandidateRow row;
            row.CandNo = "C" + std::to_string(i + 1);
            // The right answers come first: 3 gives AAABBBBBBB. The count must lie between 0 and
            // 10, because a negative length would turn into a huge unsigned one.
            row.Responses = std::string(std::size_t(right[i]), 'A') + std::string(std::size_t(10 - right[i]), 'B');
            scene.rows.rows().push_back(row);
        }
    }

    ReportJob job(OutputDevice device)
    {
        // The writer is taken from the standard table by report number, so the runs also cover its
        // registration there.
        ReportJob j = scene.job(device, *writers.find(kHistogramReport));
        j.number = kHistogramReport;
        j.caption = "Score Distribution Histogram";
        j.setup.file = temp.path() / "distribution.pdf";
        return j;
    }

    canvas::Page page()
    {
        auto pages = runReportJob(scene.context, job(OutputDevice::Screen), scene.services).previewPages;
        // ASSERT_EQ cannot be used in a function that returns a value. The count is therefore only
        // expected, and an empty page is returned where front() on an empty vector would be
        // undefined.
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? canvas::Page{} : pages.front();
    }

    // The bars' heights in units of the smallest bar drawn above the axis.
    static std::vector<double> barHeights(const canvas::Page& page)
    {
        std::vector<double> heights;
        // Any shape on the page is taken for a bar, including those of height zero, so the result
        // has one entry per band.
        for (const auto& item : page.items)
            if (const auto* shape = std::get_if<canvas::ShapeItem>(&item))
                heights.push_back(shape->rect.height());
        // The smallest bar with a height becomes the unit. Bars for 1, 2 and 1 candidates give 1,
        // 2 and 1, but bars for 2 and 4 would also give 1 and 2, so a test needs a band with a
        // single candidate to read counts.
        double unit = 0;
        for (const double h : heights)
            if (h > 1e-9 && (unit == 0 || h < unit))
                unit = h;
        // With no bar above the axis the unit stays 0, and the guard gives zeros in place of a
        // division by zero.
        for (double& h : heights)
            h = unit > 0 ? std::round(h / unit) : 0;
        return heights;
    }
};

TEST(ScoreDistribution, CandidatesAreCountedIntoTheirBandsAndLabelledEveryNth)
{
    HistogramScene s({0, 1, 1, 10, 5});
    // Twenty bands labelled every fifth time leave 0, 25, 50, 75 and 100 on the axis.
    s.ini.writeInteger("DistHistogram", "LabelsEvery", 5);
    s.ini.writeInteger("DistHistogram", "HistBarColour", 9);
    s.ini.writeInteger("DistHistogram", "HistBarStyle", 4);
    const canvas::Page page = s.page();
    std::vector<double> expected(20, 0);
    expected[0] = 1;  // 0 %
    expected[1] = 2;  // 10 %, two of them
    expected[9] = 1;  // 50 %, the upper end of band 10
    expected[19] = 1; // 100 %
    EXPECT_EQ(HistogramScene::barHeights(page), expected);
    for (const auto& item : page.items)
        if (const auto* shape = std::get_if<canvas::ShapeItem>(&item)) {
            // Colour index 9 is red, which is kept in the lowest byte of the colour value; style
            // index 4 is the backward diagonal.
            EXPECT_EQ(shape->brush.color, 0x0000FFu); // red
            EXPECT_EQ(shape->brush.style, canvas::BrushStyle::BDiagonal);
        }
    const std::string texts = pageTexts(page);
    EXPECT_NE(texts.find("0.0 | 25.0 | 50.0 | 75.0 | 100.0"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Candidates: 5"), std::string::npos) << texts;
}

TEST(ScoreDistribution, APercentageBelowZeroAddsTheLessThanZeroBarInFront)
{
    // Wrong answers cost a mark; the percentage is taken from 0 up.
    HistogramScene s({0, 10}, -1);
    // The case depends on this setting of the scene. If it were off, the test would not be about
    // percentages below zero, so it stops here.
    ASSERT_TRUE(s.scene.settings.AllowNegativePercent);
    const canvas::Page page = s.page();
    const auto bars = HistogramScene::barHeights(page);
    // The candidate with ten wrong answers has -10 of 10 marks and falls into band 0. That band
    // gets a bar of its own in front of the usual twenty, and the full score fills the last one.
    ASSERT_EQ(bars.size(), 21u);
    EXPECT_EQ(bars.front(), 1);
    EXPECT_EQ(bars.back(), 1);
    const std::string texts = pageTexts(page);
    EXPECT_NE(texts.find("< 0 | 0.0 | 5.0 | 10.0"), std::string::npos) << texts;
}

TEST(ScoreDistribution, WithoutCandidatesEveryBarIsEmptyUnderAnAxisOfTen)
{
    HistogramScene s({});
    const canvas::Page page = s.page();
    // All twenty bars are still drawn, each with height zero. The axis cannot be scaled to a
    // highest count of 0, so it runs up to 10.
    EXPECT_EQ(HistogramScene::barHeights(page), std::vector<double>(20, 0));
    const std::string texts = pageTexts(page);
    EXPECT_NE(texts.find("Candidates: 0"), std::string::npos) << texts;
    EXPECT_NE(texts.find("10 | 9 | 8"), std::string::npos) << texts;
}

TEST(ScoreDistribution, ThePdfShowsTitleStatisticsAxisTitlesAndTheDescription)
{
    HistogramScene s({3, 7, 7, 9});
    s.scene.settings.AllowTestQns = true;
    // Test questions are allowed but not included, and this pair of settings adds the words in
    // brackets to the title.
    s.scene.settings.IncludeTestQns = false;
    s.ini.writeString("DistHistogram", "HistXTitle", "Marks in per cent");
    s.ini.writeString("DistHistogram", "HistDescText", "Mock examination of the spring term");
    s.ini.writeInteger("DistHistogram", "Bands", 10);
    const ReportJob j = s.job(OutputDevice::File);
    ASSERT_TRUE(runReportJob(s.scene.context, j, s.scene.services).file);
    const auto pages = pdfPages(j.setup.file);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& text = pages[0];
    EXPECT_NE(text.find("Score Distribution Histogram (Test Questions Excluded)"), std::string::npos) << text;
    // The scores 3, 7, 7 and 9 add up to 26, which over four candidates is 6.5 of 10 marks.
    EXPECT_NE(text.find("Mean: 6.5 (65.0%)"), std::string::npos) << text;
    EXPECT_NE(text.find("Candidates: 4"), std::string::npos) << text;
    EXPECT_NE(text.find("Marks in per cent"), std::string::npos) << text;
    EXPECT_NE(text.find("100.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Mock examination of the spring term"), std::string::npos) << text;
    // The text order of the PDF stands for the layout here: the description comes after the axis
    // title.
    EXPECT_LT(text.find("Marks in per cent"), text.find("Mock examination"));
}

} // namespace
} // namespace km::test
