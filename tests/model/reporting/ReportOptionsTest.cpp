// The item-analysis options in the settings file and the standard report list.
#include "model/reporting/ReportList.h"
#include "model/reporting/ReportOptions.h"

#include "platform/ini/IniFile.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks how report options travel between a TReportOptions object and the settings file, and what
// the standard report table holds. Options set on one object are saved to an ini file, in memory
// or on disk, then inspected as text or loaded into a second object. SaveItemAnalysis and
// LoadItemAnalysis work on the [ItemAnalysis] section, while LoadShowOrgHeader reads its flag
// separately from [Performance Breakdown], so a caller that needs both has to call both. The
// report list test walks StandardReports and the list filled by addStandardReports with the same
// index.
TEST(ReportOptions, NewOptionsHoldTheDefaultsOfAnEmptySettingsFile)
{
    TReportOptions created;
    EXPECT_TRUE(created.FirstUse);
    EXPECT_TRUE(created.Placements.empty());
    EXPECT_TRUE(created.Lines.empty());

    // Four members are moved off their defaults first, so the checks below pass only if loading
    // writes the default back for a missing key instead of leaving the member alone.
    TReportOptions loaded;
    loaded.ItemDisc = false;
    loaded.ThirdsProportion = 10.0f;
    loaded.IncludeVoid = false;
    loaded.ShowOrgHeader = false;
    const ini::MemIniFile empty;
    loaded.LoadItemAnalysis(empty);
    loaded.LoadShowOrgHeader(empty);

    // Running one list of expectations over both objects keeps the constructor's defaults and the
    // loader's defaults in step: a default changed in only one place fails here.
    for (const TReportOptions* o : {&created, &loaded}) {
        EXPECT_TRUE(o->ItemDisc);
        EXPECT_TRUE(o->PointBiser);
        EXPECT_TRUE(o->Thirds);
        EXPECT_TRUE(o->AnswerFreq);
        EXPECT_TRUE(o->Fifths);
        EXPECT_FALSE(o->FifthValues);
        EXPECT_TRUE(o->CMScores);
        EXPECT_FALSE(o->Discrimination);
        EXPECT_EQ(o->FifthBarColour, 1);
        EXPECT_EQ(o->FifthBarStyle, 0);
        EXPECT_TRUE(o->BreakEveryQ);
        EXPECT_EQ(o->IASortOrder, 0);
        EXPECT_FALSE(o->StandardDeviation);
        EXPECT_FLOAT_EQ(o->ThirdsProportion, 33.33f);
        EXPECT_FALSE(o->MeanAsFV);
        EXPECT_FALSE(o->ShowItemDiscrim);
        EXPECT_TRUE(o->IncludeVoid);
        EXPECT_TRUE(o->ShowOrgHeader);
    }
}

// Every option is given a value other than its default, so one that is not written or not read
// comes back as the default and fails its comparison.
TEST(ReportOptions, ItemAnalysisRoundTripsThroughTheSettingsFile)
{
    test::TempRoot root;
    const auto path = root / "Kestramark.ini";
    {
        // The block ends this object's life before the same path is opened again, so two IniFile
        // objects never hold the file at once.
        ini::IniFile settings(path);
        settings.writeString("ItemAnalysis", "Stale", "1"); // erased by the save
        // A key in another section shows that the save clears its own section and not the whole
        // file.
        settings.writeString("Reporting", "Header", "kept");
    }
    TReportOptions saved;
    saved.ItemDisc = false;
    saved.PointBiser = false;
    saved.Thirds = false;
    saved.AnswerFreq = false;
    saved.Fifths = false;
    saved.FifthValues = true;
    saved.CMScores = false;
    saved.Discrimination = true;
    saved.FifthBarColour = 7;
    saved.FifthBarStyle = 3;
    saved.BreakEveryQ = false;
    saved.IASortOrder = 2;
    saved.StandardDeviation = true;
    saved.ThirdsProportion = 27.0f;
    saved.MeanAsFV = true;
    saved.ShowItemDiscrim = true;
    saved.IncludeVoid = false;
    {
        ini::IniFile settings(path);
        saved.SaveItemAnalysis(settings);
    }

    // The raw text is checked too, because a key name or scale that is wrong in the same way in
    // save and load would still round trip. The proportion 27.0 is stored as 27 * 100 = 2700, and
    // flags as 0 or 1.
    const std::string text = test::readText(path);
    EXPECT_THAT(text, HasSubstr("ThirdsProportion=2700"));
    EXPECT_THAT(text, HasSubstr("SortOrder=2"));
    EXPECT_THAT(text, HasSubstr("ItemDisc=0"));
    EXPECT_THAT(text, HasSubstr("FifthValues=1"));
    EXPECT_THAT(text, HasSubstr("Header=kept"));
    EXPECT_THAT(text, Not(HasSubstr("Stale")));

    TReportOptions loaded;
    loaded.LoadItemAnalysis(ini::IniFile(path));
    EXPECT_EQ(loaded.ItemDisc, saved.ItemDisc);
    EXPECT_EQ(loaded.PointBiser, saved.PointBiser);
    EXPECT_EQ(loaded.Thirds, saved.Thirds);
    EXPECT_EQ(loaded.AnswerFreq, saved.AnswerFreq);
    EXPECT_EQ(loaded.Fifths, saved.Fifths);
    EXPECT_EQ(loaded.FifthValues, saved.FifthValues);
    EXPECT_EQ(loaded.CMScores, saved.CMScores);
    EXPECT_EQ(loaded.Discrimination, saved.Discrimination);
    EXPECT_EQ(loaded.FifthBarColour, saved.FifthBarColour);
    EXPECT_EQ(loaded.FifthBarStyle, saved.FifthBarStyle);
    EXPECT_EQ(loaded.BreakEveryQ, saved.BreakEveryQ);
    EXPECT_EQ(loaded.IASortOrder, saved.IASortOrder);
    EXPECT_EQ(loaded.StandardDeviation, saved.StandardDeviation);
    EXPECT_FLOAT_EQ(loaded.ThirdsProportion, saved.ThirdsProportion);
    EXPECT_EQ(loaded.MeanAsFV, saved.MeanAsFV);
    EXPECT_EQ(loaded.ShowItemDiscrim, saved.ShowItemDiscrim);
    EXPECT_EQ(loaded.IncludeVoid, saved.IncludeVoid);
}

