// Sorting and key look-up of the candidate report list.
#include "model/scores/CandReportList.h"

#include "foundation/text/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace km {

namespace {

constexpr std::size_t kGroupKeyWidth = 20;

// Ordinal comparison of two texts as if each were padded with blanks on the
// right to `width` characters (longer texts stay whole).
int comparePadded(std::string_view a, std::string_view b, std::size_t width)
{
    const std::size_t length = std::max({a.size(), b.size(), width});
    for (std::size_t i = 0; i < length; ++i) {
        const int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : (i < width ? ' ' : -1);
        const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : (i < width ? ' ' : -1);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int compareOrdinal(std::string_view a, std::string_view b)
{
    const int c = a.compare(b); // char_traits<char> compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The score that orders a record: taken to the nearest integer, a half to
// even. A score that is not a number sorts below every other.
double scoreKey(const TCandidateInfo& record, int scoreExam, bool weighted)
{
    const TExamScoreEntry* entry = record.findScore(scoreExam);
    const float value = entry ? (weighted ? entry->Weighted : entry->Raw) : 0.0f;
    if (std::isnan(value))
        return -std::numeric_limits<double>::infinity();
    return roundHalfEven(value);
}

// Case folding of 8-bit stored text: ASCII and the Windows-1252 letters.
unsigned char foldCase(unsigned char c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

int compareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = foldCase(static_cast<unsigned char>(a[i]));
        const auto cb = foldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void TCandReportList::Sort()
{
    const bool byScore = m_sortOrder == kSortByRawScore || m_sortOrder == kSortByWeightedScore;
    if (m_scoreExam <= 0 && byScore)
        m_scoreExam = 1;
    if (!byScore) {
        TSortableList<TCandidateInfo>::Sort();
        RebuildIndex();
        return;
    }
    // Rounding a score is the dear part of a comparison: each record's is
    // worked out once, and the keys compare as Compare compares records.
    struct Key {
        std::string_view group;
        double score;
    };
    const bool grouped = m_groupField >= 1 && m_groupField <= kMaxLookups;
    const auto field = static_cast<std::size_t>(grouped ? m_groupField - 1 : 0);
    const bool weighted = m_sortOrder == kSortByWeightedScore;
    const int scoreExam = m_scoreExam;
    SortByKeys(
        [&](const TCandidateInfo& record) {
            return Key{grouped ? std::string_view(record.UserFields[field]) : std::string_view(),
                       scoreKey(record, scoreExam, weighted)};
        },
        [grouped](const Key& a, const Key& b) {
            int result = grouped ? comparePadded(a.group, b.group, kGroupKeyWidth) : 0;
            if (result == 0)
                result = a.score < b.score ? -1 : (a.score > b.score ? 1 : 0);
            return -result;
        });
    RebuildIndex();
}

int TCandReportList::Compare(const TCandidateInfo& a, const TCandidateInfo& b) const
{
    int result = 0;
    if (m_groupField >= 1 && m_groupField <= kMaxLookups) {
        const auto field = static_cast<std::size_t>(m_groupField - 1);
        result = comparePadded(a.UserFields[field], b.UserFields[field], kGroupKeyWidth);
    }
    if (result == 0) {
        switch (m_sortOrder) {
        case kSortByNumber:
            result = compareOrdinal(a.CandNo, b.CandNo);
            break;
        case kSortByName:
            result = compareOrdinal(a.CandName, b.CandName);
            break;
        case kSortByRawScore:
        case kSortByWeightedScore: {
            const bool weighted = m_sortOrder == kSortByWeightedScore;
            const double ka = scoreKey(a, m_scoreExam, weighted);
            const double kb = scoreKey(b, m_scoreExam, weighted);
            result = ka < kb ? -1 : (ka > kb ? 1 : 0);
            break;
        }
        default:
            break;
        }
    }
    if (m_sortOrder == kSortByRawScore || m_sortOrder == kSortByWeightedScore)
        result = -result;
    return result;
}

void TCandReportList::RebuildIndex()
{
    m_keyIndex.clear();
    if (m_sortOrder != kSortByNumber && m_sortOrder != kSortByName)
        return;
    m_keyIndex.reserve(Count());
    for (std::size_t i = 0; i < Count(); ++i) {
        const TCandidateInfo& record = (*this)[i];
        const std::string_view key = m_sortOrder == kSortByNumber ? std::string_view(record.CandNo)
                                                                  : std::string_view(record.CandName);
        m_keyIndex.push_back({std::string(key), static_cast<int>(i)});
    }
    // Equal keys keep list order, so a look-up finds the first such record.
    std::stable_sort(m_keyIndex.begin(), m_keyIndex.end(),
                     [](const IndexEntry& x, const IndexEntry& y) { return compareText(x.key, y.key) < 0; });
}

int TCandReportList::IndexOfKey(std::string_view key) const
{
    const auto it = std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), key,
                                     [](const IndexEntry& entry, std::string_view k) {
                                         return compareText(entry.key, k) < 0;
                                     });
    if (it == m_keyIndex.end() || compareText(it->key, key) != 0)
        return -1;
    return it->position;
}

} // namespace km
