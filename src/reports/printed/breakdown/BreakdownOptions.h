// The options of the Performance Breakdown report, kept in the settings
// file's [Performance Breakdown] and [Performance Breakdown Grades]
// sections. The options dialog edits them; the report reads them afresh at
// the start of every run, so what the dialog saved last applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}
struct TSheetDef;

// Report styles, as the style list shows them.
inline constexpr int kBreakdownBarChart = 0;
inline constexpr int kBreakdownTabular = 1;
inline constexpr int kBreakdownNarrative = 2;
inline constexpr int kBreakdownFeedback = 3;
inline constexpr int kBreakdownSubtest = 4;
inline constexpr int kBreakdownStyleCount = 5;

// Comparison groups: group k (0-based here) takes the candidates who share
// with the printed one every user field whose bit is set in k (bit 0 the
// first user field ... bit 3 the fourth); group 0 takes everybody.
inline constexpr int kComparisonGroups = 16;

// The settings key of comparison group `group` ("AllCands", "User1",
// "User21" ...): the user fields named from the highest down.
std::string ComparisonGroupKey(int group);
// The highest user field (1 to 4) a group compares; 0 for all candidates.
int ComparisonGroupHighestField(int group) noexcept;

struct TBreakdownOptions {
    std::uint8_t Order = 0; // 0 number, 1 name, 3 order on screen
    bool ShowOrgHeader = true;
    std::array<bool, kComparisonGroups> Groups{true};
    std::string Logo;
    std::string Title;
    int ReportStyle = kBreakdownTabular;
    int CandidateScore = 1; // 0 raw, 1 weighted, 2 grade
    bool ClassReport = false;
    int ClassField = -1; // 1-based user field marked Narrative; -1 none (not stored)
    std::string ClassNo; // empty: every class
    bool ExamQnNos = false;
    bool ShowCorrectAnswers = false;
    bool ShowCandidateName = true;
    std::string MaximumScoreLabel = "Maximum Score";
    std::string MeanScoreLabel = "Mean Score";
    std::string DeviationLabel = "Standard Deviation";
    std::string YourScoreLabel = "Total Score";
    std::string QuestionLabel = "Question";
    std::string CommonText; // the feedback style's text before the questions
    std::string SubHeader;
    std::string SubFooter;
    std::string SubSubjectHeader;
    std::string SubSubject;
    std::vector<std::string> Grades; // "grade=text" lines
    bool SubIncludeTotal = false;
    bool SubIncludeZero = true;
    bool StandardDeviation = false; // [ItemAnalysis]: divide the variance by n

    // How many comparison groups are drawn.
    int legendCount() const noexcept;
};

// The templates used when the stored ones are empty.
extern const std::string_view kDefaultSubHeader;
extern const std::string_view kDefaultSubSubjectHeader;
extern const std::string_view kDefaultSubSubject;
extern const std::string_view kDefaultSubFooter;
std::vector<std::string> DefaultGradeTexts();

// Stored templates keep their line breaks as "{NewLine}"; both directions
// replace every occurrence, letter case ignored.
std::string NewLineTagsToBreaks(std::string_view text);
std::string BreaksToNewLineTags(std::string_view text);

// The 1-based number of the sheet's last user field marked Narrative; -1
// when there is none.
int BreakdownClassField(const TSheetDef& sheet) noexcept;

// Reads every key with its default; the class field comes from the sheet.
void LoadBreakdownOptions(const ini::CustomIniFile& settings, const TSheetDef& sheet, TBreakdownOptions& options);
// Writes the keys in the dialog's order; the grades section is rewritten.
void SaveBreakdownOptions(ini::CustomIniFile& settings, const TBreakdownOptions& options);

} // namespace km
