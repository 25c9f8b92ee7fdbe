// One overprint run: the candidates of the open response table, chosen,
// grouped and sorted, each printed onto its own pre-printed sheet where the
// sheet definition places every item.
#pragma once

#include "capture/overprint/OvpPrint.h"
#include "model/scores/CandReportList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

class Progress;
struct TOmrGeometry;
struct TSheetDef;
namespace dbase {
class Table;
}
namespace canvas {
class ReportCanvas;
}

// The dialog's choices for one run.
struct OverprintChoice {
    bool selectedOnly = false;
    bool byName = false;
    // User fields (from 1) of the two centre groups; 0 for none.
    int groupField[2] = {0, 0};
    bool sortBy[2] = {false, false};
    // "Single" in a group: only candidates whose value of the group's field,
    // trimmed, equals the typed value, trimmed.
    bool single[2] = {false, false};
    std::string singleValue[2];
};

// What the run prints of the response file's exam.
struct OverprintExam {
    std::int32_t number = 0;
    std::string name;
    std::string longDate; // in the locale's long date format
};

// Reads every row of the table (from its first to its last, in its current
// order) into the list and comes back to the row it was on, also on failure.
void BuildOverprintList(dbase::Table& table, const TSheetDef& sheet, TCandReportList& list, Progress& progress);

// Groups by the first group whose "Sort by" is checked, then orders by name
// or number, and sorts the list.
void SortOverprintList(TCandReportList& list, const OverprintChoice& choice);

// Whether the run prints this candidate.
bool OverprintsCandidate(const TCandidateInfo& candidate, const OverprintChoice& choice);

// One item as its field geometry says: text clipped between Left (or
// Track) and Right at Bottom, and marks under its mask. Switches the sheet's
// UseTracks by the geometry's Track. Text or marks that would fall outside
// the page are left out, the fault reported through the component.
void PrintOverprintField(canvas::ReportCanvas& canvas, TOverprintPrint& ovp, const TOmrGeometry& spec,
                         std::string_view text, const canvas::Font& font);

// The body of the print event: a page per printed candidate. The component
// names each field it draws (FieldName) for its fault reports.
void PrintOverprintPages(canvas::ReportCanvas& canvas, TOverprintPrint& ovp, const TSheetDef& sheet,
                         const TCandReportList& list, const OverprintChoice& choice, const OverprintExam& exam,
                         const canvas::Font& font);

} // namespace km
