// The Certainty Marking Report: its statistics and bonus rule against a
// plain two-pass regression, the [CM] options, and the report through the
// run to PDF text (bonus marks and the raised score, "n/a", High, Mean and
// Low, the raw certainty-marking score, an exam without a score range).
#include "reports/ReportTestSupport.h"

#include "platform/ini/IniFile.h"
#include "reports/printed/CertaintyMarkingOptions.h"
#include "reports/printed/CertaintyMarkingReport.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km::test {
namespace {

// Checks the certainty marking figures at three levels: statistics over hand-made rows, options in
// the settings, and the printed report. Rows made here go straight to the statistics; an empty
// percentage means no score range and a negative certainty percentage means no result. For the
// report, CertaintyScene holds an exam and its candidates' answers, and pdf() runs them through
// scoring and printing and returns the text. Candidates, options and scoring must be in place
// before pdf() is called, since the run works from what the scene holds then.
CertaintyMarkingRow row(std::optional<double> percent, double cm, double raw = 0)
{
    CertaintyMarkingRow r;
    r.percent = percent;
    r.cmPercent = cm;
    r.cmRaw = raw;
    r.shares = {10, 20, 30, 40, 0};
    return r;
}

TEST(CertaintyMarkingStatistics, RegressionAndBonusMatchAPlainTwoPassWorking)
{
    const std::vector<CertaintyMarkingRow> rows{row(40, 30), row(60, 75), row(80, 70), row(50, 45), row(90, -1),
        row(35, 60)};
    const CertaintyMarkingStatistics st = ComputeCertaintyMarkingStatistics(rows);
    ASSERT_EQ(st.n, 5); // the "n/a" one is left out

    std::vector<std::pair<double, double>> xy;
    for (const auto& r : rows)
        if (r.cmPercent >= 0)
            xy.emplace_back(*r.percent, r.cmPercent);
    // The means must be finished before the second loop, which sums the squares and products of
    // the distances from them. Here they are 53 and 56.
    double mx = 0, my = 0;
    for (const auto& [x, y] : xy) {
        mx += x / xy.size();
        my += y / xy.size();
    }
    double cxx = 0, cyy = 0, cxy = 0;
    for (const auto& [x, y] : xy) {
        cxx += (x - mx) * (x - mx);
        cyy += (y - my) * (y - my);
        cxy += (x - mx) * (y - my);
    }
    // The deviations divide by n - 1, as for a sample. The correlation needs no divisor, since it
    // would cancel out.
    const double sx = std::sqrt(cxx / (xy.size() - 1));
    const double sy = std::sqrt(cyy / (xy.size() - 1));
    const double r = cxy / std::sqrt(cxx * cyy);
    // The spread of the certainty scores that is left around the regression line, about 14.6 for
    // these rows.
    const double e = sy * std::sqrt(1 - r * r);
    EXPECT_NEAR(st.sdPercent, sx, 1e-9);
    EXPECT_NEAR(st.sdCM, sy, 1e-9);
    EXPECT_NEAR(st.r, r, 1e-9);
    EXPECT_NEAR(st.e, e, 1e-9);
    EXPECT_NEAR(*st.mean[kCMPercentScore], mx, 1e-9);
    // The highest percentage in the input is 90, but that row has no certainty result and so does
    // not count.
    EXPECT_EQ(*st.high[kCMPercentScore], 80);
    EXPECT_EQ(*st.low[kCMPercent], 30);
    for (const auto& one : rows) {
        // The bonus goes to those at least half of e above the line. At 35 percent the line gives
        // about 44.6 and the limit is about 51.9, so 60 earns it; at 80 percent the limit is about
        // 80.4, so 70 does not.
        const bool expected = one.cmPercent >= 0 && one.cmPercent >= r * sy / sx * (*one.percent - mx) + my + 0.5 * e;
        EXPECT_EQ(st.earnsBonus(one), expected) << *one.percent;
    }
    EXPECT_TRUE(st.earnsBonus(rows[5])); // far above the line
    EXPECT_FALSE(st.earnsBonus(rows[4]));
}

TEST(CertaintyMarkingStatistics, OneCandidateGivesMeansButNoBonusAndNoneGivesEmptyExtremes)
{
    const CertaintyMarkingStatistics one = ComputeCertaintyMarkingStatistics({row(55, 70, 12), row(80, -1)});
    EXPECT_EQ(one.n, 1);
    EXPECT_EQ(*one.mean[kCMPercentScore], 55);
    EXPECT_EQ(*one.mean[kCMPercent], 70);
    EXPECT_EQ(*one.mean[kCMRaw], 12);
    // The fourth share of the row, 40 as set by the helper.
    EXPECT_EQ(*one.mean[kCMFirstShare + 3], 40);
    // A single point has no spread and so no regression line, even though the candidate lies
    // exactly on the means.
    EXPECT_FALSE(one.earnsBonus(row(55, 70)));

    const CertaintyMarkingStatistics none = ComputeCertaintyMarkingStatistics({row(80, -1)});
    EXPECT_EQ(none.n, 0);
    EXPECT_FALSE(none.high[kCMPercentScore]);
    EXPECT_FALSE(none.low[kCMPercent]);
    EXPECT_EQ(*none.high[kCMFirstShare], 0); // the shares' maxima start at 0
    EXPECT_FALSE(none.mean[kCMPercent]);

    // Without percentage scores there is no regression and no bonus.
    const CertaintyMarkingStatistics flat =
        ComputeCertaintyMarkingStatistics({row(std::nullopt, 70), row(std::nullopt, 20)});
    // Rows count by their certainty result, so these two are included although they have no
    // percentage.
    EXPECT_EQ(flat.n, 2);
    EXPECT_FALSE(flat.mean[kCMPercentScore]);
    EXPECT_EQ(flat.sdPercent, 0);
    EXPECT_FALSE(flat.earnsBonus(row(std::nullopt, 70)));
}

TEST(CertaintyMarkingOptions, OrderAndBonusInHundredthsRoundTrip)
{
    ini::MemIniFile ini;
    TReportOptions options;
    options.CandSortOrder = kSortByRawScore;
    LoadCertaintyMarkingOptions(ini, options);
    // The raw score order set above is replaced by the default, and does not survive a missing
    // setting.
    EXPECT_EQ(options.CandSortOrder, kSortByNumber);
    EXPECT_EQ(options.Bonus, 3.0f);
    // A whole number of points is shown without a decimal mark.
    EXPECT_EQ(BonusText(options.Bonus, "."), "3");

    ini.writeInteger("CM", "Bonus", 250);
    ini.writeInteger("CM", "Order", 3);
    LoadCertaintyMarkingOptions(ini, options);
    EXPECT_EQ(options.Bonus, 2.5f);
    EXPECT_EQ(options.CandSortOrder, kKeepTableOrder);
    EXPECT_EQ(BonusText(options.Bonus, ","), "2,5");

    // 1.125 has an exact binary form, so this is a true tie and tests the rounding itself.
    options.Bonus = 1.125f; // 112.5 hundredths, to the even 112
    SaveCertaintyMarkingOptions(ini, options);
    EXPECT_EQ(ini.readInteger("CM", "Bonus", 0), 112);
    EXPECT_EQ(ini.readInteger("CM", "Order", 0), 3);
}

TEST(CertaintyMarkingOptions, ABonusTypedWithEitherDecimalPointIsRead)
{
    EXPECT_EQ(ParseBonusText("2.5"), 2.5f);
    EXPECT_EQ(ParseBonusText("2,5"), 2.5f);
    EXPECT_EQ(ParseBonusText("4"), 4.0f);
    // Refused are an empty text, more than one decimal or grouping mark, letters, a negative
    // number and one that is too large.
    for (const char* bad : {"", "2.5.1", "1,000.5", "abc", "-1", "99999999999"})
        EXPECT_FALSE(ParseBonusText(bad)) << bad;
}

// Ten questions keyed A; the certainty levels 1 to 3 follow the answers.
struct CertaintyScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    // Built from the settings object, which therefore has to be declared before it.
    ReportWriters writers = StandardReportWriters(ini);

