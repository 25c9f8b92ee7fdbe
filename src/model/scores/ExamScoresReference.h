// The exam score calculation done the plain way, step by step over the
// table for every node with the marking core's own functions per candidate.
// It gives the same results as CalculateExamScores, far more slowly; tests
// and the benchmark hold the fast calculation against it.
#pragma once

#include "model/scores/ExamScores.h"

namespace km {

void CalculateExamScoresReference(ReportContext& context, bool readCandidates, TCandReportList& candidates,
                                  TExamInfo& root, TExamInfo& exam, const TSheetDef& sheetDef,
                                  std::uint8_t candidateChoice, bool populationSD, bool recurse, int& examCounter,
                                  TExamStatistics& stats, const std::string& groupValue, int& groupField);

} // namespace km
