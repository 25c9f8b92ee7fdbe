// A bar chart on the report canvas: groups of vertical bars over a value axis
// whose top is chosen from the data, grid lines, bar labels and axis titles.
// The score distribution draws one bar per percentage band with it; the
// bar colours and fills offered to the operator are the two tables below.
#pragma once

#include "platform/canvas/CanvasTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace km {

namespace canvas {
class ReportCanvas;
}

struct HistColour {
    const char* name;
    canvas::Color colour; // 0x00BBGGRR
};
// The bar colours by the index stored as HistBarColour.
extern const std::array<HistColour, 16> HistColourTable;

struct HistStyle {
    const char* name;
    canvas::BrushStyle style;
};
// The bar fills by the index stored as HistBarStyle.
extern const std::array<HistStyle, 8> HistStyleTable;

// The colour and fill of a stored index; an index past the table gives its
// first entry.
canvas::Color histColour(int index) noexcept;
canvas::BrushStyle histStyle(int index) noexcept;

// One series: the bars drawn side by side, and the label under them.
struct THistData {
    static constexpr int kValues = 10;
    std::string name;
    std::array<double, kValues> values{}; // values[0] is the first bar
    canvas::Color colour = 0;
    canvas::BrushStyle style = canvas::BrushStyle::Solid;
};

class THistogram {
public:
    // Geometry in inches on the page.
    double top = 0;
    double left = 0;
    double width = 0;
    double height = 0;
    bool valueLabels = true;
    // Labels of odd-numbered series (from 0) sit higher than the others.
    bool alternateLabelRows = true;
    // A series label's tick sits at its bar's centre; off: at its right edge,
    // and the origin gets a tick and a label too.
    bool labelsAtBarCentres = true;
    int divisions = 10;
    double fixedMaximum = 0; // 0 chooses the axis top from the values
    int labelEvery = 1;      // a value label on every n-th grid line
    std::string originLabel;
    std::string valueAxisTitle;
    std::string categoryAxisTitle;
    double gap = 0; // after every series, inches

    int SeriesCount() const noexcept { return int(m_series.size()); }
    int ValuesPerSeries() const noexcept { return m_valuesPerSeries; }
    const THistData& Series(int index) const { return m_series.at(std::size_t(index)); }

    void SetSeriesCount(int count);
    // 1 to 9 bars per series; other counts leave it unchanged.
    void SetValuesPerSeries(int count);
    // Value `valueIndex` of series `series` (both from 1), with the series'
    // fill and colour. Ignored outside the series and values drawn.
    void SetValue(int valueIndex, int series, canvas::BrushStyle style, canvas::Color colour, double value);
    void SetSeriesName(int series, const std::string& name);

    struct Range {
        double smallest;
        double largest;
    };
    // Over all ten values of every series; the largest starts from 0.
    Range ValueRange() const;
    // The top of the value axis: the fixed maximum, else the first of
    // d, 2d, 5d, d^2, 2d^2, 5d^2 ... (d = divisions) at least the largest value.
    double AxisMaximum() const;

    void Draw(canvas::ReportCanvas& canvas) const;

private:
    std::vector<THistData> m_series;
    int m_valuesPerSeries = 0;
};

} // namespace km
