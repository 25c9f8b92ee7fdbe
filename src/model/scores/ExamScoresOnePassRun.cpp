// Running the one pass over one candidate's responses, and turning its
// certainty counts into what the node's own pass would give.
#include "model/scores/ExamScoresOnePass.h"

#include "model/exam/ExamInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/sheet/SheetDef.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km {

using namespace plantables;

namespace {

// The farthest apart two candidates' responses may lie for the kernel to
// ask for the next one's lines by their stride.
constexpr std::ptrdiff_t kMostAhead = std::ptrdiff_t{1} << 16;

} // namespace

void ExamScorePlan::scoreBatch(const TCandidateInfo& candidate, NodeScores* scores, NodeCertainty* certainty,
                               BatchSpace& space) const
{
    scoreBatch(candidate, candidate.ResponseCodes.view(), scores, certainty, space);
}

void ExamScorePlan::scoreBatch(const TCandidateInfo& candidate, std::string_view codes, NodeScores* scores,
                               NodeCertainty* certainty, BatchSpace& space) const
{
    const auto& b = *m_onePass;
    auto& w = space.work();
    const auto slots = slotsOf(candidate);
    const auto slotOf = [&slots](int paper) { return static_cast<std::size_t>(slots[static_cast<std::size_t>(paper)]); };

    // Each way below writes every node's raw score and every signature's
    // answered flag and counts afresh, or starts them from zero itself.
    const auto signatures = b.signatureNodes.size();
    if (w.signatureAnswered.size() != signatures) {
        w.signatureAnswered.resize(signatures);
        w.tally.resize(signatures);
    }

    // Whole-unit scores are summed per signature; any other scores are
    // added node by node in question order. Where every score is whole,
    // the places and the counts are found in one look-up per position;
    // when they read only positions the candidate holds, they read the
    // responses where they lie.
    const auto& facts = w.factsOf(b, slots);
    const bool whole = facts.whole;
    const bool packed = facts.packed;
    const bool inPlace = packed && !facts.readsOutside && facts.lastAt <= codes.size();
    const bool certaintyToo = m_onePassCertainty && certainty;
    const bool certaintyInPlace =
        certaintyToo && inPlace && codes.size() >= static_cast<std::size_t>(b.certaintyLastRead);
    // Candidates are scored in row order, and rows read where they lie
    // mostly lie a fixed stride apart (a block of rows, a table's
    // records): where this candidate's responses lie as far from the last
    // one's as those from the one before, the kernel asks for the lines
    // the next one's should take while it reads these, a line per word,
    // so that their first reads find them at hand. A stride that breaks
    // only asks for lines to no purpose, never reads them.
    const auto here = reinterpret_cast<std::uintptr_t>(codes.data());
    const auto stride = static_cast<std::ptrdiff_t>(here - w.lastCodes);
    w.ahead = inPlace && w.lastCodes != 0 && stride == w.lastStride && stride != 0 && stride >= -kMostAhead
                      && stride <= kMostAhead
                  ? stride
                  : 0;
    w.lastStride = stride;
    w.lastCodes = here;

    // Else the responses in a padded copy, so that every position reads as
    // the marking core reads it.
    auto* buffer = w.buffer.data();
    if (!inPlace || (certaintyToo && !certaintyInPlace)) {
        const std::size_t held = std::min(codes.size(), b.bufferLength);
        std::memcpy(buffer + 1, codes.data(), held);
        std::fill(buffer + 1 + held, buffer + 1 + b.bufferLength, static_cast<std::uint8_t>(kNoResponse));
    }

    float* raw = w.raw.data();
    auto* answeredBy = w.signatureAnswered.data();
    if (packed) {
        // Position p is byte p - 1 of the responses.
        const auto* from = inPlace ? reinterpret_cast<const std::uint8_t*>(codes.data()) - 1 : buffer;
        scorePacked(slots, from, inPlace ? codes.size() + 1 : b.bufferLength + 1, space);
        // A node's word is the sum of its signatures' words: no field of it
        // carries into the next either, as a node counts at most
        // kBufferPositions answers and its score stays below kExactFloat
        // units, so one sum per node gives every count and the score.
        static_assert(kBufferPositions <= kPackedField);
        const auto* sums = w.packedSums.data();
        for (std::size_t n = 0; n < b.nodes.size(); ++n) {
            std::int64_t word = 0;
            for (auto k = b.nodeSignatureStart[n]; k < b.nodeSignatureStart[n + 1]; ++k)
                word += sums[b.nodeSignatures[k]];
            const auto counted = facts.counted[n];
            const auto right = static_cast<std::int32_t>(word & kPackedField);
            const auto wrong = static_cast<std::int32_t>((word >> kPackedWrongShift) & kPackedField);
            const bool answered = ((word >> kPackedAnsweredShift) & kPackedField) != 0;
            scores[n] = NodeScores{static_cast<float>(word >> kPackedScoreShift) * kScoreUnit,
                                   static_cast<std::uint16_t>(counted - right - wrong),
                                   static_cast<std::uint16_t>(wrong), static_cast<std::uint16_t>(right), answered};
        }
    } else if (whole) {
        w.signatureUnits.assign(signatures, 0);
        auto* sums = w.signatureUnits.data();
        const auto* maps = b.unitMaps.data();
        const auto* opMaps = b.placeOpMaps.data();
        for (std::size_t r = 0; r < b.runs.size(); ++r) {
            const auto& program = b.places[r * kSlots + slotOf(b.runs[r].paper)];
            const auto* ops = program.grouped.data();
            std::uint32_t i = 0;
            for (const auto& group : program.groups) {
                std::int64_t total = 0;
                for (; i < group.end; ++i) {
                    const auto& op = ops[i];
                    if (op.single) {
                        total += maps[opMaps[op.maps] + buffer[op.at]];
                        continue;
                    }
                    std::int64_t sum = 0;
                    for (int part = 0; part < op.parts; ++part)
                        sum += maps[opMaps[op.maps + static_cast<std::uint32_t>(part)] + buffer[op.at + part]];
                    // Below zero a place counts as nothing, its answers still count.
                    if (m_settings.NegativeZero && (sum >> 16) < 0)
                        sum &= kAnsweredBits;
                    total += sum;
                }
                sums[group.signature] += total;
            }
        }
        std::vector<std::int64_t>& totals = w.nodeUnits;
        totals.assign(b.nodes.size(), 0);
        for (std::size_t g = 0; g < signatures; ++g) {
            answeredBy[g] = (sums[g] & kAnsweredBits) != 0 ? 1 : 0;
            const std::int64_t units = sums[g] >> 16;
            for (const auto n : b.signatureNodes[g])
                totals[n] += units;
        }
        for (std::size_t n = 0; n < b.nodes.size(); ++n)
            raw[n] = static_cast<float>(totals[n]) * kScoreUnit;
    } else {
        std::fill(w.raw.begin(), w.raw.end(), 0.0f);
        std::fill(w.signatureAnswered.begin(), w.signatureAnswered.end(), std::uint8_t{0});
        const float* table = m_scores.data();
        for (std::size_t r = 0; r < b.runs.size(); ++r) {
            const auto& program = b.places[r * kSlots + slotOf(b.runs[r].paper)];
            for (const auto& op : program.ops) {
                const auto& members = b.signatureNodes[op.signature];
                if (op.single) {
                    const std::uint8_t byte = buffer[op.at];
                    const float score = table[op.scores + b.letter[byte]];
                    answeredBy[op.signature] |= b.answered[byte];
                    for (const auto n : members)
                        raw[n] += score;
                    continue;
                }
                float sum = 0;
                std::uint8_t any = 0;
                const float* parts = table + op.scores;
                for (int part = 0; part < op.parts; ++part) {
                    const std::uint8_t byte = buffer[op.at + part];
                    sum += parts[part * kPartClasses + b.part[byte]];
                    any |= b.answered[byte];
                }
                if (m_settings.NegativeZero && sum < 0)
                    sum = 0;
                answeredBy[op.signature] |= any;
                for (const auto n : members)
                    raw[n] += sum;
            }
        }
    }

    if (!packed) {
        // Each count takes 16 bits of one word per signature: a node counts
        // at most kBufferPositions answers.
        w.packedTally.assign(signatures, 0);
        auto* tallies = w.packedTally.data();
        const auto* countMaps = b.countMaps.data();
        for (const int paper : b.countPapers) {
            const auto slot = slotOf(paper);
            const auto& program = b.counts[static_cast<std::size_t>(paper) * kSlots + slot];
            const auto* ops = program.grouped.data();
            std::uint32_t i = 0;
            for (const auto& group : program.groups) {
                std::uint64_t total = 0;
                for (; i < group.end; ++i)
                    total += std::uint64_t{1} << (16 * countMaps[ops[i].classes + buffer[ops[i].at]]);
                tallies[group.signature] += total;
            }
        }
        auto* counted = w.tally.data();
        for (std::size_t g = 0; g < signatures; ++g)
            for (std::size_t k = 0; k < 3; ++k)
                counted[g][k] = static_cast<int>((tallies[g] >> (16 * k)) & 0xFFFF);
    }

    const auto* tally = w.tally.data();
    for (std::size_t n = 0; !packed && n < b.nodes.size(); ++n) {
        int notAnswered = 0;
        int wrong = 0;
        int correct = 0;
        std::uint8_t answered = 0;
        for (auto k = b.nodeSignatureStart[n]; k < b.nodeSignatureStart[n + 1]; ++k) {
            const auto g = b.nodeSignatures[k];
            answered |= answeredBy[g];
            notAnswered += tally[g][kNotAnswered];
            wrong += tally[g][kWrong];
            correct += tally[g][kRight];
        }
        scores[n] = NodeScores{raw[n], static_cast<std::uint16_t>(notAnswered), static_cast<std::uint16_t>(wrong),
                               static_cast<std::uint16_t>(correct), answered != 0};
    }

    if (!certaintyToo)
        return;
    if (!certaintyInPlace)
        w.ahead = 0;
    // Where the masks count every answer, each node's counts are summed
    // from its sets' and spread once.
    if (facts.byNode) {
        certaintyByNode(slots, codes, certaintyInPlace, packed, certainty, space);
        return;
    }
    w.certaintyTotal.assign(signatures, 0);
    // Zero but where the last candidate's counts were left; the spread
    // below takes them back to zero.
    if (w.codeCount.size() < signatures * kCertaintyCodes)
        w.codeCount.resize(signatures * kCertaintyCodes);
    const auto* codeMark = b.codeMark.data();
    const auto* codeOf = b.codeOf.data();
    const auto* answerMaps = b.answerMaps.data();
    const auto* opMaps = b.certaintyOpMaps.data();
    // The answers and marks where they lie when the responses hold every
    // position read.
    const auto* answers = certaintyInPlace ? reinterpret_cast<const std::uint8_t*>(codes.data()) - 1 : buffer;
    const std::size_t readable = certaintyInPlace ? codes.size() + 1 : b.bufferLength + 1;
    const auto* marks = answers + b.cmOffset;
    bool lookedUp = false; // any code may then be counted
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto at = r * kSlots + slotOf(b.runs[r].paper);
        const auto& program = b.certainty[at];
        const auto* ops = program.grouped.data();
        const auto* groups = &program.groups;
        const auto& cells = b.certaintyCells[at];
        if (cells.usable) {
            certaintyByMasks(at, answers, readable, packed, false, space);
            ops = cells.leftOps.data();
            groups = &cells.leftGroups;
        }
        lookedUp = lookedUp || !groups->empty();
        std::uint32_t i = 0;
        for (const auto& group : *groups) {
            auto* counts = w.codeCount.data() + static_cast<std::size_t>(group.signature) * kCertaintyCodes;
            std::int64_t total = 0;
            for (; i < group.end; ++i) {
                const auto& op = ops[i];
                std::int64_t sum = 0;
                for (int part = 0; part < op.parts; ++part) {
                    const int position = op.position + part;
                    const std::size_t bits =
                        answerMaps[opMaps[op.maps + static_cast<std::uint32_t>(part)] + answers[position]];
                    const auto code = codeOf[bits * 256 + marks[position]];
                    ++counts[code];
                    sum += codeMark[code];
                }
                if (!op.single && m_settings.NegativeZero && sum < 0)
                    sum = 0;
                total += sum;
            }
            w.certaintyTotal[group.signature] += total;
        }
    }

    // Every count is a whole number, so each signature's counts are its
    // codes' counts times their shares, and a node's the sum of its
    // signatures', in any order.
    const auto nodes = b.nodes.size();
    auto& nodeFields = w.nodeFields;
    std::memset(nodeFields.data(), 0, nodeFields.size() * sizeof(std::int32_t));
    const auto& livePairs = lookedUp ? b.everyPair : b.maskPairs;
    for (const std::size_t g : b.certaintySignatures) {
        const auto& members = b.signatureNodes[g];
        scoreskernel::spreadCounts(m_kernel, w.codeCount.data() + g * kCertaintyCodes, livePairs, members.data(),
                                   members.size(), nodeFields.data());
    }
    for (std::size_t n = 0; n < nodes; ++n) {
        std::int64_t total = 0;
        for (auto k = b.nodeSignatureStart[n]; k < b.nodeSignatureStart[n + 1]; ++k)
            total += w.certaintyTotal[b.nodeSignatures[k]];
        const auto* f = nodeFields.data() + n * kFieldLanes;
        alignas(16) std::array<std::uint16_t, kFieldLanes> narrowed;
        for (std::size_t k = 0; k < kFieldLanes; ++k)
            narrowed[k] = static_cast<std::uint16_t>(f[k]);
        putCertainty(total, narrowed.data(), certainty[n]);
    }
}

