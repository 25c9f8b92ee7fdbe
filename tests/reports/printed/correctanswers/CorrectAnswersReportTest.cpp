// The Correct Answers Report through the report run: the answer key, the
// scoring method, the sub-tests and their question grid, grade schemes,
// version numbers and question feedback, each as the page texts show them.
#include "reports/ReportTestSupport.h"

#include "foundation/files/TvPaths.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"
#include "reports/printed/correctanswers/CorrectAnswersReport.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace km::test {
namespace {

// Holds what one run of the report needs: the exam scene, the options in an in-memory ini, and the
// writers built from that ini. A test adjusts the scene, picks the sections with only(), then
// calls pages() to run the job and read the texts. ini has to be declared before writers, which is
// constructed from it.
struct AnswersScene {
    TempRoot temp;
    ReportScene scene{0};
    ini::MemIniFile ini;
    ReportWriters writers = StandardReportWriters(ini);

    // One paper of `questions` multiple-choice questions with five options.
    explicit AnswersScene(int questions = 12)
    {
        // The counts on the root must agree with the sheet. For multiple choice a question takes
        // one response, so both are the same number; a test with a true/false paper sets them
        // again itself.
        scene.sheet = sheetWithPapers({paperSpec(1, 5, questions)});
        scene.root->ResponseCount = questions;
        scene.root->QuestionCount = questions;
    }

    // Saves every option as off and then switches on the listed keys, so a second call replaces
    // the earlier choice. The writers see options changed after they were built. A test that never
    // calls this runs on the defaults of an empty ini.
    void only(std::initializer_list<const char*> shown)
    {
        CorrectAnswersOptions none{false, false, false, false, false, false, false};
        none.SaveOptions(ini);
        for (const char* key : shown)
            ini.writeBool("CorrectAnswers", key, true);
    }

    // Runs the report as a screen preview and returns one string for each page, its texts joined
    // by " | ". Empty cells leave no trace in it; a test that has to see them, or fonts, runs the
    // job itself and looks at the page items.
    std::vector<std::string> pages()
    {
        ReportJob job = scene.job(OutputDevice::Screen, *writers.find(kCorrectAnswersReport));
        job.number = kCorrectAnswersReport;
        job.caption = "Correct Answers Report";
        std::vector<std::string> texts;
        for (const canvas::Page& page : runReportJob(scene.context, job, scene.services).previewPages)
            texts.push_back(pageTexts(page));
        return texts;
    }
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The tab cells of every line of the pages, empty ones included, one line
// per row ("Odd|X||X").
std::vector<std::string> cellRows(const std::vector<canvas::Page>& pages)
{
    std::vector<std::string> rows;
    for (const canvas::Page& page : pages) {
        // Reset for each page, so the first cell of a page opens a new row even if it stands at
        // the same height as the last row of the page before.
        double top = -1;
        for (const auto& item : page.items) {
            const auto* cell = std::get_if<canvas::CellItem>(&item);
            if (!cell)
                continue;
            // Cells of one line share exactly the same top, so a different top means a new line.
            // The check for empty keeps rows.back() valid on the very first cell.
            if (cell->box.top != top || rows.empty())
                rows.emplace_back();
            else
                rows.back() += "|";
            top = cell->box.top;
            rows.back() += cell->text.text;
        }
    }
    return rows;
}

// Compares the whole row, unlike has(), so a missing or extra empty cell makes it fail.
bool hasRow(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(CorrectAnswersReport, AnswerKeyShowsScoresHighestResponsesWithdrawnAndTestQuestions)
{
    // The key has to fill the 12 questions of the default scene: 1 + 1 + 9 + 1. The last one has
    // scores for A to C only; its D and E cells are empty, so in the page text the 1 under C is
    // followed directly by the highest response.
    AnswersScene s;
    ScoringListBuilder key(s.scene.sheet.Info);
    key.single({0, 1, 0.5f, 1, -0.25f}); // B and D share the best score
    key.single({0, 0, 0, 0, 0});         // best equals don't know: withdrawn
    key.singles(9);
    key.single({0, 0, 1});
    key.last().TestQuestion = true;
    s.scene.scoring = key.build();
    s.only({"ShowGrid", "ShowHighest"});

    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];
    // One paper: the first heading cell stays empty.
    EXPECT_TRUE(has(page, "Correct Answers Report | Maths | Score Grid | Highest Scoring Response(s) | "
                          "Question No. | A | B | C | D | E"))
        << page;
    EXPECT_FALSE(has(page, "Paper 1")) << page;
    EXPECT_TRUE(has(page, "| 1 | 0 | 1 | 0.5 | 1 | -0.25 | B, D |")) << page;
    EXPECT_TRUE(has(page, "| 2 | 0 | 0 | 0 | 0 | 0 | Withdrawn |")) << page;
    EXPECT_TRUE(has(page, "| 12 (Test) | 0 | 0 | 1 | C")) << page;
    EXPECT_FALSE(has(page, "Scoring Method")) << page;
}

// The options are left at their defaults here; an empty scoring list replaces the question table
// with the single line.
TEST(CorrectAnswersReport, WithoutScoresPrintsOneLine)
{
    AnswersScene s;
    s.scene.scoring = ScoringList();
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "| No scores defined")) << pages[0];
    EXPECT_FALSE(has(pages[0], "Question No.")) << pages[0];
}

