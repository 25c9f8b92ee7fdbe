// The customer report through the report run: the statistics block, the
// two heading rows, one boxed row per candidate who attended with the
// MIRLO texts, alternating shading, the heading again after a page break,
// and a sheet naming no customer report refused by name.
#include "reports/ReportTestSupport.h"

#include "reports/printed/ReportTable.h"
#include "reports/printed/ResponseAnalysis.h"
#include "reports/printed/ResultsList.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// A ten-question exam with two subtests of five is set up once in the scene, and each test adds
// candidates and runs the customer report to recorded pages. The scene is passed to the run
// through a context built from it, so a test can still change the sheet before it calls run. Two
// helpers then pick one drawn row out of a page and turn its cells into plain strings for
// comparison. The pointers they pass around lead into the page, which must stay alive while they
// are used.
struct ResultsScene {
    ReportScene scene{0};
    std::unique_ptr<TExamInfo> tree =
        ExamTreeBuilder("Maths", 1, 10).subTest("Alg", 1, 5).subTest("Geo", 6, 5).build();
    // Members are initialised in the order they are declared, so the context has to come after the
    // scene and the tree it is built from.
    ReportRunContext context{scene.settings, scene.scoring, *tree, scene.sheet, scene.rows, scene.progress,
        scene.clock};

    ResultsScene()
    {
        context.responseFileName = "Maths";
        scene.sheet.FileName = "Customer.sdn";
        scene.sheet.CustomReport = true;
        scene.sheet.ReportName = "MIRLO";
        // The labels go in the same order as the User values of a row: ComponentID belongs to
        // User[0] and School to User[1]. The first of them is also the heading of the last column.
        for (const char* label : {"ComponentID", "School"}) {
            TLookupSpec lookup;
            lookup.Label = label;
            scene.sheet.Info.Lookups.push_back(lookup);
        }
    }

    void add(std::string number, std::string name, std::string responses, std::int32_t scanned = 0)
    {
        CandidateRow row;
        row.CandNo = std::move(number);
        row.CandName = std::move(name);
        row.Responses = std::move(responses);
        row.Scanned = scanned;
        // The number was moved into the row above and may be empty by now, so the value is built
        // from row.CandNo.
        row.User[0] = "MOD-" + row.CandNo;
        row.User[1] = "North";
        scene.rows.rows().push_back(row);
    }

    std::vector<canvas::Page> run()
    {
        ReportJob job = scene.job(OutputDevice::Screen, PrintCustomerReport);
        job.number = kCustomerReport;
        // The caption is what the refusal of an unknown report quotes, so the last test searches
        // for this word.
        job.caption = "Results";
        return runReportJob(context, job, scene.services).previewPages;
    }
};

// The cells of one drawn row: those on the same baseline, left to right.
std::vector<const canvas::CellItem*> rowCells(const canvas::Page& page, std::string_view firstText)
{
    std::vector<const canvas::CellItem*> cells;
    // Minus one stands for a row not yet found. If the text is nowhere on the page, the result is
    // an empty vector.
    double baseline = -1;
    for (const auto& item : page.items) {
        const auto* cell = std::get_if<canvas::CellItem>(&item);
        if (!cell)
            continue;
        // Collecting starts at the first cell with this exact text. Cells of the same row drawn
        // before it are left out, so a caller who wants the whole row must pass the text of its
        // leftmost cell.
        if (baseline < 0 && cell->text.text == firstText)
            baseline = cell->box.top;
        // Exact comparison of doubles works here only because the cells of a row get the identical
        // top value.
        if (baseline >= 0 && cell->box.top == baseline)
            cells.push_back(cell);
    }
    return cells;
}

std::vector<std::string> texts(const std::vector<const canvas::CellItem*>& cells)
{
    std::vector<std::string> out;
    for (const auto* cell : cells)
        out.push_back(cell->text.text);
    return out;
}

