// The vectorised kernel against its own rule and against the look-ups: the
// cell masks byte by byte, then whole plans scored with the masks (SSE2
// and, where the processor has it, AVX2) and with the look-ups alone on
// random responses holding every byte class, every version slot, both
// answer kinds, certainty marks and responses shorter than the exam.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresPlan.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/ParallelRuns.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace km {
namespace {

using namespace scoreskernel;

std::vector<Kernel> vectorKernels()
{
    std::vector<Kernel> kernels;
    for (const auto k : {Kernel::Sse2, Kernel::Avx2, Kernel::Avx512})
        if (usableKernel(k) == k)
            kernels.push_back(k);
    return kernels;
}

// The kernel's room starts on a cache line whatever its type and size, as
// it grows and when it is copied, so that no vector of it straddles two:
// the lanes' rows too.
TEST(ScoresKernel, RoomStartsOnACacheLine)
{
    const auto onLine = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kLineBytes == 0; };
    for (const std::size_t size : {1u, 3u, 17u, 640u, 5000u}) {
        SCOPED_TRACE(size);
        LineVector<std::uint8_t> bytes(size);
        LineVector<std::int16_t> lanes(size);
        LineVector<CertaintyTally> tallies(size);
        LineVector<std::uint64_t> words;
        for (std::size_t i = 0; i < size; ++i)
            words.push_back(i);
        const auto copied = words;
        EXPECT_TRUE(onLine(bytes.data()) && onLine(lanes.data()) && onLine(tallies.data()));
        EXPECT_TRUE(onLine(words.data()) && onLine(copied.data()));
        EXPECT_EQ(copied, words);
        bytes.resize(size * 3 + 1);
        EXPECT_TRUE(onLine(bytes.data()));
        // The lanes' keys and limits, a word of them read at once.
        Lanes program;
        program.cover(1, static_cast<std::uint32_t>(size) * 64);
        const auto held = program;
        EXPECT_TRUE(onLine(program.key.data()) && onLine(program.limit.data()));
        EXPECT_TRUE(onLine(held.key.data()) && onLine(held.limit.data()));
    }
}

// Every byte at every lane position, past-the-end lanes read as blanks,
// whatever the lanes' first index and however far the bytes may be read;
// the marks likewise, a fixed offset after their answers.
TEST(ScoresKernel, CellAndMarkMasksFollowTheRuleForEveryByte)
{
    std::mt19937 rng(5);
    const auto byte = [&] { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng)); };
    const struct {
        bool single;
        std::uint32_t base;
        std::uint32_t positions;
        std::size_t readable; // past base + positions: all of them
        bool splits = true;   // false: every letter inside
    } cases[] = {
        {true, 1, 300, 10000},  {false, 1, 300, 10000}, {true, 0, 64, 10000},       {true, 7, 1, 10000},
        {true, 1, 130, 100},    {false, 33, 95, 61},    {true, 1, 64, 65},          {true, 1, 64, 1},
        {true, 3, 200, 150, false}, {false, 1, 100, 10000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "single " << c.single << " base " << c.base << " readable " << c.readable
                                        << " splits " << c.splits);
        Lanes lanes;
        lanes.kinds.single = c.single;
        lanes.kinds.trueChar = '+';
        lanes.kinds.falseChar = 'o';
        lanes.cover(c.base, c.base + c.positions - 1);
        std::vector<std::uint8_t> from(c.base + lanes.words * 64 + 64);
        for (std::size_t i = 0; i < from.size(); ++i) {
            // Each byte value at least once, the rest at random.
            from[i] = i < 256 ? static_cast<std::uint8_t>(i) : byte();
        }
        std::shuffle(from.begin(), from.end(), rng);
        const std::uint8_t keys[] = {kNoKey, 'A', 'C', 'Z', '+', 'o', ' '};
        lanes.splitsLetters = c.splits;
        for (std::size_t lane = 0; lane < lanes.key.size(); ++lane) {
            lanes.key[lane] = keys[lane % std::size(keys)];
            lanes.limit[lane] = c.single && c.splits ? static_cast<std::uint8_t>('@' + lane % 28)
                                : c.single           ? std::uint8_t{'Z'}
                                                     : std::uint8_t{0x7F};
        }
        const std::size_t readable = std::min(c.readable, from.size());
        MarkTags tags;
        tags.levels = 4;
        tags.tag = {'1', 'A', kNoKey, '>', kNoKey}; // a tag may be a letter or a multiple mark
        constexpr std::size_t kMarkOffset = 37;
        const auto byteAt = [&](std::size_t at) { return at < readable ? from[at] : static_cast<std::uint8_t>(' '); };
        const auto blankOrMissing = [](std::uint8_t b) { return (b & 0x7F) == ' ' || (b & 0x7F) == '<'; };
        for (const auto kernel : vectorKernels()) {
            std::vector<std::uint64_t> masks(kMostCertaintyMasks * lanes.words, ~std::uint64_t{0});
            classify(kernel, lanes, from.data(), readable, masks.data());
            classifyMarks(kernel, lanes, tags, from.data(), readable, kMarkOffset, masks.data());
            const auto bit = [&](int kind, std::size_t lane) {
                return ((masks[static_cast<std::size_t>(kind) * lanes.words + lane / 64] >> (lane % 64)) & 1) != 0;
            };
            for (std::size_t lane = 0; lane < lanes.key.size(); ++lane) {
                const std::uint8_t b = byteAt(c.base + lane);
                const std::uint8_t mark = byteAt(c.base + lane + kMarkOffset);
                SCOPED_TRACE(testing::Message() << "lane " << lane << " byte " << int(b) << " mark " << int(mark)
                                                << " kernel " << int(kernel));
                const int cell = cellOf(b, lanes.key[lane], lanes.limit[lane], lanes.kinds);
                for (int kind = 0; kind < kMaskKinds; ++kind)
                    ASSERT_EQ(bit(kind, lane), cell == kind);
                ASSERT_EQ(bit(kEitherBlankMask, lane), blankOrMissing(b) || blankOrMissing(mark));
                ASSERT_EQ(bit(kEitherMultipleMask, lane), (b & 0x7F) == '>' || (mark & 0x7F) == '>');
                for (int level = 0; level < tags.levels; ++level)
                    ASSERT_EQ(bit(kFirstLevelMask + level, lane), levelOf(mark, tags) == level);
            }
        }
    }
}

