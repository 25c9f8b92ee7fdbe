/*
 * Derives the grid's columns and the enabled commands from the sheet definition and a snapshot of
 * the window's state. Nothing is remembered between calls, so the caller must ask again whenever
 * the selection, the counts or the current record change. Both functions read the sheet's lookups,
 * one for visible columns, the other for flags that switch commands.
 */
#include "workspace/window/ResponseWindowRules.h"

#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

std::vector<GridColumn> SetupGridColumns(const TSheetDef& sheet, const std::string& candNoLabel,
                                         const std::string& candNameLabel)
{
    std::vector<GridColumn> columns{{"Selected", " ", true}, {"CandNo", candNoLabel, false}};
    if (!candNameLabel.empty())
        columns.push_back({"CandName", candNameLabel, false});
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t k = 0; k < lookups.size(); ++k)
        if (lookups[k].Visible)
            columns.push_back({"USER" + std::to_string(k + 1), lookups[k].Label, false});
    return columns;
}

CommandStates ResponseCommandStates(const TSheetDef& sheet, const CommandStateInput& input)
{
    const auto& lookups = sheet.Info.Lookups;
    // False for a sheet without lookups, which turns the sub-test search off and leaves the
    // candidate range allowed.
    const auto anyLookup = [&](auto flag) { return std::any_of(lookups.begin(), lookups.end(), flag); };
    CommandStates states;
    states.select = !input.currentSelected && input.hasCandidate;
    states.deselect = input.currentSelected;
    // With no records both counts are 0, so neither selecting all nor deselecting all is offered.
    states.selectAll = input.selectedCount != input.recordCount;
    states.deselectAll = input.selectedCount != 0;
    states.responses = input.hasCandidate;
    states.exportFile = input.hasCandidate;
    states.exportByKey = !sheet.HideCorrectAnswers;
    states.certaintyExport = sheet.Info.CM;
    states.customExport = sheet.CustomExport;
    states.searchMenu = input.hasCandidate;
    states.overprint = input.hasCandidate && sheet.HasOverprint;
    states.editScores = !sheet.HideCorrectAnswers;
    states.searchBySubTest = anyLookup([](const TLookupSpec& l) { return l.Selection; });
    states.candidateRangeAllowed = !anyLookup([](const TLookupSpec& l) { return l.Required; });
    states.repeatSearch = input.quickSearchMode != 0;
    return states;
}

} // namespace km
