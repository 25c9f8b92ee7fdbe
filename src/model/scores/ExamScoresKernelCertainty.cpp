// The certainty half of the vectorised kernel: each answer's mark
// classified into level masks, and the counts per level and correctness of
// each set of positions (summed into the nodes' tallies where the walk
// does so itself). The walk with AVX-512 is in
// ExamScoresKernelCertainty512.cpp; spreading counts into the nodes'
// detail fields, in ExamScoresKernelSpread.cpp.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresKernelCertaintySteps.h"
#include "model/scores/ExamScoresKernelSteps.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel {

using namespace steps;


namespace {

#if defined(__x86_64__)

// The mark masks of 32 lanes: either byte blank or missing, either a
// multiple mark, then the mark at each level.
template <int levels>
struct Marks32 {
    std::uint32_t eitherBlank;
    std::uint32_t eitherMultiple;
    std::array<std::uint32_t, levels> level;
};

// The bytes the marks are compared with.
struct MarkBytes {
    __m256i low7;
    __m256i blank;
    __m256i missing;
    __m256i multiple;
    __m256i tag[kMostLevels];
};

[[gnu::always_inline]] __attribute__((target("avx2"))) inline void setMarkBytes(MarkBytes& bytes,
                                                                                const MarkTags& tags) noexcept
{
    bytes.low7 = _mm256_set1_epi8(0x7F);
    bytes.blank = _mm256_set1_epi8(static_cast<char>(kBlankByte));
    bytes.missing = _mm256_set1_epi8(static_cast<char>(kMissingByte));
    bytes.multiple = _mm256_set1_epi8('>');
    for (std::size_t k = 0; k < kMostLevels; ++k)
        bytes.tag[k] = _mm256_set1_epi8(static_cast<char>(tags.tag[k]));
}

template <int levels>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline Marks32<levels>
marksAvx2(const std::uint8_t* answers, const std::uint8_t* marks, const MarkBytes& bytes) noexcept
{
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(answers)), bytes.low7);
    const __m256i m = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks)), bytes.low7);
    Marks32<levels> out;
    out.eitherBlank =
        mask(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, bytes.blank), _mm256_cmpeq_epi8(a, bytes.missing)),
                             _mm256_or_si256(_mm256_cmpeq_epi8(m, bytes.blank), _mm256_cmpeq_epi8(m, bytes.missing))));
    out.eitherMultiple = mask(_mm256_or_si256(_mm256_cmpeq_epi8(a, bytes.multiple), _mm256_cmpeq_epi8(m, bytes.multiple)));
#pragma GCC unroll 5
    for (int k = 0; k < levels; ++k)
        out.level[static_cast<std::size_t>(k)] = mask(_mm256_cmpeq_epi8(m, bytes.tag[k]));
    return out;
}

template <int levels>
__attribute__((target("avx2"))) void classifyMarksWordsAvx2(const Lanes& lanes, const MarkTags& tags,
                                                            const std::uint8_t* from, std::size_t readable,
                                                            std::size_t markOffset, std::uint64_t* masks) noexcept
{
    MarkBytes bytes;
    setMarkBytes(bytes, tags);
    const std::uint32_t words = lanes.words;
    std::uint64_t* eitherBlank = masks + static_cast<std::size_t>(kEitherBlankMask) * words;
    std::uint64_t* eitherMultiple = masks + static_cast<std::size_t>(kEitherMultipleMask) * words;
    std::uint64_t* level = masks + static_cast<std::size_t>(kFirstLevelMask) * words;
    alignas(32) std::uint8_t spare[64];
    alignas(32) std::uint8_t markSpare[64];
    const auto join = [](std::uint32_t low, std::uint32_t high) { return low | (std::uint64_t{high} << 32); };
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::size_t at = lanes.base + std::size_t{w} * 64;
        const auto* a = lanesAt(from, readable, at, 64, spare);
        const auto* m = lanesAt(from, readable, at + markOffset, 64, markSpare);
        const auto low = marksAvx2<levels>(a, m, bytes);
        const auto high = marksAvx2<levels>(a + 32, m + 32, bytes);
        eitherBlank[w] = join(low.eitherBlank, high.eitherBlank);
        eitherMultiple[w] = join(low.eitherMultiple, high.eitherMultiple);
#pragma GCC unroll 5
        for (int k = 0; k < levels; ++k)
            level[static_cast<std::size_t>(k) * words + w] =
                join(low.level[static_cast<std::size_t>(k)], high.level[static_cast<std::size_t>(k)]);
    }
}

