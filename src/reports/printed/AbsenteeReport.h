// Report 2, "Absentee Report": registered candidates without a paper,
// captured candidates nobody expected and, for those who attended, every
// paper of the exam they left without any response; optionally per centre
// with subtotals, then the totals. It reads the candidate table itself.
#pragma once

#include <cstdint>
#include <string>

namespace km {

struct ReportDefinition;
namespace canvas {
class ReportCanvas;
}
struct ReportRunContext;
struct TReportOptions;

// Candidate choice 0 the selected rows, 1 every row. The table's current
// row is back where it was afterwards, also after a failure.
void PrintAbsenteeReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options);

// Report 2 in the report dialog's list and its definition there.
inline constexpr int kAbsenteeReport = 2;
extern const ReportDefinition kAbsenteeReportDefinition;

} // namespace km