void ExamScorePlan::certaintyByNode(const Slots& slots, std::string_view codes, bool inPlace, bool packedMasks,
                                    NodeCertainty* certainty, BatchSpace& space) const
{
    const auto& b = *m_onePass;
    auto& w = space.work();
    const auto nodes = b.nodes.size();
    // The node tallies start at zero: made so, and left so by the spread.
    const auto* answers = inPlace ? reinterpret_cast<const std::uint8_t*>(codes.data()) - 1 : w.buffer.data();
    const std::size_t readable = inPlace ? codes.size() + 1 : b.bufferLength + 1;
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto at = r * kSlots + static_cast<std::size_t>(slots[static_cast<std::size_t>(b.runs[r].paper)]);
        certaintyByMasks(at, answers, readable, packedMasks, true, space);
    }
    // Every count is a whole number, so a node's fields are its counts
    // times what each adds, summed in any order, and written straight
    // into its counts: the sum of its marks, then the detail's counts in
    // the fields' order, then spare bytes.
    static_assert(offsetof(NodeCertainty, total) == 0 && offsetof(NodeCertainty, answered) == 4);
    static_assert(kDetailFields == static_cast<int>(scoreskernel::kSpreadKept));
    static_assert(offsetof(NodeCertainty, wrongByLevel) + sizeof(NodeCertainty::wrongByLevel)
                  == offsetof(NodeCertainty, answered) + kDetailFields * 2);
    static_assert(sizeof(NodeCertainty) >= scoreskernel::kSpreadRecordBytes);
    static_assert(std::is_trivially_copyable_v<NodeCertainty>);
    scoreskernel::spreadTallies(m_kernel, w.nodeTally.data(), nodes, b.tallySpread,
                                reinterpret_cast<std::byte*>(certainty), sizeof(NodeCertainty));
}

