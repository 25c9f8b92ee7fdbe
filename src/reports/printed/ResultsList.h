// The customer report a sheet names: MIRLO's "Results List", one boxed row
// per candidate who attended with the scores of the MIRLO results file.
#pragma once

#include <cstdint>
#include <string>

namespace km {

namespace canvas {
class ReportCanvas;
}
struct ReportRunContext;
struct TReportOptions;

// The writer of the customer report. A sheet naming no customer report is
// refused with an error naming the report; the report dialog never offers
// such a report.
void PrintCustomerReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options);

// The statistics block, the two heading rows and one row per candidate,
// starting again on a new page when fewer than five lines are left.
void PrintResultsList(canvas::ReportCanvas& canvas, ReportRunContext& context, std::uint8_t candidateChoice,
    const TReportOptions& options);

} // namespace km
