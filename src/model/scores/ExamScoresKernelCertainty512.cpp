// The certainty half of the vectorised kernel on processors with
// AVX-512: each byte of a word's answers and marks classed by one look-up,
// each mask tested from the classes straight into a mask register, and a
// set word's counts by level and right at each level popcounted eight
// lanes at once.
#include "model/scores/ExamScoresKernelCertaintySteps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel::steps {

#if defined(__x86_64__)
namespace {

// The marks' classes are looked up with a byte permute, which some
// processors with AVX-512 lack.
bool hasVbmi() noexcept
{
    static const bool vbmi = __builtin_cpu_supports("avx512vbmi");
    return vbmi;
}

// Each 7-bit byte's class as a mark or an answer: either blank or
// missing, a multiple mark, then each level's tag; looked up by the
// byte's low seven bits, two vectors of 64.
inline constexpr std::uint8_t kBlankClass = 1;
inline constexpr std::uint8_t kMultipleClass = 2;
inline constexpr std::uint8_t kFirstLevelClass = 4;

alignas(64) inline constexpr std::array<std::uint8_t, 128> kByteClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    classes[kBlankByte] = kBlankClass;
    classes[kMissingByte] = kBlankClass;
    classes['>'] = kMultipleClass;
    return classes;
}();

alignas(64) inline constexpr std::array<std::uint8_t, 128> kByteValues = [] {
    std::array<std::uint8_t, 128> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i);
    return values;
}();

// The classes of answers and of marks (with their levels), low and high
// halves.
struct ByteClasses {
    __m512i answer[2];
    __m512i mark[2];
};

template <int levels>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw"))) inline void
setByteClasses(ByteClasses& classes, const MarkTags& tags) noexcept
{
    for (std::size_t half = 0; half < 2; ++half) {
        const __m512i values = _mm512_load_si512(kByteValues.data() + 64 * half);
        classes.answer[half] = _mm512_load_si512(kByteClasses.data() + 64 * half);
        classes.mark[half] = classes.answer[half];
#pragma GCC unroll 4
        for (int k = 0; k < levels; ++k) {
            const auto tag = static_cast<char>(tags.tag[static_cast<std::size_t>(k)]);
            const __mmask64 tagged = _mm512_cmpeq_epi8_mask(values, _mm512_set1_epi8(tag));
            classes.mark[half] = _mm512_or_si512(
                classes.mark[half], _mm512_maskz_set1_epi8(tagged, static_cast<char>(kFirstLevelClass << k)));
        }
    }
}

// One word's marks side by side at `to`, as sideWordAvx2 lays them: each
// byte's class looked up by its low seven bits, the masks tested from
// them.
template <int levels>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void
sideWordAvx512(const std::uint8_t* a, const std::uint8_t* m, const ByteClasses& classes, std::uint64_t* to) noexcept
{
    const __m512i answer = _mm512_permutex2var_epi8(classes.answer[0], _mm512_loadu_si512(a), classes.answer[1]);
    const __m512i mark = _mm512_permutex2var_epi8(classes.mark[0], _mm512_loadu_si512(m), classes.mark[1]);
    const __m512i either = _mm512_or_si512(answer, mark);
#pragma GCC unroll 4
    for (int k = 0; k < levels; ++k)
        to[k] = _cvtmask64_u64(
            _mm512_test_epi8_mask(mark, _mm512_set1_epi8(static_cast<char>(kFirstLevelClass << k))));
    for (int k = levels; k < (levels < 4 ? 3 : 4); ++k)
        to[k] = 0;
    to[4] = _cvtmask64_u64(_mm512_test_epi8_mask(either, _mm512_set1_epi8(kBlankClass)));
    to[levels < 4 ? 3 : 5] = _cvtmask64_u64(_mm512_test_epi8_mask(either, _mm512_set1_epi8(kMultipleClass)));
}