    CertaintyScene()
    {
        scene.sheet.Info.CM = true;
        scene.sheet.Info.CMBonus = true;
        scene.sheet.Info.CMLevels = 3;
        scene.sheet.Info.CMTags = "123";
        // Built from the exam info, so it comes after the certainty marking entries have been
        // filled in.
        scene.scoring = ScoringListBuilder(scene.sheet.Info).singles(10).build();
    }

    // `right` answers A, the rest B; right and wrong answers marked at the
    // levels given (a blank for none).
    void add(const std::string& no, int right, char rightLevel, char wrongLevel)
    {
        CandidateRow r;
        r.CandNo = no;
        r.CandName = "Name " + no;
        // The ten answers come first and the ten levels after them, so the level of question q
        // stands ten places on. Two right at level 3 and the rest at level 1 give
        // AABBBBBBBB3311111111. The number right must lie between 0 and 10, or a length would wrap
        // round.
        r.Responses = std::string(std::size_t(right), 'A') + std::string(std::size_t(10 - right), 'B') +
            std::string(std::size_t(right), rightLevel) + std::string(std::size_t(10 - right), wrongLevel);
        scene.rows.rows().push_back(r);
    }

    std::string pdf()
    {
        ReportJob j = scene.job(OutputDevice::File, *writers.find(kCertaintyMarkingReport));
        j.number = kCertaintyMarkingReport;
        j.caption = "Certainty Marking Report";
        j.setup.file = temp.path() / "cm.pdf";
        EXPECT_TRUE(runReportJob(scene.context, j, scene.services).file);
        std::string all;
        // The pages are joined with line breaks, so a test can search the whole report without
        // knowing where a page ends.
        for (const std::string& page : pdfPages(j.setup.file))
            all += page + "\n";
        return all;
    }
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CertaintyMarkingReport, BonusMarksRaiseTheScoreAndTheSummaryLeavesThemOut)
{
    CertaintyScene s;
    // Stored in hundredths, so this is a bonus of 2.5 points.
    s.ini.writeInteger("CM", "Bonus", 250);
    s.add("C1", 2, '3', '1'); // 20 %, the best marking for its answers
    s.add("C2", 5, '1', '3'); // 50 %, the worst
    s.add("C3", 8, '3', '1');
    s.add("C4", 6, '1', '3');
    s.add("C5", 7, ' ', ' '); // no certainty marks: no result
    const std::string text = s.pdf();
    EXPECT_TRUE(has(text, "Certainty Marking Report - by Candidate Number")) << text;
    EXPECT_TRUE(has(text, "% % CM Sure Sure Unsure Unsure No CM")) << text;
    // The label runs past its narrow cell into the bonus column's "*".
    EXPECT_TRUE(has(text, "Number* Candidate Name Correct Score Correct Wrong Correct Wrong Resp.")) << text;
    // 20 + 2.5 and 80 + 2.5 taken to the even neighbour.
    EXPECT_TRUE(has(text, "C1 * Name C1 22% 100% 20% 0% 0% 80% 0%")) << text;
    // Right answers at level 1 count as unsure and wrong ones at level 3 as sure, so the two
    // halves fall under "Sure Wrong" and "Unsure Correct". There is no star, as the candidate
    // earns no bonus.
    EXPECT_TRUE(has(text, "C2 Name C2 50% 0% 0% 50% 50% 0% 0%")) << text;
    EXPECT_TRUE(has(text, "C3 * Name C3 82% 100%")) << text;
    EXPECT_TRUE(has(text, "C5 Name C5 70% n/a")) << text;
    EXPECT_TRUE(has(text, "High 80% 100%")) << text;
    // The mean of 20, 50, 80 and 60 is 52.5, shown as 52 by rounding to even. C5 has no certainty
    // result and is left out; with its 70 the mean would be 56. The high of 80 likewise lacks the
    // bonus printed for C3.
    EXPECT_TRUE(has(text, "Mean 52% 50%")) << text;
    EXPECT_TRUE(has(text, "Low 20% 0%")) << text;
    EXPECT_TRUE(has(text, "* 2.5 bonus points awarded for accuracy in certainty marking.")) << text;
    EXPECT_TRUE(has(text, "High, Mean and Low scores do not include bonus points.")) << text;
}

