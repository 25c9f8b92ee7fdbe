// The bar chart: the axis top chosen from the values, the guards on series
// and values, and what Draw puts on the page (grid labels, bars, staggered
// labels, the origin, the rotated title).
#include "platform/canvas/CanvasTestSupport.h"
#include "reports/Histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace km::test {
namespace {

using canvas::test::CanvasFixture;
using canvas::test::itemsOf;

// Checks the chart in two ways: first its stored state, then the page it draws. The early tests
// set series and values and read back the axis top, the value range and the lookup tables. The
// later ones go through DrawnChart, which starts a canvas, draws once and returns the finished
// page, whose text runs, shapes and lines are then measured. Expected positions are worked out
// from the canvas line height, because the strips around the plot are sized in text lines.
TEST(Histogram, TheAxisTopIsTheFirstStepReachingTheLargestValue)
{
    struct Case {
        double largest;
        double fixed;
        int divisions;
        double top;
    };
    // The expected tops fit a step of 1, 2 or 5 times a power of ten for each division. With 37
    // over ten divisions, 3.7 rounds up to 5 and the top is 50; with 7 over four, 1.75 rounds up
    // to 2 and the top is 8. A largest value of 0 still gives a usable axis of 10, and a nonzero
    // fixed maximum replaces the search.
    for (const Case c : {Case{37, 0, 10, 50}, Case{0, 0, 10, 10}, Case{20, 0, 10, 20}, Case{51, 0, 10, 100},
             Case{101, 0, 10, 200}, Case{600, 0, 10, 1000}, Case{37, 100, 10, 100}, Case{7, 0, 4, 8},
             Case{37, 0, 1, 50}}) {
        THistogram chart;
        chart.divisions = c.divisions;
        chart.fixedMaximum = c.fixed;
        chart.SetSeriesCount(2);
        chart.SetValuesPerSeries(1);
        chart.SetValue(1, 2, canvas::BrushStyle::Solid, 0, c.largest);
        EXPECT_EQ(chart.AxisMaximum(), c.top) << c.largest << " fixed " << c.fixed << " d " << c.divisions;
    }
}

TEST(Histogram, ValuesOutsideTheSeriesAndBarsDrawnAreIgnored)
{
    THistogram chart;
    chart.SetSeriesCount(3);
    chart.SetValuesPerSeries(2);
    chart.SetValuesPerSeries(10); // at most nine bars a series
    EXPECT_EQ(chart.ValuesPerSeries(), 2);
    // SetValue takes the bar first and the series second, both counted from 1. These four calls
    // miss by one at each end: bar 0, series 0, bar 3 of 2 and series 4 of 3.
    chart.SetValue(0, 1, canvas::BrushStyle::Solid, 0, 5);
    chart.SetValue(1, 0, canvas::BrushStyle::Solid, 0, 5);
    chart.SetValue(3, 1, canvas::BrushStyle::Solid, 0, 5);
    chart.SetValue(1, 4, canvas::BrushStyle::Solid, 0, 5);
    EXPECT_EQ(chart.ValueRange().largest, 0);
    chart.SetValue(2, 3, canvas::BrushStyle::Cross, 0xFF, 4);
    // Reading back counts from 0, so bar 2 of series 3 is found at Series(2).values[1].
    EXPECT_EQ(chart.Series(2).values[1], 4);
    EXPECT_EQ(chart.Series(2).style, canvas::BrushStyle::Cross);
    EXPECT_EQ(chart.Series(2).colour, 0xFFu);
    // The only stored value sat in the third series, so cutting the count to two brings the
    // largest value back to 0.
    chart.SetSeriesCount(2);
    EXPECT_EQ(chart.SeriesCount(), 2);
    EXPECT_EQ(chart.ValueRange().largest, 0);
}

TEST(Histogram, TheTablesKeepTheirClassicOrder)
{
    EXPECT_STREQ(HistColourTable[1].name, "Maroon");
    EXPECT_EQ(HistColourTable[1].colour, 0x000080u);
    EXPECT_EQ(HistColourTable[12].colour, 0xFF0000u); // blue in the high byte
    // The fourth fill is the backward diagonal, the canvas's style 5.
    EXPECT_STREQ(HistStyleTable[4].name, "Backward Diagonal");
    EXPECT_EQ(HistStyleTable[4].style, canvas::BrushStyle::BDiagonal);
    // An index outside a table falls back to a default instead of reading past its end.
    EXPECT_EQ(histColour(99), HistColourTable[0].colour);
    EXPECT_EQ(histStyle(-1), canvas::BrushStyle::Solid);
}

// A chart 6 wide and 4 high at (0.5, 1) on a canvas that is already started, since the line height
// is read before anything is drawn.
struct DrawnChart {
    CanvasFixture f;
    THistogram chart;
    double lh = 0;

