// Drawing routines several reports share: the exam and listing titles, the
// chosen exam's score range and the statistics line.
#pragma once

#include "model/scoring/ResponseScoring.h"

#include <cstdint>
#include <optional>
#include <string>

namespace km {

namespace canvas {
class ReportCanvas;
}
struct ReportRunContext;
struct TReportOptions;

// The chosen exam's name centred on the page, then a new line.
void PrintExamTitle(canvas::ReportCanvas& canvas, const ReportRunContext& context);

// "<title> - by <sort field>[ (All Questions)| (Test Questions Excluded)]"
// centred in the body font at the top of the page body. File order (3) has
// no sort field and drops " - by ".
std::string ListingTitleText(const ReportRunContext& context, const std::string& title, const TReportOptions& options);
void PrintListingTitle(canvas::ReportCanvas& canvas, const ReportRunContext& context, const std::string& title,
    const TReportOptions& options);

// The lowest and highest possible score of the chosen exam.
ScoreRange ChosenExamScoreRange(ReportRunContext& context);

// The tabs of the statistics line, with or without the KR-20 and SEM cells.
void SetStatisticsTabs(canvas::ReportCanvas& canvas, bool reliability);

struct ExamStatisticsLine {
    int count = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double deviation = 0;
    double kr20 = 0;
    std::uint8_t choice = 0;
    bool reliability = false;
    std::optional<std::string> subtitle;
};

// Title, optional subtitle, the bold statistics line and the trailer naming
// selected-only or absentee-including candidate choices.
void PrintExamStatistics(canvas::ReportCanvas& canvas, const ReportRunContext& context,
    const ExamStatisticsLine& line);

} // namespace km
