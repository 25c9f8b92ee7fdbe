// Every report of the report dialog, one definition each. A report is added
// by its definition beside its writer and one line in ReportRegistry.cpp.
#pragma once

#include <span>

namespace km {

struct ReportDefinition;

// In report-number order: the standard reports 1 to 9, then the customer
// report.
std::span<const ReportDefinition* const> ReportDefinitions() noexcept;

// The definition of a report number; numbers above the customer report's
// are customer reports too. None for a number no report has.
const ReportDefinition* FindReportDefinition(int number) noexcept;

} // namespace km
