// The small rules of the item statistics that its pass and the figures
// read from the results share: equal scores, the range of a position
// number and which candidates count for a sub-test.
#pragma once

#include "model/scoring/CandidateInfo.h"
#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace km {

// Equal within the tolerance of a single-precision comparison.
inline bool sameScore(double a, double b) noexcept
{
    const double tolerance = std::max(0.0001, 0.0001 * std::min(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= tolerance;
}

// `value` when it lies in low..high; else an error naming `what`.
inline int includedIndexCheck(int value, int low, int high, const char* what)
{
    if (value < low || value > high)
        throw Error(std::string("Item statistics: ") + what + " out of range");
    return value;
}

// Whether the candidate counts for exam list place k (0: every candidate).
inline bool includedBySelection(const TCandidateInfo& c, int k)
{
    if (k <= 0)
        return true;
    const auto& text = c.SubTestSelection;
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ')
        --b;
    if (b - a < std::size_t(k))
        return true;
    return std::size_t(k) <= text.size() && text[std::size_t(k) - 1] == '1';
}

} // namespace km