void classifyMarksAvx2(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                       std::size_t markOffset, std::uint64_t* masks) noexcept
{
    atLevels<kMostLevels>(tags.levels, [&](auto n) {
        classifyMarksWordsAvx2<decltype(n)::value>(lanes, tags, from, readable, markOffset, masks);
    });
}

void classifyMarksSse2(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                       std::size_t markOffset, std::uint64_t* masks) noexcept
{
    const __m128i low7 = _mm_set1_epi8(0x7F);
    const __m128i blank = _mm_set1_epi8(static_cast<char>(kBlankByte));
    const __m128i missing = _mm_set1_epi8(static_cast<char>(kMissingByte));
    const __m128i multiple = _mm_set1_epi8('>');
    __m128i tag[kMostLevels];
    for (std::size_t k = 0; k < kMostLevels; ++k)
        tag[k] = _mm_set1_epi8(static_cast<char>(tags.tag[k]));
    const std::uint32_t words = lanes.words;
    alignas(16) std::uint8_t spare[16];
    alignas(16) std::uint8_t markSpare[16];
    MaskWriter out(masks, words);
    for (std::size_t chunk = 0; chunk < std::size_t{words} * 2; ++chunk) {
        std::array<std::uint32_t, 2 + kMostLevels> bits{};
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = lanes.base + chunk * 32 + half * 16;
            const __m128i a = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanesAt(from, readable, at, 16, spare))), low7);
            const __m128i m = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanesAt(from, readable, at + markOffset, 16, markSpare))),
                low7);
            const __m128i eitherBlank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, blank), _mm_cmpeq_epi8(a, missing)),
                                                     _mm_or_si128(_mm_cmpeq_epi8(m, blank), _mm_cmpeq_epi8(m, missing)));
            const __m128i eitherMultiple = _mm_or_si128(_mm_cmpeq_epi8(a, multiple), _mm_cmpeq_epi8(m, multiple));
            const auto shift = static_cast<std::uint32_t>(half * 16);
            bits[0] |= static_cast<std::uint32_t>(_mm_movemask_epi8(eitherBlank)) << shift;
            bits[1] |= static_cast<std::uint32_t>(_mm_movemask_epi8(eitherMultiple)) << shift;
            for (std::size_t k = 0; k < static_cast<std::size_t>(tags.levels); ++k)
                bits[2 + k] |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m, tag[k]))) << shift;
        }
        for (int k = 0; k < 2 + tags.levels; ++k)
            out.put(kEitherBlankMask + k, chunk, bits[static_cast<std::size_t>(k)]);
    }
}

#endif

// Per word, the right answers and those whose mark may give a level,
// from the answers' cells and each lane's flags, side by side: word w's at
// flagMasks[2 * w] and the next.
[[gnu::always_inline]] inline void makeFlagMasks(const std::uint64_t* selectors, std::uint32_t laneWords,
                                                 const std::uint64_t* answerMasks, std::size_t answerStride,
                                                 std::uint64_t* flagMasks) noexcept
{
    for (std::uint32_t w = 0; w < laneWords; ++w) {
        const auto flags = wordFlags<FlagPick::Selectors>(w, answerMasks, answerStride, selectors);
        flagMasks[2 * w] = flags.correct;
        flagMasks[2 * w + 1] = flags.mayLevel;
    }
}

