// The canvas rules every report writer relies on, checked on fixed metrics.
#include "CanvasTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::canvas::test {
namespace {

using ::testing::ElementsAre;

// Checks cursor movement, text placement, tab cells, page breaks, fonts and shapes by comparing
// the canvas state and the items recorded on each page with values computed from the test font's
// fixed advance, ascent and line height. A test configures the canvas, starts it, draws, and calls
// finish() before it looks at the last page, because a page reaches the sink when it is completed.
// Horizontal and vertical positions are in inches from the page's corner, and y stands for the
// text baseline, not the top of the line.
TEST(ReportCanvas, HomePutsTheFirstBaselineAtTheSectionTopPlusTheAscent)
{
    CanvasFixture f;
    f.canvas.setMargins(0.5, 0.75, 0.5, 0.5);
    f.canvas.start();
    EXPECT_DOUBLE_EQ(f.canvas.y(), 0.75 + kAscent);
    EXPECT_DOUBLE_EQ(f.canvas.x(), 0.5);
    EXPECT_EQ(f.canvas.lineNum(), 1);
    EXPECT_DOUBLE_EQ(f.canvas.lineTop(), 0.75);

    f.canvas.newLine();
    f.canvas.setSectionTop(1.1);
    f.canvas.home();
    EXPECT_DOUBLE_EQ(f.canvas.y(), 1.1 + kAscent);
    EXPECT_EQ(f.canvas.lineNum(), 1);
}

TEST(ReportCanvas, LinesLeftCountsWholeLinesBelowTheCurrentOne)
{
    CanvasFixture f;
    // A section of exactly 8 lines of 1/8 inch: the first line leaves 7.
    f.canvas.setPaperSize(4.0, 2.0);
    // The paper is 2.0 high and the margins take 1.0, which leaves exactly 8 lines of 0.125.
    // Rounding in the line count would show up here as one line too few or too many.
    f.canvas.setMargins(0.5, 0.5, 0.5, 0.5);
    f.canvas.setLinesPerInch(8);
    f.canvas.start();
    EXPECT_EQ(f.canvas.linesLeft(), 7);
    for (int expected = 6; expected >= 0; --expected) {
        f.canvas.newLine();
        EXPECT_EQ(f.canvas.linesLeft(), expected);
    }
    EXPECT_EQ(f.canvas.lineNum(), 8);
    EXPECT_EQ(f.canvas.pageNumber(), 1);

    // A line that no longer fits goes to the next page.
    f.canvas.newLine();
    EXPECT_EQ(f.canvas.pageNumber(), 2);
    EXPECT_EQ(f.canvas.lineNum(), 1);
    EXPECT_EQ(f.canvas.linesLeft(), 7);

    // A part line at the bottom does not count.
    f.canvas.setY(f.canvas.sectionBottom() - 0.2 + kAscent);
    EXPECT_EQ(f.canvas.linesLeft(), 0);
}

TEST(ReportCanvas, LineHeightFollowsTheFontUnlessLinesPerInchIsSet)
{
    CanvasFixture f;
    EXPECT_DOUBLE_EQ(f.canvas.lineHeight(), kLine);
    // The height grows in step with the font size, so doubling the height means the starting size
    // is 7.2. A lines-per-inch setting then gives 1/6 whatever the font.
    f.canvas.setFontSize(14.4);
    EXPECT_DOUBLE_EQ(f.canvas.lineHeight(), 2 * kLine);
    f.canvas.setLinesPerInch(6);
    EXPECT_DOUBLE_EQ(f.canvas.lineHeight(), 1.0 / 6);
}

TEST(ReportCanvas, PrintsPlaceTextAndMoveXAsAligned)
{
    CanvasFixture f;
    f.canvas.start();
    const double y = f.canvas.y();
    f.canvas.print("abc");
    EXPECT_DOUBLE_EQ(f.canvas.x(), 0.5 + 3 * kAdvance);
    // x is left at the right end of the text whatever the alignment: at 4.0 for right-aligned
    // text, and one character past 3.0 for two characters centred there.
    f.canvas.printRight(4.0, "abcd");
    EXPECT_DOUBLE_EQ(f.canvas.x(), 4.0);
    f.canvas.printCenter(3.0, "ab");
    EXPECT_DOUBLE_EQ(f.canvas.x(), 3.0 + kAdvance);
    // printXY moves the baseline for good; y stays at 2.0 afterwards instead of returning to the
    // earlier line.
    f.canvas.printXY(1.0, 2.0, "xy");
    EXPECT_DOUBLE_EQ(f.canvas.y(), 2.0);
    f.canvas.finish();

    const auto runs = itemsOf<TextRun>(f.page(0));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_DOUBLE_EQ(runs[0].x, 0.5);
    EXPECT_DOUBLE_EQ(runs[0].y, y);
    EXPECT_DOUBLE_EQ(runs[1].x, 4.0 - 4 * kAdvance);
    EXPECT_DOUBLE_EQ(runs[2].x, 3.0 - kAdvance);
    EXPECT_DOUBLE_EQ(runs[3].x, 1.0);
    EXPECT_DOUBLE_EQ(runs[3].y, 2.0);
}

TEST(ReportCanvas, TabCellBoxAndShadeSpanTheLineFromTopToBottom)
{
    CanvasFixture f;
    f.canvas.start();
    // A stop set after the previous one starts at that one's right edge, and the first starts at
    // the left margin: 0.5 to 1.5, then 1.5 to 3.5. The third has its own position and covers 4.0
    // to 5.0, leaving a gap.
    f.canvas.setTab(kAfterPrevious, Justify::Left, 1.0, 0.02, kBoxAll, 15);
    f.canvas.setTab(kAfterPrevious, Justify::Right, 2.0, 0.05, kBoxLeft | kBoxBottom, 0);
    f.canvas.setTab(4.0, Justify::Center, 1.0, 0, kBoxNone, 0);
    const double y = f.canvas.y();
    f.canvas.printTab("AB");
    f.canvas.printTab("CD");
    f.canvas.printTab("EF");
    EXPECT_DOUBLE_EQ(f.canvas.x(), 5.0);
    f.canvas.finish();

    const auto cells = itemsOf<CellItem>(f.page(0));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_DOUBLE_EQ(cells[0].box.left, 0.5);
    EXPECT_DOUBLE_EQ(cells[0].box.right, 1.5);
    // The box hangs from the line's top, one ascent above the baseline, and is one line high, so
    // boxes on consecutive lines meet.
    EXPECT_DOUBLE_EQ(cells[0].box.top, y - kAscent);
    EXPECT_DOUBLE_EQ(cells[0].box.bottom, y - kAscent + kLine);
    EXPECT_EQ(cells[0].lines, unsigned(kBoxAll));
    EXPECT_EQ(cells[0].shade, 15);
    EXPECT_DOUBLE_EQ(cells[0].text.x, 0.52);
    EXPECT_DOUBLE_EQ(cells[0].text.y, y);

    EXPECT_DOUBLE_EQ(cells[1].box.left, 1.5);
    // The cell margin is kept at the side the text is aligned to: 0.05 in from the right edge at
    // 3.5 here, 0.02 in from the left edge for the first cell.
    EXPECT_DOUBLE_EQ(cells[1].text.x, 3.5 - 0.05 - 2 * kAdvance);
    EXPECT_EQ(cells[1].column, 1);
    EXPECT_DOUBLE_EQ(cells[2].text.x, 4.5 - kAdvance);
}

TEST(ReportCanvas, ACellsOwnShadeWinsOverTheRowShade)
{
    const struct {
        int own;
        int row;
        int expected;
    } cases[] = {{0, 10, 10}, {15, 10, 15}, {0, 0, 0}, {5, 0, 5}};
    // A shade of 0 on the cell counts as none and lets the row's shade through; any other value
    // wins, even when it is lighter, as with own 5 and row 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "own " << c.own << " row " << c.row);
        CanvasFixture f;
        f.canvas.start();
        f.canvas.setTab(kAfterPrevious, Justify::Left, 1.0, 0, kBoxNone, c.own);
        f.canvas.setTabShade(c.row);
        f.canvas.printTab("x");
        f.canvas.finish();
        EXPECT_EQ(itemsOf<CellItem>(f.page(0)).at(0).shade, c.expected);
    }
}

