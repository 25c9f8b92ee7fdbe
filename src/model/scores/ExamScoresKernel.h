// The vectorised kernel of the one pass. Every position a step reads falls
// into one of five cells by its byte: the key byte itself (right), blank
// or missing, a letter up to the position's highest inside one, a letter
// past it, or anything else. Where a step's map gives one value per cell,
// its positions are classified 32 bytes at a time into bit masks, and a
// signature's sum is each cell's count (a popcount of the masks over the
// positions it holds) times the cell's value: the same whole number the
// look-ups add up, as every value is an integer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace km::scoreskernel {

// Room the kernel reads and writes a vector at a time starts on a cache
// line, so that no 32-byte load or store of it reaches into two lines
// (where an ordinary allocation starts decides that, and so the pass's
// speed, from one heap layout to the next).
inline constexpr std::size_t kLineBytes = 64;
template <typename T>
struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <typename U>
    LineAllocator(const LineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kLineBytes}));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        ::operator delete(p, n * sizeof(T), std::align_val_t{kLineBytes});
    }
    template <typename U>
    bool operator==(const LineAllocator<U>&) const noexcept
    {
        return true;
    }
};
template <typename T>
using LineVector = std::vector<T, LineAllocator<T>>;

// The kernel a plan runs: the look-ups alone, or cell masks made 16, 32
// or 64 bytes at a time. Each kernel does all a lower one does; a step
// with no AVX-512 form of its own runs its AVX2 form under Avx512.
enum class Kernel : std::uint8_t { Lookup, Sse2, Avx2, Avx512 };
// The fastest kernel this processor runs.
Kernel bestKernel() noexcept;
// `wanted`, or the best below it when this processor lacks it.
Kernel usableKernel(Kernel wanted) noexcept;

enum Cell : std::uint8_t { kRightCell, kBlankCell, kInsideCell, kOutsideCell, kOtherCell };
inline constexpr int kCells = 5;
// Masks the classifier writes, per word of lanes: right, blank, inside,
// outside (other is what is left).
inline constexpr int kMaskKinds = 4;
inline constexpr std::uint8_t kNoKey = 0xFF;

// What counts as a letter: "A" to "Z" for answers by letter, the two
// answer characters for true/false parts.
struct ByteKinds {
    bool single = true;
    std::uint8_t trueChar = 'T';
    std::uint8_t falseChar = 'F';
};

// The cell of a response byte at a position with `key` and `limit`: the
// classifier's rule, one byte at a time.
int cellOf(std::uint8_t byte, std::uint8_t key, std::uint8_t limit, const ByteKinds& kinds) noexcept;

// A step's map as cells: its key byte, highest inside letter and the value
// of each cell, where its map has that shape.
struct CellShape {
    std::uint8_t key = kNoKey;
    std::uint8_t limit = 0;
    std::array<std::int64_t, kCells> value{};
};
// The keys and limits a map's shape is tried with, in order: no key, then
// each letter; for each key the highest letter as the limit, then one
// below the lowest, then each letter but the highest. The first pair that
// fits is the shape.
struct ShapeTries {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> limits;
};
ShapeTries shapeTries(const ByteKinds& kinds);
// The shape of `map` (indexed by classOf[byte]) if it has one, under
// `firstKey` where some limit fits with it, else the first that fits.
std::optional<CellShape> shapeOf(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds,
                                 std::uint8_t firstKey = kNoKey);
// The one letter whose value has some of `rightBits`, kNoKey where none or
// several have: as the first key, it gives lanes whose right letters
// differ (true or false) the same values per cell, and so one set.
std::uint8_t rightLetter(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds,
                         std::int64_t rightBits) noexcept;
// Whether `map` gives one value per cell under `key` and `limit`, and
// those values.
bool fits(const std::int64_t* map, const std::uint8_t* classOf, const ByteKinds& kinds, std::uint8_t key,
          std::uint8_t limit, std::array<std::int64_t, kCells>& value);

