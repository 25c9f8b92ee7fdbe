// The one pass that scores several nodes of a plan together. Nodes
// sharing a question are grouped by the set of nodes (a signature) so
// counts are tallied once per question; raw scores are still added node by
// node in question order, so every sum is formed as the node's own pass
// forms it. Shared by the plan's files only.
#pragma once

#include "model/scores/ExamScoresNodeTables.h"

#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace km::plantables {

// Positions index a padded copy of the responses; index 0 stands for every
// position outside them and always reads as no response.
inline constexpr int kBufferPositions = 2 * kMaxResponses;
// Sums of whole numbers below this magnitude are exact in single precision
// whatever the order they are added in.
inline constexpr std::int64_t kExactFloat = std::int64_t{1} << 24;

// Scores that are whole multiples of this, summing to less than
// kExactFloat of it, add up exactly in single precision in any order: such
// sums are formed as whole numbers.
inline constexpr float kScoreUnit = 1.0f / 1024.0f;
inline constexpr float kUnitsPerScore = 1024.0f;
inline constexpr std::int32_t kNotWhole = INT32_MIN;
inline constexpr std::size_t kMostUnitMaps = 2048;
inline constexpr std::int64_t kAnsweredBits = 0xFFFF;

// What the certainty counts see of an answer and its mark together: bit 0
// either is blank or missing, bit 1 either is a multiple mark.
inline constexpr int kMarkKinds = 4;
inline constexpr int kLevelCodes = kMaxCertaintyLevels + 1; // level + 1
// One certainty answer as the counts see it: the kind of the pair, the
// level and whether the answer is right.
inline constexpr int kCertaintyCodes = kMarkKinds * kLevelCodes * 2;
inline constexpr int certaintyCode(int pair, int levelCode, int correct) noexcept
{
    return (pair * kLevelCodes + levelCode) * 2 + correct;
}
// The counts of a certainty detail, each a whole number: answered,
// correct, blank, multiple, correct and wrong most sure, correct and wrong
// other, no certainty, then correct and wrong by level.
inline constexpr int kDetailFields = 9 + 2 * (kMaxCertaintyLevels + 1);
// The fields padded to whole vectors.
inline constexpr std::size_t kFieldLanes = scoreskernel::kSpreadLanes;
static_assert(kDetailFields <= static_cast<int>(kFieldLanes));
using DetailFields = std::array<std::int32_t, kFieldLanes>;

// Where every score is a whole number of units, one word per response
// byte holds what a position adds to its signature: the score in units
// (signed, in the top bits) and, below it, whether it is an answer and
// whether it counts as wrong or right. A field never carries into the next,
// as a signature holds fewer positions than a field counts to.
inline constexpr int kPackedWrongShift = 13;
inline constexpr int kPackedAnsweredShift = 26;
inline constexpr int kPackedScoreShift = 39;
inline constexpr std::int64_t kPackedField = 0x1FFF;
// A packed step: the buffer index in the low bits, its map's first word
// above them.
inline constexpr int kPackedAtBits = 13;
inline constexpr std::uint32_t kPackedAtMask = (1u << kPackedAtBits) - 1;
inline constexpr std::size_t kMostPackedMaps = std::size_t{1} << (32 - kPackedAtBits - 8);

// Orders `items` by a small whole-number key, items of one key in the
// order they came (as a stable sort would): a counting sort, as building
// the steps orders many lists by signature and by position.
template <typename T, typename KeyOf>
void sortByKey(std::vector<T>& items, const KeyOf& keyOf)
{
    std::size_t keys = 0;
    for (const auto& item : items)
        keys = std::max<std::size_t>(keys, static_cast<std::size_t>(keyOf(item)) + 1);
    std::vector<std::uint32_t> at(keys + 1, 0);
    for (const auto& item : items)
        ++at[static_cast<std::size_t>(keyOf(item)) + 1];
    for (std::size_t k = 1; k <= keys; ++k)
        at[k] += at[k - 1];
    std::vector<T> sorted(items.size());
    for (const auto& item : items)
        sorted[at[static_cast<std::size_t>(keyOf(item))]++] = item;
    items = std::move(sorted);
}

inline std::uint16_t bufferIndex(int position) noexcept
{
    return position >= 1 && position <= kBufferPositions ? static_cast<std::uint16_t>(position) : std::uint16_t{0};
}

} // namespace km::plantables