// The tallies against each lane counted by the rule: random bytes and
// marks, sets of several signatures sharing words, values for every cell
// (anything else and letters past the highest included), random flags per
// lane, and every number of levels. In the last rounds every lane takes
// its right cell as right and its right and inside cells as ones whose
// mark may give a level: the walk that reads those flags off the masks
// alone counts as the one that reads the selectors.
TEST(ScoresKernel, TalliesCountEveryLaneOfEverySetByTheRule)
{
    std::mt19937 rng(17);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    static constexpr char kBytes[] = "ABCDEFGZ  <<>>123?a@";
    constexpr std::size_t kMarkOffset = 400;
    for (int round = 0; round < 18; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool alike = round >= 12;
        Lanes lanes;
        lanes.cover(1, static_cast<std::uint32_t>(pick(1, 330)));
        // Now and then a key that is itself a blank or missing byte: an
        // answer there falls in the right cell and is still blank.
        static constexpr char kKeys[] = "ABCDEABCDE <";
        for (std::size_t lane = 0; lane < lanes.key.size(); ++lane) {
            lanes.key[lane] = static_cast<std::uint8_t>(kKeys[pick(0, static_cast<int>(sizeof kKeys) - 2)]);
            lanes.limit[lane] = static_cast<std::uint8_t>(pick('A', 'Z'));
        }
        std::vector<std::uint8_t> from(1 + kMarkOffset + lanes.key.size());
        for (auto& b : from)
            b = static_cast<std::uint8_t>(kBytes[pick(0, static_cast<int>(sizeof kBytes) - 2)] | (pick(0, 9) == 0 ? 0x80 : 0));
        // Every other round the last marks, and perhaps answers, lie past
        // what may be read: they read as blanks.
        const std::size_t readable = from.size() - (round % 2 ? static_cast<std::size_t>(pick(1, 120)) : 0);
        const auto byteAt = [&](std::size_t at) { return at < readable ? from[at] : static_cast<std::uint8_t>(' '); };
        MarkTags tags;
        tags.levels = round % (kMostLevels + 1);
        tags.tag = {'1', '2', '3', 'A', '>'};
        // Sets of three signatures; a lane in none, or in one set.
        constexpr int kSets = 7;
        std::vector<CellSet> cellSets(kSets);
        std::vector<FlagSet> flagSets(kSets);
        for (int k = 0; k < kSets; ++k) {
            cellSets[static_cast<std::size_t>(k)].signature = static_cast<std::uint16_t>(k % 3);
            flagSets[static_cast<std::size_t>(k)].signature = static_cast<std::uint16_t>(k % 3);
            for (auto& v : cellSets[static_cast<std::size_t>(k)].value)
                v = static_cast<std::uint64_t>(std::int64_t{pick(-40, 40)});
        }
        std::vector<int> setOf(lanes.key.size());
        std::vector<CellFlags> flagsOf(lanes.key.size());
        std::vector<std::uint64_t> selectors(std::size_t{lanes.words} * kFlagSelectors, 0);
        std::vector<std::vector<std::uint64_t>> bits(kSets, std::vector<std::uint64_t>(lanes.words, 0));
        for (std::size_t lane = 0; lane < setOf.size(); ++lane) {
            setOf[lane] = pick(-1, kSets - 1);
            flagsOf[lane] = {static_cast<std::uint8_t>(pick(0, 31)), static_cast<std::uint8_t>(pick(0, 31))};
            if (alike)
                flagsOf[lane] = kRightAndInsideFlags;
            for (int cell = 0; cell < kCells; ++cell) {
                const auto bit = std::uint64_t{1} << (lane % 64);
                if ((flagsOf[lane].correctCells >> cell) & 1)
                    selectors[lane / 64 * kFlagSelectors + static_cast<std::size_t>(cell)] |= bit;
                if ((flagsOf[lane].levelCells >> cell) & 1)
                    selectors[lane / 64 * kFlagSelectors + kCells + static_cast<std::size_t>(cell)] |= bit;
            }
            if (setOf[lane] >= 0) {
                bits[static_cast<std::size_t>(setOf[lane])][lane / 64] |= std::uint64_t{1} << (lane % 64);
                ++cellSets[static_cast<std::size_t>(setOf[lane])].count;
                ++flagSets[static_cast<std::size_t>(setOf[lane])].count;
            }
        }
        std::vector<SetWord> words;
        for (std::uint16_t w = 0; w < lanes.words; ++w)
            for (std::uint32_t k = 0; k < kSets; ++k)
                if (bits[k][w] != 0)
                    words.push_back({bits[k][w], k, w});

        // The rule, lane by lane.
        std::array<std::int64_t, 3> sums{};
        std::vector<CertaintyTally> tallies(kSets);
        for (std::size_t lane = 0; lane < setOf.size(); ++lane) {
            if (setOf[lane] < 0)
                continue;
            const auto s = static_cast<std::size_t>(setOf[lane]);
            const auto answer = byteAt(lanes.base + lane);
            const auto mark = byteAt(lanes.base + lane + kMarkOffset);
            const int cell = cellOf(answer, lanes.key[lane], lanes.limit[lane], lanes.kinds);
            sums[s % 3] += static_cast<std::int64_t>(cellSets[s].value[static_cast<std::size_t>(cell)]);
            const int correct = (flagsOf[lane].correctCells >> cell) & 1;
            const int level = (flagsOf[lane].levelCells >> cell) & 1 ? levelOf(mark, tags) : -1;
            ++tallies[s].level[static_cast<std::size_t>((level + 1) * 2 + correct)];
            const auto blankOrMissing = [](std::uint8_t b) { return (b & 0x7F) == ' ' || (b & 0x7F) == '<'; };
            tallies[s].eitherBlank += blankOrMissing(answer) || blankOrMissing(mark) ? 1 : 0;
            tallies[s].eitherMultiple += (answer & 0x7F) == '>' || (mark & 0x7F) == '>' ? 1 : 0;
        }
        for (const auto kernel : vectorKernels()) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " levels " << tags.levels);
            std::vector<std::uint64_t> masks(certaintyMaskWords(lanes.words));
            std::vector<std::uint64_t> counts(kSets * kCertaintyCounters);
            std::vector<std::uint64_t> byWord(kMaskKinds * lanes.words);
            // Kind by kind, and side by side where the kernel writes them so.
            for (auto* side : {static_cast<std::uint64_t*>(nullptr), byWord.data()}) {
                classify(kernel, lanes, from.data(), readable, masks.data(), side);
                std::array<std::int64_t, 3> tallied{};
                tally(kernel, cellSets, words, lanes.words, masks.data(), side, counts.data(), tallied.data());
                EXPECT_EQ(tallied, sums);
            }
            // The marks kind by kind, then tallied; and both in one walk.
            classifyMarks(kernel, lanes, tags, from.data(), readable, kMarkOffset, masks.data());
            std::vector<CertaintyTally> apart(kSets);
            tallyCertainty(kernel, flagSets, selectors.data(), words, lanes.words, tags.levels, masks.data(),
                           lanes.words, masks.data(), counts.data(), apart.data());
            const auto answers = std::vector<std::uint64_t>(masks.begin(), masks.begin() + kMaskKinds * lanes.words);
            std::vector<FlagPick> flagPicks{FlagPick::Selectors};
            if (alike)
                flagPicks.push_back(FlagPick::RightAndInside);
            for (const auto flagPick : flagPicks) {
                SCOPED_TRACE(testing::Message() << "flags by "
                                                << (flagPick == FlagPick::Selectors ? "selectors" : "masks"));
                std::fill(masks.begin(), masks.end(), ~std::uint64_t{0});
                std::vector<CertaintyTally> together(kSets);
                countCertainty(kernel, lanes, tags, from.data(), readable, kMarkOffset, flagSets, selectors.data(),
                               words, answers.data(), lanes.words, masks.data(), counts.data(), together.data(),
                               flagPick);
                for (const auto* out : {&apart, &together})
                    for (std::size_t s = 0; s < kSets; ++s) {
                        EXPECT_EQ((*out)[s].level, tallies[s].level) << "set " << s;
                        EXPECT_EQ((*out)[s].eitherBlank, tallies[s].eitherBlank) << "set " << s;
                        EXPECT_EQ((*out)[s].eitherMultiple, tallies[s].eitherMultiple) << "set " << s;
                    }
            }
            // Straight into the nodes' tallies, added to what they hold: a
            // node per signature and one of every set.
            const std::vector<std::vector<std::uint8_t>> signatureNodes{{0, 3}, {1, 3}, {2, 3}};
            const auto nodeSets = nodeSetsOf(flagSets, signatureNodes);
            std::vector<std::int16_t> expected(4 * kTallyLanes, 1);
            for (std::size_t s = 0; s < kSets; ++s)
                for (const auto node : signatureNodes[s % 3]) {
                    auto* lane = expected.data() + node * kTallyLanes;
                    for (std::size_t k = 0; k < tallies[s].level.size(); ++k)
                        lane[k] = static_cast<std::int16_t>(lane[k] + tallies[s].level[k]);
                    lane[kTallyBlankLane] = static_cast<std::int16_t>(lane[kTallyBlankLane] + tallies[s].eitherBlank);
                    lane[kTallyMultipleLane] =
                        static_cast<std::int16_t>(lane[kTallyMultipleLane] + tallies[s].eitherMultiple);
                }
            for (const auto flagPick : flagPicks) {
                std::vector<std::int16_t> nodeTallies(4 * kTallyLanes, 1);
                std::vector<std::int16_t> setLanes(kSets * kTallyLanes);
                std::vector<CertaintyTally> room(kSets + 1);
                countCertaintyByNode(kernel, lanes, tags, from.data(), readable, kMarkOffset, flagSets,
                                     selectors.data(), words, answers.data(), lanes.words, masks.data(), counts.data(),
                                     room.data(), nodeSets, setLanes.data(), nodeTallies.data(), flagPick);
                EXPECT_EQ(nodeTallies, expected) << (flagPick == FlagPick::Selectors ? "selectors" : "masks");
            }
        }
    }
}

