// The certainty half of the vectorised kernel, spreading counts into the
// nodes: the look-ups' code counts and the sets' tallies summed per node,
// then each node's counts spread into its mark sum and detail fields.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresKernelSteps.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel {

using namespace steps;

namespace {

// A count a 16-bit lane holds; a signature counts at most a few thousand
// positions, but a count past it is still spread whole, by the rule.
bool fitsLane(std::int32_t count) noexcept
{
    // Both ends are included because the multiply-add takes signed 16-bit lanes: 32767 fits, while
    // 32768 would be read as -32768 and has to go the wide way.
    return count >= INT16_MIN && count <= INT16_MAX;
}

// Takes a pair's two counts from the run's counters, leaving them clear
// for the next set; true when both fit a 16-bit lane, so that the pair
// spreads as one 32-bit word of the two (`packedPair`).
bool takePair(std::int32_t* counts, const SpreadPair& pair, std::int32_t& first, std::int32_t& second) noexcept
{
    // Both counters are read before either is cleared, since the last pair of an odd code list
    // names one counter twice. The repeated count does no harm there, because that pair's second
    // columns are all zero.
    first = counts[pair.first];
    second = counts[pair.second];
    counts[pair.first] = 0;
    counts[pair.second] = 0;
    // The counts are handed out and the counters cleared even when this is false, so the caller
    // must still spread what it was given; a second take would find zeros.
    return fitsLane(first) && fitsLane(second);
}

// The pair's counts side by side, first in the low half, as a multiply-add
// of 16-bit lanes takes them against the pair's interleaved columns.
std::int32_t packedPair(std::int32_t first, std::int32_t second) noexcept
{
    // The mask keeps a negative first count from filling the upper half with its sign bits. Counts
    // 3 and 5 give 3 + 5 * 65536 = 327683; the shift is done unsigned so that a negative second
    // count is well defined.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(first) & 0xFFFF) |
                                     (static_cast<std::uint32_t>(second) << 16));
}

// The rule: each pair's counts times its columns, 32 bits wide.
void spreadPairWide(std::int32_t first, std::int32_t second, const SpreadPair& pair,
                    std::array<std::int32_t, kSpreadLanes>& fields) noexcept
{
    // Columns are interleaved, so field k takes its first factor from column 2k and its second
    // from 2k + 1. With counts 3 and 5, a field whose columns are 1 and 0 gains 3, and one with 1
    // and 1 gains 8. Fields are added to, so the caller clears them first.
    for (std::size_t k = 0; k < kSpreadLanes; ++k)
        fields[k] += first * pair.columns[2 * k] + second * pair.columns[2 * k + 1];
}

// The nodes of one signature share the same sums, so the fields are worked out once and added to
// the row of kSpreadLanes values of each member. Rows are added to, not replaced, and a node
// listed twice would gain twice.
void addToMembers(const std::array<std::int32_t, kSpreadLanes>& fields, const std::uint8_t* members,
                  std::size_t memberCount, std::int32_t* nodeFields) noexcept
{
    for (std::size_t m = 0; m < memberCount; ++m)
        for (std::size_t k = 0; k < kSpreadLanes; ++k)
            nodeFields[std::size_t{members[m]} * kSpreadLanes + k] += fields[k];
}

