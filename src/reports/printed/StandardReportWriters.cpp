// One registration line per report.
#include "reports/printed/StandardReportWriters.h"

#include "reports/printed/AbsenteeReport.h"
#include "reports/printed/AuditReport.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/CertaintyMarkingReport.h"
#include "reports/printed/Breakdown.h"
#include "reports/printed/CorrectAnswersReport.h"
#include "reports/printed/ItemAnalysis.h"
#include "reports/printed/ResponseAnalysis.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/ScoreDistribution.h"

namespace km {

ReportWriters StandardReportWriters(const ini::CustomIniFile& settings)
{
    ReportWriters writers;
    writers.add(kAbsenteeReport, PrintAbsenteeReport);
    writers.add(kAuditReport, AuditWriter(settings));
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
