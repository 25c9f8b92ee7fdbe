// The Candidate Listing through the report run to PDF text and recorded
// pages: ranks with ties, grouping by centre with closing counts and page
// breaks, a single centre, absentees, headings and the rank column's cell.
#include "reports/ReportTestSupport.h"

#include "model/exam/ResponseCodes.h"
#include "model/reporting/ReportFields.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/CandidateListLayouts.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <regex>

namespace km::test {
namespace {

// Field numbers of a single-node exam without certainty marking.
constexpr int kNumber = 1;
constexpr int kName = 2;
constexpr int kRaw = 3;
constexpr int kGrade = 6;
constexpr int kMaximum = 8;
// The six score fields take numbers 3 to 8, which puts the rank at 9. The number grows with the
// nodes of the exam and with certainty marking.
constexpr int kRank = 9;

// The raw score is the number of right answers out of ten. A candidate left at the default scan
// state counts as having attended.
struct Candidate {
    std::string no;
    int raw;
    std::string centre = {};
    std::int32_t scanned = 0;
};

// The writers are built from the settings object, so it is declared before them. Tests set options
// and store a layout first and run the report afterwards, since the run reads both.
struct ListingScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    ReportWriters writers = StandardReportWriters(ini);

    explicit ListingScene(const std::vector<Candidate>& candidates)
    {
        TLookupSpec centre;
        centre.Label = "Centre";
        centre.Sortable = true;
        scene.sheet.Info.Lookups.push_back(centre);
        for (const Candidate& c : candidates) {
            CandidateRow row;
            row.CandNo = c.no;
            row.CandName = "Name " + c.no;
            row.Scanned = c.scanned;
            // Ten questions keyed A: a raw score of 7 gives AAAAAAABBB. The score must lie between
            // 0 and 10, because a negative count cast to std::size_t becomes a huge length.
            row.Responses = std::string(std::size_t(c.raw), 'A') + std::string(std::size_t(10 - c.raw), 'B');
            row.User[0] = c.centre;
            scene.rows.rows().push_back(row);
        }
        // The field is counted from 1, so 1 means the lookup added above, whose values stand in
        // User[0] of the rows.
        scene.options.CentreField = 1;
        scene.options.CentreLabel = "Centre";
        scene.root->ColumnHeading = "Maths";
    }

    // Stores the layout as number 0, the one the listing prints from. The bar is divided evenly
    // among the fields, and since the division is inside the loop an empty list does not divide by
    // zero.
    void layout(std::uint8_t sortOrder, const std::vector<int>& fields)
    {
        ListingLayout stored;
        stored.SortOrder = sortOrder;
        for (const int field : fields) {
            TFieldPlacement column;
            column.FieldNo = field;
            column.Width = std::int16_t(kLayoutBarWidth / int(fields.size()));
            stored.Columns.push_back(column);
        }
        SaveListingLayout(ini, 0, stored);
    }

    // The file name is set for either device, though just the PDF run reads it back. The choice of
    // candidates defaults to those who attended.
    ReportJob job(OutputDevice device, std::uint8_t choice = kChoiceAttended)
    {
        ReportJob j = scene.job(device, *writers.find(kCandidateListingReport));
        j.caption = "Candidate Listing";
        j.candidateChoice = choice;
        j.setup.file = temp.path() / "listing.pdf";
        return j;
    }

    std::vector<std::string> pdf(std::uint8_t choice = kChoiceAttended)
    {
        // Kept in a variable because its file name is needed again after the run. A second call
        // writes to the same file, which is harmless as the page texts are returned as copies.
        const ReportJob j = job(OutputDevice::File, choice);
        EXPECT_TRUE(runReportJob(scene.context, j, scene.services).file);
        return pdfPages(j.setup.file);
    }

