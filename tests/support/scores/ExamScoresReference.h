// The exam score calculation done the plain way, step by step over the
// table for every node with the marking core's own functions per candidate.
// It gives the same results as CalculateExamScores, far more slowly; tests
// and the benchmark hold the fast calculation against it.
#pragma once

#include "model/scores/ExamScores.h"

namespace km {

void CalculateExamScoresReference(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args);

} // namespace km