// The lanes of one program: positions [base, base + 64 * words), each
// with its key byte and highest inside letter.
struct Lanes {
    ByteKinds kinds;
    std::uint32_t base = 0;
    std::uint32_t words = 0;
    LineVector<std::uint8_t> key;
    LineVector<std::uint8_t> limit;
    // Whether some lane's letters run past its highest inside one; else
    // every letter is inside and the masks need not compare.
    bool splitsLetters = true;

    void cover(std::uint32_t first, std::uint32_t last); // sizes the lanes for [first, last]
};

// Writes the masks of the lanes' positions, from[base + i] being lane i;
// indices past `readable` read as no response. `masks` holds kMaskKinds *
// lanes.words words, mask kind by kind. With AVX2 and `byWord`, each word's
// masks also side by side there, kMaskKinds words a word; `masks` may then
// be null when nothing reads them kind by kind. With AVX2 and `ahead`, the
// lines `ahead` bytes on from those read (where the next candidate's
// responses are expected) are asked for word by word as the words are
// read; 0 asks for none.
void classify(Kernel kernel, const Lanes& lanes, const std::uint8_t* from, std::size_t readable,
              std::uint64_t* masks, std::uint64_t* byWord = nullptr, std::ptrdiff_t ahead = 0) noexcept;

// Positions of one signature sharing cell values, as masks over the lanes'
// words.
struct CellSet {
    std::uint16_t signature = 0;
    std::uint16_t count = 0;      // positions it holds
    std::array<std::uint64_t, kCells> value{};
};
// The lanes of one set in one word of lanes. A certainty run's set words
// are in word order, so that its tally walks the masks once, whatever set
// each belongs to; a packed program's are set by set, so that the plain
// tally counts each set in registers. Either tally takes any order.
struct SetWord {
    std::uint64_t bits = 0;
    std::uint32_t set = 0;     // its set in the program's sets
    std::uint16_t word = 0;
};

// Adds each set's cell counts times its values to sums[signature], from
// the masks side by side where classify wrote them, else kind by kind;
// `counts` is room for four words per set.
void tally(Kernel kernel, const std::vector<CellSet>& sets, const std::vector<SetWord>& words,
           std::uint32_t laneWords, const std::uint64_t* masks, const std::uint64_t* byWord, std::uint64_t* counts,
           std::int64_t* sums) noexcept;

// Certainty marking: each answer has its mark a fixed number of positions
// after it. The answer's cell says whether it is right and whether its
// mark may give a level; the counts need the mark's level, and whether
// either byte is blank or missing, or a multiple mark.
inline constexpr int kMostLevels = 5;
struct MarkTags {
    std::array<std::uint8_t, kMostLevels> tag{kNoKey, kNoKey, kNoKey, kNoKey, kNoKey}; // the byte of level k
    int levels = 0;
};
// The level of a mark byte by the tags, -1 none: the rule the masks follow.
int levelOf(std::uint8_t mark, const MarkTags& tags) noexcept;
// Masks after the four answer kinds: either byte blank or missing, either
// a multiple mark, then one per level.
inline constexpr int kEitherBlankMask = kMaskKinds;
inline constexpr int kEitherMultipleMask = kMaskKinds + 1;
inline constexpr int kFirstLevelMask = kMaskKinds + 2;
inline constexpr int kMostCertaintyMasks = kFirstLevelMask + kMostLevels;

// Writes the mark masks (kEitherBlankMask on) of the lanes' positions,
// each mark at from[base + i + markOffset].
void classifyMarks(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                   std::size_t readable, std::size_t markOffset, std::uint64_t* masks) noexcept;