// Long runs of one set's words, as a plan lists them set by set: whole
// words of one cell, most of them right, so that a count kept in a byte
// per run would pass what a byte holds; the sets' words listed together
// or in word order.
TEST(ScoresKernel, TalliesCountLongRunsOfOneSetWhole)
{
    constexpr std::uint32_t kWords = 90;
    Lanes lanes;
    lanes.cover(1, kWords * 64);
    std::fill(lanes.key.begin(), lanes.key.end(), std::uint8_t{'A'});
    std::fill(lanes.limit.begin(), lanes.limit.end(), std::uint8_t{'M'});
    // Word w's bytes: blank, a letter inside, one outside, or right.
    const auto byteOf = [](std::uint32_t w) -> std::uint8_t {
        return w % 7 == 3 ? ' ' : w % 7 == 5 ? 'B' : w % 11 == 6 ? 'Y' : 'A';
    };
    std::vector<std::uint8_t> from(1 + std::size_t{kWords} * 64);
    for (std::uint32_t w = 0; w < kWords; ++w)
        std::fill_n(from.begin() + 1 + std::size_t{w} * 64, 64, byteOf(w));
    // Two sets: all but the last ten words, and those ten.
    std::vector<CellSet> sets(2);
    sets[0].value = {3, 5, 7, 11, 13};
    sets[1].signature = 1;
    sets[1].value = {17, 19, 23, 29, 31};
    std::vector<SetWord> bySet;
    std::array<std::int64_t, 2> expected{};
    for (std::uint32_t w = 0; w < kWords; ++w) {
        const std::uint32_t set = w < kWords - 10 ? 0 : 1;
        bySet.push_back({~std::uint64_t{0}, set, static_cast<std::uint16_t>(w)});
        sets[set].count = static_cast<std::uint16_t>(sets[set].count + 64);
        const int cell = cellOf(byteOf(w), 'A', 'M', lanes.kinds);
        expected[set] += 64 * static_cast<std::int64_t>(sets[set].value[static_cast<std::size_t>(cell)]);
    }
    auto byWordOrder = bySet;
    std::swap(byWordOrder[kWords - 11], byWordOrder[kWords - 10]);
    for (const auto kernel : vectorKernels())
        for (const auto* words : {&bySet, &byWordOrder}) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << (words == &bySet ? " by set" : " mixed"));
            std::vector<std::uint64_t> masks(kMaskKinds * kWords);
            std::vector<std::uint64_t> byWord(kMaskKinds * kWords);
            std::vector<std::uint64_t> counts(4 * sets.size());
            for (auto* side : {static_cast<std::uint64_t*>(nullptr), byWord.data()}) {
                classify(kernel, lanes, from.data(), from.size(), masks.data(), side);
                std::array<std::int64_t, 2> sums{};
                tally(kernel, sets, *words, kWords, masks.data(), side, counts.data(), sums.data());
                EXPECT_EQ(sums, expected);
            }
        }

    // The certainty counts of the same runs, every mark at the first
    // level and the right answers taken as right: long and short runs of
    // lanes, so that a set's count of a kind passes what a byte holds in
    // one and not the other.
    constexpr std::size_t kMarkOffset = std::size_t{kWords} * 64;
    from.resize(1 + 2 * kMarkOffset, '1');
    MarkTags tags;
    tags.levels = 2;
    tags.tag = {'1', '2', kNoKey, kNoKey, kNoKey};
    std::vector<FlagSet> flagSets(2);
    std::vector<std::uint64_t> selectors(std::size_t{kWords} * kFlagSelectors, 0);
    std::array<CertaintyTally, 2> tallies{};
    for (std::uint32_t w = 0; w < kWords; ++w) {
        selectors[w * kFlagSelectors + kRightCell] = ~std::uint64_t{0};
        for (int cell = 0; cell < kCells; ++cell)
            selectors[w * kFlagSelectors + kCells + static_cast<std::size_t>(cell)] = ~std::uint64_t{0};
        const std::size_t set = w < kWords - 10 ? 0 : 1;
        flagSets[set].signature = static_cast<std::uint16_t>(set);
        flagSets[set].count = static_cast<std::uint16_t>(flagSets[set].count + 64);
        const bool blank = byteOf(w) == ' ';
        const int correct = cellOf(byteOf(w), 'A', 'M', lanes.kinds) == kRightCell ? 1 : 0;
        tallies[set].level[static_cast<std::size_t>(2 + correct)] += 64;
        tallies[set].eitherBlank += blank ? 64 : 0;
    }
    for (const auto kernel : vectorKernels()) {
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " certainty");
        std::vector<std::uint64_t> masks(certaintyMaskWords(kWords));
        std::vector<std::uint64_t> counts(flagSets.size() * kCertaintyCounters);
        classify(kernel, lanes, from.data(), from.size(), masks.data());
        const auto answers = std::vector<std::uint64_t>(masks.begin(), masks.begin() + kMaskKinds * kWords);
        std::array<CertaintyTally, 2> out{};
        countCertainty(kernel, lanes, tags, from.data(), from.size(), kMarkOffset, flagSets, selectors.data(), bySet,
                       answers.data(), kWords, masks.data(), counts.data(), out.data());
        for (std::size_t s = 0; s < out.size(); ++s) {
            EXPECT_EQ(out[s].level, tallies[s].level) << "set " << s;
            EXPECT_EQ(out[s].eitherBlank, tallies[s].eitherBlank) << "set " << s;
            EXPECT_EQ(out[s].eitherMultiple, 0u) << "set " << s;
        }
        // Straight into the tallies of a node of both sets and one of the
        // last: more words than a count kept in a byte allows.
        const auto nodeSets = nodeSetsOf(flagSets, {{0}, {0, 1}});
        std::vector<std::int16_t> expectedLanes(2 * kTallyLanes, 0);
        for (std::size_t s = 0; s < tallies.size(); ++s)
            for (std::size_t node = 0; node <= s; ++node) {
                auto* lane = expectedLanes.data() + node * kTallyLanes;
                for (std::size_t k = 0; k < tallies[s].level.size(); ++k)
                    lane[k] = static_cast<std::int16_t>(lane[k] + tallies[s].level[k]);
                lane[kTallyBlankLane] = static_cast<std::int16_t>(lane[kTallyBlankLane] + tallies[s].eitherBlank);
            }
        std::vector<std::int16_t> nodeTallies(2 * kTallyLanes, 0);
        std::vector<std::int16_t> setLanes(flagSets.size() * kTallyLanes);
        std::vector<CertaintyTally> room(flagSets.size() + 1);
        countCertaintyByNode(kernel, lanes, tags, from.data(), from.size(), kMarkOffset, flagSets, selectors.data(),
                             bySet, answers.data(), kWords, masks.data(), counts.data(), room.data(), nodeSets,
                             setLanes.data(), nodeTallies.data());
        EXPECT_EQ(nodeTallies, expectedLanes);
    }
}

