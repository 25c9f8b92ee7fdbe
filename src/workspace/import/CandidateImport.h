// The candidate import without its dialogs: the rows of another table (a
// staging table the import wizard wrote, or any dBase table) checked and
// written into the response file's candidate table, with a column of the
// source chosen for the number, the name and each further column (a
// mapping line "USER3\Group" names the target column and its label).
#pragma once

#include "foundation/services/MessageService.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class Progress;
struct TSheetDef;
struct TSystemRec;
namespace dbase {
class Table;
}

// The choice of a source field that fills nothing.
inline constexpr std::string_view kNotImported = "(not imported)";

// True when the text holds no digit 1 to 9 and no letter (the empty text
// included): such a number marks no candidate.
bool HasNoSignificantChar(std::string_view text);
bool IsAllDigits(std::string_view text);

// The target column of a mapping line (before its backslash) and its
// label (after it).
std::string MappingColumn(std::string_view line);
std::string MappingLabel(std::string_view line);

// A number as the candidate table keeps it: digits only on a sheet of
// fixed numbers are padded with "0" on the left to the number's length,
// anything else with blanks on the right; a longer number is kept.
std::string NormaliseCandidateNumber(std::string_view number, const TSheetDef& sheet);

// Makes the candidate of that number current when it is on file: 0 when it
// is not, 8 (All) when it is and `overwriteAll` holds, otherwise the
// operator's answer to "Overwrite?" (Yes 6, No 7, Cancel 2, All 8).
int LocateCandidate(dbase::Table& table, std::string_view number, bool overwriteAll, MessageService& messages);

// The dBase tables of a folder (their file names), in name order; empty
// when the folder cannot be read.
std::vector<std::string> TablesOfFolder(const std::filesystem::path& folder);
// The mapping lines of a response file's sheet: "USER" + n + "\" + label
// for every lookup n it marks as imported.
std::vector<std::string> CandidateMappingLines(const TSheetDef& sheet);

// The field names of a table in table order; empty when it cannot be read.
std::vector<std::string> FieldsOfTable(const std::filesystem::path& table);

struct TCandRec {
    std::string CandNumber;
    std::string CandidateName;
    std::vector<std::string> MappedValues;
};

// What the setup chose.
struct CandidateImportChoice {
    std::string numberField;
    std::string nameField;                   // kNotImported for none
    std::vector<std::string> mappingLines;
    std::vector<std::string> mappingFields;  // per line; empty or kNotImported for none
    bool responsesMode = false;
    HelpContext help = kNoHelpContext;      // the limit and number boxes: the window's
};

struct CandidateImportResult {
    bool completed = false;       // every kept row was settled (the range is then locked)
    std::int32_t written = 0;
    std::string keyRowValue;      // responses mode: the correct-answers row's last mapped value
};

// The import's two passes: every source row checked (the limits, numbers
// that mark no candidate, rows of another exam), then every kept row
// written, asking before a candidate on file is replaced. `examNumber` is
// the response file's.
CandidateImportResult ImportCandidateRows(dbase::Table& source, dbase::Table& target,
                                          const CandidateImportChoice& choice, const TSheetDef& sheet,
                                          const TSystemRec& settings, std::int32_t examNumber,
                                          MessageService& messages, Progress& progress);

// The same from the source table on disk, opened shared and read-only.
CandidateImportResult ImportCandidatesFromTable(const std::filesystem::path& source, dbase::Table& target,
                                               const CandidateImportChoice& choice, const TSheetDef& sheet,
                                               const TSystemRec& settings, std::int32_t examNumber,
                                               MessageService& messages, Progress& progress);

// The given fields of every row of a source table, in its natural order:
// what the import dialog shows before OK.
std::vector<std::vector<std::string>> ReadImportSourceRows(const std::filesystem::path& source,
                                                           const std::vector<std::string>& fields);

} // namespace km
