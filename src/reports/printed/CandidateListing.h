// Report 4, "Candidate Listing": one line per candidate with the columns of
// the first candidate-list layout, sorted as the layout says, optionally
// grouped by centre with a count per centre, ranks with ties.
#pragma once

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
class TExamInfo;
struct ReportRunContext;
struct TFieldPlacement;
struct TReportOptions;

// The two heading rows of one listing column: the exam's heading above the
// kind of score ("Raw Score", "Max. Score", the grade scheme's name, ...);
// candidate and user-field columns have only the second, their caption.
struct ListingColumnHeading {
    std::string exam;
    std::string kind;
};
ListingColumnHeading listingColumnHeading(const TFieldPlacement& column, const TExamInfo& root,
    bool withCertaintyMarking);

// The writer of report 4. `settings` holds the candidate-list layouts.
void PrintCandidateListing(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 4 in the report dialog's list and its definition there.
inline constexpr int kCandidateListingReport = 4;
extern const ReportDefinition kCandidateListingReportDefinition;

} // namespace km