void ExamScorePlan::putCertainty(std::int64_t total, const std::uint16_t* fields, NodeCertainty& out) noexcept
{
    static_assert(kDetailFields == 21 && kFieldLanes == 24);
    static_assert(offsetof(NodeCertainty, correctByLevel) == offsetof(NodeCertainty, answered) + 9 * 2);
    static_assert(offsetof(NodeCertainty, wrongByLevel) + sizeof(NodeCertainty::wrongByLevel)
                  == offsetof(NodeCertainty, answered) + kDetailFields * 2);
    // The detail's counts follow each other in the entry as in the fields,
    // so they are copied in pieces that each lie within one vector of the
    // counts as they were written (a piece across two would wait for both).
    out.total = static_cast<std::int32_t>(total);
    auto* to = reinterpret_cast<std::byte*>(&out) + offsetof(NodeCertainty, answered);
    std::memcpy(to, fields, 16);
    std::memcpy(to + 16, fields + 8, 16);
    std::memcpy(to + 32, fields + 16, 8);
    std::memcpy(to + 40, fields + 20, 2);
}

void ExamScorePlan::certaintyByMasks(std::size_t at, const std::uint8_t* answers, std::size_t readable,
                                     bool packedMasks, bool byNode, BatchSpace& space) const
{
    // A set's counts by level and correctness stand for the codes of pair
    // kind 0; either byte blank or a multiple mark moves a count from
    // the code of no level, wrong, to the code of its pair kind, which
    // adds what that kind adds whatever the level.
    const auto& b = *m_onePass;
    auto& w = space.work();
    const auto& cells = b.certaintyCells[at];
    const auto& lanes = cells.lanes;
    // Zero unless the answers are read where they lie (scoreBatch).
    const std::ptrdiff_t ahead = w.ahead;
    auto& masks = w.cellMasks;
    if (masks.size() < scoreskernel::certaintyMaskWords(lanes.words))
        masks.resize(scoreskernel::certaintyMaskWords(lanes.words));
    // One more than the sets, which addTallies may read.
    if (w.certaintyTallies.size() < cells.sets.size() + 1)
        w.certaintyTallies.resize(cells.sets.size() + 1);
    if (w.setCounts.size() < cells.sets.size() * scoreskernel::kCertaintyCounters)
        w.setCounts.resize(cells.sets.size() * scoreskernel::kCertaintyCounters);
    // The answers' masks are the paper's where they are alike, else made
    // here.
    const std::uint64_t* answerMasks = masks.data();
    std::size_t answerStride = lanes.words;
    if (cells.sharedPaper >= 0 && packedMasks) {
        answerMasks = w.paperMasks.data()
                      + static_cast<std::size_t>(cells.sharedPaper) * scoreskernel::kMaskKinds * b.packedWords;
        answerStride = cells.sharedWords;
    } else {
        scoreskernel::classify(m_kernel, lanes, answers, readable, masks.data(), nullptr, ahead);
    }
    const auto markOffset = static_cast<std::size_t>(b.cmOffset);
    if (byNode) {
        if (w.setLanes.size() < cells.sets.size() * scoreskernel::kTallyLanes)
            w.setLanes.resize(cells.sets.size() * scoreskernel::kTallyLanes);
        scoreskernel::countCertaintyByNode(m_kernel, lanes, b.markTags, answers, readable, markOffset, cells.sets,
                                           cells.selectors.data(), cells.words, answerMasks, answerStride,
                                           masks.data(), w.setCounts.data(), w.certaintyTallies.data(),
                                           cells.nodeSets, w.setLanes.data(), w.nodeTally.data(), cells.pick,
                                           ahead);
        return;
    }
    scoreskernel::countCertainty(m_kernel, lanes, b.markTags, answers, readable, markOffset, cells.sets,
                                 cells.selectors.data(), cells.words, answerMasks, answerStride, masks.data(),
                                 w.setCounts.data(), w.certaintyTallies.data(), cells.pick, ahead);
    const auto plain = static_cast<std::size_t>(certaintyCode(0, 0, 0));
    const auto blank = static_cast<std::size_t>(certaintyCode(1, 0, 0));
    const auto multiple = static_cast<std::size_t>(certaintyCode(2, 0, 0));
    for (std::size_t s = 0; s < cells.sets.size(); ++s) {
        const auto& set = cells.sets[s];
        const auto& t = w.certaintyTallies[s];
        auto* counts = w.codeCount.data() + static_cast<std::size_t>(set.signature) * kCertaintyCodes;
        std::int64_t total = 0;
        for (int level = 0; level <= b.markTags.levels; ++level)
            for (int correct = 0; correct < 2; ++correct) {
                const auto n = static_cast<std::int32_t>(t.level[static_cast<std::size_t>(level * 2 + correct)]);
                const auto code = static_cast<std::size_t>(certaintyCode(0, level, correct));
                counts[code] += n;
                total += std::int64_t{n} * b.codeMark[code];
            }
        const auto eitherBlank = static_cast<std::int32_t>(t.eitherBlank);
        const auto eitherMultiple = static_cast<std::int32_t>(t.eitherMultiple);
        counts[blank] += eitherBlank;
        counts[multiple] += eitherMultiple;
        counts[plain] -= eitherBlank + eitherMultiple;
        w.certaintyTotal[set.signature] += total;
    }
}

