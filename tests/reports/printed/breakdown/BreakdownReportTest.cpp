// The Performance Breakdown: its options in the settings file, the
// comparison-group means, and the bar-chart and tabular styles through the
// report run to recorded pages and PDF text.
#include "reports/ReportTestSupport.h"

#include "capture/overprint/PdfReadBack.h"

#include "platform/ini/IniFile.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/breakdown/BreakdownOptions.h"
#include "reports/printed/breakdown/BreakdownRun.h"
#include "platform/canvas/Picture.h"
#include "reports/Histogram.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <fstream>

namespace km::test {
namespace {

// The options are tested first, on settings held in memory, then the group means on their own, and
// then each report style in a full run. A scene builds the candidates from a number of right
// answers and some user field values; a test writes options into its settings and then runs the
// job. Drawing styles are checked by the shapes on recorded pages, text styles by searching the
// page text. Several results depend on which candidates share a field value, so the inputs are
// chosen to make the group means differ from the overall mean.
TEST(BreakdownOptions, AnEmptySettingsFileGivesTheDefaultsAndTheSheetsClassField)
{
    const ini::MemIniFile ini;
    TSheetDef sheet;
    sheet.Info.Lookups.resize(3);
    sheet.Info.Lookups[0].Narrative = true;
    sheet.Info.Lookups[1].Narrative = true;
    TBreakdownOptions options;
    LoadBreakdownOptions(ini, sheet, options);
    EXPECT_EQ(options.ReportStyle, kBreakdownTabular);
    EXPECT_EQ(options.CandidateScore, 1);
    // Class fields are counted from 1: the second lookup, at index 1, gives 2. With no lookup
    // marked the value is -1.
    EXPECT_EQ(options.ClassField, 2); // the last one marked wins
    EXPECT_EQ(options.legendCount(), 1); // all candidates only
    EXPECT_EQ(options.YourScoreLabel, "Total Score");
    EXPECT_EQ(options.SubSubject, kDefaultSubSubject);
    EXPECT_EQ(options.Grades, DefaultGradeTexts());
    EXPECT_TRUE(options.SubIncludeZero);
    EXPECT_FALSE(options.SubIncludeTotal);

    // The same options object is loaded again, so the class field found before has to be reset and
    // not merely left alone.
    sheet.Info.Lookups.clear();
    LoadBreakdownOptions(ini, sheet, options);
    EXPECT_EQ(options.ClassField, -1);
}

TEST(BreakdownOptions, SavedOptionsReadBackAndKeepTheirKeyOrder)
{
    ini::MemIniFile ini;
    const TSheetDef sheet;
    TBreakdownOptions options;
    options.Order = 3;
    options.ReportStyle = kBreakdownBarChart;
    // A group number is a set of bits, bit 0 for user field 1 up to bit 3 for field 4. Twelve is 8
    // + 4, hence fields 4 and 3.
    options.Groups[12] = true; // User43
    options.ClassNo = "5B";
    options.SubHeader = BreaksToNewLineTags("one\r\ntwo\r\nthree\r\n");
    // The second entry has only a blank before its equals sign and does not come back after saving
    // and loading. The first comes back with the blank after its name removed.
    options.Grades = {"Passed =Well done", " =dropped", "Merit=Good {ExamName}"};
    SaveBreakdownOptions(ini, options);

    TBreakdownOptions again;
    LoadBreakdownOptions(ini, sheet, again);
    EXPECT_EQ(again.Order, 3);
    EXPECT_EQ(again.ReportStyle, kBreakdownBarChart);
    EXPECT_TRUE(again.Groups[12]);
    // Two lines in the legend: the group for all candidates, which is on by default, and the one
    // switched on above.
    EXPECT_EQ(again.legendCount(), 2);
    EXPECT_EQ(again.ClassNo, "5B");
    EXPECT_EQ(ini.readString("Performance Breakdown", "SubHeader", ""), "one{NewLine}two{NewLine}three{NewLine}");
    // Each CR LF pair became one tag, and a tag becomes a single line feed, so the carriage
    // returns do not come back. Tags are recognised in any letter case.
    EXPECT_EQ(NewLineTagsToBreaks(again.SubHeader), "one\ntwo\nthree\n");
    EXPECT_EQ(NewLineTagsToBreaks("a{NEWLINE}b{newline}"), "a\nb\n");
    EXPECT_EQ(again.Grades, (std::vector<std::string>{"Passed=Well done", "Merit=Good {ExamName}"}));

    const auto keys = ini.readSection("Performance Breakdown");
    ASSERT_GE(keys.size(), 18u);
    // Two general keys come first and then the sixteen groups. Their order in the file is not that
    // of the group numbers: User43 is group 12 but stands before User421, which is group 11.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 18),
        (std::vector<std::string>{"Order", "ShowOrgHeader", "AllCands", "User1", "User2", "User21", "User3", "User31",
            "User32", "User321", "User4", "User41", "User42", "User43", "User421", "User431", "User432", "User4321"}));
    EXPECT_EQ(keys.back(), "SubIncludeZero");
}

TEST(BreakdownOptions, GroupCaptionsNameTheUserFieldsFromTheHighestDown)
{
    std::vector<TLookupSpec> fields(4);
    for (int i = 0; i < 4; ++i)
        fields[std::size_t(i)].Label = "L" + std::to_string(i + 1);
    struct Case {
        int group;
        const char* key;
        const char* caption;
    };
    // Group 11 is 8 + 2 + 1, so its key and caption name fields 4, 2 and 1. The caption lists them
    // from the highest down, with commas and an "and" before the last, and begins with a blank.
    for (const Case c : {Case{0, "AllCands", " Mean Score of All Candidates"},
             Case{1, "User1", " Mean Score of Candidates with Same L1"},
             Case{3, "User21", " Mean Score of Candidates with Same L2 and L1"},
             Case{11, "User421", " Mean Score of Candidates with Same L4, L2 and L1"},
             Case{15, "User4321", " Mean Score of Candidates with Same L4, L3, L2 and L1"}}) {
        EXPECT_EQ(ComparisonGroupKey(c.group), c.key);
        EXPECT_EQ(ComparisonLegendCaption(c.group, fields), c.caption);
    }
}

// Ten single-answer questions weighted 0 to 100; each candidate's
// right answers and user fields given.
struct BreakdownScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    // The writers take the settings at construction, so ini has to be declared above them. What a
    // test writes into ini later still reaches the report.
    ReportWriters writers = StandardReportWriters(ini);

