// The writers of the report definitions that have one.
#include "reports/printed/StandardReportWriters.h"

#include "reports/ReportDefinition.h"
#include "reports/printed/ReportRegistry.h"

namespace km {

ReportWriters StandardReportWriters(const ini::CustomIniFile& settings)
{
    ReportWriters writers;
    for (const ReportDefinition* definition : ReportDefinitions())
        if (definition->makeWriter)
            writers.add(definition->number, definition->makeWriter(settings));
    return writers;
}

} // namespace km
