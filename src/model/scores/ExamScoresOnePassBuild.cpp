// Building the one pass: which node counts each place under each version
// slot, the place, packed and count steps per run of places, and the byte
// maps they read (the certainty steps are built beside, in
// ExamScoresOnePassCertaintySteps.cpp).
#include "model/scores/ExamScoresOnePass.h"

#include "model/exam/ExamInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace km {

using namespace plantables;

namespace {

// Sets up the shared tables that let up to 64 exam nodes be scored together. prepareBatch gathers
// the count keys, byte maps, runs of places and certainty codes into a new OnePass, and installs
// it only when the batch fits. Steps are then made per version slot: place steps for each run and
// count steps for each paper first, then packed steps that join the two. Each build has a lay
// half, which fills its own program and a LaidSteps, and a keep half, which adds to the maps and
// signatures shared by all programs. Tables that are not whole, mixed answer kinds or a full map
// store leave whole or usable false, so a program's flags must be read before its steps.
static_assert(scoreskernel::kMostLevels == kMaxCertaintyLevels);

// The counts of a detail, if each is 0 or 1.
std::optional<DetailFields> detailFields(const TCertaintyMarkDetail& d)
{
    // These counts are held as double so that a fraction is seen before it is narrowed: 0.5 ends
    // in nullopt here, where a direct cast would have passed it on as 0.
    const std::array<double, kDetailFields - 12> first = {
        double(d.Answered),      double(d.CorrectCount),  double(d.BlankCount), double(d.MultipleCount),
        double(d.CorrectMostSure), double(d.WrongMostSure), double(d.CorrectOther), double(d.WrongOther),
        double(d.NoCertainty)};
    DetailFields fields{};
    for (std::size_t k = 0; k < first.size(); ++k) {
        if (first[k] != 0 && first[k] != 1)
            return std::nullopt;
        fields[k] = static_cast<std::int32_t>(first[k]);
    }
    // The counts by level follow the first group in two blocks, all the correct ones and then all
    // the wrong ones. This order fixes what each field index means for the masks and the tally
    // made from it.
    for (std::size_t k = 0; k < d.CorrectByLevel.size(); ++k) {
        fields[first.size() + k] = d.CorrectByLevel[k];
        fields[first.size() + d.CorrectByLevel.size() + k] = d.WrongByLevel[k];
    }
    for (const auto field : fields)
        if (field != 0 && field != 1)
            return std::nullopt;
    return fields;
}

// What each lane of a node's tally adds to the fields and the marks: a
// count by level and correctness is its code's of pair kind 0; either
// byte blank or a multiple mark moves a count from the code of no level,
// wrong, to the code of its pair kind. False when a lane's mark does not
// fit its 16 bits.
bool tallySpreadOf(const std::vector<DetailFields>& codeFields, const std::vector<std::int32_t>& codeMark, int levels,
                   scoreskernel::TallySpread& spread)
{
    using scoreskernel::kTallyLanes;
    std::array<DetailFields, kTallyLanes> fields{};
    std::vector<std::uint8_t> lanes;
    bool fits = true;
    // Fills lane k with what one count in it is worth: the fields and mark of its code, less those
    // of the code it moves from. A from of -1 means nothing is taken away.
    const auto lane = [&](std::size_t k, int code, int from) {
        const auto c = static_cast<std::size_t>(code);
        for (std::size_t f = 0; f < kFieldLanes; ++f)
            fields[k][f] = codeFields[c][f] - (from < 0 ? 0 : codeFields[static_cast<std::size_t>(from)][f]);
        const auto mark =
            std::int64_t{codeMark[c]} - (from < 0 ? 0 : codeMark[static_cast<std::size_t>(from)]);
        // The range is tested on the wide value, before the cast below narrows it. One lane out of
        // range makes the whole result false, and the stored marks must then not be used.
        fits = fits && mark >= INT16_MIN && mark <= INT16_MAX;
        spread.marks[k] = static_cast<std::int16_t>(mark);
        lanes.push_back(static_cast<std::uint8_t>(k));
    };
    // The lane number follows level and correctness: level 0 wrong is lane 0, level 0 correct is
    // lane 1, level 2 correct is lane 5.
    for (int level = 0; level <= levels; ++level)
        for (int correct = 0; correct < 2; ++correct)
            lane(static_cast<std::size_t>(level * 2 + correct), certaintyCode(0, level, correct), -1);
    // These two lanes hold differences. A blank counted in the plain lane and in the blank lane
    // adds up to plain + (blank - plain), which is the blank code's own share, so a field of these
    // lanes can also be -1.
    const int plain = certaintyCode(0, 0, 0);
    lane(scoreskernel::kTallyBlankLane, certaintyCode(1, 0, 0), plain);
    lane(scoreskernel::kTallyMultipleLane, certaintyCode(2, 0, 0), plain);
    spread.pairs.clear();
    // The lanes always come in an even number, two for each level from 0 up and these last two, so
    // i + 1 stays in range. With 3 levels there are 8 + 2 = 10 lanes, which make 5 pairs.
    for (std::size_t i = 0; i < lanes.size(); i += 2) {
        scoreskernel::SpreadPair pair;
        pair.first = lanes[i];
        pair.second = lanes[i + 1];
        // The two lanes' values for one field lie side by side, the first lane's at 2f and the
        // second's at 2f + 1.
        for (std::size_t f = 0; f < kFieldLanes; ++f) {
            pair.columns[2 * f] = static_cast<std::int16_t>(fields[pair.first][f]);
            pair.columns[2 * f + 1] = static_cast<std::int16_t>(fields[pair.second][f]);
        }
        spread.pairs.push_back(pair);
    }
    return fits;
}

} // namespace

