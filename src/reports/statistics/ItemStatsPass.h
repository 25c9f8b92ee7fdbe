// The one pass an item statistics run makes: the plans, the walk over the
// candidates, then frequencies, certainty marking and KR-20, all written
// into the ItemStats object.
#pragma once

#include "reports/statistics/ItemStats.h"

namespace km {

class TCandReportList;
class TExamInfo;

void runItemStatsPass(ItemStats& stats, const ItemStatsSource& source, TCandReportList& candidates, TExamInfo& exam,
    const ItemStatsRun& run);

} // namespace km