#if defined(__x86_64__)
// Sums all pairs in three registers before touching memory, then adds the result to each member's
// row, so that the cost of the pairs does not grow with the number of members.
__attribute__((target("avx2"))) void spreadCountsAvx2(std::int32_t* counts, const std::vector<SpreadPair>& pairs,
                                                      const std::uint8_t* members, std::size_t memberCount,
                                                      std::int32_t* nodeFields) noexcept
{
    // Three registers of eight 32-bit lanes hold exactly 24 fields: a has 0-7, b has 8-15 and c
    // has 16-23. Another lane count needs another set of registers here.
    static_assert(kSpreadLanes == 24);
    __m256i a = _mm256_setzero_si256();
    __m256i b = _mm256_setzero_si256();
    __m256i c = _mm256_setzero_si256();
    for (const auto& pair : pairs) {
        std::int32_t first;
        std::int32_t second;
        // The counts are already taken when this fails, so the wide path works from first and
        // second and does not go back to the counters.
        if (!takePair(counts, pair, first, second)) [[unlikely]] {
            // Cleared for each pair, because spreadPairWide adds to what is there and the sums so
            // far live in the registers. The alignment is what the aligned loads below require.
            alignas(32) std::array<std::int32_t, kSpreadLanes> wide{};
            spreadPairWide(first, second, pair, wide);
            const auto* more = reinterpret_cast<const __m256i*>(wide.data());
            a = _mm256_add_epi32(a, _mm256_load_si256(more));
            b = _mm256_add_epi32(b, _mm256_load_si256(more + 1));
            c = _mm256_add_epi32(c, _mm256_load_si256(more + 2));
            continue;
        }
        // Every 32-bit lane gets the same two counts, so that one multiply-add yields first *
        // column 2k + second * column 2k + 1 in lane k, the same sum spreadPairWide makes. Columns
        // from spreadPairs are 0 or 1, so the products cannot overflow.
        const __m256i times = _mm256_set1_epi32(packedPair(first, second));
        const auto* columns = reinterpret_cast<const __m256i*>(pair.columns.data());
        a = _mm256_add_epi32(a, _mm256_madd_epi16(times, _mm256_loadu_si256(columns)));
        b = _mm256_add_epi32(b, _mm256_madd_epi16(times, _mm256_loadu_si256(columns + 1)));
        c = _mm256_add_epi32(c, _mm256_madd_epi16(times, _mm256_loadu_si256(columns + 2)));
    }
    // With no members the sums are dropped, though the counters have been cleared all the same.
    for (std::size_t m = 0; m < memberCount; ++m) {
        auto* out = reinterpret_cast<__m256i*>(nodeFields + std::size_t{members[m]} * kSpreadLanes);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), a));
        _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), b));
        _mm256_storeu_si256(out + 2, _mm256_add_epi32(_mm256_loadu_si256(out + 2), c));
    }
}

// The same walk as the AVX2 one in vectors of four fields: counters taken and cleared pair by
// pair, sums kept aside, then added once to each member's row.
void spreadCountsSse2(std::int32_t* counts, const std::vector<SpreadPair>& pairs, const std::uint8_t* members,
                      std::size_t memberCount, std::int32_t* nodeFields) noexcept
{
    // 24 fields make six vectors, and vector v holds fields 4v to 4v + 3; the column loads below
    // step the same way, eight 16-bit columns for each four fields.
    constexpr std::size_t kVectors = kSpreadLanes / 4;
    __m128i lanes[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v)
        lanes[v] = _mm_setzero_si128();
    for (const auto& pair : pairs) {
        std::int32_t first;
        std::int32_t second;
        // A count too large for 16 bits would be cut by packedPair, so such a pair is multiplied
        // in 32 bits and joined to the same running sums.
        if (!takePair(counts, pair, first, second)) [[unlikely]] {
            alignas(16) std::array<std::int32_t, kSpreadLanes> wide{};
            spreadPairWide(first, second, pair, wide);
            for (std::size_t v = 0; v < kVectors; ++v)
                lanes[v] = _mm_add_epi32(lanes[v], _mm_load_si128(reinterpret_cast<const __m128i*>(wide.data()) + v));
            continue;
        }
        const __m128i times = _mm_set1_epi32(packedPair(first, second));
        const auto* columns = reinterpret_cast<const __m128i*>(pair.columns.data());
        for (std::size_t v = 0; v < kVectors; ++v)
            lanes[v] = _mm_add_epi32(lanes[v], _mm_madd_epi16(times, _mm_loadu_si128(columns + v)));
    }
    for (std::size_t m = 0; m < memberCount; ++m) {
        auto* out = reinterpret_cast<__m128i*>(nodeFields + std::size_t{members[m]} * kSpreadLanes);
        for (std::size_t v = 0; v < kVectors; ++v)
            _mm_storeu_si128(out + v, _mm_add_epi32(_mm_loadu_si128(out + v), lanes[v]));
    }
}
#endif

} // namespace