TEST(CorrectAnswersReport, TrueFalsePaperShowsKeyLettersAndTheScoringMethodOfEachPaper)
{
    AnswersScene s;
    // The second paper is true/false, with three options and six responses, which makes two
    // questions, numbered from 21. Hence 2 + 6 = 8 responses and 2 + 2 = 4 questions on the root.
    // The sheet is replaced before the key is built, because the builder takes its papers from the
    // sheet's Info.
    s.scene.sheet = sheetWithPapers({paperSpec(1, 4, 2), paperSpec(0, 3, 6, 21)});
    // Brings in the closing line about the minimum score for a question.
    s.scene.settings.NegativeZero = true;
    s.scene.root->ResponseCount = 8;
    s.scene.root->QuestionCount = 4;
    s.scene.root->Children.add(examNode("Paper 1", 1, 2, 1)).QuestionCount = 2;
    s.scene.root->Children.add(examNode("Paper 2", 3, 6, 2)).QuestionCount = 2;
    ScoringListBuilder key(s.scene.sheet.Info);
    // Blocks count from 0, so this is the second paper. The first keeps the builder's values,
    // which print as 1 for a correct and 0 for an incorrect response.
    key.block(1).CorrectScore = 2;
    key.block(1).IncorrectScore = -0.5f;
    // In a true/false record 1 prints as T, 0 as F and -1 as D, so {1, 0, -1} becomes the row "T |
    // F | D" of question 21.
    key.single({1, 0, 0, 0}).single({0, 0, 0, 1}).trueFalse({1, 0, -1}).trueFalse({0, 0, 1});
    s.scene.scoring = key.build();
    s.only({"ShowScoring", "ShowSubTests"});

    const auto pages = s.pages();
    // One page for each paper, then a shared page for the scoring method and the sub-tests.
    ASSERT_EQ(pages.size(), 3u);
    // The multiple-choice paper shows neither grid nor highest column.
    EXPECT_TRUE(has(pages[0], "Paper 1 | Question No. | 1 | 2")) << pages[0];
    // A true/false paper always shows its grid, never the highest column.
    EXPECT_TRUE(has(pages[1], "Paper 2 | Score Grid | Question No. | A | B | C | 21 | T | F | D | 22 | F | F | T"))
        << pages[1];
    EXPECT_FALSE(has(pages[1], "Highest")) << pages[1];
    EXPECT_TRUE(has(pages[2], "Scoring Method | Paper 1 | Correct Response | 1 | Incorrect Response | 0 | "
                              "Don't Know or Void Response | 0 | Paper 2 | Correct Response | 2 | "
                              "Incorrect Response | -0.5 | Don't Know or Void Response | 0 | "
                              "Minimum Score for a Question is 0.0"))
        << pages[2];
    // Questions as the sheet numbers them: paper 2 starts at 21.
    EXPECT_TRUE(has(pages[2], "|  Paper 1 | 1 | 2 | 1 | 2 |  Paper 2 | 3 | 8 | 21 | 22")) << pages[2];
}

