// What the operator chooses before files of a folder are merged into a new
// file: the exam styles offered, the rules of the range edits and of OK, and
// the criteria and name that come out of it.
#pragma once

#include "workspace/import/ResponseMerge.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct TSheetsRegistered;

struct MergeExamStyle {
    std::string name;
    std::int32_t examId = 0;
};

// The master exams of the registered sheets (in the order given) read from
// the exam table of `databaseFolder`, sorted by name; none when the table is
// missing. The table is only read.
std::vector<MergeExamStyle> MergeExamStyles(const std::filesystem::path& databaseFolder,
                                            const std::vector<const TSheetsRegistered*>& sheets);

// An exam-number edit that takes only a positive whole number: anything else
// typed is replaced by the last number it held, or "1".
class MergeRangeEdit {
public:
    // The text the edit shows after the operator typed `text`.
    std::string filter(const std::string& text);

private:
    std::int64_t m_remembered = 0;
};

// What the dialog holds when OK is considered.
struct MergeSelection {
    std::filesystem::path folder;
    bool styleChecked = true;
    std::optional<std::int32_t> examId; // the selected style
    std::string lowText;
    std::string highText;
    bool datesChecked = false;
    double firstDate = 0; // days since 30/12/1899
    double lastDate = 0;
};

// OK is enabled with at least one criterion and, while the style box is
// checked, a style chosen.
bool MergeSelectOkEnabled(const MergeSelection& selection);

enum class MergeSelectProblem { None, Range, Dates };

// Why OK cannot close the dialog: the lower bound above the upper, or the
// first date after the last.
MergeSelectProblem CheckMergeSelection(const MergeSelection& selection);

// The criteria the run applies (a bound of -1 and a date of 0 do not count).
MergeCriteria CriteriaOf(const MergeSelection& selection);

// The new file's plain name from what the operator typed: characters not
// allowed in file names removed; nullopt when nothing usable is left.
std::optional<std::string> MergedFileName(std::string_view typed);

} // namespace km
