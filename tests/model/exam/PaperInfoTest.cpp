// The paper layout of an exam, paper lookups and response codes.
#include "fixtures/ExamFixtures.h"
#include "model/exam/ResponseCodes.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace km;
using namespace km::test;

// paperSpec takes the answer style, the parts of a question and the response count. With style 0,
// 120 responses at 3 parts make 40 questions. The layout's paper arrays count from 1, and Offsets
// holds the first question number after the paper, here 41. A root without children still gives
// one paper.
TEST(PaperInfo, OnePartPaperCountsItsQuestionsByParts)
{
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 120)});
    const auto root = ExamTreeBuilder("Master", 1, 120).build();
    const auto layout = paperLayout(*root, sheet);
    EXPECT_EQ(layout.PaperCount, 1);
    EXPECT_EQ(layout.PaperNames[1], "Paper 1");
    EXPECT_EQ(layout.Questions[1], 40);
    EXPECT_EQ(layout.ExamQuestions[1], 40);
    EXPECT_EQ(layout.Offsets[1], 41);
    EXPECT_EQ(layout.PartsPerQuestion(1), 3);
}

// Sixteen is the highest paper number a layout takes. With style 1 each response is a question
// whatever the second number of paperSpec says, so paper p ends at question 10 * p and Offsets[p]
// is 10 * p + 1: 151 for paper 15, 161 for paper 16.
TEST(PaperInfo, SixteenPapersRunTheirQuestionNumbersOn)
{
    std::vector<TPaperSpec> papers(16, paperSpec(1, 5, 10));
    const auto sheet = sheetWithPapers(papers);
    ExamTreeBuilder tree("Master", 1, 160);
    for (std::int16_t p = 1; p <= 16; ++p)
        tree.paper("P" + std::to_string(p), p, 1 + (p - 1) * 10, 10);
    const auto root = tree.build();
    const auto layout = paperLayout(*root, sheet);
    EXPECT_EQ(layout.PaperCount, 16);
    EXPECT_EQ(layout.Offsets[15], 151);
    EXPECT_EQ(layout.Offsets[16], 161);
    EXPECT_EQ(layout.FirstResponse[16], 151);
    EXPECT_EQ(layout.PaperNames[16], "Paper 16");
    EXPECT_EQ(layout.PartsPerQuestion(16), 1);
}

// Each sub-test part gives a name, questions, style, parts and responses. The nodes have paper
// number 0 and are matched to the parts in order. "Spare" has no node, so it counts as a paper and
// keeps its name, but its responses and offset stay 0.
TEST(PaperInfo, SubTestPartsNameThePapersAndPartsWithoutANodeOnlyCount)
{
    const auto sheet = sheetWithSubTests({{"Reading", 20, 1, 4, 20}, {"Science", 10, 0, 3, 30}, {"Spare", 5, 1, 4, 5}});
    auto root = ExamTreeBuilder("Master", 1, 50).paper("R", 0, 1, 20).paper("S", 0, 21, 30).build();
    root->Children[0].QuestionCount = 20;
    root->Children[1].QuestionCount = 10;
    const auto layout = paperLayout(*root, sheet);

    EXPECT_EQ(layout.PaperCount, 3);
    EXPECT_EQ(layout.PaperNames[1], "Reading");
    EXPECT_EQ(layout.PaperNames[3], "Spare");
    EXPECT_EQ(layout.FirstResponse[2], 21);
    EXPECT_EQ(layout.Questions[2], 10);
    // The 20 questions of Reading and the 10 of Science take up 1 to 30, so the next number is 31.
    EXPECT_EQ(layout.Offsets[2], 31);
    // SingleAnswer counts from 0, unlike the arrays around it: index 0 belongs to paper 1.
    EXPECT_EQ(layout.SingleAnswer[0], 1);
    EXPECT_EQ(layout.SingleAnswer[1], 0);
    EXPECT_EQ(layout.PartsPerQuestion(2), 3);
    EXPECT_EQ(layout.Responses[3], 0);
    EXPECT_EQ(layout.Offsets[3], 0);
}

