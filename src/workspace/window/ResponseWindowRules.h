// The response-file window's rules without the window: which columns the
// grid shows, and which commands the file's state allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace km {

struct TSheetDef;

struct GridColumn {
    std::string field;
    std::string label;
    bool tick = false; // the selection column, drawn as a check box
};

// The tick column first, then the candidate number, the name (only with a
// label) and the visible user fields with their labels. Responses and the
// capture state never show.
std::vector<GridColumn> SetupGridColumns(const TSheetDef& sheet, const std::string& candNoLabel,
                                         const std::string& candNameLabel);

struct CommandStateInput {
    bool hasCandidate = false; // the current record has a candidate number
    std::int32_t recordCount = 0;
    std::int32_t selectedCount = 0;
    bool currentSelected = false;
    std::uint8_t quickSearchMode = 0;
};

struct CommandStates {
    bool select = false, deselect = false, selectAll = false, deselectAll = false;
    bool responses = false;    // the Responses command and the Resps, Delete, Search buttons
    bool exportFile = false;   // File Export
    bool exportByKey = false;  // Export Responses, Export Statistics
    bool certaintyExport = false;
    bool customExport = false;
    bool searchMenu = false;
    bool overprint = false;
    bool editScores = false;   // Correct Answers and Scores, Exam Versions
    bool searchBySubTest = false;
    bool candidateRangeAllowed = true; // never enabled again once this is false
    bool repeatSearch = false;
};

CommandStates ResponseCommandStates(const TSheetDef& sheet, const CommandStateInput& input);

} // namespace km
