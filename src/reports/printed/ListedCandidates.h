// The start the Candidate Listing and the Certainty Marking Report share:
// the body font on a fresh section, then the chosen candidates scored on
// the chosen exam and sorted as the options say.
#pragma once

#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"

#include <cstdint>

namespace km {

namespace canvas {
class ReportCanvas;
}
struct ReportRunContext;
struct TReportOptions;

// The scored candidates of one listing run. The scoring context stays
// alive with the list for as long as the body prints from it.
struct ListedCandidates {
    ReportContext scores;
    TCandReportList list;
    TExamStatistics statistics; // of the chosen exam over the chosen candidates
};

// Sets the section top and the body font, scores the chosen exam for the
// candidate choice and sorts the list unless the options keep the table's
// order (grouped by centre when the options ask for centres).
void BeginCandidateListing(canvas::ReportCanvas& canvas, ReportRunContext& context, std::uint8_t candidateChoice,
    const TReportOptions& options, ListedCandidates& listed);

} // namespace km
