// Building the vectorised kernel's side of the one pass: per packed
// program and per certainty run, the lanes with their key bytes and
// highest letters, the sets of positions sharing their cells' values or
// flags, and the steps left to the look-ups.
#include "model/scores/ExamScoresOnePass.h"

#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_map>
#include <utility>

namespace km {

using namespace plantables;

namespace {

// Whether some lane a step reads has letters past its highest inside one.
bool splitsLetters(const scoreskernel::Lanes& lanes, const std::vector<bool>& keyed)
{
    const std::uint8_t every = lanes.kinds.single ? 'Z' : 0x7F;
    for (std::size_t lane = 0; lane < keyed.size(); ++lane)
        if (keyed[lane] && lanes.limit[lane] < every)
            return true;
    return false;
}

// The words of every set, in word order: a tally walks the masks once.
std::vector<scoreskernel::SetWord> setWordsOf(const std::vector<std::vector<std::uint64_t>>& setBits)
{
    std::vector<scoreskernel::SetWord> words;
    const std::size_t laneWords = setBits.empty() ? 0 : setBits.front().size();
    for (std::size_t word = 0; word < laneWords; ++word)
        for (std::size_t k = 0; k < setBits.size(); ++k)
            if (const auto bits = setBits[k][word]; bits != 0) {
                scoreskernel::SetWord entry;
                entry.bits = bits;
                entry.set = static_cast<std::uint32_t>(k);
                entry.word = static_cast<std::uint16_t>(word);
                words.push_back(entry);
            }
    return words;
}

// The words of every set, set by set: the plain tally counts each set's
// words in registers and writes its counter once.
std::vector<scoreskernel::SetWord> setWordsBySet(const std::vector<std::vector<std::uint64_t>>& setBits)
{
    auto words = setWordsOf(setBits);
    sortByKey(words, [](const scoreskernel::SetWord& word) { return word.set; });
    return words;
}

} // namespace

void ExamScorePlan::buildPackedCells(int paper, int slot)
{
    using namespace scoreskernel;
    auto& b = *m_onePass;
    auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    const auto& info = m_sheet.Info;
    ByteKinds kinds;
    kinds.single = program.single;
    kinds.trueChar = static_cast<std::uint8_t>(asciiIndex(info.TrueChar));
    kinds.falseChar = static_cast<std::uint8_t>(asciiIndex(info.FalseChar));
    const auto* classOf = (program.single ? b.letterAnswered : b.partAnswered).data();

    // The shape of each map the steps read, found before (findPackedShapes).
    const auto shapeAt = [&](std::uint32_t map) -> const std::optional<CellShape>& {
        return b.packedShapes[static_cast<std::size_t>(b.packedShapeAt[map])];
    };
    std::uint32_t first = UINT32_MAX;
    std::uint32_t last = 0;
    for (const auto op : program.ops)
        if (shapeAt(op >> kPackedAtBits)) {
            first = std::min(first, op & kPackedAtMask);
            last = std::max(last, op & kPackedAtMask);
        }
    if (first > last)
        return;
    auto& lanes = program.lanes;
    lanes.kinds = kinds;
    lanes.cover(first, last);

    // A lane holds one key and limit: a step whose map reads otherwise
    // there, as a second step at one position of a set would, is left to
    // the look-ups.
    std::vector<bool> keyed(lanes.key.size(), false);
    struct SetKey {
        std::uint16_t signature;
        std::array<std::int64_t, kCells> value;
        int layer;
    };
    std::vector<SetKey> setKeys;
    // The sets of the signature at hand by their values and layer.
    struct SetHash {
        std::size_t operator()(const std::pair<std::array<std::int64_t, kCells>, int>& key) const noexcept
        {
            std::uint64_t h = static_cast<std::uint64_t>(key.second);
            for (const auto v : key.first)
                h = (h ^ static_cast<std::uint64_t>(v)) * 0x9E3779B97F4A7C15ULL;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<std::pair<std::array<std::int64_t, kCells>, int>, std::size_t, SetHash> setOf;
    std::vector<std::vector<std::uint64_t>> setBits;
    std::size_t shapedOps = 0;
    std::uint32_t i = 0;
    for (const auto& group : program.groups) {
        const auto leftFrom = program.leftOps.size();
        setOf.clear();
        for (; i < group.end; ++i) {
            const auto op = program.ops[i];
            const auto map = op >> kPackedAtBits;
            const auto lane = (op & kPackedAtMask) - lanes.base;
            const auto& shape = shapeAt(map);
            std::array<std::int64_t, kCells> value{};
            bool shaped = shape.has_value();
            if (shaped && !keyed[lane]) {
                keyed[lane] = true;
                lanes.key[lane] = shape->key;
                lanes.limit[lane] = shape->limit;
                value = shape->value;
            } else if (shaped) {
                shaped = fits(b.packedMaps.data() + map, classOf, kinds, lanes.key[lane], lanes.limit[lane], value);
            }
            if (!shaped) {
                program.leftOps.push_back(op);
                continue;
            }
            ++shapedOps;
            const auto word = lane / 64;
            const auto bit = std::uint64_t{1} << (lane % 64);
            for (SetKey key{group.signature, value, 0};; ++key.layer) {
                const auto [found, added] = setOf.try_emplace({key.value, key.layer}, setKeys.size());
                if (added) {
                    setKeys.push_back(key);
                    setBits.emplace_back(lanes.words, 0);
                }
                auto& bits = setBits[found->second][word];
                if ((bits & bit) == 0) {
                    bits |= bit;
                    break;
                }
            }
        }
        if (program.leftOps.size() != leftFrom)
            program.leftGroups.push_back({group.signature, static_cast<std::uint32_t>(program.leftOps.size())});
    }
    for (std::size_t k = 0; k < setKeys.size(); ++k) {
        CellSet set;
        set.signature = setKeys[k].signature;
        for (int cell = 0; cell < kCells; ++cell)
            set.value[static_cast<std::size_t>(cell)] =
                static_cast<std::uint64_t>(setKeys[k].value[static_cast<std::size_t>(cell)]);
        int count = 0;
        for (const auto bits : setBits[k])
            count += std::popcount(bits);
        set.count = static_cast<std::uint16_t>(count);
        program.cellSets.push_back(set);
    }
    program.setWords = setWordsBySet(setBits);
    lanes.splitsLetters = splitsLetters(lanes, keyed);
    // Sets of a few positions each (a value per question) cost more than
    // the look-ups they replace: a set's tally and a word's popcounts
    // against a look-up a step.
    const std::size_t cellCost = 10 * program.cellSets.size() + 5 * program.setWords.size() + 20 * lanes.words;
    program.cells = m_cellsEverywhere || cellCost < 3 * shapedOps;
    if (!program.cells) {
        program.cellSets.clear();
        program.setWords.clear();
        program.leftOps.clear();
        program.leftGroups.clear();
    }
}

void ExamScorePlan::findPackedShapes()
{
    using namespace scoreskernel;
    auto& b = *m_onePass;
    const auto& info = m_sheet.Info;
    b.packedShapeAt.assign(b.packedMaps.size(), OnePass::kNoShape);
    b.packedShapes.clear();
    if (m_kernel == Kernel::Lookup)
        return;
    // Each map is made for one kind of answer, which its key tells.
    ByteKinds kinds;
    kinds.trueChar = static_cast<std::uint8_t>(asciiIndex(info.TrueChar));
    kinds.falseChar = static_cast<std::uint8_t>(asciiIndex(info.FalseChar));
    for (const auto& [key, map] : b.packedMapOf) {
        kinds.single = (key & 1) != 0;
        const auto* classOf = (kinds.single ? b.letterAnswered : b.partAnswered).data();
        b.packedShapeAt[map] = static_cast<std::int32_t>(b.packedShapes.size());
        // Keyed by the right letter where one is, as the certainty steps
        // key their lanes, so that both read the same masks.
        const auto* values = b.packedMaps.data() + map;
        b.packedShapes.push_back(shapeOf(values, classOf, kinds, rightLetter(values, classOf, kinds, kPackedField)));
    }
}

std::size_t ExamScorePlan::cellSteps() const noexcept
{
    std::size_t steps = 0;
    if (m_onePass)
        for (const auto& program : m_onePass->packed)
            if (program.cells)
                steps += program.ops.size() - program.leftOps.size();
    if (m_onePass)
        for (std::size_t at = 0; at < m_onePass->certaintyCells.size(); ++at)
            if (m_onePass->certaintyCells[at].usable)
                steps += m_onePass->certainty[at].grouped.size() - m_onePass->certaintyCells[at].leftOps.size();
    return steps;
}

// Whether every code's counts are its level's and correctness's (pair
// kind 0) plus what either byte blank and either a multiple mark add, and
// the tags give each mark byte the level the tables give it: then counts
// by masks stand in for the codes'.
bool ExamScorePlan::certaintyByCells(OnePass& b, const std::string& cmTags)
{
    auto& tags = b.markTags;
    tags.levels = std::min<int>(static_cast<int>(cmTags.size()), kMaxCertaintyLevels);
    for (int k = 0; k < tags.levels; ++k) {
        const auto c = static_cast<std::uint8_t>(cmTags[static_cast<std::size_t>(k)]);
        const bool first = cmTags.find(static_cast<char>(c)) == static_cast<std::size_t>(k);
        tags.tag[static_cast<std::size_t>(k)] = c < 0x80 && first ? c : scoreskernel::kNoKey;
    }
    for (int byte = 0; byte < 256; ++byte)
        if (scoreskernel::levelOf(static_cast<std::uint8_t>(byte), tags) != b.markLevel[static_cast<std::size_t>(byte)])
            return false;
    const auto& f = b.codeFields;
    const auto& base = f[static_cast<std::size_t>(certaintyCode(0, 0, 0))];
    const auto& blank = f[static_cast<std::size_t>(certaintyCode(1, 0, 0))];
    const auto& multiple = f[static_cast<std::size_t>(certaintyCode(2, 0, 0))];
    for (int pair = 0; pair < kMarkKinds; ++pair)
        for (int level = 0; level < kLevelCodes; ++level)
            for (int correct = 0; correct < 2; ++correct) {
                const auto& code = f[static_cast<std::size_t>(certaintyCode(pair, level, correct))];
                const auto& plain = f[static_cast<std::size_t>(certaintyCode(0, level, correct))];
                for (std::size_t k = 0; k < kDetailFields; ++k) {
                    const std::int64_t expected = std::int64_t{plain[k]} + ((pair & 1) ? blank[k] - base[k] : 0)
                                                  + ((pair & 2) ? multiple[k] - base[k] : 0);
                    if (code[k] != expected)
                        return false;
                }
                // A code's mark depends on its level and correctness alone.
                if (b.codeMark[static_cast<std::size_t>(certaintyCode(pair, level, correct))]
                    != b.codeMark[static_cast<std::size_t>(certaintyCode(0, level, correct))])
                    return false;
            }
    return true;
}

void ExamScorePlan::buildCertaintyCells(int run, int slot)
{
    using namespace scoreskernel;
    auto& b = *m_onePass;
    const auto at = static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot);
    const auto& program = b.certainty[at];
    auto& cells = b.certaintyCells[at];
    if (program.grouped.empty())
        return;
    const auto& info = m_sheet.Info;
    ByteKinds kinds;
    kinds.single = program.grouped.front().single != 0;
    kinds.trueChar = static_cast<std::uint8_t>(asciiIndex(info.TrueChar));
    kinds.falseChar = static_cast<std::uint8_t>(asciiIndex(info.FalseChar));
    std::array<std::uint8_t, 256> byteOf{};
    for (std::size_t byte = 0; byte < 256; ++byte)
        byteOf[byte] = static_cast<std::uint8_t>(byte);
    // A multi-part place whose marks may add up below zero counts as
    // nothing there: it stays on the look-ups.
    bool negativeMarks = false;
    for (const auto mark : b.codeMark)
        negativeMarks = negativeMarks || mark < 0;
    const bool clamps = m_settings.NegativeZero && negativeMarks;

    // The flags of each answer map the steps read, and their shape as
    // cells, found once.
    struct Flags {
        std::array<std::int64_t, 256> byByte;
        std::optional<CellShape> shape;
    };
    std::unordered_map<std::uint32_t, Flags> flagMaps;
    const auto flagsOf = [&](std::uint32_t map) -> const Flags& {
        auto found = flagMaps.find(map);
        if (found == flagMaps.end()) {
            Flags flags{};
            for (std::size_t byte = 0; byte < 256; ++byte)
                flags.byByte[byte] = b.answerMaps[map + byte] & (kMayTakeLevel | kCorrect);
            const auto right = rightLetter(flags.byByte.data(), byteOf.data(), kinds, kCorrect);
            flags.shape = shapeOf(flags.byByte.data(), byteOf.data(), kinds, right);
            found = flagMaps.emplace(map, flags).first;
        }
        return found->second;
    };
    int first = INT32_MAX;
    int last = 0;
    for (const auto& op : program.grouped)
        for (int part = 0; part < op.parts; ++part) {
            first = std::min(first, op.position + part);
            last = std::max(last, op.position + part);
        }
    if (first < 1 || first > last)
        return;
    auto& lanes = cells.lanes;
    lanes.kinds = kinds;
    lanes.cover(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    std::vector<bool> keyed(lanes.key.size(), false);

    // A lane's answers take one set of flags, whatever step reads it, so
    // that the flags are picked lane by lane and a signature's positions
    // form one set.
    std::vector<std::optional<CellFlags>> laneFlags(lanes.key.size());
    std::map<std::pair<std::uint16_t, int>, std::size_t> setOf;
    std::vector<std::uint16_t> setKeys;
    std::vector<std::vector<std::uint64_t>> setBits;
    std::uint32_t i = 0;
    for (const auto& group : program.groups) {
        const auto leftFrom = cells.leftOps.size();
        for (; i < group.end; ++i) {
            const auto& op = program.grouped[i];
            // Each part's lane and flags per cell, or none.
            struct Part {
                std::uint32_t lane;
                std::uint8_t correct;
                std::uint8_t level;
            };
            std::vector<Part> parts;
            bool shaped = op.single || !clamps;
            for (int part = 0; part < op.parts && shaped; ++part) {
                const auto map = b.certaintyOpMaps[op.maps + static_cast<std::uint32_t>(part)];
                const auto lane = static_cast<std::uint32_t>(op.position + part) - lanes.base;
                const auto& flags = flagsOf(map);
                std::array<std::int64_t, kCells> value{};
                if (!keyed[lane]) {
                    const auto& shape = flags.shape;
                    shaped = shape.has_value();
                    if (shaped) {
                        keyed[lane] = true;
                        lanes.key[lane] = shape->key;
                        lanes.limit[lane] = shape->limit;
                        value = shape->value;
                    }
                } else {
                    shaped = fits(flags.byByte.data(), byteOf.data(), kinds, lanes.key[lane], lanes.limit[lane], value);
                }
                Part p{lane, 0, 0};
                for (int cell = 0; cell < kCells; ++cell) {
                    const auto v = value[static_cast<std::size_t>(cell)];
                    p.correct = static_cast<std::uint8_t>(p.correct | ((v & kCorrect) ? 1 << cell : 0));
                    p.level = static_cast<std::uint8_t>(p.level | ((v & kMayTakeLevel) ? 1 << cell : 0));
                }
                const auto& held = laneFlags[lane];
                shaped = shaped && (!held || *held == CellFlags{p.correct, p.level});
                parts.push_back(p);
            }
            if (!shaped) {
                cells.leftOps.push_back(op);
                continue;
            }
            for (const auto& p : parts) {
                laneFlags[p.lane] = CellFlags{p.correct, p.level};
                const auto word = p.lane / 64;
                const auto bit = std::uint64_t{1} << (p.lane % 64);
                for (int layer = 0;; ++layer) {
                    const auto [found, added] = setOf.try_emplace({op.signature, layer}, setKeys.size());
                    if (added) {
                        setKeys.push_back(op.signature);
                        setBits.emplace_back(lanes.words, 0);
                    }
                    auto& bits = setBits[found->second][word];
                    if ((bits & bit) == 0) {
                        bits |= bit;
                        break;
                    }
                }
            }
        }
        if (cells.leftOps.size() != leftFrom)
            cells.leftGroups.push_back({group.signature, static_cast<std::uint32_t>(cells.leftOps.size())});
    }
    lanes.splitsLetters = splitsLetters(lanes, keyed);
    for (std::size_t k = 0; k < setKeys.size(); ++k) {
        FlagSet set;
        set.signature = setKeys[k];
        int count = 0;
        for (const auto bits : setBits[k])
            count += std::popcount(bits);
        set.count = static_cast<std::uint16_t>(count);
        cells.sets.push_back(set);
    }
    // Per word, the lanes whose flags take each cell as right, then as
    // one whose mark may give a level.
    cells.selectors.assign(std::size_t{lanes.words} * 2 * kCells, 0);
    const bool rightAndInside = std::all_of(laneFlags.begin(), laneFlags.end(), [](const auto& flags) {
        return !flags || *flags == kRightAndInsideFlags;
    });
    cells.pick = rightAndInside ? FlagPick::RightAndInside : FlagPick::Selectors;
    for (std::size_t lane = 0; lane < laneFlags.size(); ++lane)
        if (const auto& flags = laneFlags[lane]) {
            auto* selector = cells.selectors.data() + lane / 64 * 2 * kCells;
            const auto bit = std::uint64_t{1} << (lane % 64);
            for (int cell = 0; cell < kCells; ++cell) {
                if ((flags->correctCells >> cell) & 1)
                    selector[cell] |= bit;
                if ((flags->levelCells >> cell) & 1)
                    selector[kCells + cell] |= bit;
            }
        }
    cells.words = setWordsOf(setBits);
    cells.nodeSets = scoreskernel::nodeSetsOf(cells.sets, b.signatureNodes);
    cells.usable = true;
}

namespace {

// Which nodes' certainty records are other nodes' added up: where every
// set a node counts is counted by exactly one of a few other nodes (a
// paper's by its ranges, the master's by its papers), its tally is theirs
// summed, and so, every field and the marks' sum being a sum over its
// tally, its record is their records added up: cheaper than spreading
// it. Nodes are taken by how many signatures they count, fewest first, so
// that the nodes one adds are written before it; a node is added up where
// some of those whose signatures lie within its own, none sharing one,
// cover all of its own.
template <typename Pass>
void addUpNodes(Pass& b)
{
    auto& spread = b.tallySpread;
    spread.direct.clear();
    spread.sums.clear();
    spread.children.clear();
    const std::size_t nodes = b.nodes.size();
    const std::size_t signatures = b.signatureNodes.size();
    const std::size_t words = (signatures + 63) / 64;
    std::vector<std::uint8_t> counted(signatures, 0);
    for (const auto& cells : b.certaintyCells)
        if (cells.usable)
            for (const auto& set : cells.sets)
                counted[set.signature] = 1;
    std::vector<std::uint64_t> bits(nodes * words, 0);
    std::vector<std::size_t> size(nodes, 0);
    for (std::size_t g = 0; g < signatures; ++g)
        if (counted[g])
            for (const auto n : b.signatureNodes[g]) {
                bits[std::size_t{n} * words + g / 64] |= std::uint64_t{1} << (g % 64);
                ++size[n];
            }
    const auto within = [&](std::size_t inner, std::size_t outer) {
        for (std::size_t k = 0; k < words; ++k)
            if ((bits[inner * words + k] & ~bits[outer * words + k]) != 0)
                return false;
        return true;
    };
    std::vector<std::size_t> order(nodes);
    for (std::size_t n = 0; n < nodes; ++n)
        order[n] = n;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return size[x] < size[y]; });
    // Adding up more records than this costs about what a spread does.
    constexpr std::size_t kMostAdded = 8;
    std::vector<std::uint8_t> added(nodes, 0);
    std::vector<std::uint64_t> covered(words);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t node = order[i];
        if (size[node] == 0)
            continue;
        // Those before it within it, largest first.
        std::vector<std::size_t> inside;
        for (std::size_t j = 0; j < i; ++j)
            if (size[order[j]] != 0 && within(order[j], node))
                inside.push_back(order[j]);
        std::stable_sort(inside.begin(), inside.end(), [&](std::size_t x, std::size_t y) { return size[x] > size[y]; });
        // A search for nodes that cover it exactly, none sharing a
        // signature: the largest first, each tried in and then left out,
        // a bounded number of steps.
        std::vector<std::uint8_t> taken;
        std::size_t steps = 0;
        constexpr std::size_t kMostSteps = 4096;
        const auto apart = [&](std::size_t other) {
            for (std::size_t k = 0; k < words; ++k)
                if ((covered[k] & bits[other * words + k]) != 0)
                    return false;
            return true;
        };
        const auto cover = [&](const auto& self, std::size_t from, std::size_t left) -> bool {
            if (left == 0)
                return true;
            if (taken.size() == kMostAdded || ++steps > kMostSteps)
                return false;
            for (std::size_t c = from; c < inside.size(); ++c) {
                const auto other = inside[c];
                if (size[other] > left || !apart(other))
                    continue;
                for (std::size_t k = 0; k < words; ++k)
                    covered[k] |= bits[other * words + k];
                taken.push_back(static_cast<std::uint8_t>(other));
                if (self(self, c + 1, left - size[other]))
                    return true;
                taken.pop_back();
                for (std::size_t k = 0; k < words; ++k)
                    covered[k] &= ~bits[other * words + k];
            }
            return false;
        };
        std::fill(covered.begin(), covered.end(), 0);
        if (!cover(cover, 0, size[node]))
            continue;
        scoreskernel::TallySpread::Sum sum;
        sum.node = static_cast<std::uint8_t>(node);
        sum.first = static_cast<std::uint32_t>(spread.children.size());
        spread.children.insert(spread.children.end(), taken.begin(), taken.end());
        sum.end = static_cast<std::uint32_t>(spread.children.size());
        spread.sums.push_back(sum);
        added[node] = 1;
    }
    if (spread.sums.empty())
        return;
    for (std::size_t n = 0; n < nodes; ++n)
        if (!added[n])
            spread.direct.push_back(static_cast<std::uint8_t>(n));
    // Nothing adds to an added node's tally: it is never read.
    for (auto& cells : b.certaintyCells) {
        auto& sets = cells.nodeSets;
        scoreskernel::NodeSets kept;
        kept.start.push_back(0);
        for (std::size_t k = 0; k < sets.nodes.size(); ++k) {
            if (added[sets.nodes[k]])
                continue;
            kept.nodes.push_back(sets.nodes[k]);
            kept.sets.insert(kept.sets.end(), sets.sets.begin() + sets.start[k], sets.sets.begin() + sets.start[k + 1]);
            kept.start.push_back(static_cast<std::uint32_t>(kept.sets.size()));
        }
        sets = std::move(kept);
    }
}

} // namespace