namespace km {

struct ExamScorePlan::OnePass {
    struct PlaceOp {
        std::uint16_t at = 0;      // buffer index of the first position
        std::uint8_t single = 1;
        std::uint8_t parts = 1;    // parts the record uses
        std::uint16_t signature = 0;
        int scores = 0;            // first score table entry
        std::uint32_t maps = 0;    // its parts' unit maps in placeOpMaps
    };
    struct CountOp {
        std::uint16_t at = 0;
        std::uint16_t signature = 0;
        std::uint32_t classes = 0; // first entry of its byte map in countMaps
    };
    struct CertaintyOp {
        int position = 0;          // first position
        std::uint8_t single = 1;
        std::uint8_t parts = 1;
        std::uint16_t signature = 0;
        std::uint32_t maps = 0;    // its parts' answer maps in certaintyOpMaps
    };
    // Where whole-number sums do not depend on order, the same operations
    // grouped by signature: each group is summed in a register and added
    // to its signature once.
    struct Group {
        std::uint16_t signature = 0;
        std::uint32_t end = 0; // one past its last operation in grouped
    };
    template <typename Op>
    struct StepList {
        bool built = false;
        std::vector<Op> ops;
        std::vector<Op> grouped;
        std::vector<Group> groups;
        // Place programs: whether every score is a whole number of
        // kScoreUnit, and the largest total the places can reach in units.
        bool whole = true;
        std::int64_t reach = 0;

        void group()
        {
            grouped = ops;
            plantables::sortByKey(grouped, [](const Op& op) { return op.signature; });
            groups.clear();
            for (std::size_t i = 0; i < grouped.size(); ++i) {
                if (groups.empty() || groups.back().signature != grouped[i].signature)
                    groups.push_back({grouped[i].signature, 0});
                groups.back().end = static_cast<std::uint32_t>(i + 1);
            }
        }
    };
    // A run of places in record order that all lie on one paper.
    struct Run {
        int paper = 0;
        int first = 0; // places [first, end)
        int end = 0;
    };
    struct CountKey {
        int position;
        int paper;
        bool single;
    };

    // A multi-part place whose parts may sum below zero where that counts
    // as nothing: its parts are added up before they join the signature.
    struct CompoundOp {
        std::uint16_t at = 0;
        std::uint8_t parts = 1;
        std::uint16_t signature = 0;
        std::uint32_t maps = 0; // its parts' first map words in compoundMaps
    };
    // The place and count steps of one paper under one version slot in
    // packed words, grouped by signature; usable when every score is whole
    // and the maps are few enough.
    struct PackedSteps {
        bool built = false;
        bool usable = false;
        bool single = true; // the paper's answers: single (by letter) or parts
        std::vector<std::uint32_t> ops;
        std::vector<Group> groups;
        std::vector<CompoundOp> compound;
        std::uint16_t lastAt = 0;  // the highest buffer index read
        bool readsOutside = false; // some step reads index 0
        std::vector<std::pair<std::uint16_t, std::uint16_t>> countsOf; // signature, count steps
        // The same steps for the vectorised kernel: those whose map has
        // one value per cell as cell sets over the lanes, the rest left
        // to the look-ups in signature groups.
        bool cells = false;
        scoreskernel::Lanes lanes;
        std::vector<scoreskernel::CellSet> cellSets;
        std::vector<scoreskernel::SetWord> setWords;
        std::vector<std::uint32_t> leftOps;
        std::vector<Group> leftGroups;
    };

