// The sheet's customer report: listed in the report dialog when the sheet
// has one, under the sheet's description and short name. Nothing draws it:
// its definition names no writer.
#pragma once

namespace km {

struct ReportDefinition;

extern const ReportDefinition kCustomerReportDefinition;

} // namespace km
