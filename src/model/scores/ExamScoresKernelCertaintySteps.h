// Steps the certainty walks of every vector width share: compiling a
// count for each number of levels, where a walk's counts go, and a set's
// tally or tally lanes put from its counts summed per lane. Included by
// the kernel's certainty files only.
#pragma once

#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresKernelSteps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel::steps {

// Calls `run` with the number of levels as a constant (std::integral_constant),
// `most` for any number from `most` on, so that each count is compiled for it.
template <int most, int level = 0, typename Run>
[[gnu::always_inline]] inline void atLevels(int levels, Run&& run)
{
    if constexpr (level == most)
        run(std::integral_constant<int, most>{});
    else if (levels == level)
        run(std::integral_constant<int, level>{});
    else
        atLevels<most, level + 1>(levels, run);
}

// Where the counts go: each set's tally, or each set's tally lanes added
// to its nodes' tallies.
struct CountsOut {
    CertaintyTally* tallies = nullptr;
    const NodeSets* nodeSets = nullptr;
    std::int16_t* setLanes = nullptr;
    std::int16_t* nodeTallies = nullptr;
};

// A word's lanes whose answer counts as right, and those whose mark may
// give a level: straight off the answer masks where every lane takes its
// right cell as right and its right and inside cells as leveled, else by
// the word's ten selector words (one per cell, each for either flag).
struct WordFlags {
    std::uint64_t correct;
    std::uint64_t mayLevel;
};

template <FlagPick pick>
[[gnu::always_inline]] inline WordFlags wordFlags(std::size_t w, const std::uint64_t* answerMasks,
                                                  std::size_t answerStride, const std::uint64_t* selectors) noexcept
{
    const auto r = answerMasks[w];
    const auto i = answerMasks[2 * answerStride + w];
    if constexpr (pick == FlagPick::RightAndInside) {
        return {r, r | i};
    } else {
        const auto b = answerMasks[answerStride + w];
        const auto o = answerMasks[3 * answerStride + w];
        const auto other = ~(r | b | i | o);
        const auto* cells = selectors + w * kFlagSelectors;
        return {(r & cells[0]) | (b & cells[1]) | (i & cells[2]) | (o & cells[3]) | (other & cells[4]),
                (r & cells[5]) | (b & cells[6]) | (i & cells[7]) | (o & cells[8]) | (other & cells[9])};
    }
}

#if defined(__x86_64__)
// Each word's six mark masks side by side take a whole line, two words
// unused, so that the vector of its levels never straddles two lines.
inline constexpr std::size_t kSideMasks = 8;

// A set's tally from its counts, up to four levels: the right ones,
// either blank and either multiple; at levels 0-3; right at levels 0-3.
// Each level's wrong and right counts lie side by side as the tally holds
// them, so that they are written in one vector.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
putCertaintyTally(std::uint64_t count, std::uint64_t correct, std::uint64_t blank, std::uint64_t multiple,
                  __m256i atLevel, __m256i rightAt, CertaintyTally& out) noexcept
{
    static_assert(sizeof(CertaintyTally) == 64 && offsetof(CertaintyTally, eitherBlank) == 48);
    // Per level, wrong then right, each below 2^16; their sums over the
    // levels, wrong then right, in one lane.
    const __m256i byLevel = _mm256_or_si256(_mm256_sub_epi64(atLevel, rightAt), _mm256_slli_epi64(rightAt, 32));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(byLevel), _mm256_extracti128_si256(byLevel, 1));
    const auto leveled =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
    const std::uint64_t noLevel = ((count - correct) | (correct << 32)) - leveled;
    // No level, levels 0-2; level 3 and a fifth level's none; either blank
    // and either multiple.
    const __m256i turned = _mm256_permute4x64_epi64(byLevel, 0x93);
    auto* to = reinterpret_cast<std::byte*>(&out);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_blend_epi32(turned, _mm256_set1_epi64x(static_cast<long long>(noLevel)), 0x03));
    const __m256i eithers = _mm256_set1_epi64x(static_cast<long long>(blank | (multiple << 32)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                        _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_blend_epi32(turned, eithers, 0x30), 0x33));
}