TEST(CorrectAnswersReport, VariableScoringAddsTheVoidColumn)
{
    AnswersScene s(2);
    ScoringListBuilder key(s.scene.sheet.Info);
    key.block(0).VariableScoring = true;
    // The second argument is the score for a void response, printed under "<" ahead of the
    // options. Question 1 gives -1, 1, 0.5; question 2 leaves it out and gets 0, so its row starts
    // with that extra 0.
    key.single({1, 0.5f}, -1).single({0, 0, 0, 0, 1});
    s.scene.scoring = key.build();
    s.only({"ShowGrid"});
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    // A record with fewer items than the paper's options leaves cells empty.
    EXPECT_TRUE(has(pages[0], "Question No. | < | A | B | C | D | E | 1 | -1 | 1 | 0.5 | 2 | 0 | 0 | 0 | 0 | 0 | 1"))
        << pages[0];
}

TEST(CorrectAnswersReport, SubTestsAloneStartTheirPageWithoutTheScoringMethod)
{
    AnswersScene s(20);
    s.scene.scoring = ScoringListBuilder(s.scene.sheet.Info).singles(20).build();
    auto& part = s.scene.root->Children.add(examNode("Algebra", 1, 10));
    // The question columns of the table come from these two, 1 to 10, and the response columns
    // from the node's own range.
    part.FirstQuestion = 1;
    part.QuestionCount = 10;
    // The scoring method alone is shown only for true/false papers.
    s.only({"ShowScoring"});
    EXPECT_EQ(s.pages().size(), 1u);
    // This also switches ShowScoring off again, so the page holds the sub-tests alone. Algebra is
    // one unbroken range, so no question grid follows the table.
    s.only({"ShowSubTests"});
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(has(pages[1], "Scoring Method")) << pages[1];
    EXPECT_TRUE(has(pages[1], "Sub-Tests | First | Last | First | Last | Sub-Test Name | Response | Response | "
                              "Question | Question | Maths | 1 | 20 | 1 | 20 |  Algebra | 1 | 10 | 1 | 10"))
        << pages[1];
    EXPECT_FALSE(has(pages[1], "Questions in sub-tests")) << pages[1];
}

TEST(CorrectAnswersReport, NonContiguousSubTestGetsTheQuestionGridInBlocks)
{
    AnswersScene s(60);
    s.scene.scoring = ScoringListBuilder(s.scene.sheet.Info).singles(60).build();
    // A first response of 0 marks the node as non-contiguous: its responses come from Selection,
    // indexed from 0, and not from a range. The loop sets questions 1, 3, ... 23, twelve in all,
    // which matches the count of 12.
    auto& odd = s.scene.root->Children.add(examNode("Odd", 0, 12));
    for (int q = 1; q <= 23; q += 2)
        odd.Selection[std::size_t(q - 1)] = 1;
    s.only({"ShowSubTests"});
    ReportJob job = s.scene.job(OutputDevice::Screen, *s.writers.find(kCorrectAnswersReport));
    job.caption = "Correct Answers Report";
    const auto pages = runReportJob(s.scene.context, job, s.scene.services).previewPages;
    const auto rows = cellRows(pages);
    EXPECT_TRUE(hasRow(rows, " Odd|12 non-contiguous responses (see below)"));

    // Blocks of as many columns as fit, a multiple of five, the last one
    // holding the rest; every question appears in one block.
    std::vector<int> blockSizes;
    // Each row starts with its name, and every column adds one bar, so counting bars counts
    // columns even where the cells are empty. The table above the grid also has a row starting
    // with " Odd|"; it is told apart by its "non-contiguous" text.
    int questionsShown = 0;
    for (const std::string& row : rows) {
        if (row.rfind("Question|", 0) == 0)
            blockSizes.push_back(int(std::count(row.begin(), row.end(), '|')));
        if (row.rfind(" Odd|", 0) == 0 && !has(row, "non-contiguous"))
            questionsShown += int(std::count(row.begin(), row.end(), '|'));
    }
    // Stops the test before front() is called on an empty list.
    ASSERT_GE(blockSizes.size(), 2u);
    EXPECT_EQ(blockSizes.front() % 5, 0);
    EXPECT_EQ(questionsShown, 60);
    // The expected rows describe the first block, whose width depends on the font and so is read
    // from the page. With five columns the Odd row would be " Odd|X||X||X". Maths is the root and
    // has every question, so all its cells are marked.
    const int n = blockSizes.front();
    std::string oddRow = " Odd";
    std::string mathsRow = "Maths";
    for (int q = 1; q <= n; ++q) {
        oddRow += q % 2 == 1 && q <= 23 ? "|X" : "|";
        mathsRow += "|X";
    }
    EXPECT_TRUE(hasRow(rows, oddRow)) << oddRow;
    EXPECT_TRUE(hasRow(rows, mathsRow)) << mathsRow;
    // The question numbers stand rotated over the columns.
    int rotated = 0;
    // The rotated numbers are free text runs, not cells, so cellRows does not see them. There must
    // be one for each of the 60 questions.
    for (const auto& page : pages)
        for (const auto& item : page.items)
            if (const auto* run = std::get_if<canvas::TextRun>(&item))
                rotated += page.fontOf(*run).font.rotation == 90 ? 1 : 0;
    EXPECT_EQ(rotated, 60);
}