    struct Candidate {
        int right;
        std::vector<std::string> user;
    };

    explicit BreakdownScene(const std::vector<Candidate>& candidates, int userFields = 2)
    {
        // Ten questions scaled to 100 make each right answer worth 10 weighted marks, so expected
        // percentages can be read off the number of right answers.
        scene.root->WeightedHigh = 100;
        scene.sheet.Info.Lookups.resize(std::size_t(userFields));
        for (int i = 0; i < userFields; ++i)
            scene.sheet.Info.Lookups[std::size_t(i)].Label = "Field" + std::to_string(i + 1);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            CandidateRow row;
            row.CandNo = "C" + std::to_string(i + 1);
            row.CandName = "Name " + std::to_string(i + 1);
            const int right = candidates[i].right;
            // Right answers come first, so with 7 right the questions 1 to 7 hold A and 8 to 10
            // hold B. The count must stay between 0 and 10.
            row.Responses = std::string(std::size_t(right), 'A') + std::string(std::size_t(10 - right), 'B');
            for (std::size_t f = 0; f < candidates[i].user.size(); ++f)
                row.User[f] = candidates[i].user[f];
            scene.rows.rows().push_back(row);
        }
        // The default style is tabular, so the bar chart has to be asked for. Tests of other
        // styles overwrite this key afterwards.
        ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownBarChart);
    }

    ReportJob job(OutputDevice device)
    {
        ReportJob j = scene.job(device, *writers.find(kPerformanceBreakdownReport));
        j.number = kPerformanceBreakdownReport;
        j.caption = "Performance Breakdown";
        j.setup.file = temp.path() / "breakdown.pdf";
        return j;
    }

    std::vector<canvas::Page> pages()
    {
        return runReportJob(scene.context, job(OutputDevice::Screen), scene.services).previewPages;
    }
};

