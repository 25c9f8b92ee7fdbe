// The cell classifier and the plain tally a word of 64 lanes a step, for
// processors with AVX-512: a word's masks straight from its compares, and
// its four counts from the popcount of 64-bit lanes.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresKernelSteps.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel::steps {

#if defined(__x86_64__)

namespace {

// The same classifier a word of 64 lanes a step: each compare writes the
// word's mask whole, straight into a mask register, and the later cells
// compare only the lanes no earlier cell took. Where the masks go is part
// of the loop's shape (`kindByKind`, `sideBySide`), so that the loop tests
// nothing but its end.
template <bool single, bool splits, bool kindByKind, bool sideBySide>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) inline void
classifyWordAvx512(std::uint32_t w, const std::uint8_t* bytes, const std::uint8_t* keys, const std::uint8_t* limits,
                   __m512i trueChar, __m512i falseChar, std::uint64_t* masks, std::uint32_t words,
                   std::uint64_t* byWord) noexcept
{
    const std::size_t lane = std::size_t{w} * 64;
    const __m512i c = _mm512_and_si512(_mm512_loadu_si512(bytes), _mm512_set1_epi8(0x7F));
    const __mmask64 r = _mm512_cmpeq_epi8_mask(c, _mm512_loadu_si512(keys + lane));
    const __mmask64 notRight = _knot_mask64(r);
    // Blank and missing bytes differ in their low nibbles: each byte is
    // blank where it equals the one of the two with its low nibble.
    const __m512i blanks = _mm512_set4_epi32(static_cast<int>(0xFFFFFF00u | kMissingByte), -1, -1,
                                             static_cast<int>(0xFFFFFF00u | kBlankByte));
    static_assert((kBlankByte & 0x0F) == 0 && (kMissingByte & 0x0F) == 0x0C);
    const __mmask64 b = _mm512_mask_cmpeq_epi8_mask(notRight, _mm512_shuffle_epi8(blanks, c), c);
    __mmask64 letters;
    if constexpr (single)
        // No blank or missing byte is a letter.
        letters = _mm512_mask_cmplt_epu8_mask(notRight, _mm512_sub_epi8(c, _mm512_set1_epi8('A')),
                                              _mm512_set1_epi8('Z' - 'A' + 1));
    else
        letters = _kandn_mask64(b, _mm512_mask_cmpeq_epi8_mask(notRight, c, trueChar)
                                       | _mm512_mask_cmpeq_epi8_mask(notRight, c, falseChar));
    __mmask64 i = letters;
    __mmask64 o = 0;
    if constexpr (splits) {
        i = _mm512_mask_cmple_epu8_mask(letters, c, _mm512_loadu_si512(limits + lane));
        o = _kandn_mask64(i, letters);
    } else {
        (void)limits;
    }
    if constexpr (kindByKind) {
        masks[w] = r;
        masks[words + w] = b;
        masks[2 * std::size_t{words} + w] = i;
        masks[3 * std::size_t{words} + w] = o;
    } else {
        (void)masks;
        (void)words;
    }
    if constexpr (sideBySide) {
        // Each mask stored straight from its register: put together in a
        // vector first, they cost more than the four stores, and the
        // tally's whole-word reads come after the last word.
        auto* side = reinterpret_cast<__mmask64*>(byWord + 4 * std::size_t{w});
        _store_mask64(side, r);
        _store_mask64(side + 1, b);
        _store_mask64(side + 2, i);
        _store_mask64(side + 3, o);
    } else {
        (void)byWord;
    }
}

// As classifyWordsAvx2, a word a step.
template <bool single, bool splits, bool kindByKind, bool sideBySide>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) void
classifyWordsAvx512(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks,
                    std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
    const __m512i trueChar = _mm512_set1_epi8(static_cast<char>(lanes.kinds.trueChar));
    const __m512i falseChar = _mm512_set1_epi8(static_cast<char>(lanes.kinds.falseChar));
    const std::uint32_t words = lanes.words;
    const std::uint8_t* keys = lanes.key.data();
    const std::uint8_t* limits = lanes.limit.data();
    const std::size_t readableWords = readable < lanes.base ? 0 : (readable - lanes.base) / 64;
    const auto inPlace = static_cast<std::uint32_t>(std::min<std::size_t>(words, readableWords));
    const std::uint8_t* at = from + lanes.base;
    std::uint32_t w = 0;
    if (ahead != 0 && inPlace != 0)
        __builtin_prefetch(lineAhead(at, ahead));
    for (; w < inPlace; ++w) {
        if (ahead != 0)
            __builtin_prefetch(lineAhead(at + std::size_t{w} * 64 + 64, ahead));
        classifyWordAvx512<single, splits, kindByKind, sideBySide>(w, at + std::size_t{w} * 64, keys, limits, trueChar,
                                                                   falseChar, masks, words, byWord);
    }
    alignas(64) std::uint8_t spare[64];
    for (; w < words; ++w)
        classifyWordAvx512<single, splits, kindByKind, sideBySide>(
            w, lanesAt(from, readable, lanes.base + std::size_t{w} * 64, 64, spare), keys, limits, trueChar, falseChar,
            masks, words, byWord);
}

