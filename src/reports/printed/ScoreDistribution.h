// Report 5, "Score Distribution Histogram": the candidates' percentage
// scores on the chosen exam counted into equal bands and drawn as a bar
// chart under the exam's statistics line, with a description below.
#pragma once

#include "reports/ReportJob.h"

#include <array>
#include <cstdint>
#include <string>

namespace km {

struct ReportDefinition;
namespace canvas {
class ReportCanvas;
}
namespace ini {
class CustomIniFile;
}
struct ReportRunContext;
struct TReportOptions;

// The band of a percentage among `bands` equal bands: 0 below 0 %, else the
// smallest j from 1 whose upper end j x 100 / bands reaches it, at most
// `bands` (band 1 holds 0 %, the last everything above 100 %).
int ScoreBand(double percent, int bands) noexcept;

// The label under band `band`: its upper end with one decimal.
std::string ScoreBandLabel(int band, int bands);

// Candidates per band; index 0 counts those below 0 %.
using ScoreBandCounts = std::array<int, 101>;

// The writer of report 5; its options come from `settings`.
void PrintScoreDistribution(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 5 in the report dialog's list and its definition there.
inline constexpr int kHistogramReport = 5;
extern const ReportDefinition kHistogramReportDefinition;

} // namespace km