void ExamScorePlan::scorePacked(const Slots& slots, const std::uint8_t* from, std::size_t readable,
                                BatchSpace& space) const
{
    const auto& b = *m_onePass;
    auto& w = space.work();
    auto* sums = w.packedSums.data();
    std::fill(w.packedSums.begin(), w.packedSums.end(), 0);
    const auto* maps = b.packedMaps.data();
    const auto* compoundMaps = b.compoundMaps.data();
    constexpr std::int64_t kBelowScore = (std::int64_t{1} << kPackedScoreShift) - 1;
    const std::size_t paperWords = std::size_t{scoreskernel::kMaskKinds} * b.packedWords;
    // The masks kind by kind serve the certainty steps and the tallies
    // without AVX2; else the tally reads them word by word alone.
    const bool kindByKind = m_onePassCertainty || m_kernel < scoreskernel::Kernel::Avx2;
    if (w.paperMasks.size() < paperWords * b.papers.size())
        w.paperMasks.resize(paperWords * b.papers.size());
    if (w.wordMasks.size() < paperWords)
        w.wordMasks.resize(paperWords);
    for (std::size_t p = 0; p < b.papers.size(); ++p) {
        const int paper = b.papers[p];
        const auto slot = slots[static_cast<std::size_t>(paper)];
        const auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + slot];
        const auto* ops = program.ops.data();
        const auto* groups = &program.groups;
        if (program.cells) {
            // Steps of one value per cell by their masks; the rest below.
            const auto& lanes = program.lanes;
            auto* masks = w.paperMasks.data() + p * paperWords;
            scoreskernel::classify(m_kernel, lanes, from, readable, kindByKind ? masks : nullptr, w.wordMasks.data(),
                                   w.ahead);
            if (w.setCounts.size() < 4 * program.cellSets.size())
                w.setCounts.resize(4 * program.cellSets.size());
            scoreskernel::tally(m_kernel, program.cellSets, program.setWords, lanes.words, masks, w.wordMasks.data(),
                                w.setCounts.data(), sums);
            ops = program.leftOps.data();
            groups = &program.leftGroups;
        }
        const auto* classOf = (program.single ? b.letterAnswered : b.partAnswered).data();
        std::uint32_t i = 0;
        for (const auto& group : *groups) {
            // Two sums side by side, so that look-ups overlap.
            std::int64_t even = 0;
            std::int64_t odd = 0;
            for (; i + 1 < group.end; i += 2) {
                even += maps[(ops[i] >> kPackedAtBits) + classOf[from[ops[i] & kPackedAtMask]]];
                odd += maps[(ops[i + 1] >> kPackedAtBits) + classOf[from[ops[i + 1] & kPackedAtMask]]];
            }
            if (i < group.end) {
                even += maps[(ops[i] >> kPackedAtBits) + classOf[from[ops[i] & kPackedAtMask]]];
                ++i;
            }
            sums[group.signature] += even + odd;
        }
        for (const auto& op : program.compound) {
            std::int64_t sum = 0;
            for (int part = 0; part < op.parts; ++part) {
                const auto first = compoundMaps[op.maps + static_cast<std::uint32_t>(part)];
                sum += maps[first + b.partAnswered[from[op.at + part]]];
            }
            // Below zero a place counts as nothing, its answers still count.
            if ((sum >> kPackedScoreShift) < 0)
                sum &= kBelowScore;
            sums[op.signature] += sum;
        }
    }
}