    std::vector<Node*> nodes;
    std::vector<Run> runs;
    std::vector<StepList<PlaceOp>> places;         // run * kSlots + slot
    std::vector<StepList<CountOp>> counts;         // paper * kSlots + slot
    std::vector<StepList<CertaintyOp>> certainty;  // run * kSlots + slot
    std::vector<PackedSteps> packed;               // paper * kSlots + slot
    // The certainty steps for the vectorised kernel, per run and slot:
    // those whose answer maps have one set of flags per cell as flag sets
    // over the lanes, the rest left to the look-ups.
    struct CertaintyCells {
        bool usable = false;
        scoreskernel::Lanes lanes;
        std::vector<scoreskernel::FlagSet> sets;
        std::vector<std::uint64_t> selectors; // per word, kFlagSelectors
        // Whether every lane's flags are the right cell right, the right
        // and inside cells taking a level: the walk then reads them off
        // the masks.
        scoreskernel::FlagPick pick = scoreskernel::FlagPick::Selectors;
        std::vector<scoreskernel::SetWord> words;
        std::vector<CertaintyOp> leftOps;
        std::vector<Group> leftGroups;
        // The paper (index in papers) whose packed steps classify the same
        // lanes alike, so that their masks serve here too; -1 none. Its
        // masks are sharedWords words a kind.
        int sharedPaper = -1;
        std::uint32_t sharedWords = 0;
        // The sets each node adds up, where a node's counts are summed.
        scoreskernel::NodeSets nodeSets;
    };
    std::vector<CertaintyCells> certaintyCells;    // run * kSlots + slot
    std::uint32_t packedWords = 0;                // the most lane words of a packed program
    // Whether the counts of a code are those of its level and correctness
    // plus what a blank and a multiple mark add, so that the masks' counts
    // stand in for the codes' own.
    bool certaintyByCells = false;
    int certaintyLastRead = 0; // the highest position a certainty step reads, its mark's
    scoreskernel::MarkTags markTags;
    std::vector<int> papers;                      // the papers with places or counts
    // A packed map has a word per answer class and answer bit (by byte:
    // letter or part class times two, plus one for an answer), small
    // enough that the maps of a pass stay in the nearest cache.
    std::array<std::uint8_t, 256> letterAnswered{};
    std::array<std::uint8_t, 256> partAnswered{};
    std::vector<std::int64_t> packedMaps;
    std::unordered_map<std::uint64_t, std::uint32_t> packedMapOf;
    // The cell shape of each packed map, by where the map starts (a map is
    // made for one kind of answer only): found once every map is made, for
    // every program that reads the map.
    static constexpr std::int32_t kNoShape = -1;
    std::vector<std::int32_t> packedShapeAt;
    std::vector<std::optional<scoreskernel::CellShape>> packedShapes;
    std::vector<std::uint32_t> compoundMaps;
    std::vector<CountKey> countKeys;
    std::vector<int> countPapers;                 // the papers count keys lie on
    // The answer classes (kLetterClasses a key) and positions of a paper's
    // count keys under a slot, asked of the marking core ahead for every
    // slot in use at once; paper * kSlots + slot, empty once used.
    struct AskedCounts {
        std::vector<std::size_t> keys;
        std::vector<std::uint8_t> classes;
        std::vector<int> positions;
        std::size_t firstKey = 0; // its first key among all asked at once
        std::size_t ahead = 0;    // its first keys, asked ahead (askCountsAhead)
    };
    std::vector<AskedCounts> askedCounts;
    std::vector<std::uint64_t> countNodes;        // per count key: its nodes

    // Signatures: the distinct sets of nodes a question counts in.
    std::unordered_map<std::uint64_t, std::uint16_t> signatureOf;
    std::vector<std::vector<std::uint8_t>> signatureNodes;
    // Per node, its signatures [nodeSignatureStart[n], nodeSignatureStart[n + 1]).
    std::vector<std::uint32_t> nodeSignatureStart;
    std::vector<std::uint16_t> nodeSignatures;
    int cmOffset = 0;
    std::size_t bufferLength = plantables::kBufferPositions; // positions the copy holds

    // Byte tables over raw response bytes (the changed-by-hand flag ignored).
    std::array<std::uint8_t, 256> letter{};
    std::array<std::uint8_t, 256> part{};
    std::array<std::uint8_t, 256> answered{};
    std::array<std::int8_t, 256> markLevel{};
    std::array<std::uint8_t, 256> kind{};         // as the certainty counts see it

    // Per response byte of a whole-unit score table: its score in units
    // times 2^16 plus 1 when the byte is an answer, so one sum gives both
    // the score and whether anything was answered. One map of 256 per
    // distinct table, at most kMostUnitMaps of them.
    std::vector<std::int32_t> unitScores;         // m_scores in kScoreUnit, where whole
    std::vector<std::int64_t> unitMaps;
    std::unordered_map<std::string, std::uint32_t> unitMapOf;
    // The same found by where its scores lie in the plan's score tables,
    // one word per score (kNoUnitMap where none was found yet): places of
    // one record ask for it again and again.
    static constexpr std::uint32_t kNoUnitMap = UINT32_MAX;
    std::vector<std::uint32_t> unitMapOfTable;
    std::vector<std::uint32_t> placeOpMaps;