// sideMarksAvx2 a word to a step.
template <int levels>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
sideMarksAvx512(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                std::size_t markOffset, std::uint64_t* side, std::ptrdiff_t ahead) noexcept
{
    ByteClasses classes;
    setByteClasses<levels>(classes, tags);
    const std::size_t reach = lanes.base + markOffset + 64;
    const std::size_t inPlace = std::min<std::size_t>(lanes.words, readable < reach ? 0 : (readable - reach) / 64 + 1);
    const std::uint8_t* at = from + lanes.base;
    if (ahead != 0 && inPlace != 0)
        __builtin_prefetch(lineAhead(at + markOffset, ahead));
    for (std::size_t w = 0; w < inPlace; ++w) {
        if (ahead != 0)
            __builtin_prefetch(lineAhead(at + w * 64 + markOffset + 64, ahead));
        sideWordAvx512<levels>(at + w * 64, at + w * 64 + markOffset, classes, side + kSideMasks * w);
    }
    alignas(64) std::uint8_t spare[64];
    alignas(64) std::uint8_t markSpare[64];
    for (std::size_t w = inPlace; w < lanes.words; ++w) {
        const std::size_t lane = lanes.base + w * 64;
        sideWordAvx512<levels>(lanesAt(from, readable, lane, 64, spare),
                               lanesAt(from, readable, lane + markOffset, 64, markSpare), classes,
                               side + kSideMasks * w);
    }
}

// putTallyLanes from counts summed in 16-bit lanes: the marks at levels
// 0-3, then those right at each (below four levels, either multiple and
// either blank last in each half).
template <int levels>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
putTallyLanes16(std::uint32_t count, std::uint64_t packed, __m128i counts, std::int16_t* out) noexcept
{
    constexpr bool spareLanes = levels < 4;
    const __m128i rightAt = _mm_srli_si128(counts, 8);
    // Per level, wrong then right in one 32-bit lane.
    __m128i byLevel = _mm_unpacklo_epi16(_mm_sub_epi16(counts, rightAt), rightAt);
    std::uint32_t eithers = 0;
    if constexpr (spareLanes) {
        eithers = static_cast<std::uint32_t>(_mm_extract_epi16(counts, 7))
                  | static_cast<std::uint32_t>(_mm_extract_epi16(counts, 3)) << 16;
        byLevel = _mm_blend_epi16(byLevel, _mm_setzero_si128(), 0xC0);
    } else {
        eithers = static_cast<std::uint32_t>(packed >> 16);
    }
    __m128i sum = _mm_add_epi32(byLevel, _mm_unpackhi_epi64(byLevel, byLevel));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    const auto leveled = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
    const auto correct = static_cast<std::uint32_t>(packed & 0xFFFF);
    const std::uint32_t noLevel = ((count - correct) | (correct << 16)) - leveled;
    // No level, levels 0-2; level 3, a fifth level's none, either blank
    // and either multiple, nothing.
    const __m128i low = _mm_insert_epi32(_mm_slli_si128(byLevel, 4), static_cast<int>(noLevel), 0);
    const __m128i high = _mm_insert_epi32(_mm_srli_si128(byLevel, 12), static_cast<int>(eithers), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, high);
}

