// The cell classifier and the tally, 32 bytes a step with AVX2 where the
// processor has it and 16 with SSE2 otherwise (64 with AVX-512, in
// ExamScoresKernelAvx512.cpp); the rule itself (cellOf) is what each must
// give, byte by byte.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresKernelSteps.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km::scoreskernel {

using namespace steps;


Kernel bestKernel() noexcept
{
#if defined(__x86_64__)
    static const bool avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    // Byte compares straight into 64-bit masks, and popcounts of whole
    // vectors.
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vpopcntdq");
    if (avx512)
        return Kernel::Avx512;
    return avx2 ? Kernel::Avx2 : Kernel::Sse2;
#else
    return Kernel::Lookup;
#endif
}

Kernel usableKernel(Kernel wanted) noexcept
{
    return std::min(wanted, bestKernel());
}

int cellOf(std::uint8_t byte, std::uint8_t key, std::uint8_t limit, const ByteKinds& kinds) noexcept
{
    const auto c = static_cast<std::uint8_t>(byte & 0x7F);
    if (c == key)
        return kRightCell;
    if (c == kBlankByte || c == kMissingByte)
        return kBlankCell;
    const bool letter = kinds.single ? c >= 'A' && c <= 'Z' : c == kinds.trueChar || c == kinds.falseChar;
    if (!letter)
        return kOtherCell;
    return c <= limit ? kInsideCell : kOutsideCell;
}

int levelOf(std::uint8_t mark, const MarkTags& tags) noexcept
{
    const auto c = static_cast<std::uint8_t>(mark & 0x7F);
    for (int k = 0; k < tags.levels; ++k)
        if (tags.tag[static_cast<std::size_t>(k)] == c)
            return k;
    return -1;
}

bool fits(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds, std::uint8_t key,
          std::uint8_t limit, std::array<std::int64_t, kCells>& value)
{
    std::array<bool, kCells> seen{};
    value = {};
    for (int byte = 0; byte < 256; ++byte) {
        const auto cell = static_cast<std::size_t>(cellOf(static_cast<std::uint8_t>(byte), key, limit, kinds));
        const std::int64_t v = map[classOf[byte]];
        if (seen[cell] && value[cell] != v)
            return false;
        seen[cell] = true;
        value[cell] = v;
    }
    // A cell no byte falls in counts nothing: it takes the value of
    // anything else, so that the tally may pass it by.
    for (std::size_t cell = 0; cell < kCells; ++cell)
        if (!seen[cell])
            value[cell] = value[kOtherCell];
    return true;
}

ShapeTries shapeTries(const ByteKinds& kinds)
{
    ShapeTries tries;
    tries.keys.push_back(kNoKey);
    if (kinds.single) {
        for (std::uint8_t c = 'A'; c <= 'Z'; ++c)
            tries.keys.push_back(c);
        tries.limits.push_back('Z');
        for (std::uint8_t c = 'A' - 1; c < 'Z'; ++c)
            tries.limits.push_back(c);
    } else {
        tries.keys.push_back(kinds.trueChar);
        tries.keys.push_back(kinds.falseChar);
        tries.limits.push_back(0x7F);
    }
    return tries;
}

std::uint8_t rightLetter(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds,
                         std::int64_t rightBits) noexcept
{
    std::uint8_t found = kNoKey;
    const auto check = [&](std::uint8_t c) {
        if ((map[classOf[c]] & rightBits) == 0)
            return true;
        if (found != kNoKey)
            return false;
        found = c;
        return true;
    };
    bool lone = true;
    if (kinds.single) {
        for (std::uint8_t c = 'A'; c <= 'Z' && lone; ++c)
            lone = check(c);
    } else {
        lone = check(kinds.trueChar) && (kinds.falseChar == kinds.trueChar || check(kinds.falseChar));
    }
    return lone ? found : kNoKey;
}