    // The answer class (0 not answered, 1 wrong, 2 right) of every response
    // byte, one map of 256 per distinct classification.
    std::vector<std::uint8_t> countMaps;
    std::unordered_map<std::string, std::uint32_t> countMapOf;
    // The same found by a key's classes and kind, which are fewer bytes
    // than the map they make.
    std::unordered_map<std::string, std::uint32_t> countMapOfClasses;

    // Per certainty answer code: what it adds to the counts and its mark.
    std::vector<TCertaintyMarkDetail> codeDetail;
    // Per code, its detail's counts: each 0 or 1, so as masks (all bits
    // where 1) that pick a count into the fields it adds to.
    std::vector<plantables::DetailFields> codeFields;
    std::vector<plantables::DetailFields> codeFieldMasks;
    // The codes the masks count alone, and every code; each in pairs as
    // the spread reads them.
    std::vector<std::uint8_t> maskCodes;
    std::vector<std::uint8_t> everyCode;
    std::vector<scoreskernel::SpreadPair> maskPairs;
    std::vector<scoreskernel::SpreadPair> everyPair;
    // Where the masks count every answer of a candidate, each node's tally
    // is spread once, when every lane's mark fits it.
    scoreskernel::TallySpread tallySpread;
    bool tallyByNode = false;
    // The signatures some certainty step adds to, each once.
    std::vector<std::uint16_t> certaintySignatures;
    std::vector<bool> countsCertainty; // per signature
    std::vector<std::int32_t> codeMark;
    // What a node's percentage lies between, alike for every node.
    scoring::CertaintyBounds certaintyBounds;
    // Per response byte, what the certainty pass needs of an answer: the
    // flags of its class (bits 0-1) and its kind (bits 2-3); one map of 256
    // per distinct flag table. The code of an answer is then
    // codeOf[answer bits * 256 + mark byte].
    std::vector<std::uint8_t> answerMaps;
    std::unordered_map<std::string, std::uint32_t> answerMapOf;
    // The same found by the flag table and kind (flagsKey), far fewer
    // bytes than the map.
    std::unordered_map<std::uint64_t, std::uint32_t> answerMapOfFlags;
    // A flag table's classes, two bits each (its flags take no more), and
    // its kind in the top bit: one number per table, never kNoFlagsKey.
    static constexpr std::uint64_t kNoFlagsKey = ~std::uint64_t{0};
    static std::uint64_t flagsKey(bool single, const std::uint8_t* flags, int classes) noexcept
    {
        std::uint64_t key = single ? std::uint64_t{1} << 63 : 0;
        int k = 0;
        for (; k + 8 <= classes; k += 8) {
            // Eight classes at once: each byte's two bits side by side.
            std::uint64_t w;
            std::memcpy(&w, flags + k, sizeof w);
            w &= 0x0303030303030303ULL;
            w = (w | (w >> 6)) & 0x000F000F000F000FULL;
            w = (w | (w >> 12)) & 0x000000FF000000FFULL;
            w = (w | (w >> 24)) & 0xFFFFULL;
            key |= w << (2 * k);
        }
        for (; k < classes; ++k)
            key |= std::uint64_t{flags[k] & 3u} << (2 * k);
        return key;
    }
    std::vector<std::uint32_t> certaintyOpMaps;
    std::vector<std::uint8_t> codeOf;