    // The recorded pages keep the column of each cell, which the text taken from a PDF cannot
    // show.
    std::vector<canvas::Page> preview()
    {
        return runReportJob(scene.context, job(OutputDevice::Screen), scene.services).previewPages;
    }
};

// Returns what the first group of the pattern captured in each match, so a pattern needs one
// group; without it the strings would be empty.
std::vector<std::string> matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    // The iterator keeps a pointer to the expression, so it must be a named object that outlives
    // the loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

TEST(CandidateListing, RanksFollowTheScoreOrderWithTiesSharingTheFirstRank)
{
    ListingScene s({{"C1", 7}, {"C2", 9}, {"C3", 7}, {"C4", 4}});
    s.layout(kSortByRawScore, {kNumber, kName, kRaw, kRank});
    const auto pages = s.pdf();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("Candidate Listing - by Raw Score"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidates: 4"), std::string::npos) << pages[0];
    // Two heading rows: the exam's heading over the kind of column.
    EXPECT_NE(pages[0].find("Candidates: 4 Maths Maths Candidate Number"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidate Number Candidate Name Raw Score Rank"), std::string::npos) << pages[0];
    // The scores in printed order are 9, 7, 7 and 4. The two sevens share rank 2, and the next
    // candidate gets 4, not 3, because three stand ahead.
    EXPECT_EQ(matches(pages[0], R"(C\d Name C\d \d+\.00 (\d+))"), (std::vector<std::string>{"1", "2", "2", "4"}))
        << pages[0];
    EXPECT_NE(pages[0].find("C2 Name C2 9.00 1"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("C4 Name C4 4.00 4"), std::string::npos) << pages[0];
}

TEST(CandidateListing, WithoutAScoreOrderTheRankCellStaysEmptyAndLaterColumnsKeepTheirHeadings)
{
    ListingScene s({{"C1", 7}, {"C2", 9}});
    s.layout(kSortByNumber, {kNumber, kRank, kName});
    const auto pages = s.preview();
    ASSERT_EQ(pages.size(), 1u);
    std::optional<int> headingColumn;
    std::optional<int> nameColumn;
    for (const auto& item : pages[0].items) {
        // A page holds several kinds of items, and just the cells carry a column number.
        const auto* cell = std::get_if<canvas::CellItem>(&item);
        if (!cell)
            continue;
        EXPECT_NE(cell->text.text, "Rank");
        if (cell->text.text == "Candidate Name")
            headingColumn = cell->column;
        if (cell->text.text == "Name C2")
            nameColumn = cell->column;
    }
    // Asserted first, because reading an empty optional below would be undefined.
    ASSERT_TRUE(headingColumn && nameColumn);
    // Number, rank and name are columns 0, 1 and 2. If the empty rank column were left out, the
    // name would slip to column 1, and if just its heading were, heading and values would no
    // longer line up.
    EXPECT_EQ(*headingColumn, 2);
    EXPECT_EQ(*nameColumn, 2);
}

TEST(CandidateListing, GroupedByCentreEachCentreEndsWithItsCountOnItsOwnPage)
{
    ListingScene s({{"A1", 5, "A"}, {"B1", 9, "B"}, {"A2", 6, "A"}, {"B2", 2, "B"}, {"A3", 7, "A"}});
    s.scene.options.ByCentre = true;
    s.layout(kSortByRawScore, {kNumber, kName, kRaw, kRank});
    const auto pages = s.pdf();
    ASSERT_EQ(pages.size(), 2u);
    // Score orders put later groups first; positions run on across groups.
    EXPECT_NE(pages[0].find("Maths Centre B Exam:"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("B1 Name B1 9.00 1"), std::string::npos) << pages[0];
    // B2 has the lowest score of all but is still second, since the groups are ordered before the
    // scores within them. Centre A then goes on with 3, 4 and 5 instead of starting again at 1.
    EXPECT_NE(pages[0].find("B2 Name B2 2.00 2"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidates at Centre B: 2"), std::string::npos) << pages[0];
    // Shows that centre A begins on a new page although the first has just two rows.
    EXPECT_EQ(pages[0].find("A1"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Maths Centre A Exam:"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("A3 Name A3 7.00 3"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("A1 Name A1 5.00 5"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("Candidates at Centre A: 3"), std::string::npos) << pages[1];
}

TEST(CandidateListing, AFullPageInsideACentreEndsWithItsPartialCount)
{
    std::vector<Candidate> candidates;
    for (int i = 0; i < 90; ++i)
        candidates.push_back({"N" + std::to_string(100 + i), i % 10, "A"});
    ListingScene s(candidates);
    s.scene.options.ByCentre = true;
    s.layout(kSortByNumber, {kNumber, kName, kRaw});
    const auto pages = s.pdf();
    ASSERT_GE(pages.size(), 2u);
    int total = 0;
    for (const std::string& page : pages) {
        const auto counts = matches(page, R"(Candidates at Centre A: (\d+))");
        ASSERT_EQ(counts.size(), 1u) << page;
        const int count = std::stoi(counts[0]);
        // The closing count covers the rows of its own page, not a running total. The pattern
        // finds each row once, because the number inside the name is followed by the score and not
        // by "Name".
        EXPECT_EQ(count, int(matches(page, R"((N\d+) Name)").size())) << page;
        total += count;
    }
    // The page counts add up to the full list, so no candidate is lost or printed twice at a page
    // break.
    EXPECT_EQ(total, 90);
}

TEST(CandidateListing, ASingleCentrePrintsOnlyItsCandidatesAndNamesItInTheClosingLine)
{
    ListingScene s({{"A1", 5, "A"}, {"B1", 9, "B"}, {"B2", 2, "B"}});
    // Naming a centre selects its candidates without ByCentre being set, yet the heading and the
    // closing line look as they do for a grouped listing.
    s.scene.options.CentreNo = "B";
    s.layout(kSortByNumber, {kNumber, kName, kRaw});
    const auto pages = s.pdf();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("Maths Centre B Exam:"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("A1"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("B1 Name B1 9.00"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidates at Centre B: 2"), std::string::npos) << pages[0];
}

TEST(CandidateListing, AbsenteesArePrintedWithoutScoresAndGradedAbsent)
{
    // C2 is registered but not scanned in, so the default choice leaves the candidate out.
    ListingScene s({{"C1", 7}, {"C2", 0, {}, std::int32_t(ScannedState::Registered)}});
    s.layout(kSortByNumber, {kNumber, kName, kRaw, kGrade, kMaximum});
    const auto attended = s.pdf(kChoiceAttended);
    ASSERT_EQ(attended.size(), 1u);
    EXPECT_EQ(attended[0].find("C2"), std::string::npos) << attended[0];
    const auto all = s.pdf(kChoiceAll);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find("Absentee Candidates Included"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("C1 Name C1 7.00"), std::string::npos) << all[0];
    // "Absent" comes from the grade column. It follows the name directly because the raw score
    // cell between them is empty and does not show 0.00.
    EXPECT_NE(all[0].find("C2 Name C2 Absent"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("Raw Score Grade Max. Score"), std::string::npos) << all[0];
}

TEST(CandidateListing, ColumnHeadingsNameTheExamAndTheKindOfScore)
{
    auto root = ExamTreeBuilder("Maths", 1, 10).subTest("Algebra", 1, 5).build();
    root->ColumnHeading = "Maths";
    // A named grade scheme replaces the word "Grade" in the heading, as field 14 shows below.
    root->Children[0].GradeScheme.SchemeName = "Pass/Fail";
    // With certainty marking a node has eight score fields instead of six. The root takes 3 to 10
    // and Algebra 11 to 18, so Algebra's grade is 14, the fourth of its fields as 6 is for the
    // root, and the rank is 19.
    const auto fields = BuildReportFieldList(*root, nullptr, "Number", "Name", false, true);
    struct Case {
        int field;
        const char* exam;
        const char* kind;
    };
    const Case cases[] = {
        {1, "", "Number"},
        {3, "Maths", "Raw Score"},
        {4, "Maths", "Weighted Score"},
        {6, "Maths", "Grade"},
        {7, "Maths", "Maths Minimum Score"},
        {8, "Maths", "Max. Score"},
        {10, "Maths", "% CM Score"},
        {14, "Algebra", "Pass/Fail"},
        {19, "Maths", "Rank"},
    };
    for (const Case& c : cases) {
        // Fields are numbered from 1 and the vector from 0; at() throws if a number is past the
        // end instead of reading beyond it.
        const ListingColumnHeading heading = listingColumnHeading(fields.at(std::size_t(c.field - 1)), *root, true);
        EXPECT_EQ(heading.exam, c.exam) << c.field;
        EXPECT_EQ(heading.kind, c.kind) << c.field;
    }
}

} // namespace
} // namespace km::test
