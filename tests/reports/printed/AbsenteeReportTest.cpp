// The Absentee Report through the report run to PDF text: absent,
// unexpected and blank papers, runs per centre with subtotals, totals.
#include "reports/ReportTestSupport.h"

#include "model/exam/ResponseCodes.h"
#include "reports/printed/AbsenteeReport.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "platform/ini/IniFile.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// Prints the absentee report for small hand-made candidate lists and searches the text of the
// resulting PDF. Each test adds rows to AbsenteeScene, sets the centre options and then calls pdf,
// which runs the report through the same job runner as the program and returns one string per
// page. The two constants are the candidate choice passed to that job: the selected rows or all of
// them. A line counts as right when its texts stand next to each other in the expected order.
constexpr std::uint8_t kSelectedRows = 0;
constexpr std::uint8_t kAllRows = 1;

// Three papers of ten responses each, all in the exam.
struct AbsenteeScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    ReportWriters writers = StandardReportWriters(ini);

    AbsenteeScene()
    {
        scene.sheet = sheetWithPapers({paperSpec(1, 5, 10), paperSpec(1, 5, 10), paperSpec(1, 5, 10)});
        // The sole lookup on the sheet, so a row keeps its centre in User[0].
        TLookupSpec centre;
        centre.Label = "Centre";
        scene.sheet.Info.Lookups.push_back(centre);
        scene.root->ResponseCount = 30;
        scene.root->QuestionCount = 30;
        for (std::int16_t p = 1; p <= 3; ++p) {
            // Papers start at responses 1, 11 and 21, so each covers its own ten characters of the
            // response string.
            auto paper = examNode("Paper " + std::to_string(p), 1 + 10 * (p - 1), 10, p);
            paper->ExamPaper = p;
            paper->QuestionCount = 10;
            scene.root->Children.add(std::move(paper));
        }
        // Counted from 1, so this means the lookup whose value is in User[0].
        scene.options.CentreField = 1;
        scene.options.CentreLabel = "Centre";
    }

    void add(const std::string& no, const std::string& responses, std::int32_t scanned = 0,
        const std::string& centre = {}, bool selected = true)
    {
        CandidateRow row;
        row.CandNo = no;
        row.CandName = "Name " + no;
        row.Scanned = scanned;
        // One character per question across the papers, so a complete row has 30. Tests pass
        // shorter strings on purpose.
        row.Responses = responses;
        row.Selected = selected;
        row.User[0] = centre;
        scene.rows.rows().push_back(row);
    }

    std::vector<std::string> pdf(std::uint8_t choice)
    {
        // The job reads the scene as it is now, so options and rows must be set before this call.
        ReportJob job = scene.job(OutputDevice::File, *writers.find(kAbsenteeReport));
        job.number = kAbsenteeReport;
        job.caption = "Absentee Report";
        job.candidateChoice = choice;
        job.setup.file = temp.path() / "absentees.pdf";
        EXPECT_TRUE(runReportJob(scene.context, job, scene.services).file);
        return pdfPages(job.setup.file);
    }
};

// One paper's worth of answers; rows are put together from these blocks of ten.
const std::string kAnswered(10, 'A');
const std::string kBlank(10, ' ');

TEST(AbsenteeReport, ListsAbsentUnexpectedAndEveryBlankPaperWithTotals)
{
    AbsenteeScene s;
    // Paper 2 blank with a response changed by hand to a blank, paper 3 all
    // missing marks: two lines.
    std::string handBlank = kBlank;
    // The code carries the mark of a change by hand, so the character is no longer a plain space,
    // yet the paper must still count as blank.
    handBlank[4] = responseCode(' ', true);
    s.add("C1", kAnswered + handBlank + std::string(10, '<'));
    s.add("C2", "", std::int32_t(ScannedState::Registered));
    s.add("C3", kAnswered + kAnswered + kAnswered, std::int32_t(ScannedState::Unregistered));
    // A hand-changed answer is an answer; a short string is blank beyond it.
    std::string handAnswer = kBlank;
    handAnswer[0] = responseCode('B', true);
    // 20 characters: paper 1 is saved by its single answer, paper 2 is answered, and paper 3 lies
    // wholly beyond the end and is missing.
    s.add("C4", handAnswer + kAnswered);
    // Registered at first but answered in full, so this candidate must not appear in the list at
    // all.
    s.add("C5", kAnswered + kAnswered + kAnswered, std::int32_t(ScannedState::RegisteredThenAnswered));
    const auto pages = s.pdf(kAllRows);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];
    // The heading cells have no inner margin: the labels may touch.
    EXPECT_NE(page.find("Absentee Report Maths Candidate Number"), std::string::npos) << page;
    EXPECT_NE(page.find("Candidate Name C1"), std::string::npos) << page;
    EXPECT_NE(page.find("C1 Name C1 Paper 2 missing C1 Name C1 Paper 3 missing"), std::string::npos) << page;
    EXPECT_NE(page.find("C2 Name C2 No paper scanned"), std::string::npos) << page;
    EXPECT_NE(page.find("C3 Name C3 Unexpected paper"), std::string::npos) << page;
    EXPECT_NE(page.find("C4 Name C4 Paper 3 missing"), std::string::npos) << page;
    EXPECT_EQ(page.find("C4 Name C4 Paper 1"), std::string::npos) << page;
    EXPECT_EQ(page.find("C5"), std::string::npos) << page;
    // C2 is the absent one and C3 the unexpected one. The three missing papers are two from C1 and
    // one from C4; an absent candidate's papers are not added to them.
    EXPECT_NE(page.find("Total Absent Candidates: 1 Total Missing Papers: 3 Total Unexpected Candidates: 1"),
        std::string::npos)
        << page;
    // This wording belongs to the centre subtotals, which must not appear when the report is not
    // split by centre.
    EXPECT_EQ(page.find(" for "), std::string::npos) << page;
}

