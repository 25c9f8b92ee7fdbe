// The File Comparison Report through the report run to PDF text: the rows
// of both files, the second file's equal responses left blank, the
// difference filter, missing candidates and the bands of positions.
#include "reports/ReportTestSupport.h"

#include "foundation/services/ParallelRuns.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/CompareReport.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace km::test {
namespace {

struct CompareScene {
    TempRoot temp;
    ReportScene one{3};
    ReportScene two{3};
    CompareOptions options;

    CompareScene() { two.context.responseFileName = "Maths2"; }

    std::vector<std::string> pdf()
    {
        ReportJob job = one.job(OutputDevice::File, [this](canvas::ReportCanvas& canvas, ReportRunContext& context,
                                                           const std::string&, std::uint8_t, TReportOptions&) {
            WriteCompareReport(canvas, context, two.context, options, false);
        });
        job.setup.file = temp.path() / "compare.pdf";
        EXPECT_TRUE(runReportJob(one.context, job, one.services).file);
        return pdfPages(job.setup.file);
    }
};

TEST(CompareReport, IdenticalFilesShowOnlyTheFirstFilesResponses)
{
    CompareScene s;
    const auto pages = s.pdf();
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    EXPECT_NE(page.find("File Comparison Report"), std::string::npos) << page;
    EXPECT_NE(page.find("File 1: Maths; File 2: Maths2"), std::string::npos) << page;
    EXPECT_NE(page.find("C2 1"), std::string::npos) << page;
    // The second file's row holds its raw score and nothing after it.
    EXPECT_NE(page.find("A B B B B B B B B B 2 1.00 C3 1"), std::string::npos) << page;
    EXPECT_EQ(page.find("not present"), std::string::npos) << page;
}

TEST(CompareReport, DifferenceFilterAndMissingCandidates)
{
    CompareScene s;
    s.options.all = false;
    s.options.threshold = 5;
    for (auto* scene : {&s.one, &s.two})
        scene->root->WeightedHigh = 100;
    s.options.responses = false;
    // C2 lost its one right answer (10 %) in the second file; C1 and C3 are the
    // same in both; C4 is in the second file only.
    s.two.rows.rows()[1].Responses = std::string(10, 'B');
    CandidateRow extra = s.two.rows.rows()[0];
    extra.CandNo = "C4";
    s.two.rows.rows().push_back(extra);
    const auto pages = s.pdf();
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    EXPECT_EQ(page.find("C1 1"), std::string::npos) << page;
    EXPECT_NE(page.find("C2 1"), std::string::npos) << page;
    EXPECT_EQ(page.find("C3 1"), std::string::npos) << page;
    EXPECT_NE(page.find("C4 1 not present"), std::string::npos) << page;
}

// Numbers sort without regard to case but pair only when equal: "c2" of the
// first file and "C2" of the second are two candidates, each missing from
// the other file. Both files are scored side by side when cores allow, and
// the report is the same on one.
TEST(CompareReport, NumbersPairExactlyAndTheReportIsTheSameOnOneCore)
{
    std::vector<std::string> runs;
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        const WorkerCountScope scope(workers);
        CompareScene s;
        s.options.responses = false;
        s.one.rows.rows()[1].CandNo = "c2";
        const auto pages = s.pdf();
        ASSERT_EQ(pages.size(), 1u);
        const auto& page = pages[0];
        const auto lower = page.find("c2 1");
        const auto upper = page.find("C2 1 not present");
        ASSERT_NE(lower, std::string::npos) << page;
        ASSERT_NE(upper, std::string::npos) << page;
        EXPECT_LT(page.find("C1 1"), lower) << page;
        EXPECT_LT(lower, upper) << "the first file's number comes first among equals";
        EXPECT_LT(upper, page.find("C3 1")) << page;
        EXPECT_LT(page.find("2 not present", lower), upper) << "c2 is missing from the second file";
        runs.push_back(page);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(CompareReport, BandsOfPositionsEachStartAPage)
{
    EXPECT_EQ(CompareCellsPerLine(40 * 0.15, 0.15), 40);
    EXPECT_EQ(CompareCellsPerLine(43.4 * 0.15, 0.15), 40);
    EXPECT_EQ(CompareCellsPerLine(1, 0.5), 5);

    CompareScene s;
    for (auto* scene : {&s.one, &s.two}) {
        scene->sheet = sheetWithPapers({paperSpec(1, 5, 100)});
        scene->scoring = ScoringListBuilder(scene->sheet.Info).singles(100).build();
        scene->root->ResponseCount = 100;
        scene->root->QuestionCount = 100;
        for (auto& row : scene->rows.rows())
            row.Responses = std::string(100, 'A');
    }
    const auto pages = s.pdf();
    // The cells of a line depend on the font's width of "M"; every band of
    // them starts a page of its own.
    ASSERT_GE(pages.size(), 2u);
    for (const auto& page : pages)
        EXPECT_NE(page.find("File Comparison Report"), std::string::npos) << page;
}

// The report's list of numbers against the rule itself, worked out the
// plain way: the first file's numbers, then the second's not yet listed,
// sorted by their upper-case form with equal ones kept in that order.
// Numbers differing in case only, repeated within a file, alike in their
// first eight characters, prefixes of one another, empty, or with a byte
// above 0x7F.
TEST(CompareReport, KeysListEveryNumberOnceSortedWithoutRegardToCase)
{
    const std::vector<std::string> pool = {"c2", "C2", "C2", "", "100000000001", "100000000000", "10000000",
        "1000000", "10000000A", "10000000a", "\xE9", "\xC9", "b", "B", "a", "Z9"};
    std::uint32_t seed = 7;
    const auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        return pool[(seed >> 16) % pool.size()];
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> first;
        std::vector<std::string> second;
        for (int i = 0; i < round; ++i)
            first.push_back(pick());
        for (int i = 0; i < 25 - round; ++i)
            second.push_back(pick());

        std::vector<std::string> once;
        for (const auto* file : {&first, &second})
            for (const std::string& number : *file)
                if (std::find(once.begin(), once.end(), number) == once.end())
                    once.push_back(number);
        const auto upper = [](std::string text) {
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        std::stable_sort(once.begin(), once.end(),
            [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });

        EXPECT_EQ(CompareKeys(first, second), once);
    }
}

TEST(CompareReport, SettingsAndTheThreshold)
{
    ini::MemIniFile ini;
    auto options = LoadCompareOptions(ini);
    EXPECT_TRUE(options.all);
    EXPECT_TRUE(options.responses);
    EXPECT_DOUBLE_EQ(options.threshold, 1.0);
    options.all = false;
    options.threshold = CompareThresholdOf("", '.');
    SaveCompareOptions(ini, options);
    EXPECT_EQ(ini.readInteger("Compare", "Difference", 0), 100);
    EXPECT_FALSE(ini.readBool("Compare", "All", true));
    EXPECT_DOUBLE_EQ(CompareThresholdOf("2,5", ','), 2.5);
    EXPECT_DOUBLE_EQ(CompareThresholdOf("abc", '.'), 1.0);
}

} // namespace
} // namespace km::test