const ExamScorePlan::BatchWork::SlotFacts& ExamScorePlan::BatchWork::factsOf(const OnePass& b, const Slots& slots)
{
    // Compared as two words: the array's own comparison calls memcmp for
    // each set of slots kept, on every candidate.
    static_assert(sizeof(Slots) == 2 * sizeof(std::uint64_t));
    const auto sameSlots = [](const Slots& x, const Slots& y) {
        std::uint64_t a[2];
        std::uint64_t c[2];
        std::memcpy(a, x.data(), sizeof a);
        std::memcpy(c, y.data(), sizeof c);
        return ((a[0] ^ c[0]) | (a[1] ^ c[1])) == 0;
    };
    for (const auto& facts : slotFacts)
        if (facts.known && sameSlots(facts.slots, slots))
            return facts;
    auto& f = slotFacts[nextFacts];
    nextFacts = (nextFacts + 1) % slotFacts.size();
    f.known = false;
    f.slots = slots;
    const auto slotOf = [&slots](int paper) { return static_cast<std::size_t>(slots[static_cast<std::size_t>(paper)]); };

    bool whole = true;
    std::int64_t reach = 0;
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto& program = b.places[r * kSlots + slotOf(b.runs[r].paper)];
        whole = whole && program.whole;
        reach += program.reach;
    }
    f.whole = whole && reach < kExactFloat;

    f.packed = f.whole;
    f.readsOutside = false;
    f.lastAt = 0;
    std::fill(countSteps.begin(), countSteps.end(), 0);
    for (const int paper : b.papers) {
        const auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + slotOf(paper)];
        f.packed = f.packed && program.usable;
        f.readsOutside = f.readsOutside || program.readsOutside;
        f.lastAt = std::max<std::size_t>(f.lastAt, program.lastAt);
        for (const auto& [signature, count] : program.countsOf)
            countSteps[signature] += count;
    }
    f.counted.assign(b.nodes.size(), 0);
    for (std::size_t n = 0; n < b.nodes.size(); ++n)
        for (auto k = b.nodeSignatureStart[n]; k < b.nodeSignatureStart[n + 1]; ++k)
            f.counted[n] += countSteps[b.nodeSignatures[k]];

    // Where the masks count every answer, each node's certainty counts are
    // summed from its sets' and spread once; every count then stays below
    // 2^15 when the sets hold fewer positions.
    bool byNode = b.tallyByNode;
    std::uint32_t positions = 0;
    for (std::size_t r = 0; r < b.runs.size() && byNode; ++r) {
        const auto& cells = b.certaintyCells[r * kSlots + slotOf(b.runs[r].paper)];
        byNode = cells.usable && cells.leftGroups.empty();
        for (const auto& set : cells.sets)
            positions += set.count;
    }
    f.byNode = byNode && positions <= INT16_MAX;
    f.known = true;
    return f;
}