template <typename T>
std::vector<const T*> itemsOf(const canvas::Page& page)
{
    // The pointers lead into the items of the page and are valid only as long as the page is;
    // items of other kinds are passed over.
    std::vector<const T*> out;
    for (const auto& item : page.items)
        if (const auto* found = std::get_if<T>(&item))
            out.push_back(found);
    return out;
}

TEST(BreakdownReport, GroupMeansAverageTheCandidatesSharingTheUserFields)
{
    BreakdownScene s({{2, {"A", "x"}}, {4, {"A", "y"}}, {9, {"B", "x"}}, {6, {"a", "x"}}});
    ReportContext scores;
    s.scene.context.fillScoreContext(scores);
    TCandReportList list;
    ExamScoreArgs args(s.scene.context.root, s.scene.context.root, s.scene.sheet);
    args.CandidateChoice = kChoiceAttended;
    // The scores have to be calculated before the means, which are taken from the filled list.
    CalculateExamScores(scores, list, args);
    ASSERT_EQ(list.Count(), 4u);
    const auto nodes = FlattenExamTree(s.scene.context.root);
    std::array<bool, kComparisonGroups> groups{};
    // The array starts out all false, so group 5 stays off and can show below that a group not
    // asked for gives 0.
    for (const int g : {0, 1, 2, 3, 4})
        groups[std::size_t(g)] = true;
    const ComparisonMeans means(list, nodes, 2, groups);
    const TCandidateInfo& first = list[0]; // A, x
    // The weighted scores are 20, 40, 90 and 60, which add up to 210 for four candidates. Sharing
    // field 1 leaves 20 and 40, sharing field 2 leaves 20, 90 and 60, and sharing both leaves only
    // the candidate's own 20.
    EXPECT_FLOAT_EQ(means.mean(first, 0, 1), 52.5f);
    EXPECT_FLOAT_EQ(means.mean(first, 1, 1), 30.0f); // "a" is another value: equality is exact
    EXPECT_FLOAT_EQ(means.mean(first, 2, 1), (20.0f + 90 + 60) / 3);
    EXPECT_FLOAT_EQ(means.mean(first, 3, 1), 20.0f);
    EXPECT_FLOAT_EQ(means.mean(first, 4, 1), 0.0f); // the sheet has no third field
    EXPECT_FLOAT_EQ(means.mean(first, 5, 1), 0.0f); // not drawn
}