TEST(ReportCanvas, TabsPersistOverLinesAndTheCellRestartsAtEachNewLine)
{
    CanvasFixture f;
    f.canvas.start();
    f.canvas.setTab(kAfterPrevious, Justify::Left, 1.0, 0, kBoxNone, 0);
    f.canvas.setTab(kAfterPrevious, Justify::Left, 1.0, 0, kBoxNone, 0);
    f.canvas.printTab("a1");
    f.canvas.printTab("a2");
    // With two stops set, a third cell on the line has nowhere to go and is dropped, which is why
    // four cells are recorded and not five. newLine() goes back to the first stop.
    f.canvas.printTab("beyond the last stop");
    f.canvas.newLine();
    f.canvas.printTab("b1");
    f.canvas.printTab("");
    f.canvas.finish();

    const auto cells = itemsOf<CellItem>(f.page(0));
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2].text.text, "b1");
    EXPECT_EQ(cells[2].column, 0);
    EXPECT_DOUBLE_EQ(cells[2].box.left, 0.5);
    EXPECT_EQ(cells[3].text.text, ""); // an empty cell still draws its box
    EXPECT_EQ(cells[3].text.line, 2);
}

TEST(ReportCanvas, NewPageCallsTheFooterThenTheHeader)
{
    CanvasFixture f;
    std::vector<std::string> events;
    // The header changes the font and tabs, which must not leak into the body, and the section
    // top, which must, since it decides where the body begins.
    f.canvas.setHeaderPainter([&](ReportCanvas& c) {
        events.push_back("header " + std::to_string(c.pageNumber()));
        c.setBold(true);
        c.clearTabs();
        c.printCenter(c.pageWidth() / 2, "Heading");
        c.setSectionTop(1.1);
    });
    f.canvas.setFooterPainter([&](ReportCanvas& c) {
        events.push_back("footer " + std::to_string(c.pageNumber()));
        c.printFooter("Page " + std::to_string(c.pageNumber()), Justify::Right);
    });
    f.canvas.start();
    f.canvas.setTab(kAfterPrevious, Justify::Left, 1.0, 0, kBoxNone, 0);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(f.canvas.y(), 1.1 + kAscent); // the body starts where the header said

    // The footer runs while its page is still open, then that page goes to the sink, and then the
    // next page's header runs. One page has been delivered here, with page 2 in progress.
    f.canvas.newPage();
    EXPECT_THAT(events, ElementsAre("header 1", "footer 1", "header 2"));
    ASSERT_EQ(f.sink.pages.size(), 1u);
    EXPECT_THAT(textsOf(f.page(0)), ElementsAre("Heading", "Page 1"));
    // The header's bold font and cleared tabs stay with the header.
    EXPECT_FALSE(f.canvas.font().bold);
    EXPECT_EQ(f.canvas.tabCount(), 1);

    f.canvas.print("body");
    // finish() closes the last page the same way, so its footer runs without another newPage()
    // call.
    f.canvas.finish();
    EXPECT_THAT(events, ElementsAre("header 1", "footer 1", "header 2", "footer 2"));
    ASSERT_EQ(f.sink.pages.size(), 2u);
    EXPECT_THAT(textsOf(f.page(1)), ElementsAre("Heading", "body", "Page 2"));
    EXPECT_EQ(f.page(1).number, 2);
}