// Tells whether these exams can share one pass. The limit of 64 comes from the node masks, which
// give each exam one bit of a 64-bit word. Places without a paper are passed over; one place out
// of range turns down the whole batch.
bool ExamScorePlan::batchFits(const std::vector<TExamInfo*>& exams) const noexcept
{
    if (m_list.empty() || exams.empty() || exams.size() > 64)
        return false;
    for (const auto& place : m_places) {
        if (place.paper == kNoPaper)
            continue;
        // Answers past the padded copy are beyond any sheet; leave such a
        // file to each node's own pass.
        if (place.paper < 0 || place.paper >= kMaxPapers || place.position < 1
            || place.position + place.parts - 1 > kBufferPositions)
            return false;
    }
    return true;
}

// Returns false when the batch must be scored node by node, and the earlier pass is gone by then.
// True promises the counts and places only: whether certainty is in the pass as well is told by
// m_onePassCertainty, which stays false when a certainty condition fails.
bool ExamScorePlan::prepareBatch(const std::vector<TExamInfo*>& exams, bool certainty)
{
    m_onePass.reset();
    m_onePassCertainty = false;
    if (!batchFits(exams))
        return false;
    const auto& info = m_sheet.Info;
    auto b = std::make_unique<OnePass>();
    // The count items first, and the keys made of them, so that the
    // marking core may be asked about the keys (askCountsAhead) while the
    // nodes are made. An exam's items read its exam and the file only,
    // nothing a node's making writes: the exams are compiled side by side.
    std::vector<std::vector<CountItem>> items(exams.size());
    // For each exam, where its count items lie: in its node if they were compiled before, in the
    // first entry of the same exam if it is listed twice, else in items[n], to be filled below.
    std::vector<const std::vector<CountItem>*> itemsOf(exams.size());
    std::vector<std::size_t> uncompiled;
    for (std::size_t n = 0; n < exams.size(); ++n) {
        const auto* known = findNode(*exams[n]);
        if (known && known->countsCompiled) {
            itemsOf[n] = &known->countItems;
            continue;
        }
        // The same exam listed twice is compiled once, and both entries read one list. This also
        // keeps two threads from working on one exam.
        const auto same = std::find(exams.begin(), exams.begin() + static_cast<std::ptrdiff_t>(n), exams[n]);
        if (same != exams.begin() + static_cast<std::ptrdiff_t>(n)) {
            itemsOf[n] = itemsOf[static_cast<std::size_t>(same - exams.begin())];
            continue;
        }
        itemsOf[n] = &items[n];
        uncompiled.push_back(n);
    }
    // Each task writes only the items vector of its own exam, and these vectors were all sized
    // beforehand, so no lock is needed.
    ParallelSlices(uncompiled.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            compileCountItems(*exams[uncompiled[i]], items[uncompiled[i]]);
    });

    // Every byte value gets an entry, so a raw answer byte can index these maps without a range
    // check. The byte is first turned into its response character, and its classes are looked up
    // from that.
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = responseCharacter(static_cast<char>(byte));
        const auto c = asciiIndex(ch);
        const auto at = static_cast<std::size_t>(byte);
        b->letter[at] = m_letterClass[c];
        b->part[at] = m_partClass[c];
        b->answered[at] = m_blank[c] ? 0 : 1;
        b->markLevel[at] = m_markLevel[c];
        // Bit 0 marks a blank or missing answer and bit 1 a multiple one. The kinds of an answer
        // and of its mark can therefore be joined by a plain or.
        b->kind[at] = static_cast<std::uint8_t>((scoring::isBlankOrMissing(ch) ? 1 : 0)
                                                | (ch == kMultipleResponse ? 2 : 0));
        // Class and answered bit in one index: class 3 answered gives 3 * 2 + 1 = 7, unanswered 6.
        // The packed maps are indexed this way and so have two words for each class.
        b->letterAnswered[at] = static_cast<std::uint8_t>(b->letter[at] * 2 + b->answered[at]);
        b->partAnswered[at] = static_cast<std::uint8_t>(b->part[at] * 2 + b->answered[at]);
    }

    // Neighbouring places of one paper form a run with an exclusive end; a place without a paper
    // is skipped but does not break the run. Papers 0, 0, none, 0, 1 at places 1 to 5 give the
    // runs 1 to 5 for paper 0 and 5 to 6 for paper 1. Place 0 is left out.
    for (int j = 1; j < static_cast<int>(m_places.size()); ++j) {
        const int paper = m_places[static_cast<std::size_t>(j)].paper;
        if (paper == kNoPaper)
            continue;
        if (b->runs.empty() || b->runs.back().paper != paper)
            b->runs.push_back({paper, j, j + 1});
        else
            b->runs.back().end = j + 1;
    }
    // One program for each run and slot, at run * kSlots + slot. The runs must be complete before
    // this is sized.
    b->places.resize(b->runs.size() * kSlots);

    // The nodes' count items made keys, each once: found by position in
    // a flat table (the keys at one position chained, indexed by key), or
    // by a map for a position beyond any sheet.
    constexpr std::uint32_t kNoKey = UINT32_MAX;
    std::vector<std::uint32_t> firstKeyAt(static_cast<std::size_t>(kBufferPositions) + 1, kNoKey);
    std::vector<std::uint32_t> nextKey;
    std::unordered_map<std::uint64_t, std::size_t> keyBeyond;
    // Returns the index of a known key, or countKeys.size() for a new one. In the second case the
    // key is already entered in the table or map under that index, so the caller must append it
    // before the next call.
    const auto keyOf = [&](const CountItem& it) -> std::size_t {
        const auto& keys = b->countKeys;
        if (it.position < 0 || it.position > kBufferPositions) {
            const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(it.position)) << 32)
                             | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(it.paper)) << 1)
                             | (it.single ? 1u : 0u);
            return keyBeyond.try_emplace(key, keys.size()).first->second;
        }
        auto& first = firstKeyAt[static_cast<std::size_t>(it.position)];
        for (auto k = first; k != kNoKey; k = nextKey[k])
            if (keys[k].paper == it.paper && keys[k].single == it.single)
                return k;
        // Keys found through the map take indexes too but no link here, so the resize fills any
        // gap with kNoKey. The new key then becomes the head of the chain for its position.
        nextKey.resize(keys.size() + 1, kNoKey);
        nextKey[keys.size()] = first;
        first = static_cast<std::uint32_t>(keys.size());
        return keys.size();
    };
    for (std::size_t n = 0; n < exams.size(); ++n)
        for (const auto& it : *itemsOf[n]) {
            const auto k = keyOf(it);
            if (k == b->countKeys.size()) {
                // The count programs are indexed by paper, so a key outside the range would have
                // no program. The batch is given up while m_onePass is still empty.
                if (it.paper < 0 || it.paper >= kMaxPapers)
                    return false;
                if (std::find(b->countPapers.begin(), b->countPapers.end(), it.paper) == b->countPapers.end())
                    b->countPapers.push_back(it.paper);
                b->countKeys.push_back({it.position, it.paper, it.single});
                b->countNodes.push_back(0);
            }
            // Bit n stands for exam n of the batch: a key needed by exams 0 and 2 ends with the
            // mask 1 + 4 = 5.
            b->countNodes[k] |= std::uint64_t{1} << n;
        }
    // The list of keys is final at this point; nothing below adds to it.
    keysFound(*b);

    readyNodes(exams);
    // Only the address in itemsOf is compared here, and the lists are not read through it again.
    // An exam whose items were borrowed from a node or an earlier entry fails the comparison, so
    // each new list is moved just once.
    for (std::size_t n = 0; n < exams.size(); ++n) {
        auto& made = node(*exams[n]);
        if (!made.countsCompiled && itemsOf[n] == &items[n]) {
            made.countItems = std::move(items[n]);
            made.countsCompiled = true;
        }
        b->nodes.push_back(&made);
    }
    // Count and packed programs are per paper, not per run, and lie at paper * kSlots + slot.
    b->counts.resize(static_cast<std::size_t>(kMaxPapers) * kSlots);
    b->packed.resize(static_cast<std::size_t>(kMaxPapers) * kSlots);
    b->papers = b->countPapers;
    for (const auto& r : b->runs)
        if (std::find(b->papers.begin(), b->papers.end(), r.paper) == b->papers.end())
            b->papers.push_back(r.paper);

    if (certainty) {
        // One pass reads every mark at one offset, and adds the marks as
        // whole numbers; anything else is left to each node's own pass.
        bool batched = !m_sheet.Info.CMTags.empty();
        std::int64_t largest = 0;
        // The largest mark by size, whatever its sign. If that many marks times every buffer
        // position stays below kExactFloat, no sum over a sheet can pass the limit.
        for (const auto& level : m_certaintyMark)
            for (const auto mark : level)
                largest = std::max<std::int64_t>(largest, mark < 0 ? -std::int64_t{mark} : mark);
        batched = batched && largest * kBufferPositions < kExactFloat;
        // Like the counts, each node's certainty places are its own.
        std::vector<Node*> uncertain;
        // The node list can hold one node twice, so repeats are dropped. Otherwise two threads
        // could compile the same node at once.
        for (auto* n : b->nodes)
            if (!n->certaintyCompiled && std::find(uncertain.begin(), uncertain.end(), n) == uncertain.end())
                uncertain.push_back(n);
        ParallelSlices(uncertain.size(), 1, [&uncertain, this](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                compileCertainty(*uncertain[i]);
        });
        // A single node that needs the marking core, or has another offset, takes certainty out of
        // the pass for the whole batch. Calling front() is fine here because batchFits turned down
        // an empty list.
        for (auto* n : b->nodes)
            batched = batched && !n->certaintyByCore && n->cmOffset == b->nodes.front()->cmOffset;
        // Marks must lie after their answers, within reach of the copy.
        const int offset = b->nodes.front()->cmOffset;
        batched = batched && offset > 0 && offset <= kBufferPositions;
        if (batched) {
            // The counts of one answer depend on its code alone, so each
            // code's share is the marking core's own count of a sample.
            std::array<char, kMarkKinds> sample{};
            std::array<bool, kMarkKinds> seen{};
            // Going down from 255 leaves the lowest byte of each kind as its sample. Kinds that no
            // byte has stay unseen and are not used below.
            for (int byte = 255; byte >= 0; --byte) {
                const auto k = b->kind[static_cast<std::size_t>(byte)];
                sample[k] = responseCharacter(static_cast<char>(byte));
                seen[k] = true;
            }
            b->codeDetail.assign(kCertaintyCodes, TCertaintyMarkDetail{});
            b->codeMark.assign(kCertaintyCodes, 0);
            for (int pair = 0; pair < kMarkKinds; ++pair) {
                // An answer and a mark whose kinds make up the pair's.
                int answerKind = -1;
                int markKind = -1;
                // Takes the first answer and mark kinds whose or gives the pair. Pair 1 is made by
                // an answer of kind 0 and a mark of kind 1 if both were seen. A pair that cannot
                // be made keeps its zero detail.
                for (int a = 0; a < kMarkKinds && answerKind < 0; ++a)
                    for (int m = 0; m < kMarkKinds && answerKind < 0; ++m)
                        if ((a | m) == pair && seen[static_cast<std::size_t>(a)] && seen[static_cast<std::size_t>(m)]) {
                            answerKind = a;
                            markKind = m;
                        }
                for (int level = -1; level < kMaxCertaintyLevels; ++level)
                    for (int correct = 0; correct < 2; ++correct) {
                        // The level is stored one higher, so that -1, no level, becomes 0. Pair
                        // kind 0 at level 1 and correct gives (0 + 1 + 1) * 2 + 1 = 5. The codeOf
                        // table below must number its codes in the same way.
                        const auto code = static_cast<std::size_t>((pair * kLevelCodes + level + 1) * 2 + correct);
                        // The mark depends on level and correctness alone, so codes that differ
                        // only in pair kind carry the same mark.
                        b->codeMark[code] =
                            m_certaintyMark[static_cast<std::size_t>(level + 1)][static_cast<std::size_t>(correct)];
                        if (answerKind >= 0)
                            scoring::countCertaintyAnswer(b->codeDetail[code], info, m_settings,
                                                          sample[static_cast<std::size_t>(answerKind)],
                                                          sample[static_cast<std::size_t>(markKind)], level,
                                                          correct != 0);
                    }
            }
            b->cmOffset = b->nodes.front()->cmOffset;
            // The mark of an answer lies cmOffset further on, so the buffer must reach that far
            // past the last answer position.
            b->bufferLength = static_cast<std::size_t>(kBufferPositions + b->cmOffset);
            b->codeOf.assign(16 * 256, 0);
            // The row tells what is known of the answer, its kind from bit 2 upward, and the
            // column is the byte of its mark. One lookup then gives the code of the pair.
            for (int bits = 0; bits < 16; ++bits)
                for (std::size_t tag = 0; tag < 256; ++tag) {
                    // Without the kMayTakeLevel bit the level read from the mark is dropped, and
                    // the answer counts as having none.
                    const int level = (bits & kMayTakeLevel) ? b->markLevel[tag] : -1;
                    const int correct = (bits & kCorrect) != 0 ? 1 : 0;
                    b->codeOf[static_cast<std::size_t>(bits) * 256 + tag] = static_cast<std::uint8_t>(
                        (((bits >> 2) | b->kind[tag]) * kLevelCodes + level + 1) * 2 + correct);
                }
            b->certainty.resize(b->runs.size() * kSlots);
            b->certaintyCells.resize(b->runs.size() * kSlots);
            // The counts are added up as whole numbers; a code that adds
            // other than 0 or 1 to a count leaves the file to each node's
            // own pass.
            bool unitShares = true;
            for (const auto& detail : b->codeDetail) {
                const auto fields = detailFields(detail);
                unitShares = unitShares && fields.has_value();
                b->codeFields.push_back(fields.value_or(DetailFields{}));
                // A field the code adds to gets -1, which has all its bits set, and the others get
                // 0, so each entry works as a bit mask.
                auto& masks = b->codeFieldMasks.emplace_back();
                for (std::size_t k = 0; k < kFieldLanes; ++k)
                    masks[k] = b->codeFields.back()[k] != 0 ? -1 : 0;
            }
            // The pass is still installed for the places and counts. Because m_onePassCertainty
            // remains false, the certainty tables made so far are not to be relied on.
            if (!unitShares) {
                m_onePass = std::move(b);
                return true;
            }
            for (int code = 0; code < kCertaintyCodes; ++code)
                b->everyCode.push_back(static_cast<std::uint8_t>(code));
            b->certaintyByCells = m_kernel != scoreskernel::Kernel::Lookup && certaintyByCells(*b, info.CMTags);
            // The codes the masks count: pair kind 0 at no level and at
            // each level the tags give, and a blank and a multiple mark at
            // no level.
            for (int level = 0; level <= b->markTags.levels; ++level)
                for (int correct = 0; correct < 2; ++correct)
                    b->maskCodes.push_back(static_cast<std::uint8_t>(certaintyCode(0, level, correct)));
            b->maskCodes.push_back(static_cast<std::uint8_t>(certaintyCode(1, 0, 0)));
            b->maskCodes.push_back(static_cast<std::uint8_t>(certaintyCode(2, 0, 0)));
            b->maskPairs = scoreskernel::spreadPairs(b->maskCodes, b->codeFieldMasks);
            b->everyPair = scoreskernel::spreadPairs(b->everyCode, b->codeFieldMasks);
            // This needs codeFields and codeMark in full, so it comes after both are filled. False
            // means that some lane's mark is too large for the tally.
            b->tallyByNode = tallySpreadOf(b->codeFields, b->codeMark, b->markTags.levels, b->tallySpread);
            b->certaintyBounds = scoring::certaintyBounds(info, m_settings);
            // Set last, once each certainty table above is ready.
            m_onePassCertainty = true;
        }
    }
    m_onePass = std::move(b);
    return true;
}

