// The sheet's customer report: listed in the report dialog when the sheet
// names one the program draws (MIRLO's Results List), under the sheet's
// description and short name.
#pragma once

namespace km {

struct ReportDefinition;

extern const ReportDefinition kCustomerReportDefinition;

} // namespace km