TEST(CertaintyMarkingReport, ShowRawPrintsWholeRawScoresWithoutPercentSigns)
{
    CertaintyScene s;
    s.scene.settings.CertaintyMarkSettings.ShowRaw = true;
    s.scene.sheet.Info.CMBonus = false;
    // Order 3 keeps the table as it is. C2 is added before C1 so that this differs from sorting by
    // number.
    s.ini.writeInteger("CM", "Order", 3);
    s.add("C2", 5, '1', '3'); // 5 x 1 + 5 x -2
    s.add("C1", 2, '3', '1'); // 2 x 3
    s.add("C3", 8, '3', '1');
    const std::string text = s.pdf();
    EXPECT_TRUE(has(text, "NumberCandidate Name Correct Score")) << text;
    EXPECT_TRUE(has(text, "% CM Sure")) << text;
    // The percent sign over the certainty column goes away, because raw marks are printed there.
    EXPECT_FALSE(has(text, "% % CM")) << text;
    EXPECT_FALSE(has(text, "bonus points")) << text;
    // In the order of the file.
    EXPECT_TRUE(has(text, "C2 Name C2 50% -5 ")) << text;
    EXPECT_LT(text.find("C2 Name"), text.find("C1 Name"));
    EXPECT_TRUE(has(text, "High 80% 24 ")) << text;
    EXPECT_TRUE(has(text, "Mean 50% 8 ")) << text; // (6 - 5 + 24) / 3 = 8.33
    // A raw score may be negative and still count as a result; it is the percentage below zero
    // that stands for "n/a".
    EXPECT_TRUE(has(text, "Low 20% -5 ")) << text;
}