// A set's tally from its counts: right, at each level and right at each
// level, either blank and either multiple.
template <int levels>
[[gnu::always_inline]] inline void finishTally(std::uint64_t count, std::uint64_t correct, const std::uint64_t* atLevel,
                                               const std::uint64_t* rightAtLevel, std::uint64_t eitherBlank,
                                               std::uint64_t eitherMultiple, CertaintyTally& t) noexcept
{
    std::uint64_t noLevel[2] = {count - correct, correct};
#pragma GCC unroll 5
    for (int level = 0; level < levels; ++level) {
        const auto rightOnes = rightAtLevel[level];
        const auto wrong = atLevel[level] - rightOnes;
        t.level[static_cast<std::size_t>(level + 1) * 2] = static_cast<std::uint32_t>(wrong);
        t.level[static_cast<std::size_t>(level + 1) * 2 + 1] = static_cast<std::uint32_t>(rightOnes);
        noLevel[0] -= wrong;
        noLevel[1] -= rightOnes;
    }
    t.level[0] = static_cast<std::uint32_t>(noLevel[0]);
    t.level[1] = static_cast<std::uint32_t>(noLevel[1]);
    t.eitherBlank = static_cast<std::uint32_t>(eitherBlank);
    t.eitherMultiple = static_cast<std::uint32_t>(eitherMultiple);
}

// One walk over the set words in word order, each word's counts packed
// four to a counter of its set (16 bits each: no set holds 2^16
// positions), whatever set it belongs to.
template <int levels>
[[gnu::always_inline]] inline void tallyCertaintyBody(const std::vector<FlagSet>& sets,
                                                      const std::uint64_t* selectors,
                                                      const std::vector<SetWord>& words, std::uint32_t laneWords,
                                                      const std::uint64_t* answerMasks, std::size_t answerStride,
                                                      std::uint64_t* masks, std::uint64_t* counts,
                                                      CertaintyTally* out) noexcept
{
    static_assert(levels <= kMostLevels && kMostLevels <= 5);
    auto* flagMasks = masks + static_cast<std::size_t>(kMostCertaintyMasks) * laneWords;
    makeFlagMasks(selectors, laneWords, answerMasks, answerStride, flagMasks);
    // Counters: right, either blank, either multiple, at level 4; at levels
    // 0-3; right at levels 0-3; right at level 4; each kind apart, so that
    // a set's are added one by one.
    const std::size_t setCount = sets.size();
    std::fill_n(counts, setCount * 4, std::uint64_t{0});
    const auto* levelMasks = masks + static_cast<std::size_t>(kFirstLevelMask) * laneWords;
    const auto* blankMasks = masks + static_cast<std::size_t>(kEitherBlankMask) * laneWords;
    const auto* multipleMasks = masks + static_cast<std::size_t>(kEitherMultipleMask) * laneWords;
    const auto count = [](std::uint64_t bits) { return static_cast<std::uint64_t>(std::popcount(bits)); };
    for (const auto& entry : words) {
        const std::size_t w = entry.word;
        const auto bits = entry.bits;
        const auto* flagMask = flagMasks + 2 * w;
        const auto isCorrect = flagMask[0] & bits;
        const auto mayLevel = flagMask[1] & bits;
        std::uint64_t first = count(isCorrect) + (count(blankMasks[w] & bits) << 16)
                              + (count(multipleMasks[w] & bits) << 32);
        std::uint64_t atLevel = 0;
        std::uint64_t rightAt = 0;
        std::uint64_t rightAtLast = 0;
#pragma GCC unroll 5
        for (int level = 0; level < levels; ++level) {
            const auto at = levelMasks[static_cast<std::size_t>(level) * laneWords + w] & mayLevel;
            if (level < 4) {
                atLevel += count(at) << (16 * level);
                rightAt += count(at & isCorrect) << (16 * level);
            } else {
                first += count(at) << 48;
                rightAtLast += count(at & isCorrect);
            }
        }
        auto* counter = counts + entry.set;
        counter[0] += first;
        counter[setCount] += atLevel;
        counter[2 * setCount] += rightAt;
        if constexpr (levels > 4)
            counter[3 * setCount] += rightAtLast;
    }
    const auto field = [](std::uint64_t packed, int k) { return (packed >> (16 * k)) & 0xFFFF; };
    for (std::size_t s = 0; s < setCount; ++s) {
        const std::uint64_t first = counts[s];
        std::uint64_t atLevel[kMostLevels] = {};
        std::uint64_t rightAt[kMostLevels] = {};
        for (int level = 0; level < 4; ++level) {
            atLevel[level] = field(counts[setCount + s], level);
            rightAt[level] = field(counts[2 * setCount + s], level);
        }
        atLevel[4] = field(first, 3);
        rightAt[4] = counts[3 * setCount + s];
        finishTally<levels>(sets[s].count, field(first, 0), atLevel, rightAt, field(first, 1), field(first, 2), out[s]);
    }
}

