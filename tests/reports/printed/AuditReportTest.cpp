// The Audit Report through the report run: styled response cells, blocks of
// question columns, version cells, the version-score style, certainty marks
// and which candidates are listed.
#include "reports/ReportTestSupport.h"

#include "model/exam/ResponseCodes.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/AuditReport.h"
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace km::test {
namespace {

// Runs the audit report to preview pages instead of a PDF, because these keep the font of each
// cell and the report tells much of its story through bold, italic and underline. Tests fill
// AuditScene or VersionScene with a key and candidates, call pages, and let linesStartingWith
// gather the cells that share a height into table lines. Headings and legends are checked through
// the joined page text instead. The two constants are the candidate choice given to the job.
constexpr std::uint8_t kSelectedWhoAttended = 0;
constexpr std::uint8_t kAllWhoAttended = 1;

// What the tests compare of a drawn cell: its text and the three font styles that carry meaning in
// this report.
struct Cell {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct AuditScene {
    ReportScene scene{0};
    ini::MemIniFile ini;
    ReportWriters writers = StandardReportWriters(ini);

    // One paper of `questions` single-answer questions keyed "A".
    explicit AuditScene(int questions = 10)
    {
        // One paper whose questions are all keyed A, so the expected score is the number of plain
        // A responses.
        scene.sheet = sheetWithPapers({paperSpec(1, 5, questions)});
        scene.scoring = ScoringListBuilder(scene.sheet.Info).singles(questions).build();
        scene.root->ResponseCount = questions;
        scene.root->QuestionCount = questions;
    }

    CandidateRow& add(const std::string& no, const std::string& responses)
    {
        CandidateRow row;
        row.CandNo = no;
        row.Responses = responses;
        scene.rows.rows().push_back(row);
        // Tests set further fields through this reference at once, before another add extends the
        // rows.
        return scene.rows.rows().back();
    }

    std::vector<canvas::Page> pages(std::uint8_t choice = kAllWhoAttended)
    {
        ReportJob job = scene.job(OutputDevice::Screen, *writers.find(kAuditReport));
        job.number = kAuditReport;
        job.caption = "Audit Report";
        job.candidateChoice = choice;
        // Running the job does not use up the scene, so one test can call this again with another
        // choice.
        return runReportJob(scene.context, job, scene.services).previewPages;
    }
};

// The cells of every line that starts with `first`, across the pages.
std::vector<std::vector<Cell>> linesStartingWith(const std::vector<canvas::Page>& pages, const std::string& first)
{
    std::vector<std::vector<Cell>> lines;
    for (const canvas::Page& page : pages) {
        std::vector<Cell> line;
        // Matches no real position, so the first cell opens a line; the flush it causes finds
        // nothing and adds nothing.
        double top = -1;
        const auto flush = [&] {
            // The whole line is kept or dropped by its first cell, which is the candidate number
            // or a row label such as Correct.
            if (!line.empty() && line.front().text == first)
                lines.push_back(line);
            line.clear();
        };
        for (const auto& item : page.items) {
            const auto* cell = std::get_if<canvas::CellItem>(&item);
            if (!cell)
                continue;
            // A change of height ends a line. This relies on the cells of one line following each
            // other in the page's items.
            if (cell->box.top != top)
                flush();
            top = cell->box.top;
            const canvas::Font& font = page.fontOf(cell->text).font;
            line.push_back({cell->text.text, font.bold, font.italic, font.underline});
        }
        // The last line has no following cell to end it. Flushing per page also keeps lines at the
        // same height on two pages apart.
        flush();
    }
    return lines;
}

std::string texts(const std::vector<Cell>& cells, std::size_t from = 0)
{
    std::string out;
    // Joins with a bar between cells, so C1, 1 and 2.00 give C1|1|2.00, and an empty cell still
    // shows as two bars together.
    for (std::size_t i = from; i < cells.size(); ++i)
        out += (i > from ? "|" : "") + cells[i].text;
    return out;
}

TEST(AuditReport, StylesFlagWrongErroneousAndHandChangedResponses)
{
    // Each row gives the response, whether it was changed by hand, and the text and styles it must
    // show. Missing marks appear twice, since their look depends on the capture setting.
    const struct {
        bool stopOnMissing;
        char response;
        bool changedByHand;
        const char* shown;
        bool bold, italic, underline;
    } cases[] = {
        {false, 'A', false, "A", false, false, false}, // correct: plain
        {false, 'B', false, "B", false, true, false},  // wrong: italic
        {false, '>', false, ">", true, true, false},   // double mark: bold
        {true, '<', false, "<", true, true, false},    // missing mark, capture stops on it: bold
        {false, '<', false, " ", false, true, false},  // missing mark otherwise: a blank
        {false, 'A', true, "A", false, false, true},   // changed by hand: underlined
        {false, 'B', true, "B", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.response) + (c.changedByHand ? " by hand" : ""));
        AuditScene s;
        s.scene.settings.StopOnMissing = c.stopOnMissing;
        // Just the first response varies; the other nine are right, so they fix the rest of the
        // score.
        s.add("C1", std::string(1, responseCode(c.response, c.changedByHand)) + "AAAAAAAAA");
        const auto lines = linesStartingWith(s.pages(), "C1");
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<Cell>& line = lines[0];
        // The candidate number, the score and ten responses.
        ASSERT_EQ(line.size(), 12u) << texts(line);
        // A change by hand affects the look but not the marking: a corrected A still scores.
        EXPECT_EQ(line[1].text, c.response == 'A' ? "10.00" : "9.00");
        const Cell& cell = line[2];
        EXPECT_EQ(cell.text, c.shown);
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.italic, c.italic);
        EXPECT_EQ(cell.underline, c.underline);
        // The neighbouring cell must stay plain, so a style does not run on past its own response.
        EXPECT_FALSE(line[3].italic || line[3].bold || line[3].underline);
    }
}

TEST(AuditReport, HeadingKeyRowAndLegend)
{
    AuditScene s(3);
    // Test questions are allowed but kept out of the score, which is what the heading and the
    // second legend sentence must say.
    s.scene.settings.AllowTestQns = true;
    s.scene.settings.IncludeTestQns = false;
    ScoringListBuilder key(s.scene.sheet.Info);
    // The keys are A, then C, then no right answer at all, which the report shows as a withdrawn
    // question with a star.
    key.singles(1).single({0, 0, 1}).single({0, 0, 0});
    key.last().TestQuestion = true;
    s.scene.scoring = key.build();
    // Questions 1 and 2 are right and the third does not count, hence the 2.00.
    s.add("C1", "ACA");
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    const std::string text = pageTexts(pages[0]);
    EXPECT_NE(text.find("Audit Report (test questions excluded) | Maths | Candidate Number | Score | Responses | "
                        "1 | 2 | 3 (T) | Correct | A | C | * | A '*' in the correct response denotes the question "
                        "is withdrawn. | (T) following the response number indicates a test question.  "
                        "(Test questions are excluded from the raw score.) | C1 | 2.00 | A | C | A"),
        std::string::npos)
        << text;
}

TEST(AuditReport, ListsOnlyAttendedCandidatesWhoTookTheExamByTheChoice)
{
    AuditScene s;
    s.add("Sat", "AAAAAAAAAA");
    s.add("Unselected", "AAAAAAAAAA").Selected = false;
    // Has a full set of answers, so it is the scan state alone that keeps this candidate out.
    s.add("Absent", "AAAAAAAAAA").Scanned = std::int32_t(ScannedState::Registered);
    // Not marked absent, but without responses there is nothing to audit.
    s.add("Blank", "");
    const auto all = s.pages(kAllWhoAttended);
    EXPECT_EQ(linesStartingWith(all, "Sat").size(), 1u);
    EXPECT_EQ(linesStartingWith(all, "Unselected").size(), 1u);
    EXPECT_TRUE(linesStartingWith(all, "Absent").empty());
    EXPECT_TRUE(linesStartingWith(all, "Blank").empty());
    const auto selected = s.pages(kSelectedWhoAttended);
    EXPECT_EQ(linesStartingWith(selected, "Sat").size(), 1u);
    EXPECT_TRUE(linesStartingWith(selected, "Unselected").empty());
    EXPECT_TRUE(linesStartingWith(selected, "Absent").empty());
}

TEST(AuditReport, AChosenSubTestListsTheCandidatesWhoChoseIt)
{
    AuditScene s;
    TLookupSpec selection;
    selection.Label = "Sub-tests";
    // Marks the lookup as the candidate's choice of sub-tests, held in User[0] with one character
    // for each.
    selection.Selection = true;
    s.scene.sheet.Info.Lookups.push_back(selection);
    s.scene.root->Children.add(examNode("First half", 1, 5)).QuestionCount = 5;
    auto& second = s.scene.root->Children.add(examNode("Second half", 6, 5));
    second.FirstQuestion = 6;
    second.QuestionCount = 5;
    // The second character belongs to the second sub-test: 01 chose it and 10 did not. A value too
    // short to say, such as 1 or an empty one, counts as having chosen it.
    s.add("Chose", "AAAAAAAAAA").User[0] = "01";
    s.add("Other", "AAAAAAAAAA").User[0] = "10";
    s.add("Short", "AAAAAAAAAA").User[0] = "1";
    s.add("None", "AAAAAAAAAA");
    // Set up by hand and not through pages, because the job must name the sub-test and its index,
    // counted from 1.
    ReportJob job = s.scene.job(OutputDevice::Screen, *s.writers.find(kAuditReport));
    job.exam = &second;
    job.examIndex = 2;
    const auto pages = runReportJob(s.scene.context, job, s.scene.services).previewPages;
    const auto chose = linesStartingWith(pages, "Chose");
    ASSERT_EQ(chose.size(), 1u);
    EXPECT_EQ(texts(chose[0]), "Chose|5.00|A|A|A|A|A") << "the sub-test's five responses";
    EXPECT_TRUE(linesStartingWith(pages, "Other").empty());
    EXPECT_EQ(linesStartingWith(pages, "Short").size(), 1u);
    EXPECT_EQ(linesStartingWith(pages, "None").size(), 1u);
    const auto keyRows = linesStartingWith(pages, "Correct");
    ASSERT_EQ(keyRows.size(), 1u);
    // Two leading cells and the sub-test's five answers, so the key row is cut to the same
    // questions as the candidates.
    EXPECT_EQ(keyRows[0].size(), 7u);
}

TEST(AuditReport, LongExamRunsInBlocksEachListingEveryCandidate)
{
    AuditScene s(100);
    s.add("C1", std::string(100, 'A'));
    s.add("C2", std::string(100, 'B'));
    const auto pages = s.pages();
    const auto keyRows = linesStartingWith(pages, "Correct");
    ASSERT_GE(keyRows.size(), 2u);
    // A block repeats the key row once and every candidate once, so these counts must agree.
    EXPECT_EQ(linesStartingWith(pages, "C1").size(), keyRows.size());
    EXPECT_EQ(linesStartingWith(pages, "C2").size(), keyRows.size());
    // Blocks of the same multiple of five, the last one holding the rest;
    // every response number stands over one column.
    const std::size_t k = keyRows.front().size() - 2;
    EXPECT_EQ(k % 5, 0u);
    std::size_t columns = 0;
    for (const auto& row : keyRows)
        columns += row.size() - 2;
    EXPECT_EQ(columns, 100u);
    // Rounds 100 / k up. With k = 40 it gives 99 / 40 + 1 = 3 blocks; with k = 25 it gives 4,
    // where 100 / k + 1 would wrongly give 5.
    EXPECT_EQ(keyRows.size(), (100 - 1) / k + 1);
    // The response numbers are text runs turned by 90 degrees, not cells, so linesStartingWith
    // does not see them.
    std::vector<std::string> numbers;
    for (const auto& page : pages)
        for (const auto& item : page.items)
            if (const auto* run = std::get_if<canvas::TextRun>(&item); run && page.fontOf(*run).font.rotation == 90)
                numbers.push_back(run->text);
    // A block that runs over several pages repeats its numbers on each, so the 100 numbers are
    // multiplied by the pages per block. Multiplying first keeps the integer division from cutting
    // that ratio short.
    ASSERT_EQ(numbers.size(), 100u * pages.size() / keyRows.size());
    EXPECT_EQ(numbers.front(), "1");
    EXPECT_EQ(numbers.back(), "100");
}

// Two papers of five questions, each candidate's version of each paper in
// a lookup, and question records mapped for versions 2 to 4.
struct VersionScene : AuditScene {
    VersionScene() : AuditScene(10)
    {
        // Replaces the single paper and key that the base constructor set up; the response count
        // of 10 still fits.
        scene.sheet = sheetWithPapers({paperSpec(1, 5, 5), paperSpec(1, 5, 5)});
        scene.sheet.Versions = true;
        // Paper 1's version goes to User[0] and paper 2's to User[1], in the order the lookups are
        // added.
        for (int paper = 1; paper <= 2; ++paper) {
            TLookupSpec version;
            version.Label = "Version " + std::to_string(paper);
            version.VersionPaper = paper;
            scene.sheet.Info.Lookups.push_back(version);
            // The first response of each paper: 5 * 1 - 4 = 1 and 5 * 2 - 4 = 6.
            auto& node = scene.root->Children.add(examNode("Paper " + std::to_string(paper), 5 * paper - 4, 5,
                std::int16_t(paper)));
            node.QuestionCount = 5;
        }
        // Each paper keyed A A B B B.
        ScoringListBuilder key(scene.sheet.Info);
        for (int paper = 0; paper < 2; ++paper)
            key.single({1, 0}).single({1, 0}).single({0, 1}).single({0, 1}).single({0, 1});
        scene.scoring = key.build();
        // Version 2 shows the paper's questions in reverse; versions 3 and 4
        // as in version 1.
        for (int q = 1; q <= 10; ++q) {
            const int paperFirst = q <= 5 ? 1 : 6;
            auto& record = scene.scoring.question(std::size_t(q));
            // Mirrors a question within its paper: question 1 maps to 1 + 4 - 0 = 5, question 3 to
            // itself and question 7 to 6 + 4 - 1 = 9.
            record.VersionQuestion[0] = std::uint16_t(paperFirst + 4 - (q - paperFirst));
            record.VersionQuestion[1] = std::uint16_t(q);
            record.VersionQuestion[2] = std::uint16_t(q);
        }
        // Slots count from 0 and start at version 2, so slot 2 is version 4, the last one the
        // report offers.
        scene.scoring.header().LastVersionSlot = 2;
    }

    CandidateRow& add(const std::string& no, const std::string& responses, const std::string& v1,
        const std::string& v2)
    {
        // The base method is named in full, since this overload hides it and would otherwise be
        // searched alone.
        CandidateRow& row = AuditScene::add(no, responses);
        row.User[0] = v1;
        row.User[1] = v2;
        return row;
    }
};

TEST(AuditReport, VersionCellSpansThePapersOfTheBlock)
{
    VersionScene s;
    // On version 2 the key of paper 1 reads B B B A A, so A A B B B is right only in the middle.
    // Paper 2 has the plain order and scores 5, which makes 6.
    s.add("C1", "AABBBAABBB", "2", "3");
    s.add("C2", "AABBBAABBB", "x", "1");
    const auto pages = s.pages();
    const auto c1 = linesStartingWith(pages, "C1");
    ASSERT_EQ(c1.size(), 1u);
    // Version 2 turns paper 1 round: one right there, five on paper 2.
    EXPECT_EQ(texts(c1[0], 0).substr(0, 12), "C1|2 / 3|6.0");
    const auto c2 = linesStartingWith(pages, "C2");
    ASSERT_EQ(c2.size(), 1u);
    // A version that is not a number counts as 0: no version shown.
    EXPECT_EQ(c2[0][1].text, "");
}

TEST(AuditReport, VersionScoreStyleScoresEveryVersion)
{
    VersionScene s;
    AuditOptions style;
    style.Style = kAuditVersionScores;
    // Saved to the ini the writers were built on, and before pages, so that the run picks up the
    // style.
    style.SaveStyle(s.ini);
    // Version 2 reverses each paper: a reversed answer string scores
    // full marks there and less elsewhere.
    s.add("C1", "BBBAABBBAA", "1", "1");
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    const std::string text = pageTexts(pages[0]);
    EXPECT_NE(text.find("Candidates' Scores for each Version of the Test | Candidate Number | Version | "
                        "Version 1 | Version 2 | Version 3 | Version 4"),
        std::string::npos)
        << text;
    // The columns end at the last version slot set up by the scene.
    EXPECT_EQ(text.find("Version 5"), std::string::npos) << text;
    const auto lines = linesStartingWith(pages, "C1");
    ASSERT_EQ(lines.size(), 1u);
    // Against the plain key A A B B B, each paper's B B B A A is right only in the middle, so
    // versions 1, 3 and 4 give 1 + 1 = 2.00. Version 2 matches throughout and gives 10.00. Both
    // papers have version 1, which is shown once.
    EXPECT_EQ(texts(lines[0]), "C1|1|2.00|10.00|2.00|2.00");
    EXPECT_TRUE(lines[0][2].underline);  // his own version
    EXPECT_FALSE(lines[0][2].bold);
    EXPECT_TRUE(lines[0][3].bold);       // above his real score
    EXPECT_FALSE(lines[0][3].underline);
}

TEST(AuditReport, CertaintyMarksFollowOnASecondLine)
{
    AuditScene s(4);
    s.scene.sheet.Info.CM = true;
    // The marks follow the responses in the same string: A B A A are the four answers, then 3, 1,
    // > and 2 are their certainty marks, the first of them changed by hand.
    s.add("C1", "ABAA" + std::string(1, responseCode('3', true)) + "1>2");
    const auto pages = s.pages();
    const std::string text = pageTexts(pages.at(0));
    EXPECT_NE(text.find("Audit Report (all questions) showing certainty marking scores"), std::string::npos) << text;
    // The marks line has no number, version or score cells of its own.
    EXPECT_NE(text.find("| C1 | 3.00 | A | B | A | A | 3 | 1 | > | 2"), std::string::npos) << text;
    std::vector<Cell> marks;
    // Only the mark has exactly this text in a cell: the score reads 3.00 and the response numbers
    // are not cells. The count of one below confirms it.
    for (const auto& item : pages[0].items)
        if (const auto* cell = std::get_if<canvas::CellItem>(&item); cell && cell->text.text == "3")
            marks.push_back({"3", false, false, pages[0].fontOf(cell->text).font.underline});
    ASSERT_EQ(marks.size(), 1u);
    // A mark changed by hand is underlined in the same way as a response.
    EXPECT_TRUE(marks[0].underline);
}

} // namespace
} // namespace km::test