TEST(PaperInfo, OnlyStyleOneIsSingleAnswerOnSubTestParts)
{
    // Style 2 counts as single answer on papers, but as parts on sub-test parts.
    const auto papers = sheetWithPapers({paperSpec(2, 4, 40)});
    const auto parts = sheetWithSubTests({{"Only", 10, 2, 4, 40}});
    auto root = ExamTreeBuilder("Master", 1, 40).paper("Only", 0, 1, 40).build();
    // The same tree and 40 responses are used twice and only the kind of sheet differs: one
    // response a question gives 40, four parts a question give 40 / 4 = 10.
    EXPECT_EQ(paperLayout(*root, papers).Questions[1], 40);
    EXPECT_EQ(paperLayout(*root, parts).Questions[1], 10);
}

// Both zero cases would otherwise end in a division by zero. Zero parts are taken as one, so 30
// responses make 30 questions, and a paper without questions still reports one part per question.
TEST(PaperInfo, LayoutsWithoutPartsOrQuestionsReadAsOnePartPerQuestion)
{
    const auto noParts = sheetWithPapers({paperSpec(0, 0, 30)});
    const auto root = ExamTreeBuilder("Master", 1, 30).build();
    auto layout = paperLayout(*root, noParts);
    EXPECT_EQ(layout.Questions[1], 30);
    EXPECT_EQ(layout.PartsPerQuestion(1), 1);

    const auto empty = sheetWithPapers({paperSpec(0, 3, 0)});
    EXPECT_EQ(paperLayout(*root, empty).PartsPerQuestion(1), 1);

    // Paper numbers run from 1 to 16; one step outside at either end throws instead of reading a
    // neighbouring value.
    EXPECT_THROW((void)layout.PartsPerQuestion(0), std::out_of_range);
    EXPECT_THROW((void)layout.PartsPerQuestion(17), std::out_of_range);
}

// The three numbers are one past the sheet's two papers, a negative one, and one past the 16 a
// layout can hold.
TEST(PaperInfo, RefusesATreeNamingAPaperTheSheetLacks)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(1, 5, 50)});
    for (const std::int16_t paperNo : {std::int16_t(3), std::int16_t(-1), std::int16_t(17)}) {
        SCOPED_TRACE(paperNo);
        const auto root = ExamTreeBuilder("Master", 1, 100).paper("P1", 1, 1, 50).paper("Px", paperNo, 51, 50).build();
        // Load is called directly rather than through paperLayout, so that the layout can be
        // looked at after the throw.
        TPaperInfo layout;
        try {
            layout.Load(*root, sheet);
            ADD_FAILURE() << "the damaged tree was taken";
        } catch (const km::Error& e) {
            EXPECT_NE(std::string(e.what()).find("\"Px\" lies on paper " + std::to_string(paperNo)), std::string::npos)
                << e.what();
        }
        // P1 is sound and comes first, yet nothing of it may remain: a failed load leaves the
        // layout as empty as before.
        EXPECT_EQ(layout.PaperCount, 0);
    }
}

// A second Load does nothing, or the count would now be 100 / 4 = 25. To read another sheet, start
// with a fresh TPaperInfo.
TEST(PaperInfo, LoadKeepsALayoutAlreadyLoaded)
{
    const auto root = ExamTreeBuilder("Master", 1, 100).build();
    auto layout = paperLayout(*root, sheetWithPapers({paperSpec(1, 5, 100)}));
    layout.Load(*root, sheetWithPapers({paperSpec(0, 4, 100)}));
    EXPECT_EQ(layout.Questions[1], 100);
}

// An empty PapersTaken means no restriction, so any paper number is accepted. Once papers are
// named, only those are.
TEST(PaperInfo, HasPaperWhenNoPapersAreNamed)
{
    TPaperInfo layout;
    EXPECT_TRUE(layout.HasPaper(3));
    layout.PapersTaken = {1, 2};
    EXPECT_TRUE(layout.HasPaper(2));
    EXPECT_FALSE(layout.HasPaper(3));
}

