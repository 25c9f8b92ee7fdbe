// The customer report's entry in the report dialog.
#include "reports/printed/CustomerReport.h"

#include "reports/ReportDefinition.h"
#include "reports/printed/ResultsList.h"

namespace km {

namespace {

ReportWriter customerReportWriter(const ini::CustomIniFile&)
{
    return PrintCustomerReport;
}

} // namespace

// Taken as needing candidates, as every report reading scores does; none of
// the dialog's choices applies to it.
const ReportDefinition kCustomerReportDefinition{
    .number = kCustomerReport,
    .caption = "Custom Report",
    .shortName = nullptr,
    .needsCandidates = true,
    .makeWriter = customerReportWriter,
};

} // namespace km