    DrawnChart()
    {
        f.canvas.start();
        lh = f.canvas.lineHeight();
        chart.top = 1;
        chart.left = 0.5;
        chart.width = 6;
        chart.height = 4;
    }
    // The canvas is finished before the page is fetched, so call this once, after the chart is
    // fully set up.
    const canvas::Page& draw()
    {
        chart.Draw(f.canvas);
        f.canvas.finish();
        return f.page(0);
    }
};

TEST(Histogram, GridLabelsBarsAndStaggeredLabelsSitWhereTheyBelong)
{
    DrawnChart d;
    d.chart.SetSeriesCount(5);
    d.chart.SetValuesPerSeries(1);
    for (int s = 1; s <= 5; ++s) {
        // The 37 in the third series sets the axis top to 50; the other bars stay small.
        d.chart.SetValue(1, s, canvas::BrushStyle::Horizontal, 0x80, s == 3 ? 37 : s);
        d.chart.SetSeriesName(s, "S" + std::to_string(s));
    }
    d.chart.valueAxisTitle = "Count";
    d.chart.categoryAxisTitle = "Band";
    const canvas::Page& page = d.draw();
    const double lh = d.lh;
    const double t = 1 + lh;
    const double l = 0.5 + 6 * lh; // two lines each for the origin, the title and the labels
    const double h = 4 - 2 * lh - 2 * lh;
    const double bottom = t + h;

    std::vector<std::string> grid;
    std::vector<canvas::TextRun> names;
    for (const auto& run : itemsOf<canvas::TextRun>(page)) {
        // In this chart the right-aligned runs are the grid labels, which the exact list below
        // confirms.
        if (run.align == canvas::Justify::Right) {
            grid.push_back(run.text);
            EXPECT_NEAR(run.anchor(), l - lh, 1e-9) << run.text;
        }
        if (run.text.size() == 2 && run.text[0] == 'S')
            names.push_back(run);
        if (run.text == "Count") {
            EXPECT_EQ(page.fontOf(run).font.rotation, 90);
        }
        if (run.text == "Band") {
            EXPECT_NEAR(run.y, bottom + 0.75, 1e-9);
        }
    }
    EXPECT_EQ(grid, (std::vector<std::string>{"50", "45", "40", "35", "30", "25", "20", "15", "10", "5", "0"}));
    ASSERT_EQ(names.size(), 5u);
    // Neighbouring names alternate between two depths: the first, third and fifth hang at 0.42 and
    // the others at 0.3.
    for (std::size_t s = 0; s < names.size(); ++s)
        EXPECT_NEAR(names[s].y, bottom + (s % 2 == 1 ? 0.3 : 0.42), 1e-9) << s;

    std::vector<canvas::ShapeItem> bars = itemsOf<canvas::ShapeItem>(page);
    ASSERT_EQ(bars.size(), 5u);
    const double b = (6 - 5 * lh) / 5; // the chart's width less a line and the two left strips
    EXPECT_NEAR(bars[2].rect.left, l + 2 * b, 1e-9);
    // The bar fills 37/50 of the plot height, or 0.74 of it.
    EXPECT_NEAR(bars[2].rect.height(), 37 * h / 50, 1e-9);
    EXPECT_EQ(bars[2].brush.style, canvas::BrushStyle::Horizontal);
    // Labels at bar centres: each name is centred under its bar.
    EXPECT_NEAR(names[2].anchor(), bars[2].rect.left + b / 2, 1e-9);
}

TEST(Histogram, WithLabelsAtBarEndsTheOriginGetsATickAndItsLabel)
{
    DrawnChart d;
    d.chart.valueLabels = false;
    d.chart.labelsAtBarCentres = false;
    d.chart.originLabel = "0.0";
    d.chart.SetSeriesCount(2);
    d.chart.SetValuesPerSeries(1);
    d.chart.SetSeriesName(2, "100.0");
    const canvas::Page& page = d.draw();
    // With no value labels and no axis title, the left side keeps just the two lines for the
    // origin, so the plot starts four lines further left than in the test above.
    const double l = 0.5 + 2 * d.lh;
    const double w = 6 - d.lh;
    const auto runs = itemsOf<canvas::TextRun>(page);
    const auto origin = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.text == "0.0"; });
    const auto end = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.text == "100.0"; });
    // Both searches must succeed before the iterators are dereferenced below.
    ASSERT_NE(origin, runs.end());
    ASSERT_NE(end, runs.end());
    EXPECT_NEAR(origin->anchor(), l, 1e-9);
    EXPECT_NEAR(end->anchor(), l + w, 1e-9); // the right edge of the last bar
    // No value labels: only the axes, the grid and the ticks are lines.
    EXPECT_EQ(itemsOf<canvas::LineItem>(page).size(), 2u + 11u + 2u);
}

TEST(Histogram, NoSeriesDrawsTheAxesAndNothingElse)
{
    DrawnChart d;
    const canvas::Page& page = d.draw();
    EXPECT_TRUE(itemsOf<canvas::ShapeItem>(page).empty());
    // An empty chart still has its ten divisions, which take eleven grid lines besides the two
    // axes.
    EXPECT_EQ(itemsOf<canvas::LineItem>(page).size(), 2u + 11u);
}

} // namespace
} // namespace km::test