TEST(CertaintyMarkingReport, WithoutCertaintyResultsTheSummaryCellsStayEmpty)
{
    CertaintyScene s;
    s.add("C1", 4, ' ', ' ');
    s.add("C2", 6, ' ', ' ');
    const std::string text = s.pdf();
    EXPECT_TRUE(has(text, "C1 Name C1 40% n/a")) << text;
    // High has no score or certainty value to show, so its line starts with the five shares, whose
    // maxima begin at 0.
    EXPECT_TRUE(has(text, "High 0% 0% 0% 0% 0%")) << text;
    // Mean has no values at all. Depending on how the text is split into lines, its label stands
    // alone or is followed directly by the next one.
    EXPECT_TRUE(has(text, "\nMean\n") || has(text, "Mean Low")) << text;
    EXPECT_FALSE(has(text, "C1 *")) << text;
}

TEST(CertaintyMarkingReport, AnExamWithoutAScoreRangeShowsNoPercentageAndAwardsNoBonus)
{
    CertaintyScene s;
    ScoringListBuilder key(s.scene.sheet.Info);
    for (int q = 0; q < 10; ++q)
        key.single({0, 0, 0, 0, 0});
    s.scene.scoring = key.build();
    s.add("C1", 2, '3', '1');
    s.add("C2", 8, '1', '3');
    const std::string text = s.pdf();
    EXPECT_TRUE(has(text, "C1 Name C1 n/a")) << text;
    EXPECT_TRUE(has(text, "C2 Name C2 n/a")) << text;
    // The bonus is still switched on in the exam, but without percentages there is no line to
    // measure C1 against.
    EXPECT_FALSE(has(text, "C1 *")) << text;
}

} // namespace
} // namespace km::test