#if defined(__x86_64__)
// Adds a set word's counts to its set's three vectors of counters: the
// lanes of `first` (correct, either blank, either multiple), the words at
// each level and those right at each level.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void addCertaintyCounts(std::uint64_t* counts,
                                                                                      __m256i first, __m256i atLevel,
                                                                                      __m256i rightAt) noexcept
{
    auto* counter = reinterpret_cast<__m256i*>(counts);
    _mm256_storeu_si256(counter, _mm256_add_epi64(_mm256_loadu_si256(counter), laneCounts(first)));
    _mm256_storeu_si256(counter + 1, _mm256_add_epi64(_mm256_loadu_si256(counter + 1), laneCounts(atLevel)));
    _mm256_storeu_si256(counter + 2, _mm256_add_epi64(_mm256_loadu_si256(counter + 2), laneCounts(rightAt)));
}

// Each set's tally from its counters.
template <int levels>
[[gnu::always_inline]] inline void finishCertaintyCounts(const std::vector<FlagSet>& sets, const std::uint64_t* counts,
                                                         CertaintyTally* out) noexcept
{
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const auto* c = counts + s * kCertaintyCounters;
        finishTally<levels>(sets[s].count, c[0], c + 4, c + 8, c[1], c[2], out[s]);
    }
}

// The same walk four counts to a vector: each word's level masks and its
// either-blank and either-multiple masks are laid side by side first, so
// that a set word takes its counts from three vectors. Up to four levels.
template <int levels>
__attribute__((target("avx2"))) void tallyCertaintyAvx2(const std::vector<FlagSet>& sets,
                                                        const std::uint64_t* selectors,
                                                        const std::vector<SetWord>& words, std::uint32_t laneWords,
                                                        const std::uint64_t* answerMasks, std::size_t answerStride,
                                                        std::uint64_t* masks, std::uint64_t* counts,
                                                        CertaintyTally* out) noexcept
{
    static_assert(levels <= 4);
    // Per word: the marks at levels 0-3; nothing, either blank, either
    // multiple, nothing; the right answers and those whose mark may give
    // a level.
    constexpr std::size_t kSide = 10;
    auto* sideBySide = masks + static_cast<std::size_t>(kMostCertaintyMasks) * laneWords;
    const auto* levelMasks = masks + static_cast<std::size_t>(kFirstLevelMask) * laneWords;
    const auto* blankMasks = masks + static_cast<std::size_t>(kEitherBlankMask) * laneWords;
    const auto* multipleMasks = masks + static_cast<std::size_t>(kEitherMultipleMask) * laneWords;
    for (std::uint32_t w = 0; w < laneWords; ++w) {
        std::uint64_t* at = sideBySide + kSide * std::size_t{w};
        for (int level = 0; level < 4; ++level)
            at[level] = level < levels ? levelMasks[static_cast<std::size_t>(level) * laneWords + w] : 0;
        at[4] = 0;
        at[5] = blankMasks[w];
        at[6] = multipleMasks[w];
        at[7] = 0;
        const auto flags = wordFlags<FlagPick::Selectors>(w, answerMasks, answerStride, selectors);
        at[8] = flags.correct;
        at[9] = flags.mayLevel;
    }
    // Per set, three vectors: right, either blank, either multiple,
    // nothing; at levels 0-3; right at levels 0-3.
    std::fill_n(counts, sets.size() * kCertaintyCounters, std::uint64_t{0});
    for (const auto& entry : words) {
        const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(entry.bits));
        const auto* at = sideBySide + kSide * std::size_t{entry.word};
        const __m256i isCorrect = _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(at[8])), bits);
        const __m256i mayLevel = _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(at[9])), bits);
        const auto* side = reinterpret_cast<const __m256i*>(at);
        const __m256i atLevel = _mm256_and_si256(_mm256_loadu_si256(side), mayLevel);
        const __m256i rightAt = _mm256_and_si256(atLevel, isCorrect);
        const __m256i first = _mm256_blend_epi32(_mm256_and_si256(_mm256_loadu_si256(side + 1), bits), isCorrect, 0x03);
        addCertaintyCounts(counts + std::size_t{entry.set} * kCertaintyCounters, first, atLevel, rightAt);
    }
    finishCertaintyCounts<levels>(sets, counts, out);
}
#endif

