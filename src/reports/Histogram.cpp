// The bar chart of the reports.
#include "reports/Histogram.h"

#include "foundation/text/Numbers.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace km {

namespace {

// Draws a bar chart on a report canvas from series that are filled in beforehand. The series count
// and the values per series come first, because SetValue and SetSeriesName ignore indexes, counted
// from 1, that lie outside them. Draw takes its scale from AxisMaximum, which rounds the largest
// value up unless a fixed maximum is set, and sets aside room for titles and labels in line
// heights. It then puts back the canvas's font, pen and brush and leaves y at the lowest text
// baseline, so the caller can go on below the chart.
constexpr double kAxisPen = 0.02;
constexpr double kGridPen = 0.01;
constexpr double kTickLength = 0.2;
constexpr double kHighLabelDrop = 0.3;
constexpr double kLowLabelDrop = 0.42;
constexpr double kCategoryTitleDrop = 0.75;

// Red goes in the lowest byte and blue in the third: Red is 0x0000FF and Navy 0x800000.
canvas::Color rgb(unsigned red, unsigned green, unsigned blue)
{
    return canvas::Color(red | (green << 8) | (blue << 16));
}

} // namespace

// The position in the table is the index that histColour takes, and entry 0 also answers any index
// out of range, so reordering the rows changes what existing indexes mean.
const std::array<HistColour, 16> HistColourTable{{
    {"Black", rgb(0, 0, 0)},
    {"Maroon", rgb(128, 0, 0)},
    {"Green", rgb(0, 128, 0)},
    {"Olive", rgb(128, 128, 0)},
    {"Navy", rgb(0, 0, 128)},
    {"Purple", rgb(128, 0, 128)},
    {"Teal", rgb(0, 128, 128)},
    {"Grey", rgb(128, 128, 128)},
    {"Silver", rgb(192, 192, 192)},
    {"Red", rgb(255, 0, 0)},
    {"Lime", rgb(0, 255, 0)},
    {"Yellow", rgb(255, 255, 0)},
    {"Blue", rgb(0, 0, 255)},
    {"Fuchsia", rgb(255, 0, 255)},
    {"Aqua", rgb(0, 255, 255)},
    {"White", rgb(255, 255, 255)},
}};

// Position matters here as well: histStyle(1) is Clear, while -1 or 8 falls back to Solid.
const std::array<HistStyle, 8> HistStyleTable{{
    {"Solid", canvas::BrushStyle::Solid},
    {"Clear", canvas::BrushStyle::Clear},
    {"Horizontal", canvas::BrushStyle::Horizontal},
    {"Vertical", canvas::BrushStyle::Vertical},
    {"Backward Diagonal", canvas::BrushStyle::BDiagonal},
    {"Forward Diagonal", canvas::BrushStyle::FDiagonal},
    {"Crosshatch", canvas::BrushStyle::Cross},
    {"Diagonal Cross", canvas::BrushStyle::DiagCross},
}};

canvas::Color histColour(int index) noexcept
{
    return index >= 0 && index < int(HistColourTable.size()) ? HistColourTable[std::size_t(index)].colour
                                                             : HistColourTable[0].colour;
}

canvas::BrushStyle histStyle(int index) noexcept
{
    return index >= 0 && index < int(HistStyleTable.size()) ? HistStyleTable[std::size_t(index)].style
                                                            : HistStyleTable[0].style;
}

void THistogram::SetSeriesCount(int count)
{
    // A negative count becomes 0. Series that remain keep their values, and those beyond the new
    // count are lost.
    m_series.resize(std::size_t(std::max(count, 0)));
}

void THistogram::SetValuesPerSeries(int count)
{
    // A count out of range is ignored and the former one stays; kValues itself is already out of
    // range.
    if (count >= 1 && count < THistData::kValues)
        m_valuesPerSeries = count;
}

void THistogram::SetValue(int valueIndex, int series, canvas::BrushStyle style, canvas::Color colour, double value)
{
    if (series < 1 || valueIndex < 1 || series > SeriesCount() || valueIndex > m_valuesPerSeries)
        return;
    THistData& data = m_series[std::size_t(series - 1)];
    data.values[std::size_t(valueIndex - 1)] = value;
    // Colour and style belong to the whole series, so the last call for a series decides how all
    // its bars look.
    data.colour = colour;
    data.style = style;
}

void THistogram::SetSeriesName(int series, const std::string& name)
{
    if (series >= 1 && series <= SeriesCount())
        m_series[std::size_t(series - 1)].name = name;
}

THistogram::Range THistogram::ValueRange() const
{
    // The largest value starts at 0, so a chart of negative values alone reports 0. Without any
    // series, smallest keeps its huge starting value.
    Range range{std::numeric_limits<double>::max(), 0};
    for (const THistData& series : m_series)
        for (const double value : series.values) {
            range.smallest = std::min(range.smallest, value);
            range.largest = std::max(range.largest, value);
        }
    return range;
}