TEST(ReportCanvas, HeaderAndFooterLinesSitInTheMarginsAndKeepThePosition)
{
    CanvasFixture f;
    f.canvas.setMargins(0.5, 1.0, 0.5, 1.0);
    f.canvas.start();
    const double x = f.canvas.x();
    const double y = f.canvas.y();
    f.canvas.printHeader("left", Justify::Left);
    f.canvas.printFooter("right", Justify::Right);
    EXPECT_DOUBLE_EQ(f.canvas.x(), x);
    EXPECT_DOUBLE_EQ(f.canvas.y(), y);
    f.canvas.finish();

    const auto runs = itemsOf<TextRun>(f.page(0));
    ASSERT_EQ(runs.size(), 2u);
    // The header line's top lies one line height above the margin at 1.0, so its bottom touches
    // the body area. The footer line's top is the bottom margin itself.
    EXPECT_DOUBLE_EQ(runs[0].y, 1.0 - kLine + kAscent); // the line just above the top margin
    EXPECT_DOUBLE_EQ(runs[1].y, kA4Height - 1.0 + kAscent); // just below the bottom margin
    EXPECT_DOUBLE_EQ(runs[1].x + runs[1].width, kA4Width - 0.5);
}

TEST(ReportCanvas, LandscapeSwapsThePageSides)
{
    CanvasFixture f;
    f.canvas.setOrientation(Orientation::Landscape);
    f.canvas.start();
    f.canvas.finish();
    EXPECT_DOUBLE_EQ(f.page(0).width, kA4Height);
    EXPECT_DOUBLE_EQ(f.page(0).height, kA4Width);
    // The default margins of 0.5 on both sides come off the swapped width.
    EXPECT_DOUBLE_EQ(f.canvas.printableWidth(), kA4Height - 1.0);
}