TEST(AbsenteeReport, SelectedCandidatesAreOneRunWithoutCentresAndZeroTotalsAreLeftOut)
{
    AbsenteeScene s;
    // Switched on to show that it has no effect on a run over selected candidates: A and B share
    // one page with no centre heading.
    s.scene.options.ByCentre = true;
    s.add("C1", "", std::int32_t(ScannedState::Registered), "A");
    // Not selected, so it is left out of both the list and the total of 2.
    s.add("C2", "", std::int32_t(ScannedState::Registered), "B", false);
    s.add("C3", "", std::int32_t(ScannedState::Registered), "B");
    const auto pages = s.pdf(kSelectedRows);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("C1 Name C1 No paper scanned C3 Name C3 No paper scanned"), std::string::npos)
        << pages[0];
    EXPECT_EQ(pages[0].find("C2"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("Centre"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Total Absent Candidates: 2"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("Total Missing"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("Total Unexpected"), std::string::npos) << pages[0];
}

TEST(AbsenteeReport, AllCandidatesByCentreRunOncePerCentreInSortedOrderWithSubtotals)
{
    AbsenteeScene s;
    s.scene.options.ByCentre = true;
    // Rows are added out of centre order, and the first is unselected, so neither the order of the
    // rows nor the selection can explain the result.
    s.add("B1", "", std::int32_t(ScannedState::Registered), "B", false);
    s.add("A1", kAnswered, 0, "A");
    s.add("B2", kAnswered + kAnswered + kAnswered, std::int32_t(ScannedState::Unregistered), "B");
    s.add("A2", "", std::int32_t(ScannedState::Registered), "A");
    s.add("C1", kAnswered + kAnswered + kAnswered, 0, "C");
    const auto pages = s.pdf(kAllRows);
    // One page for each of the centres A, B and C.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0].find("Maths Centre A Candidate Number"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("A1 Name A1 Paper 2 missing A1 Name A1 Paper 3 missing A2 Name A2 No paper scanned"),
        std::string::npos)
        << pages[0];
    // A2 is absent, and A1 answered ten of 30 responses, which leaves papers 2 and 3 missing.
    EXPECT_NE(pages[0].find("Absent Candidates for Centre A: 1 Missing papers for Centre A: 2"), std::string::npos)
        << pages[0];
    // A subtotal of zero is left out, just like a total of zero.
    EXPECT_EQ(pages[0].find("Unexpected Candidates for"), std::string::npos) << pages[0];
    // Unselected rows are reported too: grouping covers every row of a centre.
    EXPECT_NE(pages[1].find("Maths Centre B Candidate Number"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("B1 Name B1 No paper scanned B2 Name B2 Unexpected paper"), std::string::npos)
        << pages[1];
    EXPECT_NE(pages[1].find("Absent Candidates for Centre B: 1 Unexpected Candidates for Centre B: 1"),
        std::string::npos)
        << pages[1];
    // A centre with nothing to list still has its page.
    EXPECT_NE(pages[2].find("Maths Centre C Candidate Number"), std::string::npos) << pages[2];
    // The totals stand on the last centre's page and add up the centres: absent 1 + 1, missing 2 +
    // 0, unexpected 0 + 1.
    EXPECT_NE(pages[2].find(
                  "Total Absent Candidates: 2 Total Missing Papers: 2 Total Unexpected Candidates: 1"),
        std::string::npos)
        << pages[2];
}

TEST(AbsenteeReport, ASingleCentreThatNoRowCarriesListsNothingAndTheRowIsKept)
{
    AbsenteeScene s;
    // A single centre is chosen by its number, with no split by centre. No row has this one.
    s.scene.options.CentreNo = "Z";
    s.add("A1", "", std::int32_t(ScannedState::Registered), "A");
    s.add("A2", "", std::int32_t(ScannedState::Registered), "A");
    // Puts the cursor on the second row, position 1 counted from 0. The report goes through the
    // rows itself and must bring the cursor back there.
    s.scene.rows.first();
    s.scene.rows.next();
    const auto pages = s.pdf(kAllRows);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("Maths Centre Z"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("A1"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("Total"), std::string::npos) << pages[0];
    EXPECT_EQ(s.scene.rows.position(), 1u);
    // The report must also have ended its walk, or the rows would be left in that state for the
    // next user.
    EXPECT_FALSE(s.scene.rows.walking());
}

} // namespace
} // namespace km::test