TEST(ResultsList, RowsCarryTheMirloTextsByCandidateNumber)
{
    ResultsScene s;
    // Bob is added before Ann on purpose: the shading checked below comes out right only if the
    // report sorts by candidate number.
    s.add("0002", "Bob", "AB  CAAAAB");
    s.add("0001", "Ann", "AAAAABBBBA");
    s.add("0003", "Cy", "AAAAAAAAAA", 1); // absent
    const auto pages = s.run();
    ASSERT_EQ(pages.size(), 1u);
    const std::string all = pageTexts(pages[0]);
    EXPECT_NE(all.find("Maths | Results List"), std::string::npos) << all;
    EXPECT_NE(all.find("Candidates: 2"), std::string::npos) << all;
    EXPECT_EQ(texts(rowCells(pages[0], "Cand.")),
        (std::vector<std::string>{"Cand.", "", "Raw", "Closed", "Section", "Correct,", ""}));
    EXPECT_EQ(texts(rowCells(pages[0], "No.")),
        (std::vector<std::string>{"No.", "Name", "Score", "Score", "Scores", "Incorrect, Void", "ComponentID"}));

    const auto ann = rowCells(pages[0], "0001");
    // Questions 1 to 5 are right and of 6 to 10 only the last, giving sections 5~1 and a raw score
    // of 6. The four B answers are incorrect and nothing is void: 6~4~0.
    EXPECT_EQ(texts(ann), (std::vector<std::string>{"0001", "Ann", "6", "", "5~1", "6~4~0", "MOD-0001"}));
    const auto bob = rowCells(pages[0], "0002");
    // Question 1 and questions 6 to 9 are right, so the sections are 1~4. Questions 2, 5 and 10
    // are wrong and the two blanks count as void: 5~3~2.
    EXPECT_EQ(texts(bob), (std::vector<std::string>{"0002", "Bob", "5", "", "1~4", "5~3~2", "MOD-0002"}));
    // Boxed all round, shaded every other row, names on the left.
    EXPECT_EQ(ann[0]->lines, unsigned(canvas::kBoxAll));
    EXPECT_EQ(ann[0]->shade, 15);
    EXPECT_EQ(bob[0]->shade, 0);
    EXPECT_EQ(ann[1]->justify, canvas::Justify::Left);
    EXPECT_EQ(ann[2]->justify, canvas::Justify::Right);
    // The columns fill the printable width: 0.5 inch margins on A4.
    EXPECT_NEAR(ann.back()->box.right - ann.front()->box.left, canvas::kA4Width - 1.0, 1e-6);
}

TEST(ResultsList, HeadingComesAgainOnEveryPage)
{
    ResultsScene s;
    // Eighty rows are more than one page holds, which forces the page break this test is about.
    // The numbers run from 1000 to 1079.
    for (int i = 0; i < 80; ++i)
        s.add(std::to_string(1000 + i), "Candidate " + std::to_string(i), "AAAAABBBBA");
    const auto pages = s.run();
    ASSERT_GE(pages.size(), 2u);
    for (const auto& page : pages) {
        const std::string all = pageTexts(page);
        EXPECT_NE(all.find("Results List"), std::string::npos) << all;
        EXPECT_FALSE(rowCells(page, "Incorrect, Void").empty()) << all;
    }
    // Finding the last number on the last page shows that no rows were lost at the breaks.
    EXPECT_NE(pageTexts(pages.back()).find("1079"), std::string::npos);
}

TEST(ResultsList, ASheetNamingNoCustomerReportIsRefusedByName)
{
    ResultsScene s;
    s.scene.sheet.ReportName = "ZEBRA";
    s.add("0001", "Ann", "AAAAABBBBA");
    // EXPECT_THROW looks only at the type of the exception. The inner try reads the message first
    // and then throws again, so that the outer check still sees the Error.
    EXPECT_THROW(
        {
            try {
                s.run();
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("\"Results\""), std::string::npos) << e.what();
                throw;
            }
        },
        Error);
    // And the report dialog's list does not offer it.
    TReportList reports;
    addStandardReports(reports);
    // The customer report, when offered, is the last entry. With an unknown name the list ends
    // with the Response Analysis instead; with MIRLO the customer report follows it.
    EXPECT_EQ(reportListFor(reports, s.scene.sheet).back().number, kResponseAnalysisReport);
    s.scene.sheet.ReportName = "MIRLO";
    EXPECT_EQ(reportListFor(reports, s.scene.sheet).back().number, kCustomerReport);
}

} // namespace
} // namespace km::test