TEST(ReportCanvas, RecordsFontsOncePerPageWithTheirStyles)
{
    CanvasFixture f;
    f.canvas.start();
    f.canvas.print("plain");
    f.canvas.setBold(true);
    f.canvas.setFontRotation(90);
    f.canvas.print("turned");
    // Weight and rotation both have to return to their first values for the third text to match
    // the first font; then the page keeps two entries instead of three.
    f.canvas.setBold(false);
    f.canvas.setFontRotation(0);
    f.canvas.print("plain again");
    f.canvas.finish();

    const Page& page = f.page(0);
    ASSERT_EQ(page.fonts.size(), 2u);
    const auto runs = itemsOf<TextRun>(page);
    EXPECT_EQ(runs[0].font, runs[2].font);
    EXPECT_TRUE(page.fontOf(runs[1]).font.bold);
    EXPECT_DOUBLE_EQ(page.fontOf(runs[1]).font.rotation, 90);
    EXPECT_DOUBLE_EQ(page.fontOf(runs[1]).ascent, kAscent);
}

TEST(ReportCanvas, ShapesCarryThePenAndBrushInForceWhenDrawn)
{
    CanvasFixture f;
    f.canvas.start();
    f.canvas.setPen({0x0000FF, 0.02, PenStyle::Dash});
    f.canvas.setBrush({0x00FF00, BrushStyle::BDiagonal});
    // The corners are given in reverse, from (3, 3) to (1, 1). The recorded rectangle is put in
    // order, with left 1 and bottom 3.
    f.canvas.rectangle(3, 3, 1, 1);
    f.canvas.ellipse(1, 1, 2, 2);
    f.canvas.moveTo(1, 1);
    f.canvas.lineTo(2, 1);
    // Each lineTo starts where the one before ended, so this segment runs from (2, 1) to (2, 2).
    f.canvas.lineTo(2, 2);
    f.canvas.setPenStyle(PenStyle::Clear);
    f.canvas.line(0, 0, 1, 1); // an invisible pen draws nothing
    f.canvas.finish();

    const auto shapes = itemsOf<ShapeItem>(f.page(0));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_DOUBLE_EQ(shapes[0].rect.left, 1);
    EXPECT_DOUBLE_EQ(shapes[0].rect.bottom, 3);
    EXPECT_EQ(shapes[0].brush.style, BrushStyle::BDiagonal);
    // The numeric value is pinned as well as the name, so reordering the enumeration fails here.
    EXPECT_EQ(int(shapes[0].brush.style), 5);
    EXPECT_EQ(shapes[1].kind, ShapeItem::Kind::Ellipse);
    const auto lines = itemsOf<LineItem>(f.page(0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[1].x1, 2);
    EXPECT_DOUBLE_EQ(lines[1].y2, 2);
    EXPECT_EQ(lines[0].pen.style, PenStyle::Dash);
}

TEST(ReportCanvas, AStopRequestEndsTheReportAtTheNextPage)
{
    CanvasFixture f;
    f.canvas.start();
    f.status.abort = true;
    // The request is noticed when the page is changed, and the page being drawn is not delivered.
    EXPECT_THROW(f.canvas.newPage(), ReportAborted);
    EXPECT_TRUE(f.sink.pages.empty());
}

} // namespace
} // namespace km::canvas::test