// Turns the codes and their field masks into pairs whose columns are 1 where the code counts
// towards a field and 0 where it does not. Codes 4, 7 and 9 become the pairs (4, 7) and (9, 9).
// Each code indexes masks, so it must have an entry there; no codes give no pairs.
std::vector<SpreadPair> spreadPairs(const std::vector<std::uint8_t>& codes,
                                    const std::vector<std::array<std::int32_t, kSpreadLanes>>& masks)
{
    std::vector<SpreadPair> pairs;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        SpreadPair pair;
        pair.first = codes[i];
        // An odd last code is paired with itself, so that second still names a valid counter that
        // can be read and cleared like any other.
        pair.second = i + 1 < codes.size() ? codes[i + 1] : codes[i];
        for (std::size_t k = 0; k < kSpreadLanes; ++k) {
            pair.columns[2 * k] = masks[pair.first][k] != 0 ? 1 : 0;
            // The second column stays zero for a code without a partner; otherwise its count would
            // be added twice, once through each half of the pair.
            pair.columns[2 * k + 1] = i + 1 < codes.size() && masks[pair.second][k] != 0 ? 1 : 0;
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// Spreads one run's counts into the nodes in members. It uses up its input, as the counters named
// by the pairs are zero afterwards, and it adds to nodeFields, so the caller must have set those
// rows up beforehand.
void spreadCounts(Kernel kernel, std::int32_t* counts, const std::vector<SpreadPair>& pairs,
                  const std::uint8_t* members, std::size_t memberCount, std::int32_t* nodeFields) noexcept
{
#if defined(__x86_64__)
    // The look-ups spread as the SSE2 kernel does: every processor of this
    // kind has it.
    if (kernel >= Kernel::Avx2)
        spreadCountsAvx2(counts, pairs, members, memberCount, nodeFields);
    else
        spreadCountsSse2(counts, pairs, members, memberCount, nodeFields);
    // Both vector paths have done the whole job here. Falling through would run the plain rule on
    // cleared counters and add nothing but zeros.
    return;
#endif
    // Processors without vectors: the rule itself.
    (void)kernel;
    // Summed over all pairs first and added to the members once at the end, as the vector paths
    // do.
    std::array<std::int32_t, kSpreadLanes> fields{};
    for (const auto& pair : pairs) {
        // Same order as takePair, without its range test: this path multiplies in 32 bits, so a
        // count beyond 16 bits needs no separate way.
        const std::int32_t first = counts[pair.first];
        const std::int32_t second = counts[pair.second];
        counts[pair.first] = 0;
        counts[pair.second] = 0;
        spreadPairWide(first, second, pair, fields);
    }
    addToMembers(fields, members, memberCount, nodeFields);
}

namespace {

// addTalliesAvx2 reads a tally as 16 consecutive 32-bit values and never by field name. These
// checks tie the struct to the lane numbers, so that a moved or added field stops the build
// instead of landing in the wrong lane.
static_assert(sizeof(CertaintyTally) == kTallyLanes * sizeof(std::uint32_t));
static_assert(offsetof(CertaintyTally, eitherBlank) == kTallyBlankLane * sizeof(std::uint32_t));
static_assert(offsetof(CertaintyTally, eitherMultiple) == kTallyMultipleLane * sizeof(std::uint32_t));

// A tally's counts in 16-bit lanes, one by one.
void narrowTally(const CertaintyTally& t, std::int16_t* lanes) noexcept
{
    // Lanes that stand for no count must be zero, since the node sums below add all kTallyLanes
    // lanes without telling them apart.
    std::fill_n(lanes, kTallyLanes, std::int16_t{0});
    for (std::size_t k = 0; k < t.level.size(); ++k)
        lanes[k] = static_cast<std::int16_t>(t.level[k]);
    // The cast keeps the low 16 bits, so the lane equals the count only up to 32767; the later
    // multiply-adds read these lanes as signed.
    lanes[kTallyBlankLane] = static_cast<std::int16_t>(t.eitherBlank);
    lanes[kTallyMultipleLane] = static_cast<std::int16_t>(t.eitherMultiple);
}

// Works in two passes: each set's tally is narrowed into its own row of lanes, then each node adds
// up the rows of its sets. A set shared by several nodes is thus narrowed once and read many
// times.
void addTalliesPlain(const CertaintyTally* tallies, std::size_t count, const NodeSets& nodeSets, std::int16_t* lanes,
                     std::int16_t* nodeTallies) noexcept
{
    for (std::size_t s = 0; s < count; ++s)
        narrowTally(tallies[s], lanes + s * kTallyLanes);
    // Entry i of nodes owns the sets from start[i] up to, but not including, start[i + 1], so
    // start has one entry more than nodes. The sum is added to what nodeTallies already holds,
    // which spreadTallies clears once it has used it.
    for (std::size_t i = 0; i < nodeSets.nodes.size(); ++i) {
        auto* to = nodeTallies + std::size_t{nodeSets.nodes[i]} * kTallyLanes;
        for (auto k = nodeSets.start[i]; k < nodeSets.start[i + 1]; ++k)
            for (std::size_t lane = 0; lane < kTallyLanes; ++lane)
                to[lane] = static_cast<std::int16_t>(to[lane] + lanes[nodeSets.sets[k] * kTallyLanes + lane]);
    }
}

// The records of the nodes `spread` adds up, from the records before them.
void addRecordsPlain(const TallySpread& spread, std::byte* records, std::size_t stride) noexcept
{
    // The sums run in list order and read finished records, so a node that is itself a child of
    // another sum must come earlier in the list.
    for (const auto& sum : spread.sums) {
        std::int32_t total = 0;
        std::array<std::uint16_t, kSpreadKept> fields{};
        // The children are gathered completely before the record is written, and the record is
        // replaced, not added to. An empty range therefore gives a record of zeros.
        for (auto k = sum.first; k < sum.end; ++k) {
            const auto* from = records + std::size_t{spread.children[k]} * stride;
            std::int32_t childTotal;
            std::array<std::uint16_t, kSpreadKept> childFields;
            // A record is a 32-bit total followed directly by the 16-bit fields. Copying the bytes
            // makes no demand on the alignment that stride gives.
            std::memcpy(&childTotal, from, sizeof childTotal);
            std::memcpy(childFields.data(), from + sizeof childTotal, sizeof childFields);
            // Added as unsigned so that an overflow wraps, as the vector add does, where a signed
            // one would be undefined.
            total = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(childTotal));
            for (std::size_t f = 0; f < kSpreadKept; ++f)
                fields[f] = static_cast<std::uint16_t>(fields[f] + childFields[f]);
        }
        auto* record = records + std::size_t{sum.node} * stride;
        std::memcpy(record, &total, sizeof total);
        std::memcpy(record + sizeof total, fields.data(), sizeof fields);
    }
}

void spreadTalliesPlain(std::int16_t* nodeTallies, std::size_t nodes, const TallySpread& spread, std::byte* records,
                        std::size_t stride) noexcept
{
    // Without sums, the node number is simply the index and all nodes are spread from their
    // tallies. With sums, only the nodes in direct are, and the others get their records from
    // addRecordsPlain.
    const bool every = spread.sums.empty();
    const std::size_t count = every ? nodes : spread.direct.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A node belongs in direct once: the first visit clears its tally, so a second would
        // overwrite its record with zeros.
        const std::size_t n = every ? i : spread.direct[i];
        auto* tally = nodeTallies + n * kTallyLanes;
        // The total is the tally weighted lane by lane: counts 2 and 3 under marks 4 and -1 give 2
        // * 4 + 3 * -1 = 5.
        std::int32_t total = 0;
        for (std::size_t k = 0; k < kTallyLanes; ++k)
            total += std::int32_t{tally[k]} * spread.marks[k];
        std::array<std::int32_t, kSpreadLanes> wide{};
        // Here the pair's codes are lane numbers within the tally, not counters of a run, and the
        // counts are read without being cleared, so a lane may serve in several pairs.
        for (const auto& pair : spread.pairs)
            spreadPairWide(tally[pair.first], tally[pair.second], pair, wide);
        // Fields are summed for all kSpreadLanes lanes, but only the first kSpreadKept go into the
        // record.
        std::array<std::uint16_t, kSpreadKept> fields{};
        for (std::size_t k = 0; k < kSpreadKept; ++k)
            fields[k] = static_cast<std::uint16_t>(wide[k]);
        auto* record = records + n * stride;
        std::memcpy(record, &total, sizeof total);
        std::memcpy(record + sizeof total, fields.data(), sizeof fields);
        // Cleared only after the total and the fields have read it, so that the next round of
        // addTallies starts from zero. With sums present, the tally of a node outside direct is
        // neither read nor cleared.
        std::fill_n(tally, kTallyLanes, std::int16_t{0});
    }
    // Must follow the loop, because the sums read the records it has just written.
    addRecordsPlain(spread, records, stride);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void addTalliesAvx2(const CertaintyTally* tallies, std::size_t count,
                                                    const NodeSets& nodeSets, std::int16_t* lanes,
                                                    std::int16_t* nodeTallies) noexcept
{
    // The 14 counts of each tally narrowed to 16 bits, the two lanes past
    // them (the next tally's) cleared; then each node's sets summed in a
    // register and added to its tally once.
    const __m256i kept = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0);
    // One vector is 16 lanes of 16 bits, exactly one set's row, so narrowed + s is the same place
    // as lanes + s * kTallyLanes.
    auto* narrowed = reinterpret_cast<__m256i*>(lanes);
    for (std::size_t s = 0; s < count; ++s) {
        const auto* t = reinterpret_cast<const __m256i*>(&tallies[s]);
        // The pack works within each 128-bit half and leaves the quarters in the order 0-3, 8-11,
        // 4-7, 12-15; 0xD8 swaps the middle two to restore lane order. It clamps at 32767 where
        // the plain cast wraps, so the two agree only for counts that fit.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_loadu_si256(t), _mm256_loadu_si256(t + 1)), 0xD8);
        _mm256_storeu_si256(narrowed + s, _mm256_and_si256(packed, kept));
    }
    // Reads the narrowed rows, so it has to come after the loop has written all of them.
    sumNodeLanes(nodeSets, lanes, nodeTallies);
}

// A node's fields, 32 bits wide: each pair's counts side by side in every
// 32-bit lane, times the pair's columns.
struct SpreadFields {
    // Fields 0-7 are in a, 8-15 in b and 16-23 in c; putSpread relies on this order when it packs
    // them.
    __m256i a;
    __m256i b;
    __m256i c;
};

// Writes a node's record: the marks' sum of its tally, then its fields.
// Each count is below 2^15, so narrowing keeps it: fields 0-15 in one
// store, 16-19 in another, 20 and the spare lane after it in a third. The
// tally is cleared whole, so that the next candidate's sum reads one store.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
putSpread(std::int16_t* lanes, __m256i marks, const SpreadFields& f, std::byte* record) noexcept
{
    const __m256i tally = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    // The marks' sum: products added in pairs, then the eight sums.
    const __m256i sum = _mm256_madd_epi16(tally, marks);
    // Folds eight sums to one: the upper half onto the lower, then 0x4E swaps the 64-bit halves
    // and 0xB1 the neighbours. Four lanes 1, 2, 3, 4 become 4, 6, 4, 6 and then 10 in each lane.
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    const std::int32_t total = _mm_cvtsi128_si32(half);
    std::memcpy(record, &total, sizeof total);
    auto* out = record + sizeof total;
    // Packing a with b interleaves their halves, and 0xD8 puts fields 0-15 back in order. The
    // store is unaligned, as the fields start four bytes into the record.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(_mm256_packs_epi32(f.a, f.b), 0xD8));
    const __m128i rest = _mm_packs_epi32(_mm256_castsi256_si128(f.c), _mm256_extracti128_si256(f.c, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 32), rest);
    // 32-bit lane 2 of the packed rest holds fields 20 and 21. Field 21 falls into the spare lane,
    // and fields 22 and 23 are dropped.
    const std::int32_t last = _mm_extract_epi32(rest, 2);
    std::memcpy(out + 40, &last, sizeof last);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), _mm256_setzero_si256());
}