#if defined(__x86_64__)
// The mark masks and the certainty tally: first every word's mark masks,
// in a loop that keeps its bytes in registers, each word's side by side
// (at levels 0-3, below four levels either multiple in the last; either
// blank, either multiple) and each half of a word written as it is made;
// then one walk over the set words in word order. A set word's counts are
// split between the vector and the scalar units: the marks at each level
// and those right at each level four to a vector (below four levels,
// either multiple and either blank in the spare lanes), the right answers
// by popcount (at four levels either blank and either multiple too),
// packed 16 bits each into one word. With `inBytes` (fewer than 32 words,
// each set's at most once) a set's vector counts are kept a byte for each
// byte of the masks, at most 8 a word, and summed once at the end.
// One word's marks side by side at `to`, each half written as it is made.
template <int levels>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
sideWordAvx2(const std::uint8_t* a, const std::uint8_t* m, const MarkBytes& bytes, std::uint64_t* to) noexcept
{
    const auto put = [](std::uint64_t* word, std::uint32_t lowHalf, std::uint32_t highHalf) {
        std::memcpy(word, &lowHalf, sizeof lowHalf);
        std::memcpy(reinterpret_cast<std::byte*>(word) + sizeof lowHalf, &highHalf, sizeof highHalf);
    };
    const auto low = marksAvx2<levels>(a, m, bytes);
    const auto high = marksAvx2<levels>(a + 32, m + 32, bytes);
#pragma GCC unroll 4
    for (int k = 0; k < levels; ++k)
        put(to + k, low.level[static_cast<std::size_t>(k)], high.level[static_cast<std::size_t>(k)]);
    // Below four levels the last lane holds either multiple.
    for (int k = levels; k < (levels < 4 ? 3 : 4); ++k)
        to[k] = 0;
    put(to + 4, low.eitherBlank, high.eitherBlank);
    put(to + (levels < 4 ? 3 : 5), low.eitherMultiple, high.eitherMultiple);
}

// With `ahead`, the marks' lines that far on are asked for word by word,
// as classify asks for the answers'.
template <int levels>
__attribute__((target("avx2"))) void sideMarksAvx2(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                                                   std::size_t readable, std::size_t markOffset, std::uint64_t* side,
                                                   std::ptrdiff_t ahead) noexcept
{
    MarkBytes bytes;
    setMarkBytes(bytes, tags);
    // The words whose answers and marks lie wholly in what may be read
    // are read where they lie; any after them from padded copies.
    const std::size_t reach = lanes.base + markOffset + 64;
    const std::size_t inPlace = std::min<std::size_t>(lanes.words, readable < reach ? 0 : (readable - reach) / 64 + 1);
    const std::uint8_t* at = from + lanes.base;
    if (ahead != 0 && inPlace != 0)
        __builtin_prefetch(lineAhead(at + markOffset, ahead));
    for (std::size_t w = 0; w < inPlace; ++w) {
        if (ahead != 0)
            __builtin_prefetch(lineAhead(at + w * 64 + markOffset + 64, ahead));
        sideWordAvx2<levels>(at + w * 64, at + w * 64 + markOffset, bytes, side + kSideMasks * w);
    }
    alignas(32) std::uint8_t spare[64];
    alignas(32) std::uint8_t markSpare[64];
    for (std::size_t w = inPlace; w < lanes.words; ++w) {
        const std::size_t lane = lanes.base + w * 64;
        sideWordAvx2<levels>(lanesAt(from, readable, lane, 64, spare),
                             lanesAt(from, readable, lane + markOffset, 64, markSpare), bytes, side + kSideMasks * w);
    }
}

