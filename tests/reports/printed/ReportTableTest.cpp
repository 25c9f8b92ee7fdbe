// The report definitions and the report list: the table, list positions to report numbers, what can be
// printed, candidate choices, option dialogs, default file names and the
// centre filter.
#include "model/reporting/ReportOptions.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportCentres.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/AbsenteeReport.h"
#include "reports/printed/AuditReport.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/ReportRegistry.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/ResponseAnalysis.h"
#include "reports/printed/StandardReportWriters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Pins the name, short name and choice flags of reports 1 to 9, so a change to a definition has to
// be repeated here.
TEST(ReportDefinitions, RowsAndFlagsAreTheTable)
{
    struct Row {
        const char* name;
        const char* shortName;
        bool needs, candidates, testQns, centre, exam;
    };
    // Rows stand in report-number order, so report n is at index n - 1. The flags follow the
    // struct: needs candidates, then the choices of candidates, test questions, centre and exam.
    const Row expected[] = {
        {"Correct Answers Report", "correct answers", false, false, false, false, true},
        {"Absentee Report", "absentees", true, true, false, true, false},
        {"Item Analysis Report", "item analysis", true, true, true, false, true},
        {"Candidate Listing", "candidates", true, true, true, true, true},
        {"Score Distribution Histogram", "distribution", true, true, true, false, true},
        {"Audit Report", "audit", true, true, true, false, true},
        {"Certainty Marking Report", "Certainty Marking", true, true, true, false, false},
        {"Performance Breakdown", "breakdown", true, true, true, false, true},
        {"Response Analysis", "response analysis", true, true, true, false, true},
    };
    for (int number = 1; number <= 9; ++number) {
        SCOPED_TRACE(number);
        const ReportDefinition* definition = FindReportDefinition(number);
        // The loop reads through the pointer from here on, so a missing definition has to end the
        // test.
        ASSERT_NE(definition, nullptr);
        const Row& row = expected[number - 1];
        EXPECT_EQ(definition->number, number);
        EXPECT_STREQ(definition->caption, row.name);
        EXPECT_STREQ(definition->shortName, row.shortName);
        EXPECT_EQ(definition->needsCandidates, row.needs);
        EXPECT_EQ(definition->candidateChoice, row.candidates);
        EXPECT_EQ(definition->testQuestionChoice, row.testQns);
        EXPECT_EQ(definition->centreChoice, row.centre);
        EXPECT_EQ(definition->examChoice, row.exam);
        EXPECT_NE(definition->makeWriter, nullptr);
        // Among these nine, the Performance Breakdown alone has a heading that depends on its
        // options.
        EXPECT_EQ(definition->headingFollowsOptions, number == kPerformanceBreakdownReport);
    }
    // Report numbers start at 1, so 0 finds no definition.
    EXPECT_EQ(FindReportDefinition(0), nullptr);
}

// A new settings file lists the reports under the captions their
// definitions give, in report-number order.
TEST(ReportDefinitions, AgreeWithTheSettingsDefaultList)
{
    TReportList reports;
    addStandardReports(reports);
    const auto definitions = ReportDefinitions();
    // The definitions hold one entry more than the standard list: the customer report, which comes
    // last. The sizes must agree before the loop uses one index for both.
    ASSERT_EQ(definitions.size(), reports.Count() + 1);
    for (std::size_t i = 0; i < reports.Count(); ++i) {
        SCOPED_TRACE(reports.Strings(i));
        // Three lists are held together by position: the settings list, the definitions and
        // StandardReports. An entry added or moved in one of them must be added or moved in the
        // others.
        EXPECT_EQ(reports.Strings(i), definitions[i]->caption);
        EXPECT_EQ(reports.Objects(i)->ReportId, definitions[i]->number);
        EXPECT_STREQ(StandardReports[i].ShortName, definitions[i]->shortName);
        EXPECT_EQ(StandardReports[i].NeedsCandidates, definitions[i]->needsCandidates);
        EXPECT_EQ(StandardReports[i].CandidateChoice, definitions[i]->candidateChoice);
        EXPECT_EQ(StandardReports[i].TestQuestionChoice, definitions[i]->testQuestionChoice);
        EXPECT_EQ(StandardReports[i].CentreChoice, definitions[i]->centreChoice);
        EXPECT_EQ(StandardReports[i].ExamChoice, definitions[i]->examChoice);
    }
    EXPECT_EQ(definitions.back(), FindReportDefinition(kCustomerReport));
}