// At 200 points not even five columns fit the page. Blocks are whole multiples of five, and
// rounding down here would give blocks of no columns that never reach the last question, so the
// main check is that the run returns at all.
TEST(CorrectAnswersReport, QuestionGridStillEndsWithAFontTooLargeForFiveColumns)
{
    AnswersScene s(8);
    s.scene.settings.BodyFont.Size = 200;
    s.scene.scoring = ScoringListBuilder(s.scene.sheet.Info).singles(8).build();
    auto& odd = s.scene.root->Children.add(examNode("Odd", 0, 2));
    odd.Selection[0] = odd.Selection[2] = 1;
    s.only({"ShowSubTests"});
    const auto pages = s.pages();
    // The pages are joined because the heading may land on any of them at this font size.
    std::string all;
    for (const auto& page : pages)
        all += page;
    EXPECT_TRUE(has(all, "Questions in sub-tests")) << all;
}

TEST(CorrectAnswersReport, GradeSchemesListEveryGradedNode)
{
    AnswersScene s;
    s.scene.scoring = ScoringListBuilder(s.scene.sheet.Info).singles(12).build();
    TGradeScheme& scheme = s.scene.root->GradeScheme;
    scheme.SchemeId = 7;
    scheme.SchemeName = "Letters";
    scheme.Selector = kGradeRawScore;
    // Type 1 prints as "greater than or equal to"; Part below leaves the type at its default and
    // gets "greater than". The selector chooses between "Raw Score" and "Weighted Score" in the
    // same heading.
    scheme.ExpressionType = 1;
    scheme.Grades[0] = "A", scheme.Values[0] = "70";
    scheme.Grades[1] = "B", scheme.Values[1] = "60";
    scheme.Grades[2] = "C", scheme.Values[2] = "50";
    auto& part = s.scene.root->Children.add(examNode("Part", 1, 6));
    part.GradeScheme.SchemeId = 8;
    part.GradeScheme.SchemeName = "Pass";
    part.GradeScheme.Selector = kGradeWeightedScore;
    part.GradeScheme.Grades[0] = "P", part.GradeScheme.Values[0] = "40";
    s.only({"ShowGrades"});
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 1u);
    // The parent's scheme comes before the child's, and only the grades that were filled in get a
    // row.
    EXPECT_TRUE(has(pages[0], "Grade Schemes | Sub-Test Name - Maths | Grade Scheme Name - Letters | Grade | "
                              "Raw Score greater than or equal to | A | 70 | B | 60 | C | 50 | "
                              "Sub-Test Name - Part | Grade Scheme Name - Pass | Grade | "
                              "Weighted Score greater than | P | 40"))
        << pages[0];
}

TEST(CorrectAnswersReport, VersionPagesNumberEachQuestionInEveryVersion)
{
    AnswersScene s(3);
    s.scene.sheet.Versions = true;
    ScoringListBuilder key(s.scene.sheet.Info);
    key.singles(3);
    // Clears the mapping of question 3, so its row shows just its own number, 3, with nothing
    // under versions 2 and 3.
    key.last().VersionQuestion = {};
    s.scene.scoring = key.build();
    // Question record 1 is mapped in versions 2 and 3 only; the third
    // question has no place in version 2.
    TQuestionScoring& first = s.scene.scoring.question(1);
    // Slot 0 stands for version 2 and slot 1 for version 3, as version 1 is the question's own
    // number. Question 1 therefore prints as 1, 3, 2, and question 2 with {1, 3} as 2, 1, 3.
    first.VersionQuestion[0] = 3;
    first.VersionQuestion[1] = 2;
    s.scene.scoring.question(2).VersionQuestion = {1, 3};
    // The last slot in use, counted from 0: slot 1 is version 3, so the table ends there and has
    // no column for version 4.
    s.scene.scoring.header().LastVersionSlot = 1;
    s.only({"ShowVersions"});
    const auto pages = s.pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(has(pages[1], "Question Numbers in each Version of the Examination | Version 1 | Version 2 | "
                              "Version 3 | 1 | 3 | 2 | 2 | 1 | 3 | 3 | Page 2"))
        << pages[1];
    EXPECT_FALSE(has(pages[1], "Version 4")) << pages[1];
}

