// The item-analysis options in the settings file.
#include "model/reporting/ReportOptions.h"

#include "foundation/text/Numbers.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace km {

namespace {

// Loading and saving share this section name, so the two cannot drift apart.
constexpr const char* kItemAnalysis = "ItemAnalysis";

// A byte option read as an integer; values outside a byte keep the default.
std::uint8_t readByte(const ini::CustomIniFile& ini, const char* key, std::uint8_t defaultValue)
{
    // Read at full width and checked before narrowing: a stored 300 gives the default, where a
    // bare cast would wrap it to 44.
    const std::int32_t value = ini.readInteger(kItemAnalysis, key, defaultValue);
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : defaultValue;
}

// The proportion in hundredths of a per cent, as stored.
std::int32_t storedProportion(float proportion)
{
    // Many two-decimal percentages have no exact float, so the scaled value can fall just beside
    // the whole number. Rounding brings 33.33 back to 3333, where truncating could lose a
    // hundredth.
    const double scaled = roundHalfEven(static_cast<double>(proportion) * 100.0);
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // Converting such a value to an integer would be undefined behaviour.
    if (!(scaled >= std::numeric_limits<std::int32_t>::min() && scaled <= std::numeric_limits<std::int32_t>::max()))
        return 3333;
    // In range by the test above, so the conversion is well defined.
    return static_cast<std::int32_t>(scaled);
}

} // namespace

// The defaults repeat the member initialisers of TReportOptions, so an object loaded from an empty
// section equals a new one. Change a default in both places.
void TReportOptions::LoadItemAnalysis(const ini::CustomIniFile& ini)
{
    ItemDisc = ini.readBool(kItemAnalysis, "ItemDisc", true);
    PointBiser = ini.readBool(kItemAnalysis, "PointBiser", true);
    Thirds = ini.readBool(kItemAnalysis, "Thirds", true);
    AnswerFreq = ini.readBool(kItemAnalysis, "AnswerFreq", true);
    Fifths = ini.readBool(kItemAnalysis, "Fifths", true);
    FifthValues = ini.readBool(kItemAnalysis, "FifthValues", false);
    CMScores = ini.readBool(kItemAnalysis, "CMScores", true);
    Discrimination = ini.readBool(kItemAnalysis, "Discrimination", false);
    // The byte options go through readByte, so an out-of-range number in the file falls back to
    // the default.
    FifthBarColour = readByte(ini, "FifthBarColour", 1);
    FifthBarStyle = readByte(ini, "FifthBarStyle", 0);
    BreakEveryQ = ini.readBool(kItemAnalysis, "BreakEveryQ", true);
    IASortOrder = readByte(ini, "SortOrder", 0);
    StandardDeviation = ini.readBool(kItemAnalysis, "StandardDeviation", false);
    // Stored as whole hundredths of a per cent: 3333 becomes 33.33. Dividing by 100.0 rather than
    // 100 keeps the fraction.
    ThirdsProportion = static_cast<float>(ini.readInteger(kItemAnalysis, "ThirdsProportion", 3333) / 100.0);
    MeanAsFV = ini.readBool(kItemAnalysis, "MeanAsFV", false);
    ShowItemDiscrim = ini.readBool(kItemAnalysis, "ShowItemDiscrim", false);
    IncludeVoid = ini.readBool(kItemAnalysis, "IncludeVoid", true);
}

void TReportOptions::SaveItemAnalysis(ini::CustomIniFile& ini) const
{
    // Erasing drops every key already in the section, so an option that is loaded above but not
    // written below would return to its default after a save.
    ini.eraseSection(kItemAnalysis);
    ini.writeBool(kItemAnalysis, "ItemDisc", ItemDisc);
    ini.writeBool(kItemAnalysis, "PointBiser", PointBiser);
    ini.writeBool(kItemAnalysis, "Thirds", Thirds);
    ini.writeBool(kItemAnalysis, "AnswerFreq", AnswerFreq);
    ini.writeBool(kItemAnalysis, "Fifths", Fifths);
    ini.writeBool(kItemAnalysis, "FifthValues", FifthValues);
    ini.writeBool(kItemAnalysis, "CMScores", CMScores);
    ini.writeBool(kItemAnalysis, "Discrimination", Discrimination);
    ini.writeInteger(kItemAnalysis, "FifthBarColour", FifthBarColour);
    ini.writeInteger(kItemAnalysis, "FifthBarStyle", FifthBarStyle);
    ini.writeBool(kItemAnalysis, "BreakEveryQ", BreakEveryQ);
    // The key is "SortOrder" although the member is IASortOrder; it must match the key
    // LoadItemAnalysis reads.
    ini.writeInteger(kItemAnalysis, "SortOrder", IASortOrder);
    ini.writeBool(kItemAnalysis, "StandardDeviation", StandardDeviation);
    ini.writeInteger(kItemAnalysis, "ThirdsProportion", storedProportion(ThirdsProportion));
    ini.writeBool(kItemAnalysis, "MeanAsFV", MeanAsFV);
    ini.writeBool(kItemAnalysis, "ShowItemDiscrim", ShowItemDiscrim);
    ini.writeBool(kItemAnalysis, "IncludeVoid", IncludeVoid);
}

// This option lives in a section of its own, so the erase in SaveItemAnalysis does not touch it.
void TReportOptions::LoadShowOrgHeader(const ini::CustomIniFile& ini)
{
    ShowOrgHeader = ini.readBool("Performance Breakdown", "ShowOrgHeader", true);
}

} // namespace km