// Adds to the slots already noted, so calls for many candidates gather into one set. A paper seen
// with slot 2 and later with slot 0 ends as 4 + 1 = 5.
void ExamScorePlan::addSlotsOf(const TCandidateInfo& candidate, SlotsInUse& inUse) const noexcept
{
    const auto slots = slotsOf(candidate);
    for (std::size_t p = 0; p < slots.size(); ++p)
        inUse[p] = static_cast<std::uint16_t>(inUse[p] | (1u << slots[p]));
}

// The place steps of each run of this paper, and its count steps, must have been kept for this
// slot before, as the packed steps are put together from their maps.
void ExamScorePlan::buildPackedSteps(int paper, int slot)
{
    LaidSteps laid;
    layPackedSteps(paper, slot, laid);
    keepPackedSteps(paper, slot, laid);
}

// Writes only the program of this paper and slot and the given LaidSteps; the tables shared with
// other programs are just read. It gathers the steps and merges them, but makes no packed maps.
void ExamScorePlan::layPackedSteps(int paper, int slot, LaidSteps& laid)
{
    auto& b = *m_onePass;
    auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;

    // One step per position and signature: the place's part there (a unit
    // map) and the count there (a class map), either or both.
    constexpr std::uint32_t kNone = UINT32_MAX;
    using Step = LaidSteps::PackedStep;
    std::vector<Step> steps;
    // Every answer of a paper is of one kind; a mixture is left to the
    // unpacked steps.
    std::optional<bool> single;
    // The first step sets the kind, and later ones must agree with it.
    const auto sameKind = [&single](bool kind) {
        if (!single)
            single = kind;
        return *single == kind;
    };
    // Set before the work so that each early return leaves it true. It is cleared only after all
    // places and counts have been taken in.
    laid.stopped = true;
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        if (b.runs[r].paper != paper)
            continue;
        const auto& places = b.places[r * kSlots + static_cast<std::size_t>(slot)];
        // Without whole units there are no unit maps to refer to, so the paper has no packed steps
        // in this slot.
        if (!places.built || !places.whole)
            return;
        for (const auto& op : places.ops) {
            if (!sameKind(op.single != 0))
                return;
            const int classes = op.single ? kLetterClasses : kPartClasses;
            bool mayGoNegative = false;
            if (!op.single && m_settings.NegativeZero) {
                // The lowest total the parts could reach together: the least unit of each part,
                // taken as 0 if none is negative, added up. Parts with least units of -2 and 0
                // give -2.
                std::int64_t lowest = 0;
                for (int part = 0; part < op.parts; ++part) {
                    std::int64_t least = 0;
                    const auto* units = b.unitScores.data() + op.scores + part * classes;
                    for (int k = 0; k < classes; ++k)
                        least = std::min<std::int64_t>(least, units[k]);
                    lowest += least;
                }
                mayGoNegative = lowest < 0;
            }
            // The parts of a place whose total could fall below zero stay together in one compound
            // step, so that the total of the place can still be seen by itself. Other places go
            // out as separate steps, one for each part.
            if (mayGoNegative) {
                OnePass::CompoundOp compound;
                compound.at = op.at;
                compound.parts = op.parts;
                compound.signature = op.signature;
                compound.maps = static_cast<std::uint32_t>(laid.compoundParts.size());
                for (int part = 0; part < op.parts; ++part)
                    laid.compoundParts.push_back(b.placeOpMaps[op.maps + static_cast<std::uint32_t>(part)]);
                program.compound.push_back(compound);
                continue;
            }
            for (int part = 0; part < op.parts; ++part)
                steps.push_back({static_cast<std::uint16_t>(op.at + part), op.signature,
                                 b.placeOpMaps[op.maps + static_cast<std::uint32_t>(part)], kNone});
        }
    }
    const auto& counts = b.counts[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    // k runs over all keys but i only over those of this paper, because the count steps hold just
    // these. The classes taken from a step must already be the offset of its map, which
    // keepCountSteps puts in.
    for (std::size_t k = 0, i = 0; k < b.countKeys.size(); ++k) {
        if (b.countKeys[k].paper != paper)
            continue;
        if (!sameKind(b.countKeys[k].single))
            return;
        const auto& op = counts.ops[i++];
        steps.push_back({op.at, op.signature, kNone, op.classes});
    }
    laid.stopped = false;
    // A program with no places and no counts is taken as single.
    program.single = single.value_or(true);

    // A count at a place's position in the same signature shares its step:
    // the steps by signature, then by position, else as made.
    sortByKey(steps, [](const Step& step) { return step.at; });
    sortByKey(steps, [](const Step& step) { return step.signature; });
    auto& merged = laid.merged;
    for (const auto& step : steps) {
        if (!merged.empty()) {
            auto& last = merged.back();
            // Merges only when one step has just a place and the other just a count. Two counts at
            // one position stay apart, and a step that already has both takes no more, so nothing
            // is overwritten or counted once instead of twice.
            if (last.at == step.at && last.signature == step.signature
                && (last.place == kNone) != (step.place == kNone) && (last.count == kNone) != (step.count == kNone)) {
                if (last.place == kNone)
                    last.place = step.place;
                if (last.count == kNone)
                    last.count = step.count;
                continue;
            }
        }
        merged.push_back(step);
    }
}

