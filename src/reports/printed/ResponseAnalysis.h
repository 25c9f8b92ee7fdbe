// The Response Analysis report (report 9): per counted position a label,
// the share of candidates in each answer column as a stacked colour bar and
// as percentages, and the question's correlation with the total score.
#pragma once

#include "platform/canvas/CanvasTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace km {

struct ReportDefinition;
namespace canvas {
class ReportCanvas;
}
struct ReportRunContext;
struct TReportOptions;

// The bar colours of columns 1 to 17 (multiple marks, blanks, letters).
inline constexpr std::array<canvas::Color, 17> ResponseBarColours{0x000000, 0x000080, 0x0000FF, 0x008080, 0x00FFFF,
    0x800080, 0x008000, 0x808080, 0xC0C0C0, 0x808000, 0x00FF00, 0x800000, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xC0C0C0,
    0x808080};

void PrintResponseAnalysisReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options);

// Report 9 in the report dialog's list and its definition there.
inline constexpr int kResponseAnalysisReport = 9;
extern const ReportDefinition kResponseAnalysisReportDefinition;

} // namespace km