// Each added node's record from those before it: the marks' sum in its
// 32 bits, each field in its 16, read and written in the pieces putSpread
// writes, so that each read takes one store whole.
__attribute__((target("avx2"))) void addRecordsAvx2(const TallySpread& spread, std::byte* records,
                                                    std::size_t stride) noexcept
{
    // The pieces must cover the record exactly: 4 bytes of total, 32 for fields 0-15, 8 for 16-19
    // and 4 for field 20 with the spare lane. The fixed offsets 4, 36 and 44 below follow from
    // that.
    static_assert(kSpreadRecordBytes == 48);
    for (const auto& sum : spread.sums) {
        std::int32_t total = 0;
        __m256i head = _mm256_setzero_si256(); // fields 0-15
        __m128i middle = _mm_setzero_si128();  // fields 16-19
        __m128i last = _mm_setzero_si128();    // field 20 and the spare lane
        // As in addRecordsPlain, children must already have their records. The 16-bit adds wrap as
        // the plain casts do, so both give the same kept fields.
        for (auto k = sum.first; k < sum.end; ++k) {
            const auto* from = records + std::size_t{spread.children[k]} * stride;
            std::int32_t childTotal;
            std::int32_t childLast;
            std::memcpy(&childTotal, from, sizeof childTotal);
            std::memcpy(&childLast, from + 44, sizeof childLast);
            total = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(childTotal));
            head = _mm256_add_epi16(head, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4)));
            middle = _mm_add_epi16(middle, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 36)));
            last = _mm_add_epi16(last, _mm_cvtsi32_si128(childLast));
        }
        auto* to = records + std::size_t{sum.node} * stride;
        std::memcpy(to, &total, sizeof total);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4), head);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 36), middle);
        const std::int32_t lastLanes = _mm_cvtsi128_si32(last);
        std::memcpy(to + 44, &lastLanes, sizeof lastLanes);
    }
}

