// The writers of the report definitions that have one, by report number.
#pragma once

#include "reports/ReportJob.h"

namespace km {

namespace ini {
class CustomIniFile;
}

// `settings` is the settings file the writers read their layouts and
// options from; it must outlive the writers.
ReportWriters StandardReportWriters(const ini::CustomIniFile& settings);

} // namespace km