// Adds to the maps that all programs share, so calls must not overlap. The program becomes usable
// only if every map it needs was found or made.
void ExamScorePlan::keepPackedSteps(int paper, int slot, const LaidSteps& laid)
{
    auto& b = *m_onePass;
    auto& program = b.packed[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    // The compound steps' parts join the maps the programs share, even
    // those of a program found unusable on the way.
    for (auto& compound : program.compound) {
        const auto first = static_cast<std::uint32_t>(b.compoundMaps.size());
        for (int part = 0; part < compound.parts; ++part)
            b.compoundMaps.push_back(laid.compoundParts[compound.maps + static_cast<std::uint32_t>(part)]);
        compound.maps = first;
    }
    if (laid.stopped)
        return;
    constexpr std::uint32_t kNone = UINT32_MAX;
    const auto& classOf = program.single ? b.letterAnswered : b.partAnswered;
    const std::size_t words = static_cast<std::size_t>(program.single ? kLetterClasses : kPartClasses) * 2;

    // Finds or makes the packed map for a unit map, a count map or both, and returns where it
    // starts in packedMaps. kNone stands for the missing one. Nothing is returned when a new map
    // would pass the limit, while known maps are still found.
    const auto packedMap = [&](std::uint32_t place, std::uint32_t count) -> std::optional<std::uint32_t> {
        // Unit and count maps are made per kind, but a count map's bytes
        // may read alike for both kinds: the kind is part of the key.
        const std::uint64_t key = (std::uint64_t{place} << 33) | (std::uint64_t{count} << 1) | (program.single ? 1 : 0);
        if (const auto found = b.packedMapOf.find(key); found != b.packedMapOf.end())
            return found->second;
        if (b.packedMapOf.size() >= kMostPackedMaps)
            return std::nullopt;
        const auto first = static_cast<std::uint32_t>(b.packedMaps.size());
        b.packedMaps.resize(b.packedMaps.size() + words, 0);
        for (std::size_t byte = 0; byte < 256; ++byte) {
            std::int64_t word = 0;
            if (place != kNone) {
                // The score sits above the low 16 bits and the shift rounds down, so -3 units with
                // the answered bit set still read as -3. The score is multiplied up rather than
                // shifted because it can be negative.
                const std::int64_t unit = b.unitMaps[place + byte];
                word += (unit >> 16) * (std::int64_t{1} << kPackedScoreShift)
                        + ((unit & kAnsweredBits) << kPackedAnsweredShift);
            }
            if (count != kNone) {
                const auto cls = b.countMaps[count + byte];
                // A right answer adds 1 in the lowest field and a wrong one adds 1 in its own
                // field higher up. Any other class adds nothing.
                word += cls == kRight ? 1 : cls == kWrong ? (std::int64_t{1} << kPackedWrongShift) : 0;
            }
            // Bytes of one class and answer bit read alike in both maps.
            b.packedMaps[first + classOf[byte]] = word;
        }
        b.packedMapOf.emplace(key, first);
        return first;
    };

    for (auto& compound : program.compound)
        for (int part = 0; part < compound.parts; ++part) {
            // Until now the entry was the offset of a unit map; it is replaced by that of the
            // packed map. If the limit stops the loop halfway, both sorts of offset remain, which
            // is why usable must be tested first.
            auto& map = b.compoundMaps[compound.maps + static_cast<std::uint32_t>(part)];
            const auto found = packedMap(map, kNone);
            if (!found)
                return;
            map = *found;
            program.lastAt = std::max<std::uint16_t>(program.lastAt, static_cast<std::uint16_t>(compound.at + part));
            program.readsOutside = program.readsOutside || compound.at == 0;
        }
    for (const auto& step : laid.merged) {
        const auto found = packedMap(step.place, step.count);
        if (!found)
            return;
        // The merged steps are sorted by signature, so each signature gets one group. The end of a
        // group is exclusive and moves on with each step added.
        if (program.groups.empty() || program.groups.back().signature != step.signature)
            program.groups.push_back({step.signature, 0});
        // One word for each step: the buffer index in the low kPackedAtBits bits and the offset of
        // the map above them.
        program.ops.push_back(step.at | (*found << kPackedAtBits));
        program.groups.back().end = static_cast<std::uint32_t>(program.ops.size());
        if (step.count != kNone) {
            if (program.countsOf.empty() || program.countsOf.back().first != step.signature)
                program.countsOf.push_back({step.signature, 0});
            // Counts the steps of a signature that carry a count, merged or not. Steps with only a
            // place are left out.
            ++program.countsOf.back().second;
        }
        program.lastAt = std::max(program.lastAt, step.at);
        program.readsOutside = program.readsOutside || step.at == 0;
    }
    program.usable = true;
}

// Working memory for one user of the pass. The plan must have a pass installed, since all sizes
// are read from it.
ExamScorePlan::BatchSpace::BatchSpace(const ExamScorePlan& plan) : m_work(std::make_unique<BatchWork>())
{
    const auto& b = *plan.m_onePass;
    auto& w = *m_work;
    const auto nodes = b.nodes.size();
    // One byte more than the length makes the indexes 0 to bufferLength readable, and all of them
    // start as no response.
    w.buffer.assign(b.bufferLength + 1, static_cast<std::uint8_t>(kNoResponse));
    w.raw.resize(nodes);
    w.nodeUnits.resize(nodes);
    w.nodeFields.resize(nodes * kFieldLanes);
    w.nodeTally.resize(nodes * scoreskernel::kTallyLanes);
    // Sized by the signatures known at this moment. Steps built later can bring new signatures,
    // which these two vectors would not cover.
    w.packedSums.resize(b.signatureNodes.size());
    w.countSteps.resize(b.signatureNodes.size());
}

// Defined here because the unique_ptr needs the complete type of BatchWork to delete it.
ExamScorePlan::BatchSpace::~BatchSpace() = default;

// Lays and keeps in one go, for a single program.
void ExamScorePlan::buildPlaceSteps(int run, int slot)
{
    LaidSteps laid;
    layPlaceSteps(run, slot, laid);
    keepPlaceSteps(run, slot, laid);
}

// Looks only at the built flags and makes nothing. One place of the run not yet made in this slot
// gives false.
bool ExamScorePlan::placeSlotsMade(int run, int slot) const noexcept
{
    const auto& r = m_onePass->runs[static_cast<std::size_t>(run)];
    for (int j = r.first; j < r.end; ++j)
        if (!m_placeSlots[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)].built)
            return false;
    return true;
}

