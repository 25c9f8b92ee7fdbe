// The statistics export's choices as the settings file keeps them
// ([ExportStats], with the group choice in [Reporting] "By Centre").
#pragma once

#include "reports/exports/StatsExportColumns.h"

#include <array>
#include <string>

namespace km {

namespace ini {
class CustomIniFile;
}

struct StatsExportOptions {
    bool questionBank = false;    // IVLTType; Custom is its opposite
    bool questionStats = true;    // QStats
    bool responseStats = true;    // RespStats
    // By the column catalogue's order; the CM column is the certainty box.
    std::array<bool, kStatColumnCount> columns{};
    bool fieldNames = false;
    bool shortNames = false;
    std::string fieldDelimiter = ","; // the delimiter itself
    RecordEnd recordEnd = RecordEnd::CRLF;
    bool byGroup = false;

    bool& column(StatColumn c) { return columns[std::size_t(c)]; }
    bool column(StatColumn c) const { return columns[std::size_t(c)]; }
};

StatsExportOptions loadStatsExportOptions(const ini::CustomIniFile& settings);
// Writes every key (and [Startup] IncludeTestQns from the given setting).
void saveStatsExportOptions(ini::CustomIniFile& settings, const StatsExportOptions& options, bool includeTestQns);

// The columns to write, in catalogue order: a group's boxes only when the
// group is on (`questionStatsOn` also needs the group enabled).
std::vector<StatColumn> chosenStatColumns(const StatsExportOptions& options, bool questionStatsOn);

} // namespace km