// The customer report has its writer; customer report numbers above its own
// share its entry.
TEST(ReportDefinitions, CustomerReportHasAWriterSharedByHigherNumbers)
{
    const ReportDefinition* customer = FindReportDefinition(kCustomerReport);
    ASSERT_NE(customer, nullptr);
    EXPECT_NE(customer->makeWriter, nullptr);
    // There is no fixed short name here, because the sheet supplies it through ReportShortName.
    EXPECT_EQ(customer->shortName, nullptr);
    EXPECT_TRUE(customer->needsCandidates);
    EXPECT_FALSE(customer->candidateChoice || customer->testQuestionChoice || customer->centreChoice ||
        customer->examChoice);
    // The same pointer is expected, not an equal copy: a higher number leads to the one customer
    // entry.
    EXPECT_EQ(FindReportDefinition(kCustomerReport + 3), customer);

    const ini::MemIniFile settings("");
    const ReportWriters writers = StandardReportWriters(settings);
    // A writer must be found for a number exactly when its definition can make one, so the two
    // cannot drift apart.
    for (const ReportDefinition* definition : ReportDefinitions())
        EXPECT_EQ(writers.find(definition->number) != nullptr, definition->makeWriter != nullptr)
            << definition->number;
}

TEST(ReportList, IndexesTurnIntoReportNumbers)
{
    struct Case {
        int index;
        bool cm;
        int number;
    };
    // With certainty marking the number is the index + 1. Without it report 7 drops out of the
    // list, so from index 6 on the number is the index + 2: index 5 still gives 6, but index 6
    // gives 8.
    for (const Case c : {Case{0, true, 1}, Case{5, true, 6}, Case{6, true, 7}, Case{8, true, 9}, Case{9, true, 10},
             Case{5, false, 6}, Case{6, false, 8}, Case{7, false, 9}, Case{8, false, 10}}) {
        EXPECT_EQ(reportNumberOfIndex(c.index, c.cm), c.number) << c.index << (c.cm ? " with" : " without");
        // The way back is checked with the same pairs, so the two functions must stay inverses of
        // each other.
        EXPECT_EQ(reportIndexOfNumber(c.number, c.cm), c.index) << c.number << (c.cm ? " with" : " without");
    }
}

TEST(ReportList, WithoutCertaintyMarkingTheEntryIsMissingAndTheRestShift)
{
    TReportList reports;
    addStandardReports(reports);
    TSheetDef sheet;
    // These settings add the customer report as the last entry, with ReportDescription as its
    // caption.
    sheet.CustomReport = true;
    sheet.ReportName = "MIRLO";
    sheet.ReportDescription = "Results Letter";

    sheet.Info.CM = true;
    auto withCm = reportListFor(reports, sheet);
    // Nine standard reports and the customer report make ten; without certainty marking there are
    // nine.
    ASSERT_EQ(withCm.size(), 10u);
    EXPECT_EQ(withCm[6].caption, "Certainty Marking Report");
    EXPECT_EQ(withCm[9].caption, "Results Letter");
    EXPECT_EQ(withCm[9].number, kCustomerReport);

    sheet.Info.CM = false;
    auto without = reportListFor(reports, sheet);
    ASSERT_EQ(without.size(), 9u);
    EXPECT_EQ(without[6].caption, "Performance Breakdown");
    // An entry keeps its report number when its position shifts, so callers should go by the
    // number and not by the place in the list.
    EXPECT_EQ(without[6].number, kPerformanceBreakdownReport);
    EXPECT_EQ(without[7].number, kResponseAnalysisReport);
    EXPECT_EQ(without[8].number, kCustomerReport);
    // Its default file name is the breakdown's.
    EXPECT_EQ(defaultReportFileName("/reports", "Maths", reportShortName(without[6].number, sheet), std::nullopt),
        "/reports/Maths breakdown.pdf");

    // Options: position 7 gives the breakdown's, 8 none.
    EXPECT_EQ(reportOptionsDialog(7, false), ReportOptionsKind::PerformanceBreakdown);
    // Position 8 without certainty marking is the Response Analysis, which has no options dialog.
    EXPECT_EQ(reportOptionsDialog(8, false), ReportOptionsKind::None);
    // Positions count from 1 here, while reportNumberOfIndex counts from 0. Position 7 is index 6,
    // the Certainty Marking Report when it is in the list.
    EXPECT_EQ(reportOptionsDialog(7, true), ReportOptionsKind::CertaintyMarking);
    EXPECT_EQ(reportOptionsDialog(2, true), ReportOptionsKind::None);
    EXPECT_EQ(reportOptionsDialog(4, true), ReportOptionsKind::CandidateListing);
    EXPECT_EQ(reportOptionsDialog(10, true), ReportOptionsKind::None);
}

TEST(ReportList, AvailabilityFollowsCandidatesAndHiddenAnswers)
{
    TSheetDef sheet;
    sheet.Info.CM = true;
    // The set is worked out from the sheet as it stands, so it has to be taken before
    // HideCorrectAnswers is set below.
    const auto none = disabledReports(sheet);
    // No candidates: only the Correct Answers Report.
    for (int index = 0; index < 10; ++index)
        EXPECT_EQ(reportAvailable(index, reportNumberOfIndex(index, true), none, false), index == 0) << index;

    sheet.HideCorrectAnswers = true;
    const auto hidden = disabledReports(sheet);
    for (int index = 0; index < 10; ++index) {
        // These are the Correct Answers Report, the Item Analysis Report and the Score
        // Distribution Histogram. With candidates present, every other index stays available.
        const bool greyed = index == 0 || index == 2 || index == 4;
        EXPECT_EQ(reportAvailable(index, reportNumberOfIndex(index, true), hidden, true), !greyed) << index;
    }
}