TEST(BreakdownReport, BarsShowThePercentageAndMarkersTheGroupMeans)
{
    BreakdownScene s({{5, {"A"}}, {0, {"A"}}, {10, {"B"}}});
    s.ini.writeBool("Performance Breakdown", "User1", true);
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 3u); // a page per candidate

    // The first: half the bar's 7 inches; markers at the all-candidates
    // mean (50 %) and the mean of field 1 "A" (25 %).
    const auto shapes = itemsOf<canvas::ShapeItem>(pages[0]);
    ASSERT_EQ(shapes.size(), 5u); // bar, two markers, two legend markers
    EXPECT_NEAR(shapes[0]->rect.left, 0.75, 1e-9);
    // Five of ten right is 50% of a bar that is 7 inches long at full score and starts at 0.75.
    EXPECT_NEAR(shapes[0]->rect.width(), 3.5, 1e-6);
    EXPECT_NEAR(shapes[0]->rect.top, 2.0, 1e-9);
    // The chart gives up a sixth of an inch of its 8 inches for each legend line, and two groups
    // are shown.
    EXPECT_NEAR(shapes[0]->rect.height(), 8.0 - 2.0 / 6, 1e-6);
    // Markers are centred on their value, so the middle is compared and not an edge. The
    // candidates have 50%, 0% and 100%, a mean of 50%; the two with A have a mean of 25%, which is
    // 1.75 inches along the bar.
    EXPECT_NEAR((shapes[1]->rect.left + shapes[1]->rect.right) / 2, 0.75 + 3.5, 1e-6);
    EXPECT_NEAR((shapes[2]->rect.left + shapes[2]->rect.right) / 2, 0.75 + 1.75, 1e-6);
    EXPECT_EQ(shapes[1]->brush.style, HistStyleTable[0].style);
    EXPECT_EQ(shapes[2]->brush.style, HistStyleTable[1].style);
    const std::string texts = pageTexts(pages[0]);
    for (const char* text : {"Candidate Performance Breakdown", "Candidate No.: C1", "Candidate Name: Name 1",
             "Maths", "Subject Area", "Candidate Percentage Score", " Mean Score of All Candidates",
             " Mean Score of Candidates with Same Field1"})
        EXPECT_NE(texts.find(text), std::string::npos) << text << " in " << texts;

    // No weighted score: a vertical line in place of the bar.
    const auto zero = itemsOf<canvas::ShapeItem>(pages[1]);
    // One shape fewer than on the first page: both markers and both legend markers remain, but the
    // bar is gone.
    ASSERT_EQ(zero.size(), 4u);
    bool barLine = false;
    // The page has other lines as well, so one of them has to be found that stands upright at the
    // bar's left edge and starts at its top.
    for (const auto* line : itemsOf<canvas::LineItem>(pages[1]))
        barLine = barLine || (line->x1 == 0.75 && line->x2 == 0.75 && std::abs(line->y1 - 2.0) < 1e-9);
    EXPECT_TRUE(barLine);
}

TEST(BreakdownReport, SixteenGroupsGiveALegendOfEightSquaresThenEightCircles)
{
    BreakdownScene s({{7, {"A", "B", "C", "D"}}}, 4);
    for (int g = 0; g < kComparisonGroups; ++g)
        s.ini.writeBool("Performance Breakdown", ComparisonGroupKey(g), true);
    // The legend's last lines may run on to a second page.
    std::vector<const canvas::ShapeItem*> shapes;
    // The pages are kept in a variable because the collected pointers lead into them; looping over
    // a temporary result would leave them dangling.
    const auto pages = s.pages();
    for (const auto& page : pages)
        for (const auto* shape : itemsOf<canvas::ShapeItem>(page))
            shapes.push_back(shape);
    ASSERT_EQ(shapes.size(), 33u); // the bar, 16 markers, 16 legend markers
    EXPECT_NEAR(shapes[0]->rect.height(), 8.0 - 16.0 / 6, 1e-6);
    for (std::size_t m = 0; m < 16; ++m) {
        // There are only eight brush styles. Groups 8 to 15 use the same ones again, and the
        // circle tells them apart from the squares of groups 0 to 7.
        const auto kind = m < 8 ? canvas::ShapeItem::Kind::Rectangle : canvas::ShapeItem::Kind::Ellipse;
        EXPECT_EQ(shapes[1 + m]->kind, kind) << m;
        EXPECT_EQ(shapes[17 + m]->kind, kind) << m;
        EXPECT_EQ(shapes[17 + m]->brush.style, HistStyleTable[m % 8].style) << m;
    }
}

TEST(BreakdownReport, OnlySelectedCandidatesPrintUnlessAllAreChosen)
{
    BreakdownScene s({{5, {}}, {6, {}}, {7, {}}});
    // C2 and C3 lose their mark while C1 keeps the one its row starts with, so exactly one page is
    // due.
    s.scene.rows.rows()[1].Selected = false;
    s.scene.rows.rows()[2].Selected = false;
    ReportJob j = s.job(OutputDevice::Screen);
    j.candidateChoice = kChoiceSelected;
    const auto pages = runReportJob(s.scene.context, j, s.scene.services).previewPages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pageTexts(pages[0]).find("Candidate No.: C1"), std::string::npos);
}

