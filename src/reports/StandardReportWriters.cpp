// One registration line per report.
#include "reports/StandardReportWriters.h"

#include "reports/AbsenteeReport.h"
#include "reports/AuditReport.h"
#include "reports/CandidateListing.h"
#include "reports/CertaintyMarkingReport.h"
#include "reports/Breakdown.h"
#include "reports/CorrectAnswersReport.h"
#include "reports/ItemAnalysis.h"
#include "reports/ResponseAnalysis.h"
#include "reports/ReportTable.h"
#include "reports/ScoreDistribution.h"

namespace km {

// The writers built over `settings` may hold it by reference, as the candidate listing does, so
// the file must outlive the returned object. Each report needs its own number, because adding a
// number twice replaces the earlier writer.
ReportWriters StandardReportWriters(const ini::CustomIniFile& settings)
{
    ReportWriters writers;
    writers.add(kAbsenteeReport, PrintAbsenteeReport);
    writers.add(kAuditReport, AuditWriter(settings));
    // PrintCandidateListing needs the settings file, which a ReportWriter call does not pass, so
    // the lambda supplies it. Functions that already match the writer's signature are registered
    // directly.
    writers.add(kCandidateListingReport,
        [&settings](canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
            std::uint8_t choice, TReportOptions& options) {
            PrintCandidateListing(canvas, context, caption, choice, options, settings);
        });
    writers.add(kCorrectAnswersReport, CorrectAnswersWriter(settings));
    writers.add(kItemAnalysisReport, PrintItemAnalysisReport);
    writers.add(kResponseAnalysisReport, PrintResponseAnalysisReport);
    writers.add(kHistogramReport, ScoreDistributionWriter(settings));
    writers.add(kCertaintyMarkingReport, CertaintyMarkingWriter(settings));
    writers.add(kPerformanceBreakdownReport, PerformanceBreakdownWriter(settings));
    return writers;
}

} // namespace km