void ExamScorePlan::shareAnswerMasks()
{
    auto& b = *m_onePass;
    // A certainty run's masks of the answers are its paper's packed
    // masks when both read the same lanes alike.
    for (std::size_t p = 0; p < b.papers.size(); ++p)
        for (int slot = 0; slot < kSlots; ++slot) {
            const auto& program = b.packed[static_cast<std::size_t>(b.papers[p]) * kSlots + static_cast<std::size_t>(slot)];
            if (program.cells)
                b.packedWords = std::max(b.packedWords, program.lanes.words);
        }
    for (std::size_t r = 0; r < b.runs.size() && m_onePassCertainty; ++r)
        for (int slot = 0; slot < kSlots; ++slot) {
            auto& cells = b.certaintyCells[r * kSlots + static_cast<std::size_t>(slot)];
            const int paper = b.runs[r].paper;
            const auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
            const auto& x = cells.lanes;
            const auto& y = program.lanes;
            bool same = cells.usable && program.cells && x.base == y.base && x.words <= y.words
                        && x.kinds.single == y.kinds.single && x.kinds.trueChar == y.kinds.trueChar
                        && x.kinds.falseChar == y.kinds.falseChar;
            // Alike in every lane a flag set counts; the others' masks
            // are never read.
            for (std::size_t k = 0; k < cells.words.size() && same; ++k) {
                const auto& word = cells.words[k];
                for (std::uint32_t bit = 0; bit < 64 && same; ++bit)
                    if ((word.bits >> bit) & 1) {
                        const std::size_t lane = std::size_t{word.word} * 64 + bit;
                        same = x.key[lane] == y.key[lane] && x.limit[lane] == y.limit[lane];
                    }
            }
            const auto index = std::find(b.papers.begin(), b.papers.end(), paper) - b.papers.begin();
            cells.sharedPaper = same ? static_cast<int>(index) : -1;
            cells.sharedWords = same ? y.words : 0;
        }
    if (m_onePassCertainty && b.tallyByNode)
        addUpNodes(b);
}

} // namespace km