// The positions of one signature.
struct FlagSet {
    std::uint16_t signature = 0;
    std::uint16_t count = 0;
};
// Which cells' answers are right and which cells' marks may give a level,
// a bit per cell: a lane's flags.
struct CellFlags {
    std::uint8_t correctCells = 0;
    std::uint8_t levelCells = 0;
    bool operator==(const CellFlags&) const = default;
};
// Per word of lanes, the lanes whose flags take each cell as right, then
// those whose flags take each cell as one whose mark may give a level.
inline constexpr std::size_t kFlagSelectors = 2 * kCells;
// A flag set's counts: per level + 1 (0 for none) and right or not, and
// how many have either byte blank and either a multiple mark.
// Two vectors long, so that a tally written whole is read whole.
struct CertaintyTally {
    std::array<std::uint32_t, (kMostLevels + 1) * 2> level{}; // (level + 1) * 2 + correct
    std::uint32_t eitherBlank = 0;
    std::uint32_t eitherMultiple = 0;
    std::array<std::uint32_t, 2> unused{};
};
// How the walk finds each lane's flags: from the selectors, or, where
// every lane of every set takes its right cell as the right answer and its
// right and inside cells as ones whose mark may give a level (a key among
// its options, true/false parts keyed by their right answer), from the
// answers' masks alone. The selectors hold the flags either way: a walk
// that does not pick by the masks reads them.
enum class FlagPick : std::uint8_t { Selectors, RightAndInside };
inline constexpr CellFlags kRightAndInsideFlags{1u << kRightCell, (1u << kRightCell) | (1u << kInsideCell)};
// `masks` holds the mark masks (kEitherBlankMask on) and room after them
// for ten per word: certaintyMaskWords(words) words. The answers' cell
// masks are read from `answerMasks`, kind k of word w at
// answerMasks[k * answerStride + w]; `selectors` holds kFlagSelectors per
// word. `counts` is room for kCertaintyCounters words per set.
inline std::size_t certaintyMaskWords(std::uint32_t words) noexcept
{
    return (static_cast<std::size_t>(kMostCertaintyMasks) + 10) * words;
}
inline constexpr std::size_t kCertaintyCounters = 12;
void tallyCertainty(Kernel kernel, const std::vector<FlagSet>& sets, const std::uint64_t* selectors,
                    const std::vector<SetWord>& words, std::uint32_t laneWords, int levels,
                    const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                    std::uint64_t* counts, CertaintyTally* out) noexcept;

// The mark masks and the certainty tally together, as classifyMarks and
// then tallyCertainty give them; `masks` as tallyCertainty takes it (the
// answers' masks may lie at its start). With AVX2 each word's marks are
// made in one loop and laid side by side, then the set words are walked
// in word order, each set's word listed once; `ahead` asks for the marks'
// lines that far on as classify asks for the answers'.
void countCertainty(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                    std::size_t readable, std::size_t markOffset, const std::vector<FlagSet>& sets,
                    const std::uint64_t* selectors, const std::vector<SetWord>& words,
                    const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                    std::uint64_t* counts, CertaintyTally* out, FlagPick pick = FlagPick::Selectors,
                    std::ptrdiff_t ahead = 0) noexcept;

// A signature's counts: the count of each code spread over the fields it
// adds 1 to, added to the fields of every member node, node n's at
// nodeFields + n * kSpreadLanes. The codes come in pairs, each pair's two
// columns side by side as 16-bit lanes (field k's at [2k, 2k + 1]), so that
// one multiply-add spreads both. The counts it reads are left zero.
inline constexpr std::size_t kSpreadLanes = 24;
struct SpreadPair {
    alignas(32) std::array<std::int16_t, 2 * kSpreadLanes> columns{}; // whole vectors, each read at once
    std::uint8_t first = 0;
    std::uint8_t second = 0; // first again, with a zero column, for an odd code
};
// The pairs of `codes`, a code's fields picked by masks[code] (all bits set).
std::vector<SpreadPair> spreadPairs(const std::vector<std::uint8_t>& codes,
                                    const std::vector<std::array<std::int32_t, kSpreadLanes>>& masks);
