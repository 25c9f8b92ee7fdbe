// The report list of the report dialog: list positions to report numbers,
// which entries can be printed, the candidate choices each offers, which
// options dialog a report has, and the default output file name.
#pragma once

#include "model/reporting/ReportList.h"
#include "reports/ReportDefinition.h"

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace km {

struct TSheetDef;

// The report number of a 0-based list index: the index plus 1, plus 1 more
// from index 6 on when the sheet has no certainty marking (its entry is then
// missing from the list). The customer report after the nine comes out as 10
// either way.
int reportNumberOfIndex(int index, bool hasCertaintyMarking) noexcept;
// The list index a report number has in the full list (its inverse).
int reportIndexOfNumber(int number, bool hasCertaintyMarking) noexcept;

// One entry of the dialog's report list.
struct ReportListEntry {
    std::string caption;
    int number = 0;
};

// The settings' report list as the dialog shows it for this sheet: without
// "Certainty Marking Report" when the sheet has no certainty marking, with
// the sheet's customer report appended when it names one the program draws.
std::vector<ReportListEntry> reportListFor(const TReportList& reports, const TSheetDef& sheet);

// List indexes (0 to 15) that cannot be configured or printed: Correct
// Answers, Item Analysis and the histogram on a sheet hiding correct answers.
using ReportIndexSet = std::bitset<16>;
ReportIndexSet disabledReports(const TSheetDef& sheet);

// Whether the entry at `index` can be printed (and configured). The customer
// report is taken as needing candidates, as every report reading scores does.
bool reportAvailable(int index, int number, const ReportIndexSet& disabled, bool hasCandidates) noexcept;

// The candidate choice items of a report's definition: selected or all
// candidates (who attended, or including absentees, or both).
std::vector<std::string> candidateChoiceItems(int number);
// The choice kept when the items change: the previous one while it exists,
// else the selected candidates when there are some, else all.
int keptCandidateChoice(int previous, int itemCount, bool hasSelected) noexcept;

// The options dialog of a report's definition, by 1-based list position,
// as the dialog dispatches it.
ReportOptionsKind reportOptionsDialog(int position, bool hasCertaintyMarking) noexcept;

// The short name used in default file names: the definition's, or the
// sheet's own for the customer report.
std::string reportShortName(int number, const TSheetDef& sheet);

// "<folder><response name> <short name>[<exam text>].pdf" with the
// characters not allowed in file names removed (blanks kept). The exam text
// (indentation included) is appended only for a chosen sub-test.
// The folder report files go to by default, always absolute: the last
// folder a report was written to, else the response file's folder.
std::filesystem::path reportOutputFolder(const std::filesystem::path& lastReportFolder,
                                         const std::filesystem::path& responseFile);
// The output file chosen in the setup, a relative name taken in `folder`.
std::filesystem::path reportOutputFile(const std::filesystem::path& chosen, const std::filesystem::path& folder);

std::filesystem::path defaultReportFileName(const std::filesystem::path& folder, const std::string& responseName,
    const std::string& shortName, const std::optional<std::string>& subTestText);

} // namespace km
