// The candidate report list: the owning, sortable list of report records
// that reports, exports and comparisons work on.
#pragma once

#include "foundation/text/SortList.h"
#include "model/scoring/CandidateInfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// Sort orders of the list (and of a report's candidates).
inline constexpr std::uint8_t kSortByNumber = 0;
inline constexpr std::uint8_t kSortByName = 1;
inline constexpr std::uint8_t kSortByRawScore = 2; // highest first
inline constexpr std::uint8_t kKeepTableOrder = 3; // adds nothing to the sort key
inline constexpr std::uint8_t kSortByWeightedScore = 4; // highest first

class TCandReportList : public TSortableList<TCandidateInfo> {
public:
    void SetSortOrder(std::uint8_t order) noexcept { m_sortOrder = order; }
    void SetGroupField(std::int32_t field) noexcept { m_groupField = field; }
    void SetScoreExam(std::int32_t scoreExam) noexcept { m_scoreExam = scoreExam; }
    std::uint8_t SortOrder() const noexcept { return m_sortOrder; }
    std::int32_t GroupField() const noexcept { return m_groupField; }
    std::int32_t ScoreExam() const noexcept { return m_scoreExam; }

    // Score orders without a score entry use entry 1; then the list is sorted
    // and the key index rebuilt.
    void Sort() override;
    // The group field's value (blank-padded to 20 characters) first, then the
    // number or the name byte-wise, or the score taken to the nearest integer
    // compared as a number. Score orders reverse the whole result, so higher
    // scores (and later groups) come first.
    int Compare(const TCandidateInfo& a, const TCandidateInfo& b) const override;

    // Fills the key index with every record's number (order 0) or name
    // (order 1), sorted without regard to case; empty for other orders.
    void RebuildIndex();
    // The list position of the record whose number or name (as the index
    // holds) equals `key` without regard to case; -1 when there is none.
    int IndexOfKey(std::string_view key) const;
    std::size_t KeyIndexCount() const noexcept { return m_keyIndex.size(); }

private:
    struct IndexEntry {
        std::string key;
        int position;
    };

    std::uint8_t m_sortOrder = kSortByNumber;
    std::int32_t m_groupField = 0;
    std::int32_t m_scoreExam = 0;
    std::vector<IndexEntry> m_keyIndex;
};

} // namespace km
