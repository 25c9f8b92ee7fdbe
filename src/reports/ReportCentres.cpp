// The centre filter of the report dialog.
#include "reports/ReportCentres.h"

#include "foundation/controls/Tools.h"
#include "model/reporting/ReportOptions.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"

namespace km {

namespace {

constexpr const char* kSection = "Reporting";
constexpr const char* kCentreNo = "Centre No";
constexpr const char* kByCentre = "By Centre";

} // namespace

// The search runs through all lookups without stopping, so the last sortable one wins. Its number
// is 1-based, which leaves 0 free to mean no centre field in applyCentreChoice.
std::optional<CentreField> sheetCentreField(const TSheetDef& sheet)
{
    std::optional<CentreField> field;
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (lookups[i].Sortable)
            field = CentreField{std::int32_t(i + 1), lookups[i].Label, lookups[i].Type == kLookupNumber};
    }
    return field;
}

CentreChoice loadCentreChoice(const ini::CustomIniFile& settings)
{
    CentreChoice choice;
    // Trimming makes a stored value of blanks count as no centre. A centre number takes
    // precedence, and the By Centre setting is then not read.
    choice.centreNo = TrimStr(settings.readString(kSection, kCentreNo, ""));
    choice.single = !choice.centreNo.empty();
    choice.byCentre = choice.single ? false : settings.readBool(kSection, kByCentre, false);
    return choice;
}

void storeCentreChoice(ini::CustomIniFile& settings, const CentreChoice& choice)
{
    // The number is written empty when no single centre is chosen; an old one left there would
    // make the next load pick it again.
    settings.writeString(kSection, kCentreNo, choice.single ? choice.centreNo : std::string());
    settings.writeBool(kSection, kByCentre, choice.single ? false : choice.byCentre);
}

void applyCentreChoice(TReportOptions& options, const std::optional<CentreField>& field, const CentreChoice& choice)
{
    // All four options are reset first, so a sheet without a centre field carries nothing over
    // from earlier options.
    options.ByCentre = false;
    options.CentreNo.clear();
    options.CentreField = field ? field->number : 0;
    options.CentreLabel = field ? field->label : std::string();
    if (!field)
        return;
    options.ByCentre = !choice.single && choice.byCentre;
    if (choice.single)
        options.CentreNo = choice.centreNo;
}

} // namespace km
