// [DistHistogram] of the settings file.
#include "reports/printed/HistogramOptions.h"

#include "model/reporting/ReportOptions.h"
#include "platform/ini/IniFile.h"
#include "reports/Histogram.h"

#include <cstdint>

namespace km {

namespace {

// Moves the score distribution's options between their settings section and TReportOptions.
// Loading replaces a number the report could not draw by its default, while saving writes the
// fields as they stand. Both directions must use the same key strings, or a saved choice would
// come back as its default.
constexpr const char* kSection = "DistHistogram";
constexpr int kMaximumBands = 100;

// The bounds are inclusive, and a value outside them gives the default, not the nearest bound: 150
// bands load as 20, not as 100. The default itself is returned unchecked, so it has to lie within
// the range.
std::int32_t readInRange(const ini::CustomIniFile& settings, const char* key, std::int32_t defaultValue,
    std::int32_t lowest, std::int32_t highest)
{
    const std::int32_t value = settings.readInteger(kSection, key, defaultValue);
    return value >= lowest && value <= highest ? value : defaultValue;
}

} // namespace

void LoadHistogramOptions(const ini::CustomIniFile& settings, TReportOptions& options)
{
    options.HistYTitle = settings.readString(kSection, "HistYTitle", "No. of Candidates");
    options.HistXTitle = settings.readString(kSection, "HistXTitle", "Percentage Score");
    // The band counts hold 100 bands; no band would divide by zero.
    options.Bands = std::uint8_t(readInRange(settings, "Bands", 20, 1, kMaximumBands));
    // The upper bound is what 16 bits hold; without it 65537 would wrap to 1 in the cast.
    options.LabelsEvery = std::uint16_t(readInRange(settings, "LabelsEvery", 1, 1, 0xFFFF));
    options.HistBarColour =
        std::uint8_t(readInRange(settings, "HistBarColour", 1, 0, int(HistColourTable.size()) - 1));
    options.HistBarStyle = std::uint8_t(readInRange(settings, "HistBarStyle", 0, 0, int(HistStyleTable.size()) - 1));
    options.HistDescText = settings.readString(kSection, "HistDescText", "");
}

void SaveHistogramOptions(ini::CustomIniFile& settings, const TReportOptions& options)
{
    settings.writeString(kSection, "HistXTitle", options.HistXTitle);
    settings.writeString(kSection, "HistYTitle", options.HistYTitle);
    settings.writeInteger(kSection, "Bands", options.Bands);
    settings.writeInteger(kSection, "LabelsEvery", options.LabelsEvery);
    settings.writeInteger(kSection, "HistBarColour", options.HistBarColour);
    settings.writeInteger(kSection, "HistBarStyle", options.HistBarStyle);
    settings.writeString(kSection, "HistDescText", options.HistDescText);
}

} // namespace km