std::optional<CellShape> shapeOf(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds,
                                 std::uint8_t firstKey)
{
    // A byte and its flagged twin fall in one cell whatever the key and
    // limit: a map that reads them apart has no shape.
    std::array<std::int64_t, 128> valueOf{};
    for (std::size_t c = 0; c < valueOf.size(); ++c) {
        valueOf[c] = map[classOf[c]];
        if (map[classOf[c | 0x80]] != valueOf[c])
            return std::nullopt;
    }
    const auto isLetter = [&kinds](std::size_t c) {
        return kinds.single ? c >= 'A' && c <= 'Z' : c == kinds.trueChar || c == kinds.falseChar;
    };
    auto [keys, limits] = shapeTries(kinds);
    if (const auto first = std::find(keys.begin(), keys.end(), firstKey); firstKey != kNoKey && first != keys.end())
        std::rotate(keys.begin(), first, first + 1);
    // Under one key every byte but the letters falls in one cell
    // whatever the limit: the right, the blank or the other cell. The
    // letters then split at the limit, into an inside cell below and an
    // outside cell above, each of one value: the limit fits when the
    // letters up to it begin a run of one value from the lowest, and
    // those past it end one at the highest.
    for (const auto key : keys) {
        std::array<bool, kCells> seen{};
        std::array<std::int64_t, kCells> value{};
        bool fixed = true;
        std::vector<std::uint8_t> letters;
        for (std::size_t c = 0; c < valueOf.size() && fixed; ++c) {
            std::size_t cell = kOtherCell;
            if (c == key)
                cell = kRightCell;
            else if (c == kBlankByte || c == kMissingByte)
                cell = kBlankCell;
            else if (isLetter(c)) {
                letters.push_back(static_cast<std::uint8_t>(c));
                continue;
            }
            fixed = !seen[cell] || value[cell] == valueOf[c];
            seen[cell] = true;
            value[cell] = valueOf[c];
        }
        if (!fixed)
            continue;
        // The longest runs of one value from the lowest letter and to the
        // highest.
        const auto count = letters.size();
        std::size_t fromLowest = 0;
        while (fromLowest < count && valueOf[letters[fromLowest]] == valueOf[letters[0]])
            ++fromLowest;
        std::size_t toHighest = 0;
        while (toHighest < count && valueOf[letters[count - 1 - toHighest]] == valueOf[letters[count - 1]])
            ++toHighest;
        for (const auto limit : limits) {
            const auto inside = static_cast<std::size_t>(
                std::upper_bound(letters.begin(), letters.end(), limit) - letters.begin());
            if (inside > fromLowest || count - inside > toHighest)
                continue;
            CellShape shape;
            shape.key = key;
            shape.limit = limit;
            shape.value = value;
            auto cellSeen = seen;
            if (inside != 0) {
                cellSeen[kInsideCell] = true;
                shape.value[kInsideCell] = valueOf[letters[0]];
            }
            if (inside != count) {
                cellSeen[kOutsideCell] = true;
                shape.value[kOutsideCell] = valueOf[letters[count - 1]];
            }
            // A cell no byte falls in counts nothing: it takes the value
            // of anything else, so that the tally may pass it by.
            for (std::size_t cell = 0; cell < kCells; ++cell)
                if (!cellSeen[cell])
                    shape.value[cell] = shape.value[kOtherCell];
            return shape;
        }
    }
    return std::nullopt;
}

void Lanes::cover(std::uint32_t first, std::uint32_t last)
{
    base = first;
    words = (last - first) / 64 + 1;
    key.assign(static_cast<std::size_t>(words) * 64, kNoKey);
    limit.assign(static_cast<std::size_t>(words) * 64, 0);
}

namespace {


#if defined(__x86_64__)


// The four cell masks of 32 lanes; `single` and `splits` as the lanes'.
struct Cells32 {
    std::uint32_t right;
    std::uint32_t blank;
    std::uint32_t inside;
    std::uint32_t outside;
};

template <bool single, bool splits>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline Cells32
cellsAvx2(const std::uint8_t* bytes, const std::uint8_t* keys, const std::uint8_t* limits, __m256i trueChar,
          __m256i falseChar) noexcept
{
    const __m256i c =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), _mm256_set1_epi8(0x7F));
    const auto right = mask(_mm256_cmpeq_epi8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys))));
    const auto blanks = mask(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(kBlankByte))),
                                             _mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(kMissingByte)))))
                        & ~right;
    __m256i letter;
    if constexpr (single)
        letter = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('A' - 1)),
                                  _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), c));
    else
        letter = _mm256_or_si256(_mm256_cmpeq_epi8(c, trueChar), _mm256_cmpeq_epi8(c, falseChar));
    const auto letters = mask(letter) & ~right & ~blanks;
    if constexpr (splits) {
        const __m256i limit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limits));
        const auto inside = mask(_mm256_cmpeq_epi8(_mm256_min_epu8(c, limit), c));
        return {right, blanks, letters & inside, letters & ~inside};
    } else {
        (void)limits;
        return {right, blanks, letters, 0};
    }
}

