// The fields a candidate listing or custom export can place, and the text of
// one such column for one candidate.
#pragma once

#include "model/reporting/ReportOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TExamInfo;
struct TCandidateInfo;
struct TSheetDef;

// The placeable fields in list order, each numbered with its 1-based
// position and captioned: the candidate number and name (under the settings'
// labels), the score fields of every exam node depth first, the rank (unless
// left out) and the sheet's exported user fields. `sheet` may be null.
std::vector<TFieldPlacement> BuildReportFieldList(const TExamInfo& root, const TSheetDef* sheet,
                                                  std::string_view candNoLabel, std::string_view candNameLabel,
                                                  bool withoutRank, bool withCertaintyMarking);

// Whether a node's weighted range is 0 to 100: its weighted score is then
// called a percentage.
bool isPercentageRange(const TExamInfo& node);

// Appends the score fields of one node and, recursively, of its children.
void AddExamScoreFields(const TExamInfo& node, std::vector<TFieldPlacement>& fields, bool withCertaintyMarking);

// The placeholder text of the rank column, which the candidate listing
// replaces with the candidate's rank.
inline constexpr std::string_view kRankPlaceholder = "R*a*n*k";

// What column `column` (1-based, the numbering of BuildReportFieldList)
// holds: the candidate number or name, one score of node `node` (1-based
// depth first, also its score entry), the rank, or nothing.
enum class ReportColumnKind {
    Number, Name, Raw, Weighted, Standard, Grade, Minimum, Maximum, CMRaw, CMPercent, Rank, None
};
struct ReportColumnInfo {
    ReportColumnKind kind = ReportColumnKind::None;
    int node = 0;
};
ReportColumnInfo DescribeReportColumn(const TExamInfo& root, int column, bool withCertaintyMarking);

// The number a score column holds for one candidate; nothing for a column
// that is no number, an absent candidate, or a certainty-marking percentage
// that could not be given ("n/a").
std::optional<float> ReportColumnNumber(const TCandidateInfo& candidate, const ReportColumnInfo& info);

// The text of column `column` (1-based, the numbering of
// BuildReportFieldList) for one candidate: number, name, then per exam node
// depth first its raw, weighted and standard score, grade, minimum, maximum
// and (with certainty marking) raw certainty-marking score and percentage,
// then the rank placeholder. Numbers are empty for an absent candidate.
std::string ReportColumnText(const TCandidateInfo& candidate, const TExamInfo& root, int column, int decimals,
                             bool withCertaintyMarking);

// A score as reports show it: fixed notation with `decimals` decimals, the
// value first rounded to 5 significant digits; scientific notation when it
// has more than 5 digits before the point.
std::string formatReportScore(double value, int decimals);

} // namespace km