// Converts only the scores added since the last call; those converted before keep their units. The
// vector is resized before the threads start, and each thread writes its own range.
void ExamScorePlan::unitScoresOfTables()
{
    // The scores in units, where they are whole numbers of units, on all
    // threads.
    auto& b = *m_onePass;
    const auto known = std::min(b.unitScores.size(), m_scores.size());
    b.unitScores.resize(m_scores.size(), 0);
    constexpr std::size_t kScoresEach = 4096;
    ParallelSlices(m_scores.size() - known, kScoresEach, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = known + begin; k < known + end; ++k) {
            // A product of 12.0 is kept as 12, while 12.5, an infinity or a value at or past
            // kExactFloat becomes kNotWhole. The size is tested before the cast, which would be
            // undefined for a value too large.
            const float units = m_scores[k] * kUnitsPerScore;
            if (std::isfinite(units) && std::fabs(units) < static_cast<float>(kExactFloat)
                && std::trunc(units) == units)
                b.unitScores[k] = static_cast<std::int32_t>(units);
            else
                b.unitScores[k] = kNotWhole;
        }
    });
}

// Makes a step for each place that some node counts in this slot, then checks that the scores are
// whole and how far they can add up. The mask for each step goes to laid.masks in the same order,
// for keepPlaceSteps to turn into signatures.
void ExamScorePlan::layPlaceSteps(int run, int slot, LaidSteps& laid)
{
    auto& b = *m_onePass;
    auto& program = b.places[static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;
    const auto& r = b.runs[static_cast<std::size_t>(run)];
    for (int j = r.first; j < r.end; ++j) {
        // Bit n is set if node n counts the place in this slot. For slot 2 the test is on bit
        // value 4 of counted. A place that no node counts gets no step.
        std::uint64_t mask = 0;
        for (std::size_t n = 0; n < b.nodes.size(); ++n)
            if (b.nodes[n]->counted[static_cast<std::size_t>(j)] & (1u << slot))
                mask |= std::uint64_t{1} << n;
        if (mask == 0)
            continue;
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const auto& ps = placeSlot(j, slot);
        OnePass::PlaceOp op;
        op.at = bufferIndex(place.position);
        op.single = place.single ? 1 : 0;
        op.parts = static_cast<std::uint8_t>(place.single ? 1 : ps.usedParts);
        op.scores = ps.scores;
        program.ops.push_back(op);
        laid.masks.push_back(mask);
    }

    // Read only when every score table is in units already.
    if (b.unitScores.size() != m_scores.size())
        unitScoresOfTables();
    for (const auto& op : program.ops) {
        const int classes = op.single ? kLetterClasses : kPartClasses;
        // The largest size of each part's units, added over the parts. Parts with units {-4, 2}
        // and {1, 3} give 4 + 3 = 7, so program.reach bounds the size of any total of this run.
        std::int64_t reach = 0;
        for (int part = 0; part < op.parts; ++part) {
            std::int64_t largest = 0;
            for (int k = 0; k < classes; ++k) {
                const auto units = b.unitScores[static_cast<std::size_t>(op.scores + part * classes + k)];
                // One score that is not whole marks the whole program. The loop goes on, but reach
                // then includes the marker value and means nothing.
                if (units == kNotWhole)
                    program.whole = false;
                largest = std::max<std::int64_t>(largest, units < 0 ? -std::int64_t{units} : units);
            }
            reach += largest;
        }
        program.reach += reach;
    }
}

// Gives the steps their signatures and unit maps, both shared by all programs, so calls must not
// overlap. The order of the calls decides where the maps lie.
void ExamScorePlan::keepPlaceSteps(int run, int slot, const LaidSteps& laid)
{
    auto& b = *m_onePass;
    auto& program = b.places[static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot)];
    // Places one after another mostly count in the same nodes.
    std::uint64_t lastMask = 0;
    std::uint16_t lastSignature = 0;
    for (std::size_t i = 0; i < program.ops.size(); ++i) {
        // The signature is looked up only when the mask changes. Starting from 0 is right because
        // steps with an empty mask were never laid, so the first one always looks up its own.
        if (laid.masks[i] != lastMask) {
            lastMask = laid.masks[i];
            lastSignature = b.signature(lastMask);
        }
        program.ops[i].signature = lastSignature;
    }
    // The signatures are set even so, but the steps get no maps and are not grouped.
    if (!program.whole)
        return;
    b.unitMapOfTable.resize(m_scores.size(), OnePass::kNoUnitMap);
    for (auto& op : program.ops) {
        const int classes = op.single ? kLetterClasses : kPartClasses;
        // The parts of a step take entries one after another in placeOpMaps, so this first index
        // and the number of parts find them all.
        op.maps = static_cast<std::uint32_t>(b.placeOpMaps.size());
        for (int part = 0; part < op.parts; ++part) {
            // Places of one record share its score table, and so its map:
            // found by where the table lies before by what it holds.
            const auto at = static_cast<std::uint32_t>(op.scores + part * classes);
            if (const auto seen = b.unitMapOfTable[at]; seen != OnePass::kNoUnitMap) {
                b.placeOpMaps.push_back(seen);
                continue;
            }
            const auto* units = b.unitScores.data() + at;
            // The raw bytes of the units serve as the key. The length is given because zero bytes
            // are common in them and would otherwise end the string.
            const std::string key(reinterpret_cast<const char*>(units), sizeof(std::int32_t) * static_cast<std::size_t>(classes));
            auto found = b.unitMapOf.find(key);
            if (found == b.unitMapOf.end()) {
                if (b.unitMapOf.size() >= kMostUnitMaps) {
                    program.whole = false; // too varied: added node by node
                    return;
                }
                found = b.unitMapOf.emplace(key, static_cast<std::uint32_t>(b.unitMaps.size())).first;
                for (std::size_t byte = 0; byte < 256; ++byte) {
                    const auto k = op.single ? b.letter[byte] : b.part[byte];
                    // Score and answered bit share one word, the score above kAnsweredBits. Adding
                    // such words adds up the units and the number of answers at once, as long as
                    // that number fits the low bits.
                    b.unitMaps.push_back(std::int64_t{units[k]} * (kAnsweredBits + 1) + b.answered[byte]);
                }
            }
            b.unitMapOfTable[at] = found->second;
            b.placeOpMaps.push_back(found->second);
        }
    }
    program.group();
}