namespace {

// Every count of a short array into its wider one, each its own step.
template <typename From, typename To, std::size_t N>
void widenAll(const std::array<From, N>& from, std::array<To, N>& to) noexcept
{
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((to[K] = from[K]), ...);
    }(std::make_index_sequence<N>());
}

// What certaintyPercent gives, field by field: every count afresh, the
// shares of the answers where there are answers, and the last raw mark
// kept where there are none. The marks' sum is a whole number, so it is
// its own nearest.
float finishCounts(const ExamScorePlan::NodeCertainty& counts, const scoring::CertaintyBounds& bounds,
                   TCertaintyMarkDetail& detail) noexcept
{
    const std::int64_t answers = counts.answered;
    detail.Answered = counts.answered;
    detail.CorrectCount = counts.correct;
    detail.BlankCount = counts.blank;
    detail.MultipleCount = counts.multiple;
    widenAll(counts.correctByLevel, detail.CorrectByLevel);
    widenAll(counts.wrongByLevel, detail.WrongByLevel);
    if (answers == 0) {
        detail.CorrectMostSure = counts.correctMostSure;
        detail.WrongMostSure = counts.wrongMostSure;
        detail.CorrectOther = counts.correctOther;
        detail.WrongOther = counts.wrongOther;
        detail.NoCertainty = counts.noCertainty;
        return -1;
    }
    const auto raw = static_cast<float>(counts.total);
    detail.CMRaw = raw;
    detail.CorrectMostSure = scoring::certaintyShare(counts.correctMostSure, answers);
    detail.WrongMostSure = scoring::certaintyShare(counts.wrongMostSure, answers);
    detail.CorrectOther = scoring::certaintyShare(counts.correctOther, answers);
    detail.WrongOther = scoring::certaintyShare(counts.wrongOther, answers);
    detail.NoCertainty = scoring::certaintyShare(counts.noCertainty, answers);
    return scoring::certaintyPercentOf(raw, answers, counts.correct, counts.noCertainty, bounds);
}