// A signature's code counts spread over their fields and added to each
// member node's, by the rule: an odd number of codes, counts up to past
// what 16 bits hold, and the counts left zero.
TEST(ScoresKernel, SpreadsEachCodesCountOverItsFieldsForEveryMember)
{
    std::mt19937 rng(23);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    constexpr std::size_t kCodes = 48;
    std::vector<std::array<std::int32_t, kSpreadLanes>> masks(kCodes);
    for (auto& mask : masks)
        for (auto& lane : mask)
            lane = pick(0, 3) == 0 ? -1 : 0;
    std::vector<std::uint8_t> codes;
    for (std::size_t code = 0; code < kCodes; ++code)
        if (pick(0, 2) != 0)
            codes.push_back(static_cast<std::uint8_t>(code));
    if (codes.size() % 2 == 0)
        codes.pop_back();
    const auto pairs = spreadPairs(codes, masks);
    const std::uint8_t members[] = {0, 2, 3};
    for (const auto kernel : {Kernel::Lookup, Kernel::Sse2, Kernel::Avx2, Kernel::Avx512}) {
        if (usableKernel(kernel) != kernel)
            continue;
        for (const int most : {3000, 70000}) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " counts up to " << most);
            std::vector<std::int32_t> counts(kCodes);
            for (auto& count : counts)
                count = pick(0, most);
            std::vector<std::int32_t> expected(4 * kSpreadLanes, 5);
            for (const auto code : codes)
                for (std::size_t k = 0; k < kSpreadLanes; ++k)
                    for (const auto member : members)
                        expected[member * kSpreadLanes + k] += masks[code][k] != 0 ? counts[code] : 0;
            std::vector<std::int32_t> fields(4 * kSpreadLanes, 5);
            spreadCounts(kernel, counts.data(), pairs, members, std::size(members), fields.data());
            EXPECT_EQ(fields, expected);
            for (const auto code : codes)
                EXPECT_EQ(counts[code], 0);
        }
    }
}

// A node whose sets are exactly its parts' has its record added up from
// theirs, one added node from another too: every record as spreading the
// summed tallies gives it, the added nodes' tallies never read, the
// spread ones left zero. An odd number of nodes spread, so that the last
// is spread alone.
TEST(ScoresKernel, AddedUpNodesHoldTheirPartsRecordsSummed)
{
    std::mt19937 rng(31);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    TallySpread every;
    for (std::size_t lane = 0; lane + 1 < kTallyLanes; lane += 2) {
        SpreadPair pair;
        pair.first = static_cast<std::uint8_t>(lane);
        pair.second = static_cast<std::uint8_t>(lane + 1);
        for (auto& column : pair.columns)
            column = static_cast<std::int16_t>(pick(-1, 1));
        every.pairs.push_back(pair);
    }
    for (auto& mark : every.marks)
        mark = static_cast<std::int16_t>(pick(-300, 300));
    // 0 = 1 + 2, 1 = 3 + 4 + 5, 2 = 6; 7 is no one's part.
    constexpr std::size_t kNodes = 8;
    TallySpread added = every;
    added.direct = {3, 4, 5, 6, 7};
    added.children = {6, 3, 4, 5, 1, 2};
    added.sums = {{2, 0, 1}, {1, 1, 4}, {0, 4, 6}};
    constexpr std::size_t kStride = 48;
    static_assert(kStride >= kSpreadRecordBytes);
    constexpr std::size_t kKeptBytes = 4 + 2 * kSpreadKept;
    for (const auto kernel : {Kernel::Lookup, Kernel::Sse2, Kernel::Avx2, Kernel::Avx512}) {
        if (usableKernel(kernel) != kernel)
            continue;
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
        std::vector<std::int16_t> tallies(kNodes * kTallyLanes);
        for (std::size_t n = 3; n < kNodes; ++n)
            for (std::size_t lane = 0; lane < kTallyLanes; ++lane)
                tallies[n * kTallyLanes + lane] = static_cast<std::int16_t>(pick(0, 2000));
        // The tallies the added nodes would have: their parts' summed.
        auto summed = tallies;
        const auto add = [&summed](std::size_t to, std::size_t from) {
            for (std::size_t lane = 0; lane < kTallyLanes; ++lane)
                summed[to * kTallyLanes + lane] =
                    static_cast<std::int16_t>(summed[to * kTallyLanes + lane] + summed[from * kTallyLanes + lane]);
        };
        for (const std::size_t from : {3, 4, 5})
            add(1, from);
        add(2, 6);
        add(0, 1);
        add(0, 2);
        std::vector<std::byte> expected(kNodes * kStride);
        spreadTallies(kernel, summed.data(), kNodes, every, expected.data(), kStride);
        // What the added nodes hold is never read.
        for (std::size_t n = 0; n < 3; ++n)
            for (std::size_t lane = 0; lane < kTallyLanes; ++lane)
                tallies[n * kTallyLanes + lane] = 7777;
        std::vector<std::byte> records(kNodes * kStride);
        spreadTallies(kernel, tallies.data(), kNodes, added, records.data(), kStride);
        for (std::size_t n = 0; n < kNodes; ++n) {
            SCOPED_TRACE(testing::Message() << "node " << n);
            EXPECT_EQ(0, std::memcmp(records.data() + n * kStride, expected.data() + n * kStride, kKeptBytes));
            if (n < 3)
                continue;
            for (std::size_t lane = 0; lane < kTallyLanes; ++lane)
                EXPECT_EQ(tallies[n * kTallyLanes + lane], 0);
        }
    }
}