// The fourth number of paperSpec is the first number printed on the paper, so question 7 of paper
// 2 prints as 101 + 7 - 1 = 107.
TEST(PaperInfo, PrintedQuestionNumbers)
{
    auto papers = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(1, 5, 50, 101)});
    auto parts = sheetWithSubTests({{"One", 10, 1, 5, 10}, {"Two", 10, 1, 5, 10}});
    auto exam = examNode("Sub", 1, 10);
    exam->FirstQuestion = 21;
    const TPaperInfo layout;

    EXPECT_EQ(PrintedQuestionNumber(papers, layout, 1, nullptr, std::nullopt, 7), 7);
    EXPECT_EQ(PrintedQuestionNumber(papers, layout, 2, nullptr, std::nullopt, 7), 107);
    EXPECT_EQ(PrintedQuestionNumber(papers, layout, 2, exam.get(), "AB", 25), 125); // no selections on the sheet
    papers.Selections = true;
    // Three things are needed to count from the exam's own first question: the sheet has
    // selections, an exam is given and a selection is given. Then 25 - 21 + 1 = 5, and the paper's
    // start of 101 plays no part. Without the selection the result is 125 again.
    EXPECT_EQ(PrintedQuestionNumber(papers, layout, 2, exam.get(), "AB", 25), 5);
    EXPECT_EQ(PrintedQuestionNumber(papers, layout, 2, exam.get(), std::nullopt, 25), 125);
    EXPECT_EQ(PrintedQuestionNumber(parts, layout, 2, nullptr, std::nullopt, 15), 15);
}

TEST(PaperInfo, PaperOfQuestionAndOfResponse)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 20), paperSpec(0, 3, 60), paperSpec(0, 0, 5)});
    struct Case {
        int number, questionPaper, responsePaper;
    };
    // Results count papers from 0. The questions run 1..20, 21..40 and 41..45, the responses
    // 1..20, 21..80 and 81..85, because the middle paper has 3 parts a question and the last, with
    // 0 parts, counts as one. So 41 is a question of the third paper but a response of the second.
    // Numbers below 1 or past the end give kNoPaper.
    for (const auto& c : {Case{1, 0, 0}, Case{20, 0, 0}, Case{21, 1, 1}, Case{40, 1, 1}, Case{41, 2, 1},
                          Case{45, 2, 1}, Case{46, kNoPaper, 1}, Case{80, kNoPaper, 1}, Case{81, kNoPaper, 2},
                          Case{86, kNoPaper, kNoPaper}, Case{0, kNoPaper, kNoPaper}}) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(PaperOfQuestion(sheet.Info, c.number), c.questionPaper);
        EXPECT_EQ(PaperOfResponse(sheet.Info, c.number), c.responsePaper);
    }
    const auto parts = sheetWithSubTests({{"One", 10, 1, 5, 10}, {"Two", 5, 0, 2, 10}});
    EXPECT_EQ(PaperOfQuestion(parts.Info, 15), 1);
    EXPECT_EQ(PaperOfResponse(parts.Info, 11), 1);
}

// The top bit marks a change by hand and the lower seven hold the character, so 'A' (65) becomes
// 193 when changed. The cast is needed because 193 does not fit a signed char.
TEST(ResponseCodes, TheHandFlagIsNeverPartOfTheCharacter)
{
    const char changedA = static_cast<char>(0x80 | 'A');
    EXPECT_EQ(responseCharacter(changedA), 'A');
    EXPECT_TRUE(isChangedByHand(changedA));
    EXPECT_FALSE(isChangedByHand('A'));
    EXPECT_EQ(responseCode('B', true), static_cast<char>(0x80 | 'B'));
    const std::string responses{'A', changedA, '<'};
    // Positions count from 1, and the flag is stripped on reading. A stored '<' is a missing
    // response, while a position past the end gives kNoResponse.
    EXPECT_EQ(responseAt(responses, 2), 'A');
    EXPECT_EQ(responseAt(responses, 3), kMissingResponse);
    EXPECT_EQ(responseAt(responses, 4), kNoResponse);
}

// Only the exact value 1 is absent. Testing just the lowest bit would wrongly make 3 absent too.
TEST(ResponseCodes, OnlyRegisteredWithoutResponsesIsAbsent)
{
    EXPECT_TRUE(isAttended(0));
    EXPECT_FALSE(isAttended(1));
    EXPECT_TRUE(isAttended(2));
    EXPECT_TRUE(isAttended(3));
}