#if defined(__x86_64__)
// Whether no more than the allowed share of `answers` have no level, as
// certaintyPercentOf asks it, in whole numbers: the limit there,
// answers * maxIncorrect / 100 rounded to a double, is at least a whole
// count exactly when a hundred times the count is at most the product, as
// the product is a whole number far below 2^53 and the limit lies a
// hundredth or more from any count it is not.
inline bool withinAllowed(std::int64_t noCertainty, std::int64_t answers,
                          const scoring::CertaintyBounds& bounds) noexcept
{
    return 100 * noCertainty <= answers * bounds.maxIncorrect;
}

// Eight sixteen-bit counts from field `k` on, widened.
__attribute__((target("avx2"), always_inline)) inline __m256i fieldsFrom(const std::byte* fields,
                                                                        std::size_t k) noexcept
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + 2 * k)));
}

// The same for several nodes with answers, each detail written straight
// from its counts: the counts widened in the detail's order over it, then
// the five shares and the raw mark over theirs. A share divides in floats:
// the count times a hundred and the answers are whole floats (below 2^24),
// and a quotient of floats rounded to a double, then to a float, is the
// quotient rounded to a float once (the double has more than twice the
// float's digits and two more), so every share keeps its bits.
__attribute__((target("avx2"))) void detailsAvx2(const ExamScorePlan::NodeCertainty* counts, std::size_t count,
                                                 const scoring::CertaintyBounds& bounds,
                                                 TCertaintyMarkDetail* details, float* percents) noexcept
{
    using Counts = ExamScorePlan::NodeCertainty;
    // The counts after the total are the detail's fields after the raw
    // mark, in its order, sixteen bits each.
    static_assert(offsetof(Counts, correctMostSure) == offsetof(Counts, answered) + 4 * 2);
    static_assert(offsetof(Counts, correctByLevel) == offsetof(Counts, answered) + 9 * 2);
    static_assert(offsetof(Counts, wrongByLevel) == offsetof(Counts, answered) + 15 * 2);
    static_assert(sizeof(Counts) >= offsetof(Counts, answered) + 26 + 16);
    static_assert(offsetof(TCertaintyMarkDetail, Answered) == 1 * 4);
    static_assert(offsetof(TCertaintyMarkDetail, CorrectMostSure) == 5 * 4);
    static_assert(offsetof(TCertaintyMarkDetail, NoCertainty) == 9 * 4);
    static_assert(offsetof(TCertaintyMarkDetail, WrongByLevel) == 16 * 4);
    static_assert(sizeof(TCertaintyMarkDetail) == 22 * 4);
    const __m256 hundred = _mm256_set1_ps(100.0f);
    for (std::size_t n = 0; n < count; ++n) {
        const auto& c = counts[n];
        if (c.answered == 0) {
            details[n].CMRaw = 0;
            percents[n] = finishCounts(c, bounds, details[n]);
            continue;
        }
        const auto* from = reinterpret_cast<const std::byte*>(&c) + offsetof(Counts, answered);
        // Fields 0-7, 8-15 and 13-20 (the last two runs overlap), then the
        // shares of fields 4-8.
        const __m256i head = fieldsFrom(from, 0);
        const __m256i middle = fieldsFrom(from, 8);
        const __m256i tail = fieldsFrom(from, 13);
        const __m256 shares = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(fieldsFrom(from, 4)), hundred),
                                            _mm256_set1_ps(static_cast<float>(c.answered)));
        auto* to = reinterpret_cast<std::byte*>(&details[n]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4), head);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 36), middle);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 56), tail);
        _mm_storeu_ps(reinterpret_cast<float*>(to + 20), _mm256_castps256_ps128(shares));
        _mm_store_ss(reinterpret_cast<float*>(to + 36), _mm256_extractf128_ps(shares, 1));
        const auto raw = static_cast<float>(c.total);
        details[n].CMRaw = raw;

        const std::int64_t answers = c.answered;
        const std::int64_t right = c.correct;
        const std::int64_t wrong = answers - right;
        const std::int64_t maximum = bounds.bestRight * right + bounds.bestWrong * wrong;
        const std::int64_t minimum = bounds.worstWrong * wrong + bounds.worstRight * right;
        percents[n] = withinAllowed(c.noCertainty, answers, bounds) && maximum != minimum
                          ? static_cast<float>((static_cast<double>(raw) - static_cast<double>(minimum)) * 100.0
                                               / static_cast<double>(maximum - minimum))
                          : -1.0f;
    }
}
#endif

} // namespace

float ExamScorePlan::certaintyPercent(const NodeCertainty& counts, TCertaintyMarkDetail& detail) const
{
#if defined(__x86_64__)
    if (counts.answered != 0 && m_kernel >= scoreskernel::Kernel::Avx2) {
        float percent = 0;
        detailsAvx2(&counts, 1, m_onePass->certaintyBounds, &detail, &percent);
        return percent;
    }
#endif
    return finishCounts(counts, m_onePass->certaintyBounds, detail);
}

void ExamScorePlan::certaintyDetails(const NodeCertainty* counts, std::size_t count, TCertaintyMarkDetail* details,
                                     float* percents) const
{
#if defined(__x86_64__)
    if (m_kernel >= scoreskernel::Kernel::Avx2) {
        detailsAvx2(counts, count, m_onePass->certaintyBounds, details, percents);
        return;
    }
#endif
    for (std::size_t n = 0; n < count; ++n) {
        details[n].CMRaw = 0;
        percents[n] = finishCounts(counts[n], m_onePass->certaintyBounds, details[n]);
    }
}

} // namespace km