template <int levels, bool inBytes, FlagPick pick>
__attribute__((target("avx2,popcnt,bmi"))) void countCertaintyAvx2(const Lanes& lanes, const MarkTags& tags,
                                                               const std::uint8_t* from, std::size_t readable,
                                                               std::size_t markOffset,
                                                               const std::vector<FlagSet>& sets,
                                                               const std::uint64_t* selectors,
                                                               const std::vector<SetWord>& words,
                                                               const std::uint64_t* answerMasks,
                                                               std::size_t answerStride, std::uint64_t* masks,
                                                               std::uint64_t* counts, const CountsOut& out,
                                                               std::ptrdiff_t ahead) noexcept
{
    static_assert(levels <= 4);
    // Below four levels either multiple and either blank are counted in
    // the vectors' spare lanes; at four, by popcount.
    constexpr bool spareLanes = levels < 4;
    // The answers' masks may lie at the start of `masks`.
    std::uint64_t* sideMasks = masks + static_cast<std::size_t>(kEitherBlankMask) * lanes.words;
    sideMarksAvx2<levels>(lanes, tags, from, readable, markOffset, sideMasks, ahead);
    // Per set, in three arrays: the vector counts at levels 0-3 (or
    // either multiple last), those right at levels 0-3, the packed word.
    const std::size_t setCount = sets.size();
    auto* atLevelCounts = reinterpret_cast<__m256i*>(counts);
    auto* rightAtCounts = reinterpret_cast<__m256i*>(counts + 4 * setCount);
    auto* packedCounts = counts + 8 * setCount;
    std::fill_n(counts, setCount * kCertaintyCounters, std::uint64_t{0});
    // Either multiple is counted whatever the lane's flags.
    const __m256i lastLevel = spareLanes ? _mm256_setr_epi64x(0, 0, 0, -1) : _mm256_setzero_si256();
    const SetWord* entry = words.data();
    const SetWord* const end = entry + words.size();
    while (entry != end) {
        const std::size_t w = entry->word;
        const auto [correct, mayLevel] = wordFlags<pick>(w, answerMasks, answerStride, selectors);
        const auto* side = sideMasks + kSideMasks * w;
        // Each set word's scalar counts take the lanes outside these.
        const auto notCorrect = ~correct;
        const auto notBlank = ~side[4];
        const auto notMultiple = ~side[5];
        const __m256i atLevel =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(side)),
                             _mm256_or_si256(_mm256_set1_epi64x(static_cast<long long>(mayLevel)), lastLevel));
        __m256i rightAt = _mm256_and_si256(atLevel, _mm256_set1_epi64x(static_cast<long long>(correct)));
        if constexpr (spareLanes)
            rightAt = _mm256_blend_epi32(rightAt, _mm256_set1_epi64x(static_cast<long long>(~notBlank)), 0xC0);
        do {
            const auto bits = entry->bits;
            const std::size_t set = entry->set;
            std::uint64_t packed = static_cast<std::uint64_t>(std::popcount(~notCorrect & bits));
            if constexpr (!spareLanes)
                packed += (static_cast<std::uint64_t>(std::popcount(~notBlank & bits)) << 16)
                          + (static_cast<std::uint64_t>(std::popcount(~notMultiple & bits)) << 32);
            packedCounts[set] += packed;
            // The bits read from memory straight into every lane.
            const __m256i wide =
                _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(&entry->bits)));
            const __m256i setAtLevel = _mm256_and_si256(atLevel, wide);
            const __m256i setRightAt = _mm256_and_si256(rightAt, wide);
            auto* atCounter = atLevelCounts + set;
            auto* rightCounter = rightAtCounts + set;
            if constexpr (inBytes) {
                _mm256_storeu_si256(atCounter, _mm256_add_epi8(_mm256_loadu_si256(atCounter), byteCounts(setAtLevel)));
                _mm256_storeu_si256(rightCounter,
                                    _mm256_add_epi8(_mm256_loadu_si256(rightCounter), byteCounts(setRightAt)));
            } else {
                _mm256_storeu_si256(atCounter,
                                    _mm256_add_epi64(_mm256_loadu_si256(atCounter), laneCounts(setAtLevel)));
                _mm256_storeu_si256(rightCounter,
                                    _mm256_add_epi64(_mm256_loadu_si256(rightCounter), laneCounts(setRightAt)));
            }
            ++entry;
        } while (entry != end && entry->word == w);
    }
    for (std::size_t s = 0; s < setCount; ++s) {
        __m256i atLevel = _mm256_loadu_si256(atLevelCounts + s);
        __m256i rightAt = _mm256_loadu_si256(rightAtCounts + s);
        if constexpr (inBytes) {
            atLevel = laneSums(atLevel);
            rightAt = laneSums(rightAt);
        }
        putSetCounts<levels>(sets, s, packedCounts[s], atLevel, rightAt, out);
    }
    if (out.setLanes)
        sumNodeLanes(*out.nodeSets, out.setLanes, out.nodeTallies);
}
#endif

