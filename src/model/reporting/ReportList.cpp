// Building the report list from the standard report table.
#include "model/reporting/ReportList.h"

#include <memory>

namespace km {

void addStandardReports(TReportList& reports)
{
    for (std::size_t i = 0; i < StandardReports.size(); ++i) {
        auto report = std::make_unique<TKMReport>();
        std::string name = StandardReports[i].Name;
        report->Name = name;
        report->ReportId = static_cast<std::int16_t>(i + 1);
        reports.Add(std::move(name), std::move(report));
    }
}

} // namespace km
