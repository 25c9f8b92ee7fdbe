// The centre filter of the report dialog: which user field holds the centre,
// and the choice kept in the settings file's [Reporting] section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace km {

namespace ini {
class CustomIniFile;
}
struct TReportOptions;
struct TSheetDef;

struct CentreField {
    std::int32_t number = 0; // 1-based among the lookups, also its user field number
    std::string label;
    bool numeric = true;     // digits only in the centre number
};
// The last sortable lookup of the sheet; none when the sheet has none.
std::optional<CentreField> sheetCentreField(const TSheetDef& sheet);

struct CentreChoice {
    bool single = false;  // one centre, else all
    std::string centreNo; // the single centre
    bool byCentre = false;
};

// A stored centre number selects "Single" (and not by centre); otherwise
// "All" with "By Centre" as stored.
CentreChoice loadCentreChoice(const ini::CustomIniFile& settings);
// "All": "Centre No" empty and "By Centre" the flag; "Single": the number
// and "By Centre" false.
void storeCentreChoice(ini::CustomIniFile& settings, const CentreChoice& choice);
// The options' centre filter for a run: cleared, then set from the choice
// when the sheet has a centre field.
void applyCentreChoice(TReportOptions& options, const std::optional<CentreField>& field, const CentreChoice& choice);

} // namespace km
