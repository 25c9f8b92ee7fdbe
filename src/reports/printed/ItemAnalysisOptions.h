// What the Item Analysis Report's options offer for the open file: the
// response orders that make sense for the chosen exam's paper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace km {

struct ReportRunContext;

// The orders the report knows, as stored in [ItemAnalysis] SortOrder.
inline constexpr std::uint8_t kItemResponseOrder = 0;
inline constexpr std::uint8_t kItemPointBiserialOrder = 1;
inline constexpr std::uint8_t kItemQuestionOrder = 2;

struct ItemAnalysisSortChoice {
    // Only an exam whose questions each have one correct answer can be
    // ordered by the coefficients; otherwise the choice is not offered.
    bool offered = false;
    // The captions in order; the index of each is the stored order.
    std::vector<std::string> items;
};

// The sort choice for the context's chosen exam. A paper of true/false
// parts offers the item and the question coefficients; a single-answer
// paper only the question's point biserial.
ItemAnalysisSortChoice itemAnalysisSortChoice(const ReportRunContext& context);

} // namespace km