// A map's shape, where it has one, gives back every byte's value.
TEST(ScoresKernel, ShapesGiveEveryBytesValueOrNone)
{
    std::array<std::uint8_t, 256> classOf{};
    for (int b = 0; b < 256; ++b) {
        const int c = b & 0x7F;
        const int letter = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
        classOf[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(letter * 2 + (c == ' ' || c == '<' ? 0 : 1));
    }
    const ByteKinds kinds;
    std::vector<std::int64_t> right(54, -1);      // key C, five options
    right[0] = 0;
    right[1] = 5;
    right[3 * 2 + 1] = 100;
    for (int k = 6; k <= 26; ++k)
        right[static_cast<std::size_t>(k * 2 + 1)] = 7;
    std::vector<std::int64_t> partial = right;    // a second letter with its own value
    partial[2 * 2 + 1] = 50;
    std::vector<std::int64_t> flat(54, 3);

    const struct {
        const char* what;
        const std::vector<std::int64_t>* map;
        bool shaped;
    } cases[] = {{"key and options", &right, true}, {"partial credit", &partial, false}, {"one value", &flat, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shape = shapeOf(c.map->data(), classOf.data(), kinds);
        ASSERT_EQ(shape.has_value(), c.shaped);
        if (!shape)
            continue;
        for (int b = 0; b < 256; ++b) {
            const int cell = cellOf(static_cast<std::uint8_t>(b), shape->key, shape->limit, kinds);
            EXPECT_EQ(shape->value[static_cast<std::size_t>(cell)], (*c.map)[classOf[static_cast<std::size_t>(b)]]) << b;
        }
    }
}

// The shape found directly is the first key and limit, in the order
// shapeOf tries them, under which fits holds: random maps made from a
// shape, some with one byte's value changed (a partial credit, a byte
// read apart from its flagged twin, a blank read apart from a missing
// mark), for answers by letter and for true/false parts, of both orders.
TEST(ScoresKernel, ShapeIsTheFirstKeyAndLimitThatFits)
{
    std::mt19937 rng(11);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const auto firstFit = [](const std::vector<std::int64_t>& map, const std::uint8_t* classOf,
                             const ByteKinds& kinds) -> std::optional<CellShape> {
        const auto [keys, limits] = shapeTries(kinds);
        CellShape shape;
        for (const auto key : keys)
            for (const auto limit : limits)
                if (fits(map.data(), classOf, kinds, key, limit, shape.value)) {
                    shape.key = key;
                    shape.limit = limit;
                    return shape;
                }
        return std::nullopt;
    };
    std::array<std::uint8_t, 256> byteOf{};
    for (int b = 0; b < 256; ++b)
        byteOf[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    const ByteKinds kindsOf[] = {{true, 'T', 'F'}, {false, 'T', 'F'}, {false, 'Y', 'N'}, {false, 'F', 'T'}};
    int shaped = 0;
    int unshaped = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto& kinds = kindsOf[round % 4];
        std::uint8_t key = kNoKey;
        if (pick(0, 3) != 0)
            key = kinds.single ? static_cast<std::uint8_t>(pick('A', 'Z'))
                               : (pick(0, 1) != 0 ? kinds.trueChar : kinds.falseChar);
        const auto limit = kinds.single ? static_cast<std::uint8_t>(pick('A' - 1, 'Z')) : std::uint8_t{0x7F};
        // Few values, so that cells often read alike.
        std::array<std::int64_t, kCells> value{};
        for (auto& v : value)
            v = pick(-2, 2);
        std::vector<std::int64_t> map(256);
        for (int b = 0; b < 256; ++b)
            map[static_cast<std::size_t>(b)] = value[static_cast<std::size_t>(cellOf(static_cast<std::uint8_t>(b), key, limit, kinds))];
        switch (pick(0, 4)) {
        case 0: // one letter of its own
            map[static_cast<std::size_t>(kinds.single ? pick('A', 'Z') : kinds.trueChar) | (pick(0, 1) * 0x80)] = 9;
            break;
        case 1: // any byte of its own
            map[static_cast<std::size_t>(pick(0, 255))] = pick(-2, 2);
            break;
        case 2: // a blank unlike a missing mark
            map[' '] = 7;
            break;
        default:
            break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        const auto expected = firstFit(map, byteOf.data(), kinds);
        const auto found = shapeOf(map.data(), byteOf.data(), kinds);
        ASSERT_EQ(found.has_value(), expected.has_value());
        if (!found) {
            ++unshaped;
            continue;
        }
        ++shaped;
        EXPECT_EQ(found->key, expected->key);
        EXPECT_EQ(found->limit, expected->limit);
        EXPECT_EQ(found->value, expected->value);
    }
    // Both outcomes were met often.
    EXPECT_GT(shaped, 500);
    EXPECT_GT(unshaped, 500);
}

// True/false parts keyed T and keyed F read alike when each lane is keyed
// by its right letter: one set then serves both. The right letter is the
// one letter whose value has the bits asked for; a first key that fits no
// limit leaves the first shape that fits.
TEST(ScoresKernel, ShapeTakesTheRightLetterFirstWhereItFits)
{
    std::array<std::uint8_t, 256> byteOf{};
    for (int b = 0; b < 256; ++b)
        byteOf[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    constexpr std::int64_t kRightBit = 1;
    constexpr std::int64_t kGood = 0x40 | kRightBit;
    constexpr std::int64_t kBad = -0x20;
    const auto mapOf = [](const ByteKinds& kinds, std::initializer_list<std::pair<char, std::int64_t>> letters) {
        std::vector<std::int64_t> map(256, 3);
        map[' '] = map[' ' | 0x80] = map['<'] = map['<' | 0x80] = 0;
        if (kinds.single)
            for (int c = 'A'; c <= 'Z'; ++c)
                map[static_cast<std::size_t>(c)] = map[static_cast<std::size_t>(c | 0x80)] = kBad;
        for (const auto& [c, v] : letters)
            map[static_cast<std::uint8_t>(c)] = map[static_cast<std::uint8_t>(c) | 0x80] = v;
        return map;
    };
    const ByteKinds letters;
    const ByteKinds trueFalse{false, 'T', 'F'};
    const struct {
        const char* what;
        ByteKinds kinds;
        std::vector<std::int64_t> map;
        std::uint8_t right;    // rightLetter
        std::uint8_t firstKey; // passed to shapeOf
        std::uint8_t key;      // the shape's key, kNoKey where it has none
        bool shaped = true;
    } cases[] = {
        {"true right", trueFalse, mapOf(trueFalse, {{'T', kGood}, {'F', kBad}}), 'T', 'T', 'T'},
        {"false right", trueFalse, mapOf(trueFalse, {{'T', kBad}, {'F', kGood}}), 'F', 'F', 'F'},
        {"false right, no first key", trueFalse, mapOf(trueFalse, {{'T', kBad}, {'F', kGood}}), 'F', kNoKey, 'T'},
        {"neither right", trueFalse, mapOf(trueFalse, {{'T', kBad}, {'F', 0x40}}), kNoKey, kNoKey, 'T'},
        {"both right", trueFalse, mapOf(trueFalse, {{'T', kGood}, {'F', kGood}}), kNoKey, kNoKey, kNoKey},
        {"letter C right", letters, mapOf(letters, {{'C', kGood}}), 'C', 'C', 'C'},
        {"two letters right", letters, mapOf(letters, {{'C', kGood}, {'E', kGood}}), kNoKey, 'C', kNoKey, false},
        {"first key that fits no limit", letters, mapOf(letters, {{'C', kGood}}), 'C', 'A', 'C'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rightLetter(c.map.data(), byteOf.data(), c.kinds, kRightBit), c.right);
        const auto shape = shapeOf(c.map.data(), byteOf.data(), c.kinds, c.firstKey);
        ASSERT_EQ(shape.has_value(), c.shaped);
        if (!shape)
            continue;
        EXPECT_EQ(shape->key, c.key);
        for (int b = 0; b < 256; ++b) {
            const int cell = cellOf(static_cast<std::uint8_t>(b), shape->key, shape->limit, c.kinds);
            EXPECT_EQ(shape->value[static_cast<std::size_t>(cell)], c.map[static_cast<std::size_t>(b)]) << b;
        }
    }
    // Keyed by their right letters, true and false parts take the same
    // values cell by cell.
    const auto trueRight = shapeOf(cases[0].map.data(), byteOf.data(), trueFalse, 'T');
    const auto falseRight = shapeOf(cases[1].map.data(), byteOf.data(), trueFalse, 'F');
    ASSERT_TRUE(trueRight && falseRight);
    EXPECT_EQ(trueRight->value, falseRight->value);
}

struct PlanFile {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    ScoringSettings settings;
    std::vector<TCandidateInfo> candidates;
};

// Papers of both kinds long enough to cross several words of lanes, most
// records of one shape and some of partial credit, versions that turn
// questions, sub-tests of both kinds, and candidates of every byte class.
PlanFile randomPlanFile(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const auto chance = [&](int percent) { return pick(1, 100) <= percent; };
    PlanFile f;
    const int papers = pick(1, 3);
    std::vector<TPaperSpec> specs;
    std::vector<int> questions;
    for (int k = 0; k < papers; ++k) {
        const bool single = chance(55);
        const int parts = single ? pick(2, 7) : pick(1, 4);
        questions.push_back(pick(20, 150));
        specs.push_back(test::paperSpec(single ? 1 : 0, parts, single ? questions.back() : questions.back() * parts));
    }
    f.sheet = test::sheetWithPapers(specs);
    f.sheet.Info.CM = chance(50);
    // Every number of levels, each with marks of its own.
    const int levels = pick(1, kMaxCertaintyLevels);
    f.sheet.Info.CMLevels = levels;
    f.sheet.Info.CMTags = std::string(chance(80) ? "12345" : "1A2B3").substr(0, static_cast<std::size_t>(levels));
    if (chance(50))
        for (std::size_t k = 0; k < f.settings.CorrectMarks.size(); ++k) {
            f.settings.CorrectMarks[k] = pick(0, 6);
            f.settings.WrongMarks[k] = pick(-6, 0);
        }
    f.sheet.Info.Lookups.resize(2);
    f.sheet.Info.Lookups[0].VersionPaper = 1;
    f.sheet.Info.Lookups[1].VersionPaper = papers;
    f.settings.NegativeZero = chance(50);
    f.settings.NoResponse = chance(30);
    f.settings.CorrectNoResponse = chance(30);
    f.settings.IncludeTestQns = chance(50);

    test::ScoringListBuilder builder(f.sheet.Info);
    int records = 0;
    for (int k = 0; k < papers; ++k) {
        const auto& spec = specs[static_cast<std::size_t>(k)];
        builder.block(k).IncorrectScore = chance(50) ? -0.5f : 0;
        for (int q = 0; q < questions[static_cast<std::size_t>(k)]; ++q) {
            if (spec.SheetStyle != 0) {
                builder.single({});
                auto& r = builder.last();
                r.Values[static_cast<std::size_t>(pick(1, spec.Parts))] = chance(90) ? 1 : 2;
                if (chance(10))
                    r.Values[static_cast<std::size_t>(pick(1, spec.Parts))] = 0.5f;
                r.ItemCount = static_cast<std::uint8_t>(chance(85) ? spec.Parts : pick(0, spec.Parts));
            } else {
                builder.trueFalse({});
                auto& r = builder.last();
                for (int i = 1; i <= spec.Parts; ++i)
                    r.Values[static_cast<std::size_t>(i)] = static_cast<float>(pick(0, 1));
                if (chance(10))
                    r.Values[static_cast<std::size_t>(pick(1, spec.Parts))] = -1;
                r.ItemCount = static_cast<std::uint8_t>(chance(90) ? spec.Parts : pick(0, spec.Parts));
            }
            builder.last().TestQuestion = chance(5);
            ++records;
        }
    }
    f.list = builder.build();
    for (int j = 1; j <= records; ++j)
        for (std::size_t slot = 0; slot < 3; ++slot)
            if (chance(50))
                f.list.question(static_cast<std::size_t>(j)).VersionQuestion[slot] =
                    static_cast<std::uint16_t>(pick(1, records));
    f.list.header().LastVersionSlot = 2;

    int positions = 0;
    int totalQuestions = 0;
    for (std::size_t k = 0; k < specs.size(); ++k) {
        positions += specs[k].MaxResps;
        totalQuestions += questions[k];
    }
    f.root = test::examNode("Master", 1, positions);
    f.root->FirstQuestion = 1;
    f.root->QuestionCount = totalQuestions;
    int firstPosition = 1;
    int firstQuestion = 1;
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const int width = specs[k].SheetStyle != 0 ? 1 : specs[k].Parts;
        const auto number = static_cast<std::int16_t>(k + 1);
        auto& paper = f.root->Children.add(test::examNode("Paper", firstPosition, specs[k].MaxResps, number));
        paper.ExamPaper = number;
        paper.FirstQuestion = firstQuestion;
        paper.QuestionCount = questions[k];
        paper.PartsPerQuestion = static_cast<std::uint8_t>(width);
        const int half = questions[k] / 2;
        auto& range = paper.Children.add(test::examNode("Sub", firstPosition + half * width, (questions[k] - half) * width));
        range.ExamPaper = number;
        range.FirstQuestion = firstQuestion + half;
        range.QuestionCount = questions[k] - half;
        range.PartsPerQuestion = static_cast<std::uint8_t>(width);
        auto& chosen = paper.Children.add(test::examNode("Pick", -1, 0));
        chosen.ExamPaper = number;
        chosen.PartsPerQuestion = static_cast<std::uint8_t>(width);
        for (int q = 0; q < questions[k]; ++q)
            if (chance(40))
                chosen.Selection[static_cast<std::size_t>(firstQuestion + q - 1)] = 1;
        firstPosition += specs[k].MaxResps;
        firstQuestion += questions[k];
    }
    PrepareExamTree(*f.root, &f.sheet, f.root->ResponseCount);
    f.layout = test::paperLayout(*f.root, f.sheet);

    static constexpr char kChars[] = "ABCDEFGZTF  <>?a123@[";
    const int length = positions * (f.sheet.Info.CM ? 2 : 1);
    for (int i = 0; i < 60; ++i) {
        TCandidateInfo c;
        int held = length;
        if (chance(25))
            held = pick(0, length); // shorter than the exam, ending anywhere
        else if (chance(10))
            held = length + pick(1, 40);
        for (int p = 0; p < held; ++p) {
            auto ch = static_cast<unsigned char>(kChars[pick(0, static_cast<int>(sizeof kChars) - 2)]);
            if (chance(4))
                ch = static_cast<unsigned char>(pick(0, 255));
            if (chance(3))
                ch |= 0x80;
            c.ResponseCodes += static_cast<char>(ch);
        }
        for (int p = 0; p < papers; ++p)
            c.Versions[static_cast<std::size_t>(p)] = pick(-1, 12);
        c.Attended = true;
        f.candidates.push_back(std::move(c));
    }
    return f;
}

std::vector<TExamInfo*> nodesOf(TExamInfo& root)
{
    std::vector<TExamInfo*> nodes{&root};
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (auto& child : nodes[i]->Children)
            nodes.push_back(&child);
    return nodes;
}

struct Scored {
    std::vector<ExamScorePlan::NodeScores> scores;
    std::vector<ExamScorePlan::NodeCertainty> certainty;
    std::size_t cellSteps = 0;
    bool batched = false;
};

Scored scoreAll(PlanFile& f, Kernel kernel)
{
    ExamScorePlan plan(f.list, f.sheet, *f.root, f.layout, f.settings);
    plan.useKernel(kernel, true);
    const auto nodes = nodesOf(*f.root);
    Scored out;
    out.batched = plan.prepareBatch(nodes, f.sheet.Info.CM);
    if (!out.batched)
        return out;
    ExamScorePlan::SlotsInUse inUse{};
    for (const auto& c : f.candidates)
        plan.addSlotsOf(c, inUse);
    plan.readyBatch(inUse);
    out.cellSteps = plan.cellSteps();
    ExamScorePlan::BatchSpace space(plan);
    out.scores.resize(nodes.size() * f.candidates.size());
    if (plan.certaintyBatched())
        out.certainty.resize(out.scores.size());
    for (std::size_t i = 0; i < f.candidates.size(); ++i)
        plan.scoreBatch(f.candidates[i], &out.scores[i * nodes.size()],
                        out.certainty.empty() ? nullptr : &out.certainty[i * nodes.size()], space);
    return out;
}

void expectSame(const ExamScorePlan::NodeCertainty& a, const ExamScorePlan::NodeCertainty& b)
{
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.answered, b.answered);
    EXPECT_EQ(a.correct, b.correct);
    EXPECT_EQ(a.blank, b.blank);
    EXPECT_EQ(a.multiple, b.multiple);
    EXPECT_EQ(a.correctMostSure, b.correctMostSure);
    EXPECT_EQ(a.wrongMostSure, b.wrongMostSure);
    EXPECT_EQ(a.correctOther, b.correctOther);
    EXPECT_EQ(a.wrongOther, b.wrongOther);
    EXPECT_EQ(a.noCertainty, b.noCertainty);
    EXPECT_EQ(a.correctByLevel, b.correctByLevel);
    EXPECT_EQ(a.wrongByLevel, b.wrongByLevel);
}

TEST(ScoresKernel, MasksScoreEveryCandidateAsTheLookupsDo)
{
    std::size_t served = 0;
    int withCertainty = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        auto f = randomPlanFile(seed);
        const auto lookups = scoreAll(f, Kernel::Lookup);
        ASSERT_TRUE(lookups.batched);
        EXPECT_EQ(lookups.cellSteps, 0u);
        withCertainty += lookups.certainty.empty() ? 0 : 1;
        for (const auto kernel : vectorKernels()) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
            const auto masks = scoreAll(f, kernel);
            served += masks.cellSteps;
            ASSERT_EQ(masks.scores.size(), lookups.scores.size());
            ASSERT_EQ(masks.certainty.size(), lookups.certainty.size());
            for (std::size_t i = 0; i < masks.scores.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "entry " << i);
                const auto& a = masks.scores[i];
                const auto& b = lookups.scores[i];
                EXPECT_EQ(a.raw, b.raw);
                EXPECT_EQ(a.answered, b.answered);
                EXPECT_EQ(a.correct, b.correct);
                EXPECT_EQ(a.wrong, b.wrong);
                EXPECT_EQ(a.notAnswered, b.notAnswered);
                if (!masks.certainty.empty())
                    expectSame(masks.certainty[i], lookups.certainty[i]);
            }
            if (HasFailure())
                return;
        }
    }
    // The files reach what the test is about.
    if (!vectorKernels().empty()) {
        EXPECT_GT(served, 10000u);
    }
    EXPECT_GT(withCertainty, 10);
}

