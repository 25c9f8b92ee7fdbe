// Report 8, "Performance Breakdown": each candidate's account of one exam
// node and its subject areas, compared with the mean percentages of up to
// sixteen comparison groups, in the style the options choose.
#pragma once

#include "reports/printed/breakdown/BreakdownOptions.h"
#include "reports/ReportJob.h"

#include <array>
#include <cstdint>
#include <map>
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
class TExamInfo;
struct ReportRunContext;
struct TCandidateInfo;
struct TLookupSpec;
struct TReportOptions;

// The reported node and its descendants depth first: exam-tree positions 1
// (the node itself) to at most 100.
inline constexpr int kMaxTreePositions = 100;
std::vector<TExamInfo*> FlattenExamTree(TExamInfo& node);

// A candidate's percentage of a node's weighted maximum; 0 for a node
// without a weighted maximum.
float WeightedPercent(const TCandidateInfo& candidate, const TExamInfo& node);

// The bar-chart legend caption and the narrative box label of a group, from
// the sheet's user-field labels.
std::string ComparisonLegendCaption(int group, const std::vector<TLookupSpec>& fields);
std::string ComparisonBoxLabel(int group, const std::vector<TLookupSpec>& fields);

// The mean percentages of the comparison groups, per exam-tree position. The
// list is bucketed once by each drawn group's user-field values, so the
// means of any candidate's groups are a look-up.
class ComparisonMeans {
public:
    ComparisonMeans(const TCandReportList& list, const std::vector<TExamInfo*>& nodes, int userFields,
        const std::array<bool, kComparisonGroups>& groups);

    // The group's mean at `position` (1-based) for the groups `candidate`
    // belongs to; 0 for an empty group.
    float mean(const TCandidateInfo& candidate, int group, int position) const;

private:
    struct Sums {
        int count = 0;
        std::vector<double> sum;
    };
    std::string keyOf(const TCandidateInfo& candidate, int group) const;

    int m_userFields;
    std::size_t m_positions;
    std::array<std::map<std::string, Sums>, kComparisonGroups> m_buckets;
};

// The writer of report 8; its options come from `settings`.
void PrintPerformanceBreakdown(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings);

// Report 8 in the report dialog's list and its definition there.
inline constexpr int kPerformanceBreakdownReport = 8;
extern const ReportDefinition kPerformanceBreakdownReportDefinition;

} // namespace km
