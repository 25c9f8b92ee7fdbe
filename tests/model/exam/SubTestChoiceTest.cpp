// The exam tree's list for the sub-test search and the tick rule of the
// question choice grid.
#include "model/exam/SubTestChoice.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Each node comes before its children, and each level adds two blanks to the text. The position in
// the list, with the root at 0, is the number by which a sub-test is picked, so a change of order
// would pick another node. Entries point into the tree, which must outlive them.
TEST(SubTestChoice, TheTreeIsListedRootFirstDepthFirstAndIndented)
{
    const auto root = test::ExamTreeBuilder("Master", 1, 40)
                          .paper("Paper 1", 1, 1, 20)
                          .subTest("P1 A", 1, 10)
                          .subTest("P1 B", 11, 10)
                          .paper("Paper 2", 2, 21, 20)
                          .subTest("P2 A", 21, 10)
                          .subTest("P2 B", 31, 10)
                          .build();
    const auto entries = ListExamTree(*root);
    std::vector<std::string> texts;
    for (const auto& entry : entries)
        texts.push_back(ExamTreeEntryText(entry));
    EXPECT_THAT(texts, ElementsAre("Master", "  Paper 1", "    P1 A", "    P1 B", "  Paper 2", "    P2 A", "    P2 B"));
    EXPECT_EQ(entries[6].node->ExamName, "P2 B") << "the second sub-test of paper 2 is number 6";
}

// Rows and columns count from 1. Note the order: ticked takes the row first, while a QuestionCell
// holds the column first.
std::string row(const QuestionTicks& ticks, int r)
{
    std::string text;
    for (int c = 1; c <= static_cast<int>(ticks.columns()); ++c)
        text += ticks.ticked(r, c) ? '1' : '0';
    return text;
}

// Columns are questions and rows are sub-tests. Unless more are allowed, ticking question 5 in row
// 2 clears it in row 1.
TEST(SubTestChoice, AQuestionBelongsToOneSubTestUnlessMoreAreAllowed)
{
    for (const bool moreThanOne : {false, true}) {
        SCOPED_TRACE(moreThanOne);
        QuestionTicks ticks(2, 6);
        ticks.press({5, 1}, false, moreThanOne);
        ticks.press({5, 2}, false, moreThanOne);
        EXPECT_EQ(row(ticks, 1), moreThanOne ? "000010" : "000000");
        EXPECT_EQ(row(ticks, 2), "000010");
        ticks.press({5, 2}, false, moreThanOne);
        EXPECT_EQ(row(ticks, 2), "000000") << "a second press clears it";
    }
}

// A shift press flips the cells after the previous press up to and including the new one, but not
// the previous cell itself: 3 then 7 flips 4 to 7. With nothing to run from, or in another row, it
// acts as a plain press.
TEST(SubTestChoice, ShiftPressesToggleTheRunFromThePreviousPress)
{
    const struct {
        const char* name;
        std::vector<std::pair<QuestionCell, bool>> presses; // cell, shift
        const char* row1;
        const char* row2;
    } cases[] = {
        {"right of the previous", {{{3, 1}, false}, {{7, 1}, true}}, "00111110", "00000000"},
        {"left of the previous", {{{3, 1}, false}, {{1, 1}, true}}, "11100000", "00000000"},
        {"another row", {{{3, 1}, false}, {{7, 2}, true}}, "00100000", "00000010"},
        {"the same cell", {{{3, 1}, false}, {{3, 1}, true}}, "00100000", "00000000"},
        {"after a heading", {{{3, 1}, false}, {{0, 1}, false}, {{7, 1}, true}}, "00100010", "00000000"},
        {"untick a run", {{{2, 1}, false}, {{4, 1}, true}, {{1, 1}, false}, {{4, 1}, true}}, "10000000", "00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuestionTicks ticks(2, 8);
        for (const auto& [cell, shift] : c.presses)
            ticks.press(cell, shift, true);
        EXPECT_EQ(row(ticks, 1), c.row1);
        EXPECT_EQ(row(ticks, 2), c.row2);
    }
}

// Column 3 and row 3 lie just outside this two by two grid. Such presses change no tick and reset
// the previous cell, so a later shift press cannot run from a stale place.
TEST(SubTestChoice, PressesOutsideTheDataForgetThePrevious)
{
    QuestionTicks ticks({{true, false}, {false, false}});
    ticks.press({2, 1}, false, false);
    EXPECT_EQ(ticks.previous(), (QuestionCell{2, 1}));
    ticks.press({3, 1}, false, false);
    EXPECT_EQ(ticks.previous(), QuestionCell{});
    ticks.press({1, 3}, false, false);
    EXPECT_EQ(row(ticks, 1), "11");
    EXPECT_EQ(row(ticks, 2), "00");
}

} // namespace
} // namespace km