// Nodes two at a time, so that each pair's columns are read once for both.
__attribute__((target("avx2"))) void spreadTalliesAvx2(std::int16_t* nodeTallies, std::size_t nodes,
                                                       const TallySpread& spread, std::byte* records,
                                                       std::size_t stride) noexcept
{
    // The register layout, the single load per tally and the three stores in putSpread are all
    // built on these sizes; a change to one of them means rewriting the vector paths.
    static_assert(kSpreadLanes == 24 && kTallyLanes == 16 && kSpreadKept == 21);
    const __m256i marks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spread.marks.data()));
    const SpreadPair* const first = spread.pairs.data();
    const SpreadPair* const end = first + spread.pairs.size();
    // Both lanes of a pair side by side, in every 32-bit lane.
    const auto both = [](const std::int16_t* lanes, std::size_t lane) {
        // Reads lanes lane and lane + 1 in one load, so a pair's second must be the lane right
        // after its first, or have zero columns: pair.second itself is never looked at here. The
        // first must be at most 14, or the load would run into the next node's tally. The lower
        // lane lands in the low half, as in packedPair.
        std::int32_t two;
        std::memcpy(&two, lanes + lane, sizeof two);
        return two;
    };
    // The nodes spread: every one, or those listed.
    const bool every = spread.sums.empty();
    const std::size_t count = every ? nodes : spread.direct.size();
    const auto nodeAt = [&spread, every](std::size_t i) -> std::size_t { return every ? i : spread.direct[i]; };
    std::size_t i = 0;
    // Testing i + 1 keeps both nodes in range and avoids subtracting from a count of zero. Five
    // nodes go as 0 and 1, 2 and 3, with 4 left for the single walk below.
    for (; i + 1 < count; i += 2) {
        const std::size_t n = nodeAt(i);
        const std::size_t m = nodeAt(i + 1);
        auto* one = nodeTallies + n * kTallyLanes;
        auto* other = nodeTallies + m * kTallyLanes;
        __m256i fa = _mm256_setzero_si256();
        __m256i fb = fa;
        __m256i fc = fa;
        __m256i ga = fa;
        __m256i gb = fa;
        __m256i gc = fa;
        for (const auto* pair = first; pair != end; ++pair) {
            const auto* columns = reinterpret_cast<const __m256i*>(pair->columns.data());
            // These are aligned loads, unlike those in spreadCountsAvx2, so the columns of each
            // pair must lie on a 32-byte boundary.
            const __m256i x = _mm256_load_si256(columns);
            const __m256i y = _mm256_load_si256(columns + 1);
            const __m256i z = _mm256_load_si256(columns + 2);
            const __m256i times = _mm256_set1_epi32(both(one, pair->first));
            const __m256i otherTimes = _mm256_set1_epi32(both(other, pair->first));
            fa = _mm256_add_epi32(fa, _mm256_madd_epi16(times, x));
            fb = _mm256_add_epi32(fb, _mm256_madd_epi16(times, y));
            fc = _mm256_add_epi32(fc, _mm256_madd_epi16(times, z));
            ga = _mm256_add_epi32(ga, _mm256_madd_epi16(otherTimes, x));
            gb = _mm256_add_epi32(gb, _mm256_madd_epi16(otherTimes, y));
            gc = _mm256_add_epi32(gc, _mm256_madd_epi16(otherTimes, z));
            // Each sum kept in its own register from one pair to the next
            // (else the compiler copies all six every pair).
            __asm__("" : "+x"(fa), "+x"(fb), "+x"(fc), "+x"(ga), "+x"(gb), "+x"(gc));
        }
        const SpreadFields f{fa, fb, fc};
        const SpreadFields g{ga, gb, gc};
        // Written only when the pair loop is done, since putSpread clears the tally that the loop
        // keeps reading.
        putSpread(one, marks, f, records + n * stride);
        putSpread(other, marks, g, records + m * stride);
    }
    // At most one node is left over, when the count is odd; it takes the same steps with one set
    // of sums.
    if (i < count) {
        const std::size_t n = nodeAt(i);
        auto* one = nodeTallies + n * kTallyLanes;
        SpreadFields f{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (const auto* pair = first; pair != end; ++pair) {
            const auto* columns = reinterpret_cast<const __m256i*>(pair->columns.data());
            const __m256i times = _mm256_set1_epi32(both(one, pair->first));
            f.a = _mm256_add_epi32(f.a, _mm256_madd_epi16(times, _mm256_load_si256(columns)));
            f.b = _mm256_add_epi32(f.b, _mm256_madd_epi16(times, _mm256_load_si256(columns + 1)));
            f.c = _mm256_add_epi32(f.c, _mm256_madd_epi16(times, _mm256_load_si256(columns + 2)));
        }
        putSpread(one, marks, f, records + n * stride);
    }
    // Runs last, once every directly spread node, the odd one included, has its record.
    addRecordsAvx2(spread, records, stride);
}

