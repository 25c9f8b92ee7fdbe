// [CM] of the settings file.
#include "reports/printed/CertaintyMarkingOptions.h"

#include "foundation/text/Numbers.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace km {

namespace {

// Moves the sort order and bonus between the settings section and the report options, and converts
// the bonus to and from the text the user edits. The settings hold whole hundredths, the options
// hold points.
constexpr const char* kSection = "CM";
constexpr std::int32_t kDefaultBonus = 300;

} // namespace

void LoadCertaintyMarkingOptions(const ini::CustomIniFile& settings, TReportOptions& options)
{
    const std::int32_t order = settings.readInteger(kSection, "Order", kSortByNumber);
    // The range is tested before narrowing, since 257 would otherwise turn into 1; a value outside
    // it falls back to sorting by number.
    options.CandSortOrder = order >= 0 && order <= kSortByWeightedScore ? std::uint8_t(order) : kSortByNumber;
    options.Bonus = float(settings.readInteger(kSection, "Bonus", kDefaultBonus) / 100.0);
}

void SaveCertaintyMarkingOptions(ini::CustomIniFile& settings, const TReportOptions& options)
{
    settings.writeInteger(kSection, "Order", options.CandSortOrder);
    settings.writeInteger(kSection, "Bonus", std::int32_t(roundToInt(double(options.Bonus) * 100)));
}

std::string BonusText(float bonus, std::string_view decimalSeparator)
{
    return formatGeneral(double(bonus), 3, 0, decimalSeparator);
}

std::optional<float> ParseBonusText(std::string_view text)
{
    std::string typed(text);
    // Allows one separator at most, so "2,5" reads as 2.5 while "1,234.5" is refused.
    if (std::count(typed.begin(), typed.end(), ',') + std::count(typed.begin(), typed.end(), '.') > 1)
        return std::nullopt;
    std::replace(typed.begin(), typed.end(), ',', '.');
    const std::optional<double> value = parseStoredFloat(typed);
    // The largest bonus whose hundredths still fit the stored 32-bit integer, 21474836.47 points.
    constexpr double kLargest = std::numeric_limits<std::int32_t>::max() / 100.0;
    if (!value || *value < 0 || *value > kLargest)
        return std::nullopt;
    return float(*value);
}

} // namespace km