// The tally for the number of levels the tags give, each count in a
// register.
[[gnu::always_inline]] inline void tallyCertaintyLevels(const std::vector<FlagSet>& sets,
                                                        const std::uint64_t* selectors,
                                                        const std::vector<SetWord>& words, std::uint32_t laneWords,
                                                        int levels, const std::uint64_t* answerMasks,
                                                        std::size_t answerStride, std::uint64_t* masks,
                                                        std::uint64_t* counts, CertaintyTally* out) noexcept
{
    atLevels<kMostLevels>(levels, [&](auto n) {
        tallyCertaintyBody<decltype(n)::value>(sets, selectors, words, laneWords, answerMasks, answerStride, masks,
                                               counts, out);
    });
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) void tallyCertaintyPopcnt(const std::vector<FlagSet>& sets,
                                                               const std::uint64_t* selectors,
                                                               const std::vector<SetWord>& words,
                                                               std::uint32_t laneWords, int levels,
                                                               const std::uint64_t* answerMasks,
                                                               std::size_t answerStride, std::uint64_t* masks,
                                                               std::uint64_t* counts, CertaintyTally* out) noexcept
{
    tallyCertaintyLevels(sets, selectors, words, laneWords, levels, answerMasks, answerStride, masks, counts, out);
}
#endif

} // namespace

void classifyMarks(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                   std::size_t readable, std::size_t markOffset, std::uint64_t* masks) noexcept
{
#if defined(__x86_64__)
    if (kernel >= Kernel::Avx2)
        classifyMarksAvx2(lanes, tags, from, readable, markOffset, masks);
    else
        classifyMarksSse2(lanes, tags, from, readable, markOffset, masks);
#else
    (void)kernel;
    MaskWriter out(masks, lanes.words);
    for (std::size_t chunk = 0; chunk < std::size_t{lanes.words} * 2; ++chunk) {
        std::array<std::uint32_t, 2 + kMostLevels> bits{};
        for (std::uint32_t k = 0; k < 32; ++k) {
            const std::size_t at = lanes.base + chunk * 32 + k;
            const std::uint8_t a = at < readable ? from[at] & 0x7F : kBlankByte;
            const std::uint8_t m = at + markOffset < readable ? from[at + markOffset] & 0x7F : kBlankByte;
            const auto isBlank = [](std::uint8_t c) { return c == kBlankByte || c == kMissingByte; };
            if (isBlank(a) || isBlank(m))
                bits[0] |= 1u << k;
            if (a == '>' || m == '>')
                bits[1] |= 1u << k;
            if (const int level = levelOf(m, tags); level >= 0)
                bits[2 + static_cast<std::size_t>(level)] |= 1u << k;
        }
        for (int k = 0; k < 2 + tags.levels; ++k)
            out.put(kEitherBlankMask + k, chunk, bits[static_cast<std::size_t>(k)]);
    }
#endif
}

void tallyCertainty(Kernel kernel, const std::vector<FlagSet>& sets, const std::uint64_t* selectors,
                    const std::vector<SetWord>& words, std::uint32_t laneWords, int levels,
                    const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                    std::uint64_t* counts, CertaintyTally* out) noexcept
{
#if defined(__x86_64__)
    if (kernel >= Kernel::Avx2 && levels <= 4) {
        atLevels<4>(levels, [&](auto n) {
            tallyCertaintyAvx2<decltype(n)::value>(sets, selectors, words, laneWords, answerMasks, answerStride,
                                                   masks, counts, out);
        });
        return;
    }
    if (hasPopcnt()) {
        tallyCertaintyPopcnt(sets, selectors, words, laneWords, levels, answerMasks, answerStride, masks, counts, out);
        return;
    }
#endif
    (void)kernel;
    tallyCertaintyLevels(sets, selectors, words, laneWords, levels, answerMasks, answerStride, masks, counts, out);
}

