// Report 7, "Certainty Marking Report": per candidate the percentage score,
// the certainty-marking result and the shares of sure and unsure, correct
// and wrong answers and of answers without a certainty mark; a bonus mark
// for candidates whose certainty marking is better than their score
// predicts; High, Mean and Low rows at the end. It starts as the candidate
// listing does, scoring and sorting the candidates (ListedCandidates).
#pragma once

#include "reports/ReportJob.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace km {

struct ReportDefinition;
namespace canvas {
class ReportCanvas;
}
namespace ini {
class CustomIniFile;
}
class TCandReportList;
struct ReportRunContext;
struct TReportOptions;

// One candidate's figures. The percentage score is none when the exam has
// no score range; a negative certainty-marking percentage means none.
struct CertaintyMarkingRow {
    std::optional<double> percent;
    double cmPercent = -1;
    double cmRaw = 0;
    std::array<double, 5> shares{}; // sure right, sure wrong, unsure right, unsure wrong, unmarked
};

// The columns the summary keeps: the percentage score, the certainty-marking
// percentage and raw score, then the five shares.
inline constexpr int kCMPercentScore = 0;
inline constexpr int kCMPercent = 1;
inline constexpr int kCMRaw = 2;
inline constexpr int kCMFirstShare = 3;
inline constexpr int kCMColumns = 8;

// Over the candidates with a certainty-marking result.
struct CertaintyMarkingStatistics {
    int n = 0;
    std::array<std::optional<double>, kCMColumns> high;
    std::array<std::optional<double>, kCMColumns> low;
    std::array<std::optional<double>, kCMColumns> mean;
    double sdPercent = 0; // of the percentage score, divisor n - 1
    double sdCM = 0;      // of the certainty-marking percentage
    double r = 0;         // their correlation
    double e = 0;         // the standard error of the certainty-marking percentage predicted

    // Whether the candidate's certainty marking earns the bonus: at least
    // half a standard error above what his percentage score predicts.
    bool earnsBonus(const CertaintyMarkingRow& row) const;
};
CertaintyMarkingStatistics ComputeCertaintyMarkingStatistics(const std::vector<CertaintyMarkingRow>& rows);

// The body of the report, over the scored and sorted list.
void PrintCertaintyMarkingBody(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    const TReportOptions& options, const TCandReportList& list);

// Report 7's run: certainty-marking mode and the [CM] options from
// `settings`, the listing's start, then the body.
void PrintCertaintyMarkingReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 7 in the report dialog's list and its definition there.
inline constexpr int kCertaintyMarkingReport = 7;
extern const ReportDefinition kCertaintyMarkingReportDefinition;

} // namespace km
