// Report 1, "Correct Answers Report": the answer key and scoring of the
// exam as the response file holds them: per paper the score grid and the
// highest-scoring responses, then the scoring method, the sub-tests, the
// grade schemes, the question numbers of the exam versions and the question
// feedback texts. It needs no candidates.
#pragma once

#include "reports/ReportJob.h"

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

// Which sections print is read from `settings` ([CorrectAnswers]) at the
// start of the run, as the options dialog stores it.
void PrintCorrectAnswersReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 1 in the report dialog's list and its definition there.
inline constexpr int kCorrectAnswersReport = 1;
extern const ReportDefinition kCorrectAnswersReportDefinition;

} // namespace km