TEST(CorrectAnswersReport, FeedbackPrintsTheCommonTextAndEachQuestionsLine)
{
    AnswersScene s(3);
    ScoringListBuilder key(s.scene.sheet.Info);
    key.singles(1).single({0, 0}).singles(1);
    s.scene.scoring = key.build();
    s.scene.root->FromItemVault = true;
    // The question feedback is found through this path: the .obj file beside the response file,
    // with the same base name. Line n of it belongs to question n, and the empty fourth line is
    // what produces the label for question 4.
    s.scene.context.responseFile = s.temp.write("data/Maths.RES", "");
    s.temp.write("data/Maths.obj", "Think of angles\r\n{\\rtf1 Use {\\b both} rules}\r\nCheck units\r\n\r\n");
    const auto common = GetCommonAppDataFolder(true) / "Maths.txt";
    std::filesystem::create_directories(common.parent_path());
    // write is given paths relative to the temporary root, so the full path of the common text has
    // to be converted first.
    s.temp.write(std::filesystem::relative(common, s.temp.path()), "Well done\r\n");
    s.only({"ShowFeedback"});

    ReportJob job = s.scene.job(OutputDevice::Screen, *s.writers.find(kCorrectAnswersReport));
    job.caption = "Correct Answers Report";
    const auto pages = runReportJob(s.scene.context, job, s.scene.services).previewPages;
    ASSERT_EQ(pages.size(), 2u);
    const std::string text = pageTexts(pages[1]);
    // Feedback is drawn word by word, so the page text has a separator after "Think" and the check
    // stops there.
    EXPECT_TRUE(has(text, "Feedback Report Text | Common Text | Well done | Question Feedback | Question 1 | Think"))
        << text;
    // Question 2 scores nothing: withdrawn whatever its line says.
    EXPECT_TRUE(has(text, "Question 2 | Withdrawn | Question 3 | Check")) << text;
    // Question 4 lies on no paper: only its label.
    EXPECT_TRUE(has(text, "| Question 4")) << text;
    // The rich text belongs to question 2, which is withdrawn, so none of its line may reach the
    // page.
    EXPECT_FALSE(has(text, "rtf")) << text;
}

TEST(CorrectAnswersReport, RichTextFeedbackKeepsItsStyles)
{
    AnswersScene s(2);
    s.scene.scoring = ScoringListBuilder(s.scene.sheet.Info).singles(2).build();
    s.scene.root->FromItemVault = true;
    s.scene.context.responseFile = s.temp.write("Maths.RES", "");
    // The second line's groups do not close: it prints as it stands.
    s.temp.write("Maths.obj", "{\\rtf1 Use {\\b both} rules}\r\n{\\rtf1 Broken {\\b line\r\n");
    s.only({"ShowFeedback"});
    ReportJob job = s.scene.job(OutputDevice::Screen, *s.writers.find(kCorrectAnswersReport));
    const auto pages = runReportJob(s.scene.context, job, s.scene.services).previewPages;
    ASSERT_EQ(pages.size(), 2u);
    // Each word is a run of its own, so the style can be checked word by word: "both" is bold
    // inside its group, and "rules" must be plain again once the group has closed.
    bool boldBoth = false;
    bool plainRules = false;
    for (const auto& item : pages[1].items) {
        if (const auto* run = std::get_if<canvas::TextRun>(&item)) {
            boldBoth = boldBoth || (run->text == "both" && pages[1].fontOf(*run).font.bold);
            plainRules = plainRules || (run->text == "rules" && !pages[1].fontOf(*run).font.bold);
        }
    }
    EXPECT_TRUE(boldBoth);
    EXPECT_TRUE(plainRules);
    // The unclosed line is split at its spaces like any plain text, with its control words and
    // braces left in.
    EXPECT_NE(pageTexts(pages[1]).find("Question 2 | {\\rtf1 | Broken | {\\b | line"), std::string::npos)
        << pageTexts(pages[1]);
}

} // namespace
} // namespace km::test
