// A grade scheme: rows of grade texts and thresholds that turn a score into a grade.
#pragma once

#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace km {

// Rows are listed from the highest threshold down; the first row whose
// threshold the graded score passes gives the grade.
struct TGradeScheme {
    std::int32_t SchemeId = 0;          // 0 = no scheme
    std::string SchemeName;             // up to 30 characters
    std::uint8_t Selector = 0;          // 0 raw, 1 standard, 2 weighted score
    std::uint8_t ExpressionType = 0;    // 0 greater than, 1 greater than or equal
    std::array<std::string, kGradeRows> Grades;  // up to 20 characters each
    std::array<std::string, kGradeRows> Values;  // thresholds as typed

    // Copies every field, rows included.
    void Assign(const TGradeScheme& source) { *this = source; }

    bool operator==(const TGradeScheme&) const = default;
};

// One line of a stored scheme ("grade<TAB>threshold"): the text before the
// first tab and the text after it; a line without a tab is a threshold with
// an empty grade.
std::pair<std::string, std::string> SplitGradeLine(std::string_view line);

// The selector values of a scheme.
inline constexpr std::uint8_t kGradeRawScore = 0;
inline constexpr std::uint8_t kGradeStandardScore = 1;
inline constexpr std::uint8_t kGradeWeightedScore = 2;

} // namespace km
