// The Item Analysis report (report 3) and the registration of the two item
// reports with the report dialog's writers.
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

// Per counted position of the chosen exam: heading, key figures, thirds
// table, pentile histogram, answer frequencies, certainty marking or the
// per-letter discrimination and the discrimination diagram, in response,
// point-biserial or question-correlation order.
void PrintItemAnalysisReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options);

// Report 3 in the report dialog's list and its definition there.
inline constexpr int kItemAnalysisReport = 3;
extern const ReportDefinition kItemAnalysisReportDefinition;

} // namespace km