TEST(ReportList, CandidateChoicesPerReportAndTheKeptChoice)
{
    EXPECT_THAT(candidateChoiceItems(kAbsenteeReport), ElementsAre("Selected Candidates", "All Candidates"));
    // The listing has four choices, selected or all candidates, each with or without absentees;
    // the other two reports checked here have two.
    EXPECT_THAT(candidateChoiceItems(kCandidateListingReport),
        ElementsAre("Selected Candidates who Attended", "All Candidates who Attended",
            "Selected Candidates including Absentees", "All Candidates including Absentees"));
    EXPECT_EQ(candidateChoiceItems(kAuditReport).size(), 2u);
    // A choice that still fits the new list is kept: index 3 of 4 items stays 3. Index 3 of 2
    // items is past the end, and the flag then decides between the first item, 0, and the second,
    // 1.
    EXPECT_EQ(keptCandidateChoice(3, 4, true), 3);
    EXPECT_EQ(keptCandidateChoice(3, 2, true), 0);
    EXPECT_EQ(keptCandidateChoice(3, 2, false), 1);
}

TEST(ReportList, DefaultFileNameDropsForbiddenCharactersAndAddsTheSubTest)
{
    TSheetDef sheet;
    sheet.ReportShortName = "letters";
    // The sheet's own short name, "letters", is for the customer report only; the audit keeps the
    // one from its definition.
    EXPECT_EQ(defaultReportFileName("/r", "Maths", reportShortName(kAuditReport, sheet), std::nullopt),
        "/r/Maths audit.pdf");
    // The question mark and the colon are dropped, not replaced. The sub-test text begins with a
    // space, and the result has just one space before "Part".
    EXPECT_EQ(defaultReportFileName("/r", "Ma?ths", reportShortName(kCustomerReport, sheet), std::string(" Part: A")),
        "/r/Maths letters Part A.pdf");
}

} // namespace
} // namespace km

namespace km {
namespace {

TEST(ReportCentres, SingleAndAllAreStoredAndLoaded)
{
    ini::MemIniFile settings;
    // The fields are single, centre number and by centre. A single centre rules out a report by
    // centre, so the last true is stored as false.
    storeCentreChoice(settings, {true, "12", true});
    EXPECT_EQ(settings.readString("Reporting", "Centre No", "?"), "12");
    // The default given is the opposite of the expected value, so a key that was never written
    // would fail the check.
    EXPECT_FALSE(settings.readBool("Reporting", "By Centre", true));
    const CentreChoice single = loadCentreChoice(settings);
    EXPECT_TRUE(single.single);
    EXPECT_EQ(single.centreNo, "12");
    EXPECT_FALSE(single.byCentre);

    storeCentreChoice(settings, {false, "12", true});
    // Choosing all centres clears the "12" stored before. The default "?" tells an empty stored
    // value from a missing key.
    EXPECT_EQ(settings.readString("Reporting", "Centre No", "?"), "");
    const CentreChoice all = loadCentreChoice(settings);
    EXPECT_FALSE(all.single);
    EXPECT_TRUE(all.byCentre);
}

TEST(ReportCentres, TheLastSortableLookupIsTheCentreField)
{
    TSheetDef sheet;
    EXPECT_FALSE(sheetCentreField(sheet));
    // Lookups 1 and 3 are sortable and 2 is not. The last sortable one is taken, and its number
    // counts from 1, so index 2 gives 3.
    sheet.Info.Lookups.resize(3);
    sheet.Info.Lookups[0].Sortable = true;
    sheet.Info.Lookups[0].Label = "Region";
    sheet.Info.Lookups[2].Sortable = true;
    sheet.Info.Lookups[2].Label = "Centre";
    sheet.Info.Lookups[2].Type = kLookupNumber;
    const auto field = sheetCentreField(sheet);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->number, 3);
    EXPECT_EQ(field->label, "Centre");
    EXPECT_TRUE(field->numeric);

    TReportOptions options;
    options.CentreNo = "old";
    // Choosing all centres must also remove the number left in the options, or the report would
    // still be tied to "old".
    applyCentreChoice(options, field, {false, "", true});
    EXPECT_TRUE(options.ByCentre);
    EXPECT_EQ(options.CentreNo, "");
    // The same options are used again, so the single centre has to switch ByCentre back off, even
    // though the choice itself still has it on.
    applyCentreChoice(options, field, {true, "7", true});
    EXPECT_FALSE(options.ByCentre);
    EXPECT_EQ(options.CentreNo, "7");
    EXPECT_EQ(options.CentreField, 3);
}

} // namespace
} // namespace km
