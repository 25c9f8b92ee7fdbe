// Loading and keeping the statistics export's choices.
#include "reports/exports/StatsExportOptions.h"

#include "platform/ini/IniFile.h"

namespace km {

namespace {
// Reads and writes the statistics export's choices as settings-file entries, and turns them into
// the list of columns to write. Loading and saving must use the same section and key names, since
// saved entries are found again only by name. The column boxes take their keys from the column
// catalogue, so the load, the save and the column choice all walk that one list.
constexpr std::string_view kSection = "ExportStats";
}

StatsExportOptions loadStatsExportOptions(const ini::CustomIniFile& settings)
{
    // Each read names its own fallback for an entry that is absent; with neither type entry
    // present, Custom falls back to true and questionBank comes out false.
    StatsExportOptions o;
    // The custom button is set after the question-bank one and wins.
    o.questionBank = settings.readBool(kSection, "IVLTType", false) && !settings.readBool(kSection, "Custom", true);
    o.questionStats = settings.readBool(kSection, "QStats", true);
    o.responseStats = settings.readBool(kSection, "RespStats", true);
    for (const StatColumnInfo& info : statColumnCatalogue())
        o.column(info.column) = settings.readBool(kSection, info.key, false);
    o.fieldNames = settings.readBool(kSection, "FieldNames", false);
    o.shortNames = settings.readBool(kSection, "ShortNames", false);
    // The file holds an encoded form of the delimiter, so this decoding must stay the counterpart
    // of the encoding in saveStatsExportOptions.
    o.fieldDelimiter = decodeFieldDelimiter(settings.readString(kSection, "FieldDelim", ","));
    o.recordEnd = recordEndOfKey(settings.readString(kSection, "RecordDelim", "CRLF"));
    o.byGroup = settings.readBool("Reporting", "By Centre", false);
    return o;
}

void saveStatsExportOptions(ini::CustomIniFile& settings, const StatsExportOptions& o, bool includeTestQns)
{
    settings.apply([&](ini::CustomIniFile& s) {
        s.writeBool("Startup", "IncludeTestQns", includeTestQns);
        // The two entries are written as opposites so that loading gives the choice back: true and
        // false load as true && !false, which is true.
        s.writeBool(kSection, "IVLTType", o.questionBank);
        s.writeBool(kSection, "Custom", !o.questionBank);
        s.writeBool(kSection, "QStats", o.questionStats);
        s.writeBool(kSection, "RespStats", o.responseStats);
        for (const StatColumnInfo& info : statColumnCatalogue())
            s.writeBool(kSection, info.key, o.column(info.column));
        s.writeBool(kSection, "FieldNames", o.fieldNames);
        s.writeBool(kSection, "ShortNames", o.shortNames);
        s.writeString(kSection, "FieldDelim", encodeFieldDelimiter(o.fieldDelimiter));
        s.writeString(kSection, "RecordDelim", recordEndKey(o.recordEnd));
        s.writeBool("Reporting", "By Centre", o.byGroup);
    });
}

std::vector<StatColumn> chosenStatColumns(const StatsExportOptions& options, bool questionStatsOn)
{
    std::vector<StatColumn> out;
    for (const StatColumnInfo& info : statColumnCatalogue()) {
        // The question group follows the caller's flag, not options.questionStats. A column in
        // neither the question nor the response group depends on its own box alone.
        const bool groupOn = info.group == StatColumnGroup::Question ? questionStatsOn
                             : info.group == StatColumnGroup::Response ? options.responseStats
                                                                       : true;
        if (groupOn && options.column(info.column))
            out.push_back(info.column);
    }
    return out;
}

} // namespace km