// The masks of word `w` of the lanes, its bytes at `bytes`, each mask word
// stored once and whole, as the tallies read it.
template <bool single, bool splits>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
classifyWordAvx2(std::uint32_t w, const std::uint8_t* bytes, const std::uint8_t* keys, const std::uint8_t* limits,
                 __m256i trueChar, __m256i falseChar, std::uint64_t* masks, std::uint32_t words,
                 std::uint64_t* byWord) noexcept
{
    const std::size_t lane = std::size_t{w} * 64;
    const auto low = cellsAvx2<single, splits>(bytes, keys + lane, limits + lane, trueChar, falseChar);
    const auto high = cellsAvx2<single, splits>(bytes + 32, keys + lane + 32, limits + lane + 32, trueChar, falseChar);
    const auto join = [](std::uint32_t lowBits, std::uint32_t highBits) {
        return lowBits | (std::uint64_t{highBits} << 32);
    };
    const auto r = join(low.right, high.right);
    const auto b = join(low.blank, high.blank);
    const auto i = join(low.inside, high.inside);
    const auto o = join(low.outside, high.outside);
    if (masks) {
        masks[w] = r;
        masks[words + w] = b;
        masks[2 * std::size_t{words} + w] = i;
        masks[3 * std::size_t{words} + w] = o;
    }
    if (byWord)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byWord + 4 * std::size_t{w}),
                            _mm256_set_epi64x(static_cast<long long>(o), static_cast<long long>(i),
                                              static_cast<long long>(b), static_cast<long long>(r)));
}

// A word of 64 lanes a step: first the words that lie wholly in what may
// be read, where they lie, in a loop that calls nothing and so keeps its
// constants in registers; then any others from a padded copy. With
// `ahead`, each word asks for the line `ahead` bytes past the next one's
// start (one line before the loop), which with lines of 64 bytes covers
// every line of the words `ahead` bytes on, a line at a time.
template <bool single, bool splits>
__attribute__((target("avx2"))) void classifyWordsAvx2(const Lanes& lanes, const std::uint8_t* from,
                                                       std::size_t readable, std::uint64_t* masks,
                                                       std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
    const __m256i trueChar = _mm256_set1_epi8(static_cast<char>(lanes.kinds.trueChar));
    const __m256i falseChar = _mm256_set1_epi8(static_cast<char>(lanes.kinds.falseChar));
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
        classifyWordAvx2<single, splits>(w, at + std::size_t{w} * 64, keys, limits, trueChar, falseChar, masks, words,
                                         byWord);
    }
    alignas(32) std::uint8_t spare[64];
    for (; w < words; ++w)
        classifyWordAvx2<single, splits>(w, lanesAt(from, readable, lanes.base + std::size_t{w} * 64, 64, spare), keys,
                                         limits, trueChar, falseChar, masks, words, byWord);
}

void classifyAvx2(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks,
                  std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
    if (lanes.kinds.single)
        lanes.splitsLetters ? classifyWordsAvx2<true, true>(lanes, from, readable, masks, byWord, ahead)
                            : classifyWordsAvx2<true, false>(lanes, from, readable, masks, byWord, ahead);
    else
        lanes.splitsLetters ? classifyWordsAvx2<false, true>(lanes, from, readable, masks, byWord, ahead)
                            : classifyWordsAvx2<false, false>(lanes, from, readable, masks, byWord, ahead);
}

// Sixteen lanes' masks: right, blank, inside and outside letters.
inline std::array<std::uint32_t, 4> cellsSse2(__m128i c, __m128i key, __m128i limit, bool single, bool splits,
                                              __m128i trueChar, __m128i falseChar) noexcept
{
    const __m128i blank = _mm_set1_epi8(static_cast<char>(kBlankByte));
    const __m128i missing = _mm_set1_epi8(static_cast<char>(kMissingByte));
    const __m128i letter = single ? _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('A' - 1)),
                                                  _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), c))
                                  : _mm_or_si128(_mm_cmpeq_epi8(c, trueChar), _mm_cmpeq_epi8(c, falseChar));
    const auto right = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, key)));
    const auto blanks =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(c, blank), _mm_cmpeq_epi8(c, missing))))
        & ~right;
    const auto letters = static_cast<std::uint32_t>(_mm_movemask_epi8(letter)) & ~right & ~blanks;
    const auto inside =
        splits ? static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(c, limit), c))) : 0xFFFFu;
    return {right, blanks, letters & inside, letters & ~inside & 0xFFFFu};
}

