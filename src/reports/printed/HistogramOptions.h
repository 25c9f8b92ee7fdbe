// The score distribution's options in the settings file, section
// [DistHistogram]: axis titles, bands, label spacing, bar colour and fill,
// and the description under the chart.
#pragma once

#include <array>

namespace km {

namespace ini {
class CustomIniFile;
}
struct TReportOptions;

// The label spacings the options dialog offers.
inline constexpr std::array<int, 7> kLabelSpacings{1, 2, 5, 10, 20, 25, 50};

// Reads the section into the options; missing keys take their defaults, and
// so do values the report cannot draw (bands outside 1 to 100, a spacing
// below 1, a colour or fill past its table).
void LoadHistogramOptions(const ini::CustomIniFile& settings, TReportOptions& options);
// Writes the seven keys in their classic order.
void SaveHistogramOptions(ini::CustomIniFile& settings, const TReportOptions& options);

} // namespace km