template <bool single, bool splits>
void classifyWhereAvx512(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks,
                         std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
    if (!byWord)
        classifyWordsAvx512<single, splits, true, false>(lanes, from, readable, masks, byWord, ahead);
    else if (!masks)
        classifyWordsAvx512<single, splits, false, true>(lanes, from, readable, masks, byWord, ahead);
    else
        classifyWordsAvx512<single, splits, true, true>(lanes, from, readable, masks, byWord, ahead);
}

} // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) void
classifyAvx512(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks,
               std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
    if (lanes.kinds.single)
        lanes.splitsLetters ? classifyWhereAvx512<true, true>(lanes, from, readable, masks, byWord, ahead)
                            : classifyWhereAvx512<true, false>(lanes, from, readable, masks, byWord, ahead);
    else
        lanes.splitsLetters ? classifyWhereAvx512<false, true>(lanes, from, readable, masks, byWord, ahead)
                            : classifyWhereAvx512<false, false>(lanes, from, readable, masks, byWord, ahead);
}

namespace {

// The four cell masks of a set's word, side by side.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) inline __m256i
wordCells(const std::uint64_t* byWord, const SetWord& entry) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(byWord + 4 * std::size_t{entry.word}));
}

} // namespace

// The AVX2 walk with each word's four counts taken whole by the popcount
// of 64-bit lanes: no byte counts, so no run to break and no lane sums.
// Two words of a set a step, the one's masks and bits in the low half of
// a vector and the other's in the high half.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,popcnt,bmi"))) void
tallyAvx512(const std::vector<CellSet>& sets, const std::vector<SetWord>& words, const std::uint64_t* byWord,
            std::int64_t* sums) noexcept
{
    for (const auto& set : sets)
        sums[set.signature] = static_cast<std::int64_t>(static_cast<std::uint64_t>(sums[set.signature])
                                                        + set.count * set.value[kOtherCell]);
    const SetWord* entry = words.data();
    const SetWord* const end = entry + words.size();
    while (entry != end) {
        const auto set = entry->set;
        __m512i counts = _mm512_setzero_si512();
        for (; end - entry >= 2 && entry[1].set == set; entry += 2) {
            const __m512i bits = _mm512_mask_set1_epi64(_mm512_set1_epi64(static_cast<long long>(entry[0].bits)), 0xF0,
                                                        static_cast<long long>(entry[1].bits));
            const __m512i cells = _mm512_mask_broadcast_i64x4(
                _mm512_maskz_broadcast_i64x4(0x0F, wordCells(byWord, entry[0])), 0xF0, wordCells(byWord, entry[1]));
            counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(_mm512_and_si512(cells, bits)));
        }
        if (entry != end && entry->set == set) {
            const __m512i cells = _mm512_maskz_broadcast_i64x4(0x0F, wordCells(byWord, *entry));
            const __m512i bits = _mm512_set1_epi64(static_cast<long long>(entry->bits));
            counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(_mm512_and_si512(cells, bits)));
            ++entry;
        }
        // Each cell's count, from both halves, times its value less that
        // of anything else: whole numbers, so wrapping unsigned arithmetic
        // gives the sum the look-ups form.
        alignas(64) std::array<std::uint64_t, 8> halves;
        _mm512_store_si512(halves.data(), counts);
        const auto& cells = sets[set];
        const std::uint64_t other = cells.value[kOtherCell];
        std::uint64_t sum = 0;
        for (std::size_t cell = 0; cell < kMaskKinds; ++cell)
            sum += (halves[cell] + halves[cell + 4]) * (cells.value[cell] - other);
        sums[cells.signature] = static_cast<std::int64_t>(static_cast<std::uint64_t>(sums[cells.signature]) + sum);
    }
}

#endif

} // namespace km::scoreskernel::steps