void classifySse2(const Lanes& lanes, const std::uint8_t* from, std::size_t readable, std::uint64_t* masks) noexcept
{
    const __m128i low7 = _mm_set1_epi8(0x7F);
    const __m128i trueChar = _mm_set1_epi8(static_cast<char>(lanes.kinds.trueChar));
    const __m128i falseChar = _mm_set1_epi8(static_cast<char>(lanes.kinds.falseChar));
    const bool single = lanes.kinds.single;
    const bool splits = lanes.splitsLetters;
    const std::uint32_t words = lanes.words;
    alignas(16) std::uint8_t spare[32];
    MaskWriter out(masks, words);
    for (std::size_t chunk = 0; chunk < std::size_t{words} * 2; ++chunk) {
        const std::size_t lane = chunk * 32;
        const auto* bytes = lanesAt(from, readable, lanes.base + lane, 32, spare);
        const auto* keys = reinterpret_cast<const __m128i*>(lanes.key.data() + lane);
        const auto* limits = reinterpret_cast<const __m128i*>(lanes.limit.data() + lane);
        const auto low = cellsSse2(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), low7),
                                   _mm_loadu_si128(keys), _mm_loadu_si128(limits), single, splits, trueChar, falseChar);
        const auto high =
            cellsSse2(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), low7),
                      _mm_loadu_si128(keys + 1), _mm_loadu_si128(limits + 1), single, splits, trueChar, falseChar);
        for (int kind = 0; kind < kMaskKinds; ++kind) {
            const auto k = static_cast<std::size_t>(kind);
            out.put(kind, chunk, low[k] | (high[k] << 16));
        }
    }
}

#endif

// One walk over the set words in word order, each word's four cell
// counts packed into its set's counter (16 bits each: no set holds 2^16
// positions); then each set's counts times its values, whole numbers, so
// wrapping unsigned arithmetic gives the sum the look-ups form.
[[gnu::always_inline]] inline void tallyBody(const std::vector<CellSet>& sets, const std::vector<SetWord>& words,
                                             std::uint32_t laneWords, const std::uint64_t* masks,
                                             std::uint64_t* counts, std::int64_t* sums) noexcept
{
    std::fill_n(counts, sets.size(), std::uint64_t{0});
    const std::uint64_t* right = masks;
    const std::uint64_t* blank = right + laneWords;
    const std::uint64_t* inside = blank + laneWords;
    const std::uint64_t* outside = inside + laneWords;
    const auto count = [](std::uint64_t bits) { return static_cast<std::uint64_t>(std::popcount(bits)); };
    for (const auto& entry : words) {
        const std::size_t w = entry.word;
        const auto bits = entry.bits;
        counts[entry.set] += count(right[w] & bits) + (count(blank[w] & bits) << 16)
                             + (count(inside[w] & bits) << 32) + (count(outside[w] & bits) << 48);
    }
    // A set adds its count times the value of anything else, and for each
    // other cell, that cell's count times the difference.
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const auto& set = sets[s];
        const std::uint64_t other = set.value[kOtherCell];
        std::uint64_t sum = set.count * other;
        for (int cell = 0; cell < kMaskKinds; ++cell)
            sum += ((counts[s] >> (16 * cell)) & 0xFFFF) * (set.value[static_cast<std::size_t>(cell)] - other);
        sums[set.signature] = static_cast<std::int64_t>(static_cast<std::uint64_t>(sums[set.signature]) + sum);
    }
}

