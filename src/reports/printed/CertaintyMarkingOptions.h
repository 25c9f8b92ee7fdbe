// The Certainty Marking Report's options in the settings file, section
// [CM]: the sort order and the bonus points awarded for accurate certainty
// marking (stored in hundredths of a point).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km {

namespace ini {
class CustomIniFile;
}
struct TReportOptions;

// Reads Order into the options' sort order and Bonus in points.
void LoadCertaintyMarkingOptions(const ini::CustomIniFile& settings, TReportOptions& options);
// Writes Order and the bonus in hundredths, taken to the nearest whole one.
void SaveCertaintyMarkingOptions(ini::CustomIniFile& settings, const TReportOptions& options);

// The bonus as the options dialog shows it: three significant digits.
std::string BonusText(float bonus, std::string_view decimalSeparator);
// The bonus typed: a number with either "." or "," as its decimal point (the
// edit takes both keys), at least 0 and small enough to store; none when the
// text is no such number.
std::optional<float> ParseBonusText(std::string_view text);

} // namespace km
