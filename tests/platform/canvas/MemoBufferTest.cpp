// Memo buffers: wrapping, justification, the rich-text subset and its fallback.
#include "CanvasTestSupport.h"

#include "platform/canvas/MemoBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::canvas::test {
namespace {

using ::testing::ElementsAre;

// Drives a MemoBuffer against a canvas with fixed-width test characters, so expected positions can
// be worked out by hand. Each test loads plain or rich text, prints it all or a few lines at a
// time, then calls runs(), which finishes the canvas and picks the text runs from its first page.
// Drawing therefore has to come before runs(), and each case needs a fresh fixture.
struct MemoFixture : CanvasFixture {
    MemoBuffer memo;
    MemoFixture()
    {
        canvas.start();
        memo.setBounds(1.0, 1.5); // ten characters of the test font
    }
    std::vector<TextRun> runs()
    {
        canvas.finish();
        return itemsOf<TextRun>(page(0));
    }
};

TEST(MemoBuffer, WrapsWordsBetweenItsBoundsAndCountsTheLines)
{
    MemoFixture f;
    // "aaaa bbbb" takes 9 of the 10 characters, and adding " cccc" would make 14, so the first
    // paragraph breaks there. The empty paragraph yields no run but still takes a line, which puts
    // "last" three lines below the start.
    f.memo.setText("aaaa bbbb cccc dddd\r\n\r\nlast");
    EXPECT_EQ(f.memo.linesNeeded(f.canvas), 4); // two wrapped, one empty, one more
    const double y = f.canvas.y();
    f.memo.printAll(f.canvas);
    EXPECT_TRUE(f.memo.empty());
    EXPECT_EQ(f.canvas.lineNum(), 5);
    const auto runs = f.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "aaaa bbbb");
    EXPECT_DOUBLE_EQ(runs[0].x, 1.0);
    EXPECT_DOUBLE_EQ(runs[0].y, y);
    EXPECT_EQ(runs[1].text, "cccc dddd");
    EXPECT_DOUBLE_EQ(runs[1].y, y + kLine);
    EXPECT_EQ(runs[2].text, "last");
    EXPECT_DOUBLE_EQ(runs[2].y, y + 3 * kLine);
}

TEST(MemoBuffer, JustifiesRightCentreAndBlock)
{
    // A character is 0.05 wide, so "aaa bbbb" takes 0.40 of the 0.50 between the bounds. Right
    // puts the spare 0.10 in front, and Center half of it, giving 1.05. Block widens the gap,
    // moving "bbbb" from 1.20 to 1.30 as a run of its own.
    const struct {
        Justify justify;
        double firstX;
        double secondWordX;
    } cases[] = {
        {Justify::Right, 1.5 - 0.40, 1.5 - 0.15}, // "aaa bbbb" is 8 characters
        {Justify::Center, 1.05, 1.3},
        {Justify::Block, 1.0, 1.5 - 0.20}, // stretched to both bounds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.justify));
        MemoFixture f;
        f.memo.setJustify(c.justify);
        f.memo.setText("aaa bbbb cc");
        f.memo.printAll(f.canvas);
        const auto runs = f.runs();
        ASSERT_GE(runs.size(), 2u);
        EXPECT_NEAR(runs[0].x, c.firstX, 1e-9);
        if (c.justify == Justify::Block) {
            EXPECT_EQ(runs[1].text, "bbbb");
            EXPECT_NEAR(runs[1].x, c.secondWordX, 1e-9);
            EXPECT_NEAR(runs.back().x, 1.0, 1e-9); // the paragraph's last line is not stretched
        }
    }
}

TEST(MemoBuffer, PrintsTheRichTextSubsetWithItsStyles)
{
    MemoFixture f;
    f.memo.setBounds(1.0, 6.0);
    // One space after a control word belongs to that word; a second one is text. The font table,
    // the colour table and the \* group print nothing, so "second " and "line" join into a single
    // run.
    f.memo.setContent("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 plain \\b bold\\b0  "
                      "\\i it\\i0 \\ul under\\ulnone\\unknownword  caf\\'e9\\par second {\\*\\hidden x}line}");
    f.memo.printAll(f.canvas);
    const auto runs = f.runs();
    std::vector<std::string> texts;
    for (const auto& run : runs)
        texts.push_back(run.text);
    EXPECT_THAT(texts, ElementsAre("plain", "bold", "it", "under", "caf\xe9", "second line"));
    const Page& page = f.page(0);
    EXPECT_FALSE(page.fontOf(runs[0]).font.bold);
    EXPECT_TRUE(page.fontOf(runs[1]).font.bold);
    EXPECT_TRUE(page.fontOf(runs[2]).font.italic);
    EXPECT_TRUE(page.fontOf(runs[3]).font.underline);
    EXPECT_FALSE(page.fontOf(runs[4]).font.underline);
    EXPECT_GT(runs[5].y, runs[0].y);
}

TEST(MemoBuffer, RichTextItCannotReadPrintsAsPlainText)
{
    MemoFixture f;
    f.memo.setBounds(1.0, 6.0);
    // Two groups open and one closes, so the markup itself is printed, braces included.
    f.memo.setContent("{\\rtf1 unbalanced {\\b group}");
    f.memo.printAll(f.canvas);
    const auto runs = f.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "{\\rtf1 unbalanced {\\b group}");
}

TEST(MemoBuffer, PrintLinesKeepsTheRestForTheNextCall)
{
    MemoFixture f;
    f.memo.setContent("{\\rtf1 aaaa \\b bbbb cccc\\b0  dddd}");
    // The bold stretch covers "bbbb cccc" and the line break falls inside it, so the kept
    // remainder must carry the bold style and restart at the left bound.
    EXPECT_EQ(f.memo.printLines(f.canvas, 1), 1);
    EXPECT_EQ(f.memo.linesNeeded(f.canvas), 1);
    f.memo.printAll(f.canvas);
    const auto runs = f.runs();
    std::vector<std::string> texts;
    for (const auto& run : runs)
        texts.push_back(run.text);
    EXPECT_THAT(texts, ElementsAre("aaaa", "bbbb", "cccc", "dddd"));
    EXPECT_TRUE(f.page(0).fontOf(runs[2]).font.bold); // the style survives the split
    EXPECT_DOUBLE_EQ(runs[2].x, 1.0);
}

} // namespace
} // namespace km::canvas::test