// A set's tally lanes (as addTallies narrows a tally) from its counts:
// `atLevel` and `rightAt` summed per level, below four levels either
// multiple and either blank in their last lanes; `packed` the right ones
// (at four levels either blank and either multiple too), 16 bits each.
template <int levels>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
putTallyLanes(std::uint32_t count, std::uint64_t packed, __m256i atLevel, __m256i rightAt, std::int16_t* out) noexcept
{
    constexpr bool spareLanes = levels < 4;
    // Per level, wrong then right in one 32-bit lane.
    __m256i byLevel = _mm256_or_si256(_mm256_sub_epi64(atLevel, rightAt), _mm256_slli_epi64(rightAt, 16));
    const __m128i low = _mm256_castsi256_si128(byLevel);
    const __m128i high = _mm256_extracti128_si256(byLevel, 1);
    __m128i sum = _mm_add_epi64(_mm_add_epi64(low, _mm_unpackhi_epi64(low, low)), high);
    if constexpr (!spareLanes)
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(high, high));
    const auto leveled = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
    const auto correct = static_cast<std::uint32_t>(packed & 0xFFFF);
    const std::uint32_t noLevel = ((count - correct) | (correct << 16)) - leveled;
    // Either blank, and either multiple beside it: from the last lanes
    // below four levels, else packed.
    std::uint32_t eithers = 0;
    if constexpr (spareLanes)
        byLevel = _mm256_blend_epi32(byLevel, _mm256_or_si256(_mm256_slli_epi64(atLevel, 16), rightAt), 0x40);
    else
        eithers = static_cast<std::uint32_t>(packed >> 16);
    // No level, levels 0-3, nothing, either blank and either multiple,
    // nothing.
    const __m256i placed = _mm256_permutevar8x32_epi32(byLevel, _mm256_setr_epi32(0, 0, 2, 4, 6, 0, 6, 0));
    const __m256i kept = spareLanes ? _mm256_setr_epi32(0, -1, -1, -1, 0, 0, -1, 0)
                                    : _mm256_setr_epi32(0, -1, -1, -1, -1, 0, 0, 0);
    const __m256i added = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(noLevel))),
        _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(eithers)), 8), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_and_si256(placed, kept), added));
}

// Set `s`'s tally, or its tally lanes, from its counts summed per lane:
// `atLevel` and `rightAt` (below four levels, either multiple and either
// blank in their last lanes) and `packed`.
template <int levels>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
putSetCounts(const std::vector<FlagSet>& sets, std::size_t s, std::uint64_t packed, __m256i atLevel, __m256i rightAt,
             const CountsOut& out) noexcept
{
    if (out.setLanes) {
        putTallyLanes<levels>(sets[s].count, packed, atLevel, rightAt, out.setLanes + s * kTallyLanes);
        return;
    }
    std::uint64_t eitherBlank = (packed >> 16) & 0xFFFF;
    std::uint64_t multiple = (packed >> 32) & 0xFFFF;
    if constexpr (levels < 4) {
        multiple = static_cast<std::uint64_t>(_mm256_extract_epi64(atLevel, 3));
        eitherBlank = static_cast<std::uint64_t>(_mm256_extract_epi64(rightAt, 3));
        atLevel = _mm256_blend_epi32(atLevel, _mm256_setzero_si256(), 0xC0);
        rightAt = _mm256_blend_epi32(rightAt, _mm256_setzero_si256(), 0xC0);
    }
    putCertaintyTally(sets[s].count, packed & 0xFFFF, eitherBlank, multiple, atLevel, rightAt, out.tallies[s]);
}

// The mark masks and the certainty counts 64 lanes to a vector, as
// countCertainty gives them, into `out`; false where the levels or the
// processor do not allow it.
bool countCertaintyAvx512(const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from, std::size_t readable,
                          std::size_t markOffset, const std::vector<FlagSet>& sets, const std::uint64_t* selectors,
                          const std::vector<SetWord>& words, const std::uint64_t* answerMasks,
                          std::size_t answerStride, std::uint64_t* masks, std::uint64_t* counts, const CountsOut& out,
                          FlagPick pick, std::ptrdiff_t ahead) noexcept;
#endif

} // namespace km::scoreskernel::steps