#if defined(__x86_64__)
// The same walk four counts to a vector, from each word's masks side by
// side. A run of words of one set (the plan lists each set's words
// together) is counted in registers: each word's bytes' counts are added
// as bytes, at most kByteRun words at a time so that no byte passes 255,
// then summed into the set's four counts, which go to its sum at once,
// straight from the register.
__attribute__((target("avx2"))) void tallyAvx2(const std::vector<CellSet>& sets, const std::vector<SetWord>& words,
                                               const std::uint64_t* byWord, std::int64_t* sums) noexcept
{
    // A byte of a word holds at most 8 set bits.
    constexpr std::size_t kByteRun = 255 / 8;
    // Each set adds its count times the value of anything else, and each
    // run of its words, for each other cell, that cell's count times the
    // difference: whole numbers, so wrapping unsigned arithmetic gives the
    // sum the look-ups form, whatever the order of the runs.
    for (const auto& set : sets)
        sums[set.signature] = static_cast<std::int64_t>(static_cast<std::uint64_t>(sums[set.signature])
                                                        + set.count * set.value[kOtherCell]);
    const SetWord* entry = words.data();
    const SetWord* const end = entry + words.size();
    while (entry != end) {
        const auto set = entry->set;
        __m256i wide = _mm256_setzero_si256();
        do {
            __m256i bytes = _mm256_setzero_si256();
            const SetWord* const stop = entry + std::min<std::size_t>(kByteRun, static_cast<std::size_t>(end - entry));
            do {
                const __m256i cells = _mm256_and_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(byWord + 4 * std::size_t{entry->word})),
                    _mm256_set1_epi64x(static_cast<long long>(entry->bits)));
                bytes = _mm256_add_epi8(bytes, byteCounts(cells));
                ++entry;
            } while (entry != stop && entry->set == set);
            wide = _mm256_add_epi64(wide, laneSums(bytes));
        } while (entry != end && entry->set == set);
        const auto& cells = sets[set];
        const std::uint64_t other = cells.value[kOtherCell];
        const __m128i low = _mm256_castsi256_si128(wide);
        const __m128i high = _mm256_extracti128_si256(wide, 1);
        const std::uint64_t sum =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)) * (cells.value[kRightCell] - other)
            + static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)) * (cells.value[kBlankCell] - other)
            + static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)) * (cells.value[kInsideCell] - other)
            + static_cast<std::uint64_t>(_mm_extract_epi64(high, 1)) * (cells.value[kOutsideCell] - other);
        sums[cells.signature] = static_cast<std::int64_t>(static_cast<std::uint64_t>(sums[cells.signature]) + sum);
    }
}
#endif


#if defined(__x86_64__)
__attribute__((target("popcnt"))) void tallyPopcnt(const std::vector<CellSet>& sets, const std::vector<SetWord>& words,
                                                      std::uint32_t laneWords, const std::uint64_t* masks,
                                                      std::uint64_t* counts, std::int64_t* sums) noexcept
{
    tallyBody(sets, words, laneWords, masks, counts, sums);
}
#endif

} // namespace

void classify(Kernel kernel, const Lanes& lanes, const std::uint8_t* from, std::size_t readable,
              std::uint64_t* masks, std::uint64_t* byWord, std::ptrdiff_t ahead) noexcept
{
#if defined(__x86_64__)
    if (kernel >= Kernel::Avx512)
        classifyAvx512(lanes, from, readable, masks, byWord, ahead);
    else if (kernel >= Kernel::Avx2)
        classifyAvx2(lanes, from, readable, masks, byWord, ahead);
    else
        classifySse2(lanes, from, readable, masks);
#else
    (void)kernel;
    (void)byWord;
    (void)ahead;
    // Without vectors, the rule itself.
    MaskWriter out(masks, lanes.words);
    for (std::size_t chunk = 0; chunk < std::size_t{lanes.words} * 2; ++chunk) {
        std::array<std::uint32_t, 4> bits{};
        for (std::uint32_t k = 0; k < 32; ++k) {
            const std::size_t lane = chunk * 32 + k;
            const std::size_t at = lanes.base + lane;
            const std::uint8_t byte = at < readable ? from[at] : kBlankByte;
            const int cell = cellOf(byte, lanes.key[lane], lanes.limit[lane], lanes.kinds);
            if (cell != kOtherCell)
                bits[static_cast<std::size_t>(cell)] |= 1u << k;
        }
        for (int kind = 0; kind < kMaskKinds; ++kind)
            out.put(kind, chunk, bits[static_cast<std::size_t>(kind)]);
    }
#endif
}

void tally(Kernel kernel, const std::vector<CellSet>& sets, const std::vector<SetWord>& words,
           std::uint32_t laneWords, const std::uint64_t* masks, const std::uint64_t* byWord, std::uint64_t* counts,
           std::int64_t* sums) noexcept
{
#if defined(__x86_64__)
    if (kernel >= Kernel::Avx512 && byWord) {
        tallyAvx512(sets, words, byWord, sums);
        return;
    }
    if (kernel >= Kernel::Avx2 && byWord) {
        tallyAvx2(sets, words, byWord, sums);
        return;
    }
    if (hasPopcnt()) {
        tallyPopcnt(sets, words, laneWords, masks, counts, sums);
        return;
    }
#endif
    (void)kernel;
    (void)byWord;
    tallyBody(sets, words, laneWords, masks, counts, sums);
}

} // namespace km::scoreskernel
