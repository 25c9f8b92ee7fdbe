// The list of the report definitions.
#include "reports/printed/ReportRegistry.h"

#include "reports/ReportDefinition.h"
#include "reports/printed/AbsenteeReport.h"
#include "reports/printed/AuditReport.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/CertaintyMarkingReport.h"
#include "reports/printed/correctanswers/CorrectAnswersReport.h"
#include "reports/printed/CustomerReport.h"
#include "reports/printed/ItemAnalysis.h"
#include "reports/printed/ResponseAnalysis.h"
#include "reports/printed/ScoreDistribution.h"

namespace km {

namespace {

// Keeps the table of report definitions and finds a definition by its number. The lookup compares
// the number each definition carries, so table order matters only to callers of ReportDefinitions.
const ReportDefinition* const kDefinitions[] = {
    &kCorrectAnswersReportDefinition,
    &kAbsenteeReportDefinition,
    &kItemAnalysisReportDefinition,
    &kCandidateListingReportDefinition,
    &kHistogramReportDefinition,
    &kAuditReportDefinition,
    &kCertaintyMarkingReportDefinition,
    &kPerformanceBreakdownReportDefinition,
    &kResponseAnalysisReportDefinition,
    &kCustomerReportDefinition,
};

} // namespace

std::span<const ReportDefinition* const> ReportDefinitions() noexcept
{
    return kDefinitions;
}

const ReportDefinition* FindReportDefinition(int number) noexcept
{
    // With the customer report at 10, a request for 12 is folded to 10 and finds its definition.
    if (number > kCustomerReport)
        number = kCustomerReport;
    for (const ReportDefinition* definition : kDefinitions)
        if (definition->number == number)
            return definition;
    // Numbers below the first report, such as 0 or -1, end here, so callers must check for null
    // before reading a field.
    return nullptr;
}

} // namespace km