// The classes of the keys must be waiting in askedCounts, or the program comes out without steps.
void ExamScorePlan::buildCountSteps(int paper, int slot)
{
    LaidSteps laid;
    layCountSteps(paper, slot, laid);
    keepCountSteps(paper, slot, laid);
}

// Turns the classes asked ahead into steps and notes each different class text once. It touches
// only the entries of this paper and slot, and leaves the shared maps to keepCountSteps.
void ExamScorePlan::layCountSteps(int paper, int slot, LaidSteps& laid)
{
    auto& b = *m_onePass;
    const auto at = static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot);
    auto& program = b.counts[at];
    program.built = true;
    // Each key's classes were asked of the marking core ahead (readyBatch),
    // and are kept in key order, as one key after another would keep them.
    const auto asked = std::move(b.askedCounts[at]);
    b.askedCounts[at] = {};
    const auto& keys = asked.keys;
    const auto& keyClasses = asked.classes;
    const auto& positions = asked.positions;
    // Most keys share a few texts: each found once here, its map when the
    // program is kept.
    std::unordered_map<std::string, std::uint32_t> textOf;
    std::string kindAndClasses;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto k = keys[i];
        const auto& key = b.countKeys[k];
        const auto* classes = keyClasses.data() + i * kLetterClasses;
        // The letter in front keeps single and part texts apart, since equal class bytes would be
        // read through different byte maps.
        kindAndClasses.assign(1, key.single ? 'S' : 'P');
        kindAndClasses.append(reinterpret_cast<const char*>(classes), key.single ? kLetterClasses : kPartClasses);
        const auto text = textOf.try_emplace(kindAndClasses, static_cast<std::uint32_t>(laid.keyTexts.size()));
        if (text.second)
            laid.keyTexts.push_back(kindAndClasses);
        // For now the last member is the index of the text, not of a map. Keys with the texts A,
        // B, A get 0, 1, 0; keepCountSteps replaces these with map offsets.
        program.ops.push_back({bufferIndex(positions[i]), 0, text.first->second});
        laid.masks.push_back(b.countNodes[k]);
    }
}