// The kernel's lanes are laid out for every program once all steps are
// built, several programs at once: on four workers the masks serve the
// same steps, and score the same, as on one.
TEST(ScoresKernel, MasksServeTheSameStepsOnFourWorkersAsOnOne)
{
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        auto f = randomPlanFile(seed);
        for (const auto kernel : vectorKernels()) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
            Scored one;
            Scored four;
            {
                const WorkerCountScope workers(1);
                one = scoreAll(f, kernel);
            }
            {
                const WorkerCountScope workers(4);
                four = scoreAll(f, kernel);
            }
            ASSERT_TRUE(one.batched);
            EXPECT_GT(one.cellSteps, 0u);
            EXPECT_EQ(four.cellSteps, one.cellSteps);
            ASSERT_EQ(four.scores.size(), one.scores.size());
            for (std::size_t i = 0; i < one.scores.size(); ++i) {
                EXPECT_EQ(four.scores[i].raw, one.scores[i].raw) << "entry " << i;
                EXPECT_EQ(four.scores[i].correct, one.scores[i].correct) << "entry " << i;
            }
            ASSERT_EQ(four.certainty.size(), one.certainty.size());
            for (std::size_t i = 0; i < one.certainty.size(); ++i)
                expectSame(four.certainty[i], one.certainty[i]);
        }
    }
}