    std::uint16_t signature(std::uint64_t mask)
    {
        const auto found = signatureOf.find(mask);
        if (found != signatureOf.end())
            return found->second;
        const auto id = static_cast<std::uint16_t>(signatureNodes.size());
        std::vector<std::uint8_t> members;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (mask & (std::uint64_t{1} << n))
                members.push_back(static_cast<std::uint8_t>(n));
        signatureNodes.push_back(std::move(members));
        signatureOf.emplace(mask, id);
        return id;
    }
};

// The pass's count keys, found while the rows are read, and what the
// marking core gives for them under the slots in use, asked ahead of
// readyBatch on a thread that would otherwise wait.
struct ExamScorePlan::CountsAhead {
    // Set once the keys and papers are in, never cleared while it lives.
    std::atomic<bool> found{false};
    std::vector<OnePass::CountKey> keys; // as the pass's own
    std::vector<int> papers;             // the papers the keys lie on
    // paper * kSlots + slot, as the pass's askedCounts: each key's first
    // `ahead` of them asked.
    std::vector<OnePass::AskedCounts> asked;
};

// The classes of the answers that may stand at a single-answer position,
// by the record that marks it, for the threads that ask the marking core
// at once: every version's keys reach the same records, each at a
// position of its own, and the classes depend on the record and not on
// the position. A record's classes are taken from here only where the
// rest of what marks the position is the same too.
struct ExamScorePlan::ClassesSeen {
    struct Seen {
        // 0 while none are kept, 1 while they are written, then 2.
        std::atomic<std::uint8_t> state{0};
        scoring::AnswerMarking marking;
        bool blank = false; // the answers judged as blanks (no position)
        std::array<std::uint8_t, plantables::kLetterClasses> classes{};
    };
    explicit ClassesSeen(std::size_t records) : byRecord(records) {}
    std::vector<Seen> byRecord;
};

// What laying out a program's steps finds for keeping them (see
// ExamScorePlan::layPlaceSteps).
struct ExamScorePlan::LaidSteps {
    // Place and count programs: the nodes of each step, its signature's
    // mask.
    std::vector<std::uint64_t> masks;
    // Count programs: each key text (its kind, then its classes) once, in
    // the order first found; a step's classes hold its text's index until
    // it is kept.
    std::vector<std::string> keyTexts;
    // Packed programs: the steps merged, each with its place and count
    // maps; the parts' maps of each compound step, its maps indexing them
    // until it is kept; and whether the program was found unusable while
    // laid out (its compound steps up to there are kept all the same).
    struct PackedStep {
        std::uint16_t at;
        std::uint16_t signature;
        std::uint32_t place;
        std::uint32_t count;
    };
    std::vector<PackedStep> merged;
    std::vector<std::uint32_t> compoundParts;
    bool stopped = false;
};

// The working space of one thread's pass, sized once and reused for every
// candidate that thread scores.
struct ExamScorePlan::BatchWork {
    std::vector<std::uint8_t> buffer;             // the padded copy
    std::vector<float> raw;                       // per node
    std::vector<std::uint8_t> signatureAnswered;  // per signature
    std::vector<std::int64_t> signatureUnits;     // per signature
    std::vector<std::int64_t> nodeUnits;          // per node
    std::vector<std::uint64_t> packedTally;       // per signature
    std::vector<std::array<int, 3>> tally;        // per signature
    std::vector<std::int64_t> certaintyTotal;     // per signature
    std::vector<std::int32_t> codeCount;          // per signature and code
    std::vector<std::int32_t> nodeFields;         // per node, kFieldLanes each
    scoreskernel::LineVector<std::int16_t> nodeTally;          // per node, kTallyLanes each
    scoreskernel::LineVector<std::int16_t> setLanes;           // per flag set of a program, kTallyLanes each
    scoreskernel::LineVector<scoreskernel::CertaintyTally> certaintyTallies; // per flag set of a program
    std::vector<std::int64_t> packedSums;         // per signature
    scoreskernel::LineVector<std::uint64_t> cellMasks;         // the kernel's masks of one certainty program
    scoreskernel::LineVector<std::uint64_t> paperMasks;        // per paper of the pass, its packed program's masks
    scoreskernel::LineVector<std::uint64_t> wordMasks;         // one packed program's masks, word by word
    scoreskernel::LineVector<std::uint64_t> setCounts;         // the kernel's counters, per set of one program
    std::vector<std::int32_t> countSteps;         // per signature, while factsOf counts
    // Where the last candidate's responses lay, the stride from the one
    // before, and how far on the kernel asks for the next one's lines
    // while it reads this one's where they lie (0: not at all).
    std::uintptr_t lastCodes = 0;
    std::ptrdiff_t lastStride = 0;
    std::ptrdiff_t ahead = 0;
    // What a candidate's version slots decide of the pass, whatever the
    // responses, kept for the last few sets of slots seen: most files use
    // a few, so a candidate's are mostly found here.
    struct SlotFacts {
        Slots slots{};
        bool known = false;
        bool whole = false;        // every place scores whole units, within reach
        bool packed = false;       // and every paper's packed steps are usable
        bool readsOutside = false; // some packed step reads index 0
        std::size_t lastAt = 0;    // the highest buffer index a packed step reads
        bool byNode = false;       // certainty may be counted node by node
        std::vector<std::int32_t> counted; // per node: its count steps, when packed
    };
    std::array<SlotFacts, 4> slotFacts;
    std::size_t nextFacts = 0;
    const SlotFacts& factsOf(const OnePass& b, const Slots& slots);
};

} // namespace km
