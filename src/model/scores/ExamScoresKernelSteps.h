// Steps the vectorised kernel's cell and certainty halves share: the
// bytes a lane reads, mask words stored whole, counting bits four
// words at a time, and summing sets' tally lanes into their nodes.
// Included by the kernel's own files only.
#pragma once

#include "model/scores/ExamScoresKernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel::steps {

inline constexpr std::uint8_t kBlankByte = ' ';
inline constexpr std::uint8_t kMissingByte = '<';

// The counts take the processor's popcount where it has one, whatever the
// width of its vectors.
[[maybe_unused]] inline bool hasPopcnt() noexcept
{
#if defined(__x86_64__)
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    return popcnt;
#else
    return false;
#endif
}

// The bytes of lanes [at, at + n) where they lie, or a copy padded with
// blanks where they run past what may be read.
[[maybe_unused]] inline const std::uint8_t* lanesAt(const std::uint8_t* from, std::size_t readable, std::size_t at, std::size_t n,
                            std::uint8_t* spare) noexcept
{
    if (at + n <= readable)
        return from + at;
    std::memset(spare, kBlankByte, n);
    if (at < readable)
        std::memcpy(spare, from + at, readable - at);
    return spare;
}

// The address `ahead` bytes on from `at`, only to be prefetched: it may
// lie in no object of ours, so it is reckoned as a number. The prefetch
// itself is written in each loop: a function that does nothing but
// prefetch is taken for one without effect, and its call dropped.
[[gnu::always_inline]] inline const void* lineAhead(const std::uint8_t* at, std::ptrdiff_t ahead) noexcept
{
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + static_cast<std::uintptr_t>(ahead));
}

// Writes masks 32 lanes at a time, chunk after chunk: an even chunk's bits
// wait for the odd one's, so that each word is stored whole, as the
// tallies read it at once (a word loaded from two narrower stores waits
// for both to leave the store buffer).
class MaskWriter {
public:
    MaskWriter(std::uint64_t* masks, std::uint32_t words) noexcept : m_masks(masks), m_words(words) {}
    void put(int kind, std::size_t chunk, std::uint32_t bits) noexcept
    {
        auto& low = m_low[static_cast<std::size_t>(kind)];
        if (chunk % 2 == 0) {
            low = bits;
            return;
        }
        m_masks[static_cast<std::size_t>(kind) * m_words + chunk / 2] = low | (std::uint64_t{bits} << 32);
    }

private:
    std::uint64_t* m_masks;
    std::uint32_t m_words;
    std::array<std::uint32_t, kMostCertaintyMasks> m_low{};
};
#if defined(__x86_64__)
[[gnu::always_inline]] __attribute__((target("avx2"))) inline std::uint32_t mask(__m256i v) noexcept
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// The count of set bits in each byte (at most 8): each nibble's count
// looked up.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i byteCounts(__m256i v) noexcept
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_add_epi8(low, high);
}

// The sum of the bytes in each 64-bit lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i laneSums(__m256i bytes) noexcept
{
    return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
}

// The count of set bits in each 64-bit lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i laneCounts(__m256i v) noexcept
{
    return laneSums(byteCounts(v));
}

// Each node's sets' tally lanes summed in a register and added to its
// tally once.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
sumNodeLanes(const NodeSets& nodeSets, const std::int16_t* setLanes, std::int16_t* nodeTallies) noexcept
{
    const auto* narrowed = reinterpret_cast<const __m256i*>(setLanes);
    for (std::size_t i = 0; i < nodeSets.nodes.size(); ++i) {
        auto* to = reinterpret_cast<__m256i*>(nodeTallies + std::size_t{nodeSets.nodes[i]} * kTallyLanes);
        __m256i sum = _mm256_loadu_si256(to);
        for (auto k = nodeSets.start[i]; k < nodeSets.start[i + 1]; ++k)
            sum = _mm256_add_epi16(sum, _mm256_loadu_si256(narrowed + nodeSets.sets[k]));
        _mm256_storeu_si256(to, sum);
    }
}
#endif

#if defined(__x86_64__)
// The classifier and the plain tally a word of 64 lanes a step
// (ExamScoresKernelAvx512.cpp), for processors that run Kernel::Avx512:
// as classify and tally take them, the tally reading the masks side by
// side.
void classifyAvx512(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks,
                    std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept;
void tallyAvx512(const std::vector<CellSet>& sets, const std::vector<SetWord>& words, const std::uint64_t* byWord,
                 std::int64_t* sums) noexcept;
#endif

} // namespace km::scoreskernel::steps