// A node's fields, the first 16 in one vector of 512 bits, as putSpread
// takes them.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) inline
SpreadFields wideFields(__m512i head, __m256i tail) noexcept
{
    // The mask 0xF keeps all four 64-bit lanes, so nothing is zeroed: part 0 is fields 0-7 and
    // part 1 is fields 8-15. The tail passes through as fields 16-23.
    return {_mm512_maskz_extracti64x4_epi64(0xF, head, 0), _mm512_maskz_extracti64x4_epi64(0xF, head, 1), tail};
}

// As spreadTalliesAvx2, each node's first 16 fields in one vector of 512
// bits and the rest in one of 256, so that a pair spreads in two
// multiply-adds a node instead of three.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) void
spreadTalliesAvx512(std::int16_t* nodeTallies, std::size_t nodes, const TallySpread& spread, std::byte* records,
                    std::size_t stride) noexcept
{
    static_assert(kSpreadLanes == 24 && kTallyLanes == 16 && kSpreadKept == 21);
    const __m256i marks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spread.marks.data()));
    const SpreadPair* const first = spread.pairs.data();
    const SpreadPair* const end = first + spread.pairs.size();
    // The same rule as in spreadTalliesAvx2 holds: a pair's two counts must sit in neighbouring
    // lanes, because only its first is used to find them.
    const auto both = [](const std::int16_t* lanes, std::size_t lane) {
        std::int32_t two;
        std::memcpy(&two, lanes + lane, sizeof two);
        return two;
    };
    const bool every = spread.sums.empty();
    const std::size_t count = every ? nodes : spread.direct.size();
    const auto nodeAt = [&spread, every](std::size_t i) -> std::size_t { return every ? i : spread.direct[i]; };
    std::size_t i = 0;
    for (; i + 1 < count; i += 2) {
        const std::size_t n = nodeAt(i);
        const std::size_t m = nodeAt(i + 1);
        auto* one = nodeTallies + n * kTallyLanes;
        auto* other = nodeTallies + m * kTallyLanes;
        __m512i fHead = _mm512_setzero_si512();
        __m512i gHead = fHead;
        __m256i fTail = _mm256_setzero_si256();
        __m256i gTail = fTail;
        for (const auto* pair = first; pair != end; ++pair) {
            // The first 32 columns serve fields 0-15 and the 16 after them fields 16-23. The wide
            // load is unaligned because 32-byte alignment does not promise 64; the tail, 64 bytes
            // further on, may use the aligned load.
            const __m512i head = _mm512_loadu_si512(pair->columns.data());
            const __m256i tail = _mm256_load_si256(reinterpret_cast<const __m256i*>(pair->columns.data() + 32));
            const std::int32_t times = both(one, pair->first);
            const std::int32_t otherTimes = both(other, pair->first);
            fHead = _mm512_add_epi32(fHead, _mm512_madd_epi16(_mm512_set1_epi32(times), head));
            fTail = _mm256_add_epi32(fTail, _mm256_madd_epi16(_mm256_set1_epi32(times), tail));
            gHead = _mm512_add_epi32(gHead, _mm512_madd_epi16(_mm512_set1_epi32(otherTimes), head));
            gTail = _mm256_add_epi32(gTail, _mm256_madd_epi16(_mm256_set1_epi32(otherTimes), tail));
        }
        // Splitting the head back into two halves lets both widths share putSpread, so their
        // records have one layout.
        putSpread(one, marks, wideFields(fHead, fTail), records + n * stride);
        putSpread(other, marks, wideFields(gHead, gTail), records + m * stride);
    }
    if (i < count) {
        const std::size_t n = nodeAt(i);
        auto* one = nodeTallies + n * kTallyLanes;
        __m512i fHead = _mm512_setzero_si512();
        __m256i fTail = _mm256_setzero_si256();
        for (const auto* pair = first; pair != end; ++pair) {
            const __m512i head = _mm512_loadu_si512(pair->columns.data());
            const __m256i tail = _mm256_load_si256(reinterpret_cast<const __m256i*>(pair->columns.data() + 32));
            const std::int32_t times = both(one, pair->first);
            fHead = _mm512_add_epi32(fHead, _mm512_madd_epi16(_mm512_set1_epi32(times), head));
            fTail = _mm256_add_epi32(fTail, _mm256_madd_epi16(_mm256_set1_epi32(times), tail));
        }
        putSpread(one, marks, wideFields(fHead, fTail), records + n * stride);
    }
    // The AVX2 sum serves here too, as it depends only on the layout of the records.
    addRecordsAvx2(spread, records, stride);
}
#endif

} // namespace