double THistogram::AxisMaximum() const
{
    if (fixedMaximum != 0)
        return fixedMaximum;
    const double largest = ValueRange().largest;
    // Fewer than two divisions would never grow past 5: step by tens then.
    const double base = divisions >= 2 ? divisions : 10;
    // An infinite value would otherwise drive the loop below up to an infinite axis.
    if (!std::isfinite(largest))
        return base;
    // Tries 1, 2 and 5 times each power of base and takes the first that reaches the largest
    // value. With 10 divisions a largest value of 37 gives 50; one of 3 gives 10, since the search
    // starts at base itself.
    for (double power = base;; power *= base)
        for (const double step : {1.0, 2.0, 5.0})
            if (power * step >= largest)
                return power * step;
}

void THistogram::Draw(canvas::ReportCanvas& canvas) const
{
    const canvas::Font font = canvas.font();
    const canvas::Pen pen = canvas.pen();
    const canvas::Brush brush = canvas.brush();
    const double lh = canvas.lineHeight();

    const double t = top + lh;
    double l = left + 2 * lh;
    double w = width - lh;
    double h = height - 2 * lh;
    // The value title and the value labels each move the left edge in by two line heights and
    // narrow the plot by as much, so its right edge stays put.
    if (!valueAxisTitle.empty()) {
        l += 2 * lh;
        w -= 2 * lh;
    }
    if (valueLabels) {
        l += 2 * lh;
        w -= 2 * lh;
    }
    if (!categoryAxisTitle.empty())
        h -= 2 * lh;
    const double bottom = t + h;
    // At least one division, because d is a divisor below.
    const int d = std::max(divisions, 1);
    const double maximum = AxisMaximum();
    double lowest = bottom; // the lowest baseline printed, where the caller goes on

    canvas.setPen({canvas::kBlack, kAxisPen, canvas::PenStyle::Solid});
    canvas.line(l, t, l, bottom);
    canvas.line(l, bottom, l + w, bottom);

    canvas.setPenWidth(kGridPen);
    for (int i = 0; i <= d; ++i) {
        const double y = t + i * h / d;
        canvas.line(l, y, l + w, y);
        if (valueLabels && labelEvery > 0 && i % labelEvery == 0) {
            canvas.setY(y + lh / 2);
            canvas.printRight(l - lh, formatFixed(roundHalfEven((d - i) * maximum / d), 0));
        }
    }

    if (!categoryAxisTitle.empty()) {
        lowest = bottom + kCategoryTitleDrop;
        canvas.setY(lowest);
        canvas.printCenter(l + w / 2, categoryAxisTitle);
    }
    if (!valueAxisTitle.empty()) {
        // Turned by 90 degrees the title runs upwards, so it starts half its width below the
        // middle of the axis to be centred on it.
        const double titleWidth = canvas.textWidth(valueAxisTitle);
        canvas.setFontRotation(90);
        canvas.printXY(left + 3 * lh, t + h / 2 + titleWidth / 2, valueAxisTitle);
        canvas.setFontRotation(0);
    }

    // Draws a tick and a centred text below the axis, and moves lowest down if this text is the
    // lowest so far.
    const auto label = [&](double x, double drop, const std::string& text) {
        canvas.line(x, bottom, x, bottom + kTickLength);
        canvas.setY(bottom + drop);
        canvas.printCenter(x, text);
        lowest = std::max(lowest, bottom + drop);
    };
    // With labels at the right edges of the bars, the left end of the axis would have none, so it
    // gets originLabel.
    if (!labelsAtBarCentres)
        label(l, alternateLabelRows ? kHighLabelDrop : kLowLabelDrop, originLabel);

    const int n = SeriesCount();
    if (n > 0 && m_valuesPerSeries > 0) {
        // One gap is set aside per series and the rest is shared by all bars: a width of 12 with 2
        // series of 5 values and a gap of 1 gives bars 1 wide, and the second series starts 6 to
        // the right of the axis.
        const double b = (w - n * gap) / n / m_valuesPerSeries;
        for (int s = 0; s < n; ++s) {
            const THistData& series = m_series[std::size_t(s)];
            for (int v = 1; v <= m_valuesPerSeries; ++v) {
                const double x1 = l + s * (m_valuesPerSeries * b + gap) + (v - 1) * b;
                const double value = series.values[std::size_t(v - 1)];
                // An axis without height draws every bar flat.
                const double y1 = maximum > 0 ? bottom - value * h / maximum : bottom;
                canvas.setBrush({series.colour, series.style});
                canvas.setPenWidth(kGridPen);
                canvas.rectangle(x1, y1, x1 + b, bottom);
                // A series without a name gets its bars but no ticks or labels.
                if (series.name.empty())
                    continue;
                canvas.setBrush({canvas::kWhite, canvas::BrushStyle::Solid});
                const double xt = labelsAtBarCentres ? x1 + b / 2 : x1 + b;
                // The name is printed at every bar of the series. With alternating rows every
                // second series uses the higher row, which keeps the names of neighbouring series
                // apart.
                label(xt, s % 2 == 1 && alternateLabelRows ? kHighLabelDrop : kLowLabelDrop, series.name);
            }
        }
    }

    canvas.setFont(font);
    canvas.setPen(pen);
    canvas.setBrush(brush);
    canvas.setY(lowest);
}

} // namespace km