// Must follow layCountSteps with the same LaidSteps, and once only, since it overwrites the text
// indexes held in the steps. It adds to shared maps and signatures, so calls must not overlap.
void ExamScorePlan::keepCountSteps(int paper, int slot, const LaidSteps& laid)
{
    auto& b = *m_onePass;
    auto& program = b.counts[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    // Each text's map, found or made in the order the texts were first
    // found, as key after key would find or make them.
    std::vector<std::uint32_t> mapOfText;
    mapOfText.reserve(laid.keyTexts.size());
    for (const auto& text : laid.keyTexts) {
        auto known = b.countMapOfClasses.find(text);
        if (known == b.countMapOfClasses.end()) {
            const bool single = text.front() == 'S';
            const auto* classes = reinterpret_cast<const std::uint8_t*>(text.data() + 1);
            std::string map(256, '\0');
            // Spreads the classes over all byte values, so that a raw answer byte leads to its
            // count class in one lookup.
            for (std::size_t byte = 0; byte < 256; ++byte)
                map[byte] = static_cast<char>(classes[single ? b.letter[byte] : b.part[byte]]);
            // Different texts can spread to the same 256 bytes, so the finished map is looked up
            // as well. The text is then remembered with that map, and the next program skips this
            // work.
            auto found = b.countMapOf.find(map);
            if (found == b.countMapOf.end()) {
                found = b.countMapOf.emplace(map, static_cast<std::uint32_t>(b.countMaps.size())).first;
                b.countMaps.insert(b.countMaps.end(), map.begin(), map.end());
            }
            known = b.countMapOfClasses.emplace(text, found->second).first;
        }
        mapOfText.push_back(known->second);
    }
    std::uint64_t lastMask = 0;
    std::uint16_t lastSignature = 0;
    for (std::size_t i = 0; i < program.ops.size(); ++i) {
        auto& op = program.ops[i];
        op.classes = mapOfText[op.classes];
        // The test for i == 0 gives the first step its signature whatever its mask is.
        if (laid.masks[i] != lastMask || i == 0) {
            lastMask = laid.masks[i];
            lastSignature = b.signature(lastMask);
        }
        op.signature = lastSignature;
    }
    // Grouping comes last because it needs the signatures set just above.
    program.group();
}

} // namespace km