NodeSets nodeSetsOf(const std::vector<FlagSet>& sets, const std::vector<std::vector<std::uint8_t>>& signatureNodes)
{
    // Turns the table around, from the nodes of each signature to the sets of each node. With set
    // 0 at nodes 0 and 2 and set 1 at node 2, the result is nodes 0, 2; sets 0, 0, 1; start 0, 1,
    // 3.
    std::vector<std::vector<std::uint32_t>> setsOf;
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (const auto n : signatureNodes[sets[s].signature]) {
            // Grown on demand up to the highest node met, so the number of nodes need not be
            // passed in; gaps stay as empty lists.
            if (setsOf.size() <= n)
                setsOf.resize(std::size_t{n} + 1);
            setsOf[n].push_back(static_cast<std::uint32_t>(s));
        }
    NodeSets out;
    // The leading zero gives the first node its lower bound. With no sets it is the only entry,
    // and the loops over nodes then do nothing.
    out.start.push_back(0);
    for (std::size_t n = 0; n < setsOf.size(); ++n) {
        // Nodes without sets are left out, so an index into nodes is not a node number; users must
        // go through nodes[i]. The narrowing cast below is exact, as node numbers came from 8-bit
        // values.
        if (setsOf[n].empty())
            continue;
        out.nodes.push_back(static_cast<std::uint8_t>(n));
        out.sets.insert(out.sets.end(), setsOf[n].begin(), setsOf[n].end());
        out.start.push_back(static_cast<std::uint32_t>(out.sets.size()));
    }
    return out;
}