// countCertaintyAvx2 with a set word's eight vector counts (the marks at
// levels 0-3, then those right at each; below four levels either
// multiple and either blank in each half's last lane) popcounted at once
// and added as 16-bit counters. A set's words follow each other a word
// apart, each adding to what the last one stored: a set has four
// vectors of counters, taken word by word in turn, so that an add seldom
// waits on the store before it, and summed at the end.
template <int levels, FlagPick pick>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,avx512vbmi,popcnt,bmi"))) void
countCertaintyWords(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                    std::size_t markOffset, const std::vector<FlagSet>& sets, const std::uint64_t* selectors,
                    const std::vector<SetWord>& words, const std::uint64_t* answerMasks, std::size_t answerStride,
                    std::uint64_t* masks, std::uint64_t* counts, const CountsOut& out, std::ptrdiff_t ahead) noexcept
{
    static_assert(levels <= 4);
    constexpr bool spareLanes = levels < 4;
    std::uint64_t* sideMasks = masks + static_cast<std::size_t>(kEitherBlankMask) * lanes.words;
    sideMarksAvx512<levels>(lanes, tags, from, readable, markOffset, sideMasks, ahead);
    // Per set, its four vectors of counters; after them all, the packed
    // words.
    constexpr std::size_t kTurns = 4;
    const std::size_t setCount = sets.size();
    static_assert(kCertaintyCounters >= 2 * kTurns + 1);
    auto* vectorCounts = reinterpret_cast<__m128i*>(counts);
    auto* packedCounts = counts + 2 * kTurns * setCount;
    std::size_t turn = 0;
    std::fill_n(counts, setCount * kCertaintyCounters, std::uint64_t{0});
    const __m512i lastLevel = spareLanes ? _mm512_setr_epi64(0, 0, 0, -1, 0, 0, 0, 0) : _mm512_setzero_si512();
    const SetWord* entry = words.data();
    const SetWord* const end = entry + words.size();
    while (entry != end) {
        const std::size_t w = entry->word;
        const auto [correct, mayLevel] = wordFlags<pick>(w, answerMasks, answerStride, selectors);
        const auto* side = sideMasks + kSideMasks * w;
        const auto eitherBlank = side[4];
        const auto eitherMultiple = side[5];
        // The levels in both halves: those the lane's flags allow, then
        // those of them right.
        const __m512i levelsTwice =
            _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(side)));
        const __m512i allowed =
            _mm512_mask_set1_epi64(_mm512_or_si512(_mm512_set1_epi64(static_cast<long long>(mayLevel)), lastLevel),
                                   0xF0, static_cast<long long>(mayLevel & correct));
        __m512i marks = _mm512_and_si512(levelsTwice, allowed);
        if constexpr (spareLanes)
            marks = _mm512_mask_set1_epi64(marks, 0x80, static_cast<long long>(eitherBlank));
        do {
            const auto bits = entry->bits;
            const std::size_t set = entry->set;
            std::uint64_t packed = static_cast<std::uint64_t>(std::popcount(correct & bits));
            if constexpr (!spareLanes)
                packed += (static_cast<std::uint64_t>(std::popcount(eitherBlank & bits)) << 16)
                          + (static_cast<std::uint64_t>(std::popcount(eitherMultiple & bits)) << 32);
            packedCounts[set] += packed;
            const __m512i setMarks = _mm512_and_si512(marks, _mm512_set1_epi64(static_cast<long long>(bits)));
            const __m128i added = _mm512_maskz_cvtepi64_epi16(0xFF, _mm512_popcnt_epi64(setMarks));
            auto* counter = vectorCounts + kTurns * set + turn;
            _mm_storeu_si128(counter, _mm_add_epi16(_mm_loadu_si128(counter), added));
            ++entry;
        } while (entry != end && entry->word == w);
        turn = (turn + 1) % kTurns;
    }
    for (std::size_t s = 0; s < setCount; ++s) {
        const auto* c = vectorCounts + kTurns * s;
        static_assert(kTurns == 4);
        const __m128i summed = _mm_add_epi16(_mm_add_epi16(_mm_loadu_si128(c), _mm_loadu_si128(c + 1)),
                                             _mm_add_epi16(_mm_loadu_si128(c + 2), _mm_loadu_si128(c + 3)));
        if (out.setLanes)
            putTallyLanes16<levels>(sets[s].count, packedCounts[s], summed, out.setLanes + s * kTallyLanes);
        else
            putSetCounts<levels>(sets, s, packedCounts[s], _mm256_cvtepu16_epi64(summed),
                                 _mm256_cvtepu16_epi64(_mm_unpackhi_epi64(summed, summed)), out);
    }
    if (out.setLanes)
        sumNodeLanes(*out.nodeSets, out.setLanes, out.nodeTallies);
}

} // namespace

bool countCertaintyAvx512(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                          std::size_t markOffset, const std::vector<FlagSet>& sets, const std::uint64_t* selectors,
                          const std::vector<SetWord>& words, const std::uint64_t* answerMasks,
                          std::size_t answerStride, std::uint64_t* masks, std::uint64_t* counts, const CountsOut& out,
                          FlagPick pick, std::ptrdiff_t ahead) noexcept
{
    if (tags.levels > 4 || !hasVbmi())
        return false;
    atLevels<4>(tags.levels, [&](auto n) {
        constexpr int levels = decltype(n)::value;
        if (pick == FlagPick::RightAndInside)
            countCertaintyWords<levels, FlagPick::RightAndInside>(lanes, tags, from, readable, markOffset, sets,
                                                                  selectors, words, answerMasks, answerStride, masks,
                                                                  counts, out, ahead);
        else
            countCertaintyWords<levels, FlagPick::Selectors>(lanes, tags, from, readable, markOffset, sets, selectors,
                                                             words, answerMasks, answerStride, masks, counts, out,
                                                             ahead);
    });
    return true;
}
#endif

} // namespace km::scoreskernel::steps
