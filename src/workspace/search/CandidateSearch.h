// Finding and selecting candidates of an open response file: the quick
// search (number, name, error, change), the sub-test search and the
// selection wizard's criterion. Every walk goes over the working table's
// rows through its cursor and field handles; nothing the operator types is
// ever turned into a query text: a criterion is a typed comparison.
#pragma once

#include "foundation/services/MessageService.h"
#include "platform/dbase/Field.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct TSheetDef;
struct TSystemRec;
namespace dbase {
class Table;
}

// ---------------------------------------------------------------- quick search

// The kinds of search; the Search menu's items carry them.
enum QuickSearchMode : std::uint8_t {
    kSearchRepeat = 0, // the stored search again, without the dialog
    kSearchNumber = 1,
    kSearchName = 2,
    kSearchError = 3,
    kSearchChange = 4,
};

// What one search looks for and how it walks.
struct QuickSearchOptions {
    std::uint8_t mode = 0;
    std::string text;
    bool exactMatch = false;
    bool backwards = false;
    bool selectedOnly = false;
    bool showResponses = false;
    // The mode came from the stored settings ("Repeat Search"): the search
    // continues from the current candidate.
    bool repeat = false;
};

// The options the dialog opens with for `mode` (0: the stored mode, and
// then `repeat`). The stored text is kept only for the mode it was typed in;
// a number search always matches exactly.
QuickSearchOptions LoadQuickSearch(std::uint8_t mode, const TSystemRec& settings);
// Remembers the options for the next search (written with the next save of
// the settings).
void StoreQuickSearch(const QuickSearchOptions& options, TSystemRec& settings);

// The text a search looks for: in a number search on a sheet with
// fixed-length candidate numbers, the typed text with "0" in front up to the
// sheet's length.
std::string QuickSearchText(const QuickSearchOptions& options, const TSheetDef& sheet);

// Equal apart from letter case, for the letters of the stored code page
// (Windows-1252), accented ones included.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// Modes 1 and 2: equal (exact) or beginning with the wanted text, either
// without regard to case.
bool SearchTextMatches(std::string_view value, std::string_view wanted, bool exact);
// Mode 3: a multiple or invalid mark, or a missing one when missing marks
// count as errors. Mode 4: a response changed by hand. Only the first 2400
// bytes are responses.
bool ResponsesInError(std::string_view responses, bool stopOnMissing);
bool ResponsesChanged(std::string_view responses);

// One walk of the table in its current order. `fromCurrent` starts one
// candidate on from the current one (before it, backwards); otherwise at the
// first (last) candidate. On a hit the cursor is on it and its record number
// is given; without one the cursor stays where the walk ended.
std::optional<std::uint32_t> FindCandidate(dbase::Table& table, const QuickSearchOptions& options,
                                           bool stopOnMissing, bool fromCurrent);

enum class QuickSearchOutcome {
    Found,      // the cursor is on the candidate found
    GiveUp,     // not found and the operator said No: close, cursor where the walk ended
    SearchAgain // not found from the dialog, Yes: the cursor is back, the dialog stays
};

// The search as the dialog and "Repeat Search" run it: when nothing is
// found, asks "<title> could not find the data specified. Perform another
// search?"; Yes on a repeated search goes round from the other end, Yes from
// the dialog puts the cursor back where it was. `options.text` must already
// be the searched text (QuickSearchText).
QuickSearchOutcome RunQuickSearch(dbase::Table& table, const QuickSearchOptions& options, bool stopOnMissing,
                                  bool continueSearch, MessageService& messages, std::string_view appTitle,
                                  HelpContext help);

// ------------------------------------------------------------ sub-test search

// The column that holds which sub-tests a candidate took: "USER" + n for the
// last of the sheet's first 16 lookups marked as the selection; none when no
// lookup is.
std::optional<std::string> SubTestSelectionField(const TSheetDef& sheet);
// Whether a candidate with this selection text took sub-test `subTest` (its
// place in the exam tree's list, 0 the root): an empty text, or one shorter
// than the number, takes every sub-test; else its character at that place
// must be "1". Sheets that store the chosen sub-test's number instead
// (`numeric`) take the sub-test with that number, or every one when the text
// holds no number.
bool TakesSubTest(std::string_view selection, int subTest, bool numeric);
// Selects every candidate (with a number) who took the sub-test; the
// current record stays current. Gives how many were selected here.
std::int32_t SelectSubTestCandidates(dbase::Table& table, const TSheetDef& sheet, int subTest);

// ----------------------------------------------------------- selection wizard

enum class Comparison : std::uint8_t { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Between };
inline constexpr int kComparisonCount = 7;
// "equal to", ..., "between".
const char* ComparisonText(Comparison comparison);

// 2 the column holds text, 1 floating-point numbers or dates, 0 other numbers.
enum class ValueKind : std::uint8_t { OtherNumber = 0, FloatOrDate = 1, Text = 2 };
ValueKind ValueKindOf(dbase::FieldType type);
// The kind of a column of the candidate table; nullopt when it has no such column.
std::optional<ValueKind> ValueKindOfField(const dbase::Table& table, std::string_view field);

// A column the wizard offers: its label (as the grid heads it) and field.
struct SearchColumn {
    std::string label;
    std::string field;
};
// The candidate number, the candidate name (when it has a label) and every
// lookup of the sheet in lookup order.
std::vector<SearchColumn> SearchWizardColumns(const TSheetDef& sheet, const std::string& candNoLabel,
                                              const std::string& candNameLabel);

struct SelectionCriterion {
    SearchColumn column;
    Comparison comparison = Comparison::Equal;
    std::string value1;
    std::string value2; // "between" only
};

// Checks the criterion against the table's column: nullopt when it may be
// applied, else the message for the operator. Both values of a number column
// must be numbers.
std::optional<std::string> CriterionProblem(const dbase::Table& table, const SelectionCriterion& criterion);
// "Find all records where '<column>' is <comparison> '<value>'[ and '<value>']".
std::string CriterionSentence(const SelectionCriterion& criterion);

// The live rows meeting the criterion, in the table's current order; the
// cursor stays where it was. Text columns compare byte by byte, as the table
// stores them (trailing blanks do not count); number columns by value, and a
// blank never meets a comparison. km::Error when a value of a number column
// is no number.
std::vector<std::uint32_t> FilterCandidates(dbase::Table& table, const SelectionCriterion& criterion);

enum class SelectionChange { Select, Deselect, Invert };
// Sets, clears or inverts the selection of each listed candidate that has a
// number, each written through at once; `step` (when given) runs after every
// candidate. Gives the change of the selected count. The cursor stays.
std::int32_t ChangeSelection(dbase::Table& table, std::span<const std::uint32_t> records, SelectionChange change,
                             const std::function<void()>& step = {});

} // namespace km