void spreadCounts(Kernel kernel, std::int32_t* counts, const std::vector<SpreadPair>& pairs,
                  const std::uint8_t* members, std::size_t memberCount, std::int32_t* nodeFields) noexcept;

// Where the masks count every answer of a candidate, a node's counts are
// its sets' tallies summed, in kTallyLanes 16-bit lanes in a tally's order
// (per level + 1 and right or not, then either blank and either
// multiple), and spread once per node. Every count stays below 2^15.
inline constexpr std::size_t kTallyLanes = 16;
inline constexpr std::size_t kTallyBlankLane = 2 * (kMostLevels + 1);
inline constexpr std::size_t kTallyMultipleLane = kTallyBlankLane + 1;
// What the lanes add: to the fields, two lanes a pair (an even lane first,
// the next second), and to the marks, each lane's count times its mark.
// A node whose sets are exactly those of a few other nodes, no set in two
// of them, has their records added up instead: `direct` lists the nodes
// spread from their tallies (every node when `sums` is empty), `sums`
// each added node after the nodes it adds (children[first, end)), the
// nodes it adds written before it.
struct TallySpread {
    std::vector<SpreadPair> pairs;
    std::array<std::int16_t, kTallyLanes> marks{};
    struct Sum {
        std::uint8_t node = 0;
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };
    std::vector<std::uint8_t> direct;
    std::vector<Sum> sums;
    std::vector<std::uint8_t> children;
};
// The sets of a program each node adds up: node nodes[i] the sets
// sets[start[i]] to sets[start[i + 1] - 1].
struct NodeSets {
    std::vector<std::uint8_t> nodes;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> sets;
};
// The nodes of each set's signature, by node.
NodeSets nodeSetsOf(const std::vector<FlagSet>& sets, const std::vector<std::vector<std::uint8_t>>& signatureNodes);
// Adds the tallies of each node's sets to its tally (nodeTallies + node *
// kTallyLanes); `tallies` has room for one more, and `lanes` for
// kTallyLanes per tally.
void addTallies(Kernel kernel, const CertaintyTally* tallies, std::size_t count, const NodeSets& nodeSets,
                std::int16_t* lanes, std::int16_t* nodeTallies) noexcept;
// The certainty counts of each set, as countCertainty gives them, added
// straight to its nodes' tallies, as addTallies adds them; `tallies` and
// `setLanes` as those take them, `ahead` as countCertainty takes it.
void countCertaintyByNode(Kernel kernel, const Lanes& lanes, const MarkTags& tags, const std::uint8_t* from,
                          std::size_t readable, std::size_t markOffset, const std::vector<FlagSet>& sets,
                          const std::uint64_t* selectors, const std::vector<SetWord>& words,
                          const std::uint64_t* answerMasks, std::size_t answerStride, std::uint64_t* masks,
                          std::uint64_t* counts, CertaintyTally* tallies, const NodeSets& nodeSets,
                          std::int16_t* setLanes, std::int16_t* nodeTallies, FlagPick pick = FlagPick::Selectors,
                          std::ptrdiff_t ahead = 0) noexcept;
// Each node's record, `stride` bytes from the last: the sum of its marks
// (32 bits), then its first kSpreadKept fields (16 bits each), then two
// bytes the spread may overwrite.
inline constexpr std::size_t kSpreadKept = 21;
inline constexpr std::size_t kSpreadRecordBytes = 4 + 2 * (kSpreadKept + 1);
// Each node's marks and fields into its record, written straight from the
// sums, or as the sum of other nodes' records where `spread` adds them up.
// The tallies it reads are left zero, ready for the next candidate's
// addTallies; an added node's tally is not read (nothing adds to it).
void spreadTallies(Kernel kernel, std::int16_t* nodeTallies, std::size_t nodes, const TallySpread& spread,
                   std::byte* records, std::size_t stride) noexcept;

} // namespace km::scoreskernel