// The count keys' classes asked ahead of the steps' build, none, some or
// all of them, on one worker or four: the same steps and maps as when
// the build asks them all itself.
TEST(ScoresKernel, CountsAskedAheadBuildTheSameSteps)
{
    const auto digestOf = [](PlanFile& f, unsigned workers, std::optional<std::size_t> aheadParts) {
        const WorkerCountScope scope(workers);
        ExamScorePlan plan(f.list, f.sheet, *f.root, f.layout, f.settings);
        if (aheadParts)
            plan.watchCountsAhead();
        EXPECT_TRUE(plan.prepareBatch(nodesOf(*f.root), f.sheet.Info.CM));
        ExamScorePlan::SlotsInUse inUse{};
        for (const auto& c : f.candidates)
            plan.addSlotsOf(c, inUse);
        if (aheadParts) {
            const std::atomic<bool> stop{false};
            plan.askCountsAhead(inUse, stop, *aheadParts);
        }
        plan.readyBatch(inUse);
        return plan.builtStepsDigest();
    };
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        auto f = randomPlanFile(seed);
        const auto asked = digestOf(f, 1, std::nullopt);
        for (const unsigned workers : {1u, 4u})
            for (const std::size_t parts : {std::size_t{0}, std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, " << parts << " parts ahead");
                EXPECT_EQ(digestOf(f, workers, parts), asked);
            }
    }
}