TEST(ReportOptions, ThirdsProportionIsStoredInHundredths)
{
    const struct {
        float proportion;
        // Ties go to the even neighbour: 12.125 gives 1212.5 and is stored as 1212, while 12.375
        // gives 1237.5 and is stored as 1238. Both proportions are exact in binary, so these are
        // true ties; rounding halves up would give 1213, and cutting off would give 1237.
        const char* stored;
    } cases[] = {{33.33f, "3333"}, {25.0f, "2500"}, {12.125f, "1212"}, {12.375f, "1238"}, {0.0f, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TReportOptions o;
        o.ThirdsProportion = c.proportion;
        ini::MemIniFile settings;
        o.SaveItemAnalysis(settings);
        EXPECT_EQ(settings.readString("ItemAnalysis", "ThirdsProportion", ""), c.stored);
    }

    // The reading direction divides by 100, so 2550 becomes 25.5. The colour 300 lies outside 0 to
    // 255 and must not wrap to 300 - 256 = 44.
    ini::MemIniFile settings("[ItemAnalysis]\r\nThirdsProportion=2550\r\nFifthBarColour=300\r\nCMScores=5\r\n");
    TReportOptions o;
    o.LoadItemAnalysis(settings);
    EXPECT_FLOAT_EQ(o.ThirdsProportion, 25.5f);
    EXPECT_EQ(o.FifthBarColour, 1); // not a byte: the default
    EXPECT_TRUE(o.CMScores); // any non-zero integer is true
}

TEST(ReportOptions, OrganisationHeaderFlagIsRead)
{
    // The flag defaults to true, so only a stored 0 can show that the key was really read.
    const ini::MemIniFile settings("[Performance Breakdown]\r\nShowOrgHeader=0\r\n");
    TReportOptions o;
    o.LoadShowOrgHeader(settings);
    EXPECT_FALSE(o.ShowOrgHeader);
}

TEST(ReportList, NineStandardReportsInTableOrder)
{
    const struct {
        const char* name;
        const char* shortName;
        // The letters stand, in order, for NeedsCandidates, CandidateChoice, TestQuestionChoice,
        // CentreChoice and ExamChoice. The absentee report's "11010" therefore has the first,
        // second and fourth set.
        const char* flags; // A to E
    } expected[] = {
        {"Correct Answers Report", "correct answers", "00001"},
        {"Absentee Report", "absentees", "11010"},
        {"Item Analysis Report", "item analysis", "11101"},
        {"Candidate Listing", "candidates", "11111"},
        {"Score Distribution Histogram", "distribution", "11101"},
        {"Audit Report", "audit", "11101"},
        {"Certainty Marking Report", "Certainty Marking", "11100"},
        {"Performance Breakdown", "breakdown", "11101"},
        {"Response Analysis", "response analysis", "11101"},
    };
    TReportList reports;
    addStandardReports(reports);
    // A wrong count stops the test here, before the loop indexes past the end of the list.
    ASSERT_EQ(reports.Count(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(expected[i].name);
        const TReportInfo& info = StandardReports[i];
        EXPECT_STREQ(info.Name, expected[i].name);
        EXPECT_STREQ(info.ShortName, expected[i].shortName);
        const std::string flags = {info.NeedsCandidates ? '1' : '0', info.CandidateChoice ? '1' : '0',
                                   info.TestQuestionChoice ? '1' : '0', info.CentreChoice ? '1' : '0',
                                   info.ExamChoice ? '1' : '0'};
        EXPECT_EQ(flags, expected[i].flags);

        EXPECT_EQ(reports.Strings(i), expected[i].name);
        const TKMReport* report = reports.Objects(i);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->Name, expected[i].name);
        // Ids follow the position and start at 1, so index 0 has id 1 and index 8 has id 9. Moving
        // or inserting an entry renumbers the reports after it.
        EXPECT_EQ(report->ReportId, static_cast<std::int16_t>(i + 1));
        EXPECT_TRUE(report->Extra1.empty());
        EXPECT_TRUE(report->Extra2.empty());
    }
}

} // namespace
} // namespace km