void addTallies(Kernel kernel, const CertaintyTally* tallies, std::size_t count, const NodeSets& nodeSets,
                std::int16_t* lanes, std::int16_t* nodeTallies) noexcept
{
#if defined(__x86_64__)
    // The kernels are compared by order, so a wider one also takes this path. The lanes buffer is
    // scratch space and needs count * kTallyLanes entries on either path.
    if (kernel >= Kernel::Avx2) {
        addTalliesAvx2(tallies, count, nodeSets, lanes, nodeTallies);
        return;
    }
#endif
    (void)kernel;
    addTalliesPlain(tallies, count, nodeSets, lanes, nodeTallies);
}

void spreadTallies(Kernel kernel, std::int16_t* nodeTallies, std::size_t nodes, const TallySpread& spread,
                   std::byte* records, std::size_t stride) noexcept
{
#if defined(__x86_64__)
    // The widest kernel is tested first, since it would satisfy the AVX2 test as well. Whichever
    // path runs, the tallies it spreads are cleared, so a second call without addTallies in
    // between would write zeros.
    if (kernel >= Kernel::Avx512) {
        spreadTalliesAvx512(nodeTallies, nodes, spread, records, stride);
        return;
    }
    if (kernel >= Kernel::Avx2) {
        spreadTalliesAvx2(nodeTallies, nodes, spread, records, stride);
        return;
    }
#endif
    (void)kernel;
    // Unlike the vector paths, this one looks up both lanes of a pair by number, and it leaves the
    // spare lane at the end of a directly spread record untouched.
    spreadTalliesPlain(nodeTallies, nodes, spread, records, stride);
}

} // namespace km::scoreskernel