// A single-letter paper of `questions` certainty-marked questions with
// its sub-test of `subCount` questions from `subFirst`; no candidates yet.
void certaintyPaper(PlanFile& f, int questions, int levels, const char* tags, int subFirst, int subCount)
{
    f.sheet = test::sheetWithPapers({test::paperSpec(1, 5, questions)});
    f.sheet.Info.CM = true;
    f.sheet.Info.CMLevels = levels;
    f.sheet.Info.CMTags = tags;
    test::ScoringListBuilder builder(f.sheet.Info);
    for (int q = 0; q < questions; ++q) {
        builder.single({0, 0, 0, 0, 0});
        builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
    }
    f.list = builder.build();
    f.root = test::examNode("Master", 1, questions);
    f.root->FirstQuestion = 1;
    f.root->QuestionCount = questions;
    auto& sub = f.root->Children.add(test::examNode("Sub", subFirst, subCount));
    sub.FirstQuestion = subFirst;
    sub.QuestionCount = subCount;
    PrepareExamTree(*f.root, &f.sheet, f.root->ResponseCount);
    f.layout = test::paperLayout(*f.root, f.sheet);
}

// Every vector kernel's certainty counts against the look-ups'.
void expectKernelsCountAsLookups(PlanFile& f, const Scored& lookups)
{
    for (const auto kernel : vectorKernels()) {
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
        const auto masks = scoreAll(f, kernel);
        EXPECT_GT(masks.cellSteps, 0u);
        ASSERT_EQ(masks.certainty.size(), lookups.certainty.size());
        for (std::size_t i = 0; i < masks.certainty.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            expectSame(masks.certainty[i], lookups.certainty[i]);
        }
    }
}

// Certainty counts only questions inside a sub-test: here the first 60 of
// a 200-question paper. The certainty lanes then span one word while the
// paper's score masks, which the certainty tally shares, span four; the
// shared masks must be read at the paper's stride.
TEST(ScoresKernel, CertaintyShorterThanItsPaperReadsThePapersMasks)
{
    constexpr int kQuestions = 200;
    PlanFile f;
    certaintyPaper(f, kQuestions, 3, "123", 1, 60);
    std::mt19937 rng(5);
    static constexpr char kAnswers[] = "ABCDE <>";
    static constexpr char kMarks[] = "123 ";
    for (int i = 0; i < 40; ++i) {
        TCandidateInfo c;
        for (int p = 0; p < kQuestions; ++p)
            c.ResponseCodes += kAnswers[std::uniform_int_distribution<int>(0, 7)(rng)];
        for (int p = 0; p < kQuestions; ++p)
            c.ResponseCodes += kMarks[std::uniform_int_distribution<int>(0, 3)(rng)];
        c.Attended = true;
        f.candidates.push_back(std::move(c));
    }
    const auto lookups = scoreAll(f, Kernel::Lookup);
    ASSERT_FALSE(lookups.certainty.empty());
    expectKernelsCountAsLookups(f, lookups);
}

// Every number of levels, each level marked, right and wrong: the counts
// of the highest level sit in the last fields a node's counts hold, so a
// field lost past the first vector shows here.
TEST(ScoresKernel, EveryLevelReachesTheNodesCounts)
{
    constexpr int kQuestions = 150;
    const struct {
        int levels;
        const char* tags;
    } cases[] = {{1, "1"}, {3, "123"}, {4, "1A2B"}, {5, "12345"}, {5, "1A2B3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tags " << c.tags);
        PlanFile f;
        certaintyPaper(f, kQuestions, c.levels, c.tags, 71, 80);
        const std::string marks = std::string(c.tags) + " >";
        std::mt19937 rng(7);
        const auto pick = [&](int high) { return std::uniform_int_distribution<int>(0, high)(rng); };
        for (int i = 0; i < 30; ++i) {
            TCandidateInfo candidate;
            for (int p = 0; p < kQuestions; ++p)
                candidate.ResponseCodes += "ABCDE <>"[pick(7)];
            for (int p = 0; p < kQuestions; ++p)
                candidate.ResponseCodes += marks[static_cast<std::size_t>(pick(static_cast<int>(marks.size()) - 1))];
            candidate.Attended = true;
            f.candidates.push_back(std::move(candidate));
        }
        const auto lookups = scoreAll(f, Kernel::Lookup);
        ASSERT_FALSE(lookups.certainty.empty());
        const auto top = static_cast<std::size_t>(c.levels);
        int rightAtTop = 0;
        int wrongAtTop = 0;
        for (const auto& counts : lookups.certainty) {
            rightAtTop += counts.correctByLevel[top];
            wrongAtTop += counts.wrongByLevel[top];
        }
        EXPECT_GT(rightAtTop, 0);
        EXPECT_GT(wrongAtTop, 0);
        expectKernelsCountAsLookups(f, lookups);
    }
}

} // namespace
} // namespace km