TEST(BreakdownReport, TheTabularStyleListsEachResponseUnderTheCandidateHeader)
{
    BreakdownScene s({{7, {"North", "x"}}, {3, {"South", "y"}}});
    // This mark on the first user field goes with the line "Field1: North" expected in the
    // candidate header.
    s.scene.sheet.Info.Lookups[0].Feedback = true;
    s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownTabular);
    s.ini.writeBool("Performance Breakdown", "Show Correct Answers", true);
    const ReportJob j = s.job(OutputDevice::File);
    ASSERT_TRUE(runReportJob(s.scene.context, j, s.scene.services).file);
    const auto pages = pdfPages(j.setup.file);
    ASSERT_EQ(pages.size(), 2u);
    const std::string& text = pages[0];
    // The mean is taken over both candidates, (7 + 3) / 2 = 5. In a row come the question number,
    // the given letter, whether it is right and the correct letter: question 7 is the last right
    // one and 8 the first wrong one.
    for (const char* expected : {"Candidate Number: C1", "Candidate Name: Name 1", "Field1: North",
             "Total Score: 7.00 (70.00%)", "Mean Score: 5.0 (50.00%)", "Standard Deviation:",
             "Question Your Correct", "Number Response Correct Answer", "1 A Yes A", "7 A Yes A", "8 B No A",
             "10 B No A"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    EXPECT_NE(pages[1].find("Total Score: 3.00 (30.00%)"), std::string::npos) << pages[1];
}

TEST(BreakdownReport, TheFeedbackStyleListsTheWrongAnswersWithTheirFeedbackAndAScoreTable)
{
    BreakdownScene s({BreakdownScene::Candidate{7, {}}});
    s.scene.root->ColumnHeading = "Maths total";
    s.scene.context.responseFile = s.temp.path() / "Maths.res";
    {
        // The feedback is read from a file beside the response file with the ending obj, where
        // line n belongs to question n. The block closes the stream, so the text is on disk before
        // the report opens it.
        std::ofstream obj(s.temp.path() / "Maths.obj", std::ios::binary);
        for (int q = 1; q <= 9; ++q) // question 10 has no feedback line
            obj << "Feedback for question " << q << "\r\n";
    }
    s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownFeedback);
    // The word for a question comes from the settings, so the lines below read "Item 8" and not
    // "Question 8".
    s.ini.writeString("Performance Breakdown", "Question", "Item");
    const ReportJob j = s.job(OutputDevice::File);
    ASSERT_TRUE(runReportJob(s.scene.context, j, s.scene.services).file);
    const auto pages = pdfPages(j.setup.file);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& text = pages[0];
    // Seven right answers leave 8, 9 and 10 to be listed, and 10 appears with its number alone
    // because the file has no tenth line. With a single candidate the mean in the table equals the
    // candidate's own total.
    for (const char* expected : {"Total Score: 7.00 (70.00%)", "Item 8 Feedback for question 8",
             "Item 9 Feedback for question 9", "Item 10", "Maximum Score Mean Score Total Score",
             "Maths total 10 7.00 (70.00%) 7.00 (70.00%)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    // Question 7 was answered correctly, so it must not be listed although the file has feedback
    // for it.
    EXPECT_EQ(text.find("Item 7"), std::string::npos) << text;
}

// From page 2 on the frame must sit where it sat on page 1, and the body
// below it: read back from the PDF as a reader sees it.
TEST(BreakdownReport, LaterPagesKeepTheHeadingAboveTheBody)
{
    for (const int style : {kBreakdownBarChart, kBreakdownTabular, kBreakdownNarrative, kBreakdownFeedback,
             kBreakdownSubtest}) {
        // Three candidates are enough to bring every style to a second page, which the comparison
        // needs.
        BreakdownScene s({{7, {}}, {3, {}}, {5, {}}});
        s.ini.writeInteger("Performance Breakdown", "Report Style", style);
        const ReportJob j = s.job(OutputDevice::File);
        ASSERT_TRUE(runReportJob(s.scene.context, j, s.scene.services).file);
        // The PDF is split into p1.pdf, p2.pdf and so on, so that the words of each page can be
        // read with positions counted from the top of that page. The quotes keep a path with
        // blanks together in the shell.
        const std::string split = "pdfseparate '" + j.setup.file.string() + "' '" + (s.temp.path() / "p%d.pdf").string()
            + "'";
        canvas::test::runCommand(split);
        const auto first = pdfWords(s.temp.path() / "p1.pdf");
        const auto second = pdfWords(s.temp.path() / "p2.pdf");
        const auto heading1 = findWord(first, "Tollvane");
        const auto heading2 = findWord(second, "Tollvane");
        const auto file2 = findWord(second, "File:");
        // The style is printed on failure because five of them run through this loop; the words
        // must exist before their positions are read.
        ASSERT_TRUE(heading1 && heading2 && file2) << style;
        EXPECT_NEAR(heading2->top, heading1->top, 0.01) << style;
        EXPECT_NEAR(file2->top, findWord(first, "File:")->top, 0.01) << style;
        // Nothing of the body reaches up into the frame: each band holds its
        // own words once.
        const auto band = [&](const PdfWord& line) {
            // Collects the words of page 2 that overlap the given line in height. The small
            // tolerance keeps out neighbours that merely touch it, so a body word shows up in the
            // result only if it really reaches into the frame.
            std::string words;
            for (const PdfWord& word : second)
                if (word.top < line.bottom - 0.01 && word.bottom > line.top + 0.01)
                    words += (words.empty() ? "" : " ") + word.text;
            return words;
        };
        EXPECT_EQ(band(*heading2), "Tollvane Kestramark Report") << style;
        EXPECT_EQ(band(*file2), "File: Maths") << style;
    }
}

std::string allTexts(const std::vector<canvas::Page>& pages)
{
    std::string out;
    // A separator follows each page, so words at the end of one page and the start of the next
    // cannot join into a false match.
    for (const auto& page : pages)
        out += pageTexts(page) + " | ";
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits are counted as well.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(BreakdownNarrative, NumbersBelowTenAreWords)
{
    // Zero is "none", to fit a sentence such as "You answered none of these questions correctly".
    // The flag asks for a capital letter and has no effect on figures: 12 stays 12.
    EXPECT_EQ(NumberWord(0, false), "none");
    EXPECT_EQ(NumberWord(3, false), "three");
    EXPECT_EQ(NumberWord(7, true), "Seven");
    EXPECT_EQ(NumberWord(12, true), "12");
}

TEST(BreakdownNarrative, EachSubjectAreaCountsItsQuestionsAndGivesEveryStatusWithItsFeedback)
{
    BreakdownScene s({{7, {"North"}}, {0, {"South"}}}, 1);
    s.scene.root->Children.add(examNode("Algebra", 1, 1)).QuestionCount = 1;
    // The second area starts at exam question 2 and covers nine questions. Its start is set on the
    // node that add returns and its count through the list, and both are needed for the numbers
    // expected below.
    s.scene.root->Children.add(examNode("Geometry", 2, 9)).FirstQuestion = 2;
    s.scene.root->Children[1].QuestionCount = 9;
    // The answer was B, so without this change question 10 would count as incorrect and no status
    // would be void.
    s.scene.rows.rows()[0].Responses[9] = ' '; // question 10 left blank: void
    s.scene.context.responseFile = s.temp.path() / "Maths.res";
    {
        std::ofstream obj(s.temp.path() / "Maths.obj", std::ios::binary);
        obj << "Factorise first\r\n";
    }
    s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownNarrative);
    s.ini.writeInteger("Performance Breakdown", "Candidate Score", 0);
    // Switches on the group with the same first user field. The first candidate is alone in North,
    // so that average is 70%; over both candidates it would be 35%.
    s.ini.writeBool("Performance Breakdown", "User1", true);
    s.ini.writeString("Performance Breakdown", "Title", "Tollvane College");
    const std::string texts = allTexts(s.pages());
    // Questions are numbered anew within an area. Geometry begins at exam question 2, so exam
    // question 9, wrong, is its Q8 and the blank question 10 is its Q9. Candidate 1 has question 1
    // right in Algebra and questions 2 to 7 in Geometry, which gives "one" and "six".
    for (const char* expected : {"Tollvane College", "EXAMINATION FEEDBACK REPORT",
             "The examination included 10 questions", "OVERALL EXAMINATION SCORE | 7",
             "FIELD1 AVERAGE EXAMINATION SCORE | 70%", "BREAKDOWN OF INDIVIDUAL PERFORMANCE BY SUBJECT AREAS",
             "Candidate Number: C1", "One question was included for this subject area",
             "Nine questions were included for this subject area", "You answered one of these questions correctly",
             "You answered six of these questions correctly", "ALGEBRA", "GEOMETRY", "Q1 | Correct",
             "Factorise", "Q8 | Incorrect", "Q9 | Void", "You answered none of these questions correctly",
             "Candidate Number: C2"})
        EXPECT_NE(texts.find(expected), std::string::npos) << expected << " in " << texts;
}

TEST(BreakdownNarrative, ClassModePrintsOneReportPerClassValue)
{
    struct Case {
        const char* classNo;
        std::vector<std::string> titles;
    };
    // An empty class number asks for all classes, with candidates without a value first under a
    // name of their own. A given number is matched without regard to case, and one that nobody has
    // gives no report.
    const Case cases[] = {
        // Letter case does not split a class: the first value met names it.
        {"", {"FIELD1 <Not Specified> FEEDBACK REPORT", "FIELD1 North FEEDBACK REPORT", "FIELD1 South FEEDBACK REPORT"}},
        {"South", {"FIELD1 South FEEDBACK REPORT"}},
        {"NORTH", {"FIELD1 North FEEDBACK REPORT"}},
        {"Nowhere", {}},
    };
    for (const Case& c : cases) {
        BreakdownScene s({{8, {"North"}}, {4, {"north"}}, {6, {"South"}}, {2, {""}}}, 1);
        // Marking the first lookup makes it the class field, which is why the titles and hints
        // speak of Field1.
        s.scene.sheet.Info.Lookups[0].Narrative = true;
        s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownNarrative);
        s.ini.writeBool("Performance Breakdown", "Class Report", true);
        s.ini.writeString("Performance Breakdown", "Class No", c.classNo);
        const std::string texts = allTexts(s.pages());
        // Every report carries these words once in its title, so the count shows that there are no
        // reports beyond those expected.
        EXPECT_EQ(occurrences(texts, "FEEDBACK REPORT"), c.titles.size()) << c.classNo;
        std::size_t at = 0;
        for (const std::string& title : c.titles) {
            // Each search starts at the previous hit, so the titles must come in the listed order.
            // After a miss the position is npos and the later titles are reported as missing too.
            at = texts.find(title, at);
            EXPECT_NE(at, std::string::npos) << title << " in order in " << texts;
        }
        const auto& hints = s.scene.progress.hints;
        // The progress hint names the class field and is given even when no class matches. The
        // gauge must be hidden again by the end of the run.
        EXPECT_NE(std::find(hints.begin(), hints.end(), "Calculating Field1 scores"), hints.end());
        EXPECT_FALSE(s.scene.progress.gaugeVisible);
        if (std::string(c.classNo) != "South")
            continue;
        // South has a single candidate with 6 of 10, so average, highest and lowest are all 60%.
        // The overall average takes in every class: (80 + 40 + 60 + 20) / 4 = 50. Questions 1 to 6
        // are answered correctly by the whole class and question 7 by nobody in it.
        for (const char* expected : {"FIELD1 AVERAGE EXAMINATION SCORE | 60%", "FIELD1 HIGHEST SCORE | 60%",
                 "FIELD1 LOWEST SCORE | 60%", "BREAKDOWN OF FIELD1 PERFORMANCE BY SUBJECT AREAS",
                 "Field1 Average 60.0% | Overall Average 50.0%", "Q1 | 100% answered correctly",
                 "Q7 | 0% answered correctly"})
            EXPECT_NE(texts.find(expected), std::string::npos) << expected << " in " << texts;
    }
}

TEST(BreakdownSubtest, TheTemplatesMakeALetterWithTheLogoLoadedOnce)
{
    BreakdownScene s({{7, {}}, {3, {}}});
    // Algebra covers questions 1 to 4 and Geometry 5 to 10. With 7 right, candidate 1 has 4 of 4
    // and 3 of 6; with 3 right, candidate 2 has 3 of 4 and none of 6.
    s.scene.root->Children.add(examNode("Algebra", 1, 4)).QuestionCount = 4;
    s.scene.root->Children.add(examNode("Geometry", 5, 6)).FirstQuestion = 5;
    s.scene.root->Children[1].QuestionCount = 6;
    canvas::Picture crest;
    crest.width = crest.height = 8;
    // Eight pixels of four bytes make a row of 32 bytes, and eight rows need the 256 bytes filled
    // in below.
    crest.stride = 32;
    crest.pixels.assign(256, 0x40);
    const auto png = crest.toPng();
    const auto logo = s.temp.path() / "crest.png";
    // The stream is a temporary and closes at the end of the statement, so the picture file is
    // complete before the report loads it.
    std::ofstream(logo, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownSubtest);
    s.ini.writeString("Performance Breakdown", "Logo", logo.string());
    s.ini.writeBool("Performance Breakdown", "SubIncludeZero", false);
    // The style tag is carried out and vanishes from the text, while a tag the report does not
    // know is printed as it stands.
    s.ini.writeString("Performance Breakdown", "SubFooter", "{Style Y=9.5}Signed{Unknown}");
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 2u);
    const std::string first = pageTexts(pages[0]);
    for (const char* expected : {"Maths", "Date:", "Candidate Name:", "Name 1", "Candidate Number:", "C1",
             "Your scores are as follows:", "Subject", "Score", "    Algebra", "4", "out of", "    Geometry", "3",
             "6", "Signed{Unknown}"})
        EXPECT_NE(first.find(std::string(" ") + expected + " "), std::string::npos) << expected << " in " << first;
    // Candidate 2 answered none of Geometry right: that line is left out.
    EXPECT_EQ(pageTexts(pages[1]).find("Geometry"), std::string::npos) << pageTexts(pages[1]);
    std::set<std::uint64_t> pictures;
    for (const auto& page : pages) {
        const auto drawn = itemsOf<canvas::PictureItem>(page);
        ASSERT_EQ(drawn.size(), 1u);
        // The logo is as wide as the page less one inch.
        EXPECT_NEAR(drawn[0]->rect.width(), page.width - 1.0, 1e-6);
        pictures.insert(drawn[0]->picture->id);
        for (const auto* run : itemsOf<canvas::TextRun>(page)) {
            // The Y in the footer's style tag places the text 9.5 inches down the page.
            if (run->text == "Signed{Unknown}") {
                EXPECT_NEAR(run->y, 9.5, 1e-9);
            }
        }
    }
    EXPECT_EQ(pictures.size(), 1u); // one picture, read once for the run
}

TEST(BreakdownReport, WithoutCandidatesNothingButTheFrameIsDrawn)
{
    BreakdownScene s({});
    const auto pages = s.pages();
    // As with no candidate there is no bar or marker, the test accepts either no page or one page
    // without any shape on it.
    ASSERT_LE(pages.size(), 1u);
    if (!pages.empty()) {
        EXPECT_TRUE(itemsOf<canvas::ShapeItem>(pages[0]).empty());
    }
}

} // namespace
} // namespace km::test