namespace {

// The certainty counts with AVX2 where the levels allow, into `out`;
// false where they do not.
bool countCertaintyWide(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                        std::size_t readable, std::size_t markOffset, const std::vector<FlagSet>& sets,
                        const std::uint64_t* selectors, const std::vector<SetWord>& words,
                        const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                        std::uint64_t* counts, const CountsOut& out, FlagPick pick, std::ptrdiff_t ahead) noexcept
{
#if defined(__x86_64__)
    if (kernel == Kernel::Avx512
        && countCertaintyAvx512(lanes, tags, from, readable, markOffset, sets, selectors, words, answerMasks,
                                answerStride, masks, counts, out, pick, ahead))
        return true;
    if (kernel >= Kernel::Avx2 && tags.levels <= 4) {
        // A byte of a set's counts takes at most 8 a word.
        const bool inBytes = lanes.words <= 255 / 8;
        atLevels<4>(tags.levels, [&](auto n) {
            constexpr int levels = decltype(n)::value;
            const auto walk = [&](auto bytes, auto picked) {
                countCertaintyAvx2<levels, decltype(bytes)::value, decltype(picked)::value>(
                    lanes, tags, from, readable, markOffset, sets, selectors, words, answerMasks, answerStride, masks,
                    counts, out, ahead);
            };
            using ByMasks = std::integral_constant<FlagPick, FlagPick::RightAndInside>;
            using BySelectors = std::integral_constant<FlagPick, FlagPick::Selectors>;
            if (pick == FlagPick::RightAndInside)
                inBytes ? walk(std::true_type{}, ByMasks{}) : walk(std::false_type{}, ByMasks{});
            else
                inBytes ? walk(std::true_type{}, BySelectors{}) : walk(std::false_type{}, BySelectors{});
        });
        return true;
    }
#endif
    (void)kernel, (void)lanes, (void)tags, (void)from, (void)readable, (void)markOffset, (void)sets;
    (void)selectors, (void)words, (void)answerMasks, (void)answerStride, (void)masks, (void)counts, (void)out;
    (void)pick, (void)ahead;
    return false;
}

} // namespace

void countCertainty(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                    std::size_t readable, std::size_t markOffset, const std::vector<FlagSet>& sets,
                    const std::uint64_t* selectors, const std::vector<SetWord>& words,
                    const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                    std::uint64_t* counts, CertaintyTally* out, FlagPick pick, std::ptrdiff_t ahead) noexcept
{
    CountsOut to;
    to.tallies = out;
    if (countCertaintyWide(kernel, lanes, tags, from, readable, markOffset, sets, selectors, words, answerMasks,
                           answerStride, masks, counts, to, pick, ahead))
        return;
    classifyMarks(kernel, lanes, tags, from, readable, markOffset, masks);
    tallyCertainty(kernel, sets, selectors, words, lanes.words, tags.levels, answerMasks, answerStride, masks, counts,
                   out);
}

void countCertaintyByNode(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                          std::size_t readable, std::size_t markOffset, const std::vector<FlagSet>& sets,
                          const std::uint64_t* selectors, const std::vector<SetWord>& words,
                          const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                          std::uint64_t* counts, CertaintyTally* tallies, const NodeSets& nodeSets,
                          std::int16_t* setLanes, std::int16_t* nodeTallies, FlagPick pick,
                          std::ptrdiff_t ahead) noexcept
{
    CountsOut to;
    to.nodeSets = &nodeSets;
    to.setLanes = setLanes;
    to.nodeTallies = nodeTallies;
    if (countCertaintyWide(kernel, lanes, tags, from, readable, markOffset, sets, selectors, words, answerMasks,
                           answerStride, masks, counts, to, pick, ahead))
        return;
    // The wide walk declined: the marks, the tallies and their sums apart.
    classifyMarks(kernel, lanes, tags, from, readable, markOffset, masks);
    tallyCertainty(kernel, sets, selectors, words, lanes.words, tags.levels, answerMasks, answerStride, masks, counts,
                   tallies);
    addTallies(kernel, tallies, sets.size(), nodeSets, setLanes, nodeTallies);
}

} // namespace km::scoreskernel
