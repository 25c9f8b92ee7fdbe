// Report 6, "Audit Report": every attended candidate's responses to the
// chosen exam in a grid under the response numbers and the correct answers,
// with his raw score and type styles flagging wrong, erroneous and
// hand-changed responses (and his certainty marks on sheets that have
// them); or, in its second style, his score under every version of the test.
#pragma once

#include "reports/ReportJob.h"

#include <cstdint>
#include <string>

namespace km {

struct ReportDefinition;
namespace canvas {
class ReportCanvas;
}
namespace ini {
class CustomIniFile;
}
struct ReportRunContext;
struct TReportOptions;

// Candidate choice 0 the selected candidates who attended, 1 all who
// attended. The style is read from `settings` ([Audit Report]) at the
// start. The table's current row is back where it was afterwards.
void PrintAuditReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 6 in the report dialog's list and its definition there.
inline constexpr int kAuditReport = 6;
extern const ReportDefinition kAuditReportDefinition;

} // namespace km
