// The compiled plan of a score calculation, node by node. Every table
// entry is the marking core's own answer for a sample response of that
// character class, so scoring a candidate by look-ups gives what the
// core's functions give, summed in the same order.
#include "model/scores/ExamScoresNodeTables.h"
#include "model/scores/ExamScoresOnePass.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace km {

using namespace plantables;

namespace {

// A yes or no per record number, asked of `ask` once per record; records
// beyond the plan's places are asked every time.
class RecordFlags {
public:
    // The callers pass m_places.size(), so a record number is its own index. Answers are kept by
    // record number alone, so one object must serve one question: makeNode and compileCertainty
    // each make their own.
    explicit RecordFlags(std::size_t records) : m_known(records, kUnknown) {}

    template <class Ask>
    bool operator()(int record, const Ask& ask)
    {
        if (record < 0 || static_cast<std::size_t>(record) >= m_known.size())
            return ask(record);
        auto& known = m_known[static_cast<std::size_t>(record)];
        if (known == kUnknown)
            known = ask(record) ? 1 : 0;
        return known != 0;
    }

private:
    // Neither 0 nor 1, so that a "no" is kept as well as a "yes" and is not asked again.
    static constexpr std::int8_t kUnknown = -1;
    std::vector<std::int8_t> m_known;
};

} // namespace

// Prepares what depends on no node: character classes, sample responses, certainty marks, places
// and the key text. The slots of the places are only given room here; placeSlot fills them one at
// a time, readyPlaceSlots all together.
ExamScorePlan::ExamScorePlan(const ScoringList& list, const TSheetDef& sheet, TExamInfo& root, TPaperInfo& layout,
                             const ScoringSettings& settings)
    : m_list(list), m_sheet(sheet), m_root(root), m_layout(layout), m_settings(settings)
{
    const auto& info = sheet.Info;
    // When this is false, slotsOf gives slot 0 for every paper, and readyPlaceSlots fills slot 0
    // of each place and no other.
    m_versionsInUse = !list.empty() && list.header().LastVersionSlot >= 0;
    for (std::size_t c = 0; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        // Class 0 takes everything that is not a capital letter, lower-case letters included: 'C'
        // gives 3, 'c' gives 0.
        m_letterClass[c] = ch >= 'A' && ch <= 'Z' ? static_cast<std::uint8_t>(ch - 'A' + 1) : 0;
        m_partClass[c] = ch == info.TrueChar ? 1 : ch == info.FalseChar ? 2 : 0;
        m_blank[c] = scoring::isBlankOrMissing(ch);
        // A tag's level is its place in CMTags: with tags "123", '2' has level 1. A tag written
        // twice takes the lower level, and one at kMaxCertaintyLevels or beyond counts as no tag.
        const auto at = info.CMTags.find(ch);
        m_markLevel[c] = at != std::string::npos && at < static_cast<std::size_t>(kMaxCertaintyLevels)
                             ? static_cast<std::int8_t>(at)
                             : std::int8_t{-1};
    }
    // The index of a sample here must equal its class in m_letterClass, as 'C' lies at 3; the
    // class tables are read by that number.
    m_letterSample.assign(1, kNoResponse);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        m_letterSample += letter;
    // Class 0 needs a sample that reads as neither true nor false. At most two of the five
    // characters below can be taken by TrueChar and FalseChar, so one is found by the third at the
    // latest: with ' ' for true and '<' for false it is '>'.
    m_partSample = {kNoResponse, info.TrueChar, info.FalseChar};
    for (const char other : {' ', '<', '>', '?', '#'})
        if (other != info.TrueChar && other != info.FalseChar) {
            m_partSample[0] = other;
            break;
        }
    // Rows are shifted by one to make room for level -1, an answer without a level: level 2
    // answered correctly lies at [3][1].
    for (int level = -1; level < kMaxCertaintyLevels; ++level)
        for (int correct = 0; correct < 2; ++correct)
            m_certaintyMark[static_cast<std::size_t>(level + 1)][static_cast<std::size_t>(correct)] =
                CertaintyScore(info, level, correct != 0, settings);

    // Places take positions in record order from position 1, whether or
    // not a node counts them.
    const int records = scoring::recordCount(list);
    // One entry more than there are records, so that a place is indexed by its record number;
    // entry 0 stands for no record.
    m_places.resize(static_cast<std::size_t>(records) + 1);
    int position = 1;
    // A single answer, a question of four parts and another single answer take positions 1, 2 to
    // 5, and 6. A record without a paper takes no position and is skipped by the loops over
    // places.
    for (int j = 1; j <= records; ++j) {
        auto& place = m_places[static_cast<std::size_t>(j)];
        place.paper = ScoringPaperOfQuestion(info, j);
        if (place.paper == kNoPaper)
            continue;
        const auto& spec = *PaperSpecOfIndex(info, place.paper);
        place.position = position;
        place.single = IsSingleAnswerSpec(spec);
        // A negative number of parts would move the position backwards and lay later places over
        // earlier ones.
        place.parts = place.single ? 1 : std::max<int>(spec.Parts, 0);
        position += place.parts;
    }
    // Place j under slot s lies at j * kSlots + s. The references placeSlot returns point in here,
    // and threads fill entries side by side, so the vector must not be resized once in use.
    m_placeSlots.resize(m_places.size() * kSlots);
    // compileCountItems looks this up by response position, to leave out positions keyed '*'.
    m_key = BuildAnswerKeyText(list, sheet);
}

ExamScorePlan::~ExamScorePlan() = default;

// Slot 0 stands for no version, passed to the core as -1; the others are one behind their version,
// so slot 1 is version 2.
int ExamScorePlan::versionOf(int slot) const noexcept
{
    return slot == 0 ? -1 : slot + 1;
}

// One slot per paper, as each paper may be sat in its own version. Callers index the result by
// place.paper.
ExamScorePlan::Slots ExamScorePlan::slotsOf(const TCandidateInfo& candidate) const noexcept
{
    Slots slots{};
    if (!m_versionsInUse)
        return slots;
    for (std::size_t p = 0; p < slots.size(); ++p)
        slots[p] = slotOfVersion(candidate.Versions[p]);
    return slots;
}

// Writes to `ps` alone and leaves `built` and `scores` to the caller, so several threads may fill
// different slots at once.
void ExamScorePlan::fillPlaceSlot(int j, int slot, PlaceSlot& ps) const
{
    const auto& place = m_places[static_cast<std::size_t>(j)];
    ps.record = scoring::keyRecord(m_list, m_sheet.Info, j, versionOf(slot));
    const auto& record = *scoring::recordAt(m_list, ps.record);
    ps.excluded = scoring::excludedTestQuestion(record, m_settings.IncludeTestQns);
    // A paper with five parts whose record has three items scores three; the other two positions
    // stay taken on the sheet but are not looked at.
    ps.usedParts = place.single ? 1 : std::min<int>(place.parts, record.ItemCount);
}

// Writes exactly scoreTableSize entries from `scores` on. It changes nothing in the plan, so
// readyPlaceSlots may run it on several threads, each with its own stretch of m_scores.
void ExamScorePlan::scoreTable(int j, const PlaceSlot& ps, float* scores) const
{
    const auto& place = m_places[static_cast<std::size_t>(j)];
    const auto& info = m_sheet.Info;
    const auto& record = *scoring::recordAt(m_list, ps.record);
    const auto& block = *PaperScoringOfIndex(m_list, place.paper);
    // One response of one character: the answer in question at position 1.
    std::string sample(1, kNoResponse);
    if (place.single) {
        for (int k = 0; k < kLetterClasses; ++k) {
            sample[0] = k == 0 ? kNoResponse : static_cast<char>('A' + k - 1);
            *scores++ = ResponseScore(block, record, info, sample, 1, true, 0, m_settings);
        }
        return;
    }
    // The core counts parts from 1 while raw counts from 0: the entry for the core's part 2 and
    // class 1 lies at 1 * kPartClasses + 1.
    for (int part = 1; part <= ps.usedParts; ++part)
        for (int k = 0; k < kPartClasses; ++k) {
            sample[0] = m_partSample[static_cast<std::size_t>(k)];
            *scores++ = ResponseScore(block, record, info, sample, 1, false, part, m_settings);
        }
}

// Must agree with the number of entries scoreTable writes, since callers reserve just this much
// and the next table follows directly.
std::size_t ExamScorePlan::scoreTableSize(int j, const PlaceSlot& ps) const noexcept
{
    return m_places[static_cast<std::size_t>(j)].single ? std::size_t{kLetterClasses}
                                                        : static_cast<std::size_t>(ps.usedParts) * kPartClasses;
}

// Gives the entry that holds where the table for this paper and record starts in m_scores, or -1
// while there is none. Place and slot are not part of the key: all that name the same paper and
// record share one table. The caller writes the new start through the reference.
int& ExamScorePlan::scoreTableOf(int j, const PlaceSlot& ps)
{
    // Papers and records are few: a flat table, a map for anything else.
    const int paper = m_places[static_cast<std::size_t>(j)].paper;
    const auto records = m_places.size();
    // Row by paper, column by record: with 101 places, paper 2 and record 7 lie at 2 * 101 + 7 =
    // 209.
    if (paper >= 0 && paper < kMaxPapers && ps.record >= 0 && static_cast<std::size_t>(ps.record) < records) {
        if (m_scoreTableAt.empty())
            m_scoreTableAt.assign(static_cast<std::size_t>(kMaxPapers) * records, -1);
        return m_scoreTableAt[static_cast<std::size_t>(paper) * records + static_cast<std::size_t>(ps.record)];
    }
    // The paper fills the upper 32 bits and the record the lower. Going through the unsigned
    // 32-bit type keeps a negative record from spreading its sign over the paper's half.
    const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(paper)) << 32)
                     | static_cast<std::uint32_t>(ps.record);
    return m_scoreTableOf.try_emplace(key, -1).first->second;
}

// Fills the slot at the first call and hands it back as it is afterwards. A call that fills may
// move m_scores, so pointers into it must be taken after the call, and such calls must not run on
// several threads at once.
const ExamScorePlan::PlaceSlot& ExamScorePlan::placeSlot(int j, int slot)
{
    auto& ps = m_placeSlots[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)];
    if (ps.built)
        return ps;
    fillPlaceSlot(j, slot, ps);
    ps.built = true;
    auto& table = scoreTableOf(j, ps);
    // Another place or slot has already had this paper and record scored; its table is used again.
    if (table >= 0) {
        ps.scores = table;
        return ps;
    }
    // Kept as an offset, not a pointer, because m_scores moves when it grows.
    ps.scores = static_cast<int>(m_scores.size());
    m_scores.resize(m_scores.size() + scoreTableSize(j, ps));
    scoreTable(j, ps, m_scores.data() + ps.scores);
    table = ps.scores;
    return ps;
}

// Works in turns: the records are looked up on all threads, the tables are laid out on this one,
// filled on all threads, and the copies made last. Slots already built by placeSlot are left
// alone, so a repeated call asks the core for no table again.
void ExamScorePlan::readyPlaceSlots()
{
    // The marking core is asked on all threads; the tables are then kept
    // in place order, slot by slot, as placeSlot asked one by one keeps
    // them.
    const int slots = m_versionsInUse ? kSlots : 1;
    // A version that shows every question in its own place marks every
    // place with its own record, as slot 0 does: its slots are copies.
    std::array<bool, kSlots> likeSlotZero{};
    // Slot 0 itself stays false, so it is asked and can serve as the source of the copies. One
    // record shown elsewhere is enough to have a version's slots asked: if it swaps questions 3
    // and 4, the search stops at record 3.
    for (int s = 1; s < slots; ++s) {
        likeSlotZero[static_cast<std::size_t>(s)] = true;
        for (int record = 1; record <= scoring::recordCount(m_list) && likeSlotZero[static_cast<std::size_t>(s)];
             ++record)
            likeSlotZero[static_cast<std::size_t>(s)] = VersionedRecord(m_list, record, versionOf(s)) == record;
    }
    // Pairs of place and slot still to be filled, in place order. No pair occurs twice, so threads
    // working on different entries never write to the same slot.
    std::vector<std::pair<int, int>> asked;
    for (int j = 1; j < static_cast<int>(m_places.size()); ++j) {
        if (m_places[static_cast<std::size_t>(j)].paper == kNoPaper)
            continue;
        for (int s = 0; s < slots; ++s)
            if (!likeSlotZero[static_cast<std::size_t>(s)]
                && !m_placeSlots[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(s)].built)
                asked.emplace_back(j, s);
    }
    // May run only when slot 0 of each place is complete, since the copy takes over its `built`
    // mark and the start of its table too.
    const auto copySlotZero = [&] {
        for (std::size_t j = 1; j < m_places.size(); ++j) {
            if (m_places[j].paper == kNoPaper)
                continue;
            for (int s = 1; s < slots; ++s) {
                auto& ps = m_placeSlots[j * kSlots + static_cast<std::size_t>(s)];
                if (likeSlotZero[static_cast<std::size_t>(s)] && !ps.built)
                    ps = m_placeSlots[j * kSlots];
            }
        }
    };
    // With nothing to ask, slot 0 is already built for every place that has a paper, yet copies
    // and the grouping may still be outstanding.
    if (asked.empty()) {
        copySlotZero();
        groupSlotRecords();
        return;
    }
    const auto slotOf = [this](std::pair<int, int> at) -> PlaceSlot& {
        return m_placeSlots[static_cast<std::size_t>(at.first) * kSlots + static_cast<std::size_t>(at.second)];
    };
    constexpr std::size_t kSlotsEach = 256;
    ParallelSlices(asked.size(), kSlotsEach, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            fillPlaceSlot(asked[i].first, asked[i].second, slotOf(asked[i]));
    });
    // The tables not kept yet, each once, where they will lie.
    std::vector<std::size_t> fresh;
    std::vector<std::size_t> freshAt;
    std::size_t size = m_scores.size();
    // Stays on one thread, as it writes the shared index of tables and hands out the offsets.
    // `fresh` holds positions in `asked`, and `freshAt` the matching starts in m_scores.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        auto& ps = slotOf(asked[i]);
        auto& table = scoreTableOf(asked[i].first, ps);
        ps.built = true;
        if (table >= 0) {
            ps.scores = table;
            continue;
        }
        // Entered in the index at once, before the table is filled, so that a later slot with the
        // same paper and record finds it above and does not have it made twice.
        table = static_cast<int>(size);
        ps.scores = table;
        fresh.push_back(i);
        freshAt.push_back(size);
        size += scoreTableSize(asked[i].first, ps);
    }
    // Grown to its full size before the threads start: a resize while they write would move the
    // tables from under them.
    m_scores.resize(size);
    constexpr std::size_t kTablesEach = 32;
    ParallelSlices(fresh.size(), kTablesEach, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const auto at = asked[fresh[f]];
            scoreTable(at.first, slotOf(at), m_scores.data() + freshAt[f]);
        }
    });
    // Only now do the slots 0 hold the starts of their tables, so the copies come after everything
    // else; grouping in turn reads the copies.
    copySlotZero();
    groupSlotRecords();
}

// Lists the different records each place's slots name, with a bit for each slot naming them, so a
// node asks about a record once instead of slot by slot. If slots 0 and 2 name record 5 and slot 1
// names record 9, the place gets {5, binary 101} and {9, binary 010}. All slots in use must be
// built before.
void ExamScorePlan::groupSlotRecords()
{
    // The assign below leaves at least one entry, so a filled vector means the grouping is done.
    if (!m_slotRecordsAt.empty())
        return;
    const int slots = m_versionsInUse ? kSlots : 1;
    m_slotRecordsAt.assign(m_places.size() + 1, 0);
    for (std::size_t j = 0; j < m_places.size(); ++j) {
        // The entries of place j run from m_slotRecordsAt[j] up to, but not including,
        // m_slotRecordsAt[j + 1]. A place without a paper gets an empty run.
        m_slotRecordsAt[j] = static_cast<std::uint32_t>(m_slotRecords.size());
        if (j == 0 || m_places[j].paper == kNoPaper)
            continue;
        for (int s = 0; s < slots; ++s) {
            const auto& ps = m_placeSlots[j * kSlots + static_cast<std::size_t>(s)];
            // An excluded record never enters the groups, so nodes need not test for it again.
            if (ps.excluded)
                continue;
            const auto bit = static_cast<std::uint16_t>(1u << s);
            // The search starts at this place's own first entry; the same record at another place
            // keeps an entry of its own.
            auto same = std::find_if(m_slotRecords.begin() + m_slotRecordsAt[j], m_slotRecords.end(),
                                     [&](const SlotRecord& r) { return r.record == ps.record; });
            if (same == m_slotRecords.end())
                m_slotRecords.push_back({ps.record, bit});
            else
                same->slots = static_cast<std::uint16_t>(same->slots | bit);
        }
    }
    // Closes the run of the last place, which readers find by looking at j + 1.
    m_slotRecordsAt[m_places.size()] = static_cast<std::uint32_t>(m_slotRecords.size());
}

// Needs the groups of groupSlotRecords, so readyPlaceSlots must have run. It writes to the new
// node alone, which lets readyNodes make several at the same time.
std::unique_ptr<ExamScorePlan::Node> ExamScorePlan::makeNode(TExamInfo& exam) const
{
    auto n = std::make_unique<Node>();
    n->exam = &exam;
    n->range = ExamQuestionRange(exam, m_sheet.Info, m_list);
    n->counted.assign(m_places.size(), 0);
    // Whether the node holds a record, asked once per record: most slots
    // of a place name the same record.
    RecordFlags inExam(m_places.size());
    const auto holds = [&](int record) { return IsQuestionInExam(exam, m_layout, n->range, record); };
    for (int j = 1; j < static_cast<int>(m_places.size()); ++j) {
        if (m_places[static_cast<std::size_t>(j)].paper == kNoPaper)
            continue;
        // One bit per slot under which the node counts the place. With the records {5, binary 101}
        // and {9, binary 010}, a node that holds 5 but not 9 gets binary 101: candidates with slot
        // 1 do not have the place counted.
        std::uint16_t mask = 0;
        for (auto r = m_slotRecordsAt[static_cast<std::size_t>(j)]; r < m_slotRecordsAt[static_cast<std::size_t>(j) + 1];
             ++r)
            if (inExam(m_slotRecords[r].record, holds))
                mask = static_cast<std::uint16_t>(mask | m_slotRecords[r].slots);
        n->counted[static_cast<std::size_t>(j)] = mask;
        // Places enter in ascending order, and raw adds in that order; floating-point sums may
        // differ in the last bits if it changes.
        if (mask != 0)
            n->places.push_back(j);
    }
    return n;
}

// Nodes are told apart by the exam's address, not its contents, so an exam must stay where it is
// while the plan is in use.
ExamScorePlan::Node* ExamScorePlan::findNode(const TExamInfo& exam) const noexcept
{
    for (const auto& n : m_nodes)
        if (n->exam == &exam)
            return n.get();
    return nullptr;
}

ExamScorePlan::Node& ExamScorePlan::node(TExamInfo& exam)
{
    if (auto* found = findNode(exam))
        return *found;
    readyPlaceSlots();
    // Nodes are held by pointer, so a reference given out earlier stays good when m_nodes grows.
    m_nodes.push_back(makeNode(exam));
    return *m_nodes.back();
}

// Makes the nodes not yet known, all at once. The pointers must not be null. An exam listed twice
// is made once: from A, B, A with B already known, only A is made.
void ExamScorePlan::readyNodes(const std::vector<TExamInfo*>& exams)
{
    std::vector<TExamInfo*> missing;
    for (auto* exam : exams)
        if (!findNode(*exam) && std::find(missing.begin(), missing.end(), exam) == missing.end())
            missing.push_back(exam);
    if (missing.empty())
        return;
    // Must come before the threads start: they read the slots and groups without a lock.
    readyPlaceSlots();
    // Each node reads the places' slots only and its own exam. Without
    // selections a node has one score range, whatever the candidate: it is
    // found here too, beside the others, rather than one node after
    // another when the candidates are scored.
    std::vector<std::unique_ptr<Node>> made(missing.size());
    ParallelSlices(missing.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            made[i] = makeNode(*missing[i]);
            if (!m_sheet.Selections) {
                made[i]->fixedRange =
                    CandidateScoreRange(m_list, m_sheet, m_root, *missing[i], m_layout, nullptr, m_settings);
                made[i]->rangeFixed = true;
            }
        }
    });
    // Added after all threads are done and in the order asked for, so the order of the nodes does
    // not depend on which was finished first.
    for (auto& n : made)
        m_nodes.push_back(std::move(n));
}

// Keeps what the core finds: one range per node without selections, otherwise one per selection
// text. As it writes to the node, threads that share a node should use readyRange after
// readyRanges.
ScoreRange ExamScorePlan::range(Node& node, const TCandidateInfo& candidate)
{
    if (!m_sheet.Selections) {
        if (!node.rangeFixed) {
            node.fixedRange = CandidateScoreRange(m_list, m_sheet, m_root, *node.exam, m_layout, &candidate,
                                                  m_settings);
            node.rangeFixed = true;
        }
        return node.fixedRange;
    }
    const auto found = node.rangeOfSelection.find(candidate.SubTestSelection.view());
    if (found != node.rangeOfSelection.end())
        return found->second;
    const auto range = CandidateScoreRange(m_list, m_sheet, m_root, *node.exam, m_layout, &candidate, m_settings);
    node.rangeOfSelection.emplace(candidate.SubTestSelection, range);
    return range;
}

// Finds the ranges beforehand so that readyRange only has to read. Without selections the first
// candidate stands for all.
void ExamScorePlan::readyRanges(Node& node, const std::vector<TCandidateInfo*>& candidates)
{
    if (!m_sheet.Selections) {
        if (!candidates.empty())
            range(node, *candidates.front());
        return;
    }
    // Candidates mostly share a few selections: skip a run of the same one.
    const TUserFieldText* last = nullptr;
    // Only neighbours are compared: for selections A, A, B, A, range is called three times, and
    // the last call finds A already kept.
    for (const auto* c : candidates) {
        if (last && *last == c->SubTestSelection)
            continue;
        range(node, *c);
        last = &c->SubTestSelection;
    }
}

// Changes nothing, so it can be called from several threads while no range is being added. Without
// selections it does not check rangeFixed: readyNodes, range or readyRanges with at least one
// candidate must have set the range first.
const ScoreRange& ExamScorePlan::readyRange(const Node& node, const TCandidateInfo& candidate) const
{
    if (!m_sheet.Selections)
        return node.fixedRange;
    const auto found = node.rangeOfSelection.find(candidate.SubTestSelection.view());
    // Working the range out here would write to a shared node, so a missing one is reported
    // instead.
    if (found == node.rangeOfSelection.end())
        throw std::out_of_range("no range is ready for the candidate's sub-test selection");
    return found->second;
}

// Adds up the candidate's scores by look-up, place by place. `answered` becomes true once a
// counted position holds something other than blank or missing, even if it scores nothing; an
// empty list gives 0 and false.
float ExamScorePlan::raw(Node& node, const TCandidateInfo& candidate, bool& answered)
{
    answered = false;
    if (m_list.empty())
        return 0;
    const Responses responses(candidate.ResponseCodes);
    const auto slots = slotsOf(candidate);
    float total = 0;
    bool any = false;
    for (const int j : node.places) {
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const int slot = slots[static_cast<std::size_t>(place.paper)];
        // Slot 2 tests the bit of value 4. A place may be in node.places for the sake of other
        // slots and not count for this candidate.
        if (!(node.counted[static_cast<std::size_t>(j)] & (1u << slot)))
            continue;
        const auto& ps = placeSlot(j, slot);
        // Taken after placeSlot, which may have moved m_scores.
        const float* table = m_scores.data() + ps.scores;
        if (place.single) {
            const char c = responses.at(place.position);
            total += table[m_letterClass[asciiIndex(c)]];
            any = any || !m_blank[asciiIndex(c)];
            continue;
        }
        float sum = 0;
        for (int part = 0; part < ps.usedParts; ++part) {
            const char c = responses.at(place.position + part);
            sum += table[part * kPartClasses + m_partClass[asciiIndex(c)]];
            any = any || !m_blank[asciiIndex(c)];
        }
        // The floor applies to the question as a whole, not to its parts: parts of 1, -1 and -1
        // add up to -1 and count as 0, while 1, 1 and -1 stay 1. Single answers are not raised to
        // 0 here.
        if (m_settings.NegativeZero && sum < 0)
            sum = 0;
        total += sum;
    }
    answered = any;
    return total;
}

// Chooses once per node between the look-up tables and the marking core, and narrows the counted
// places to those the sub-tests hold. The tables themselves are made later, as they are needed.
void ExamScorePlan::compileCertainty(Node& node)
{
    node.certaintyCompiled = true;
    node.cmOffset = node.exam->CMOffset;
    // A mark sharing its answer's position, or a sheet without certainty
    // tags, is left to the marking core.
    if (node.cmOffset == 0 || m_sheet.Info.CMTags.empty()) {
        // Places and tables stay empty in this case, so certaintyPercent must look at this mark
        // before using them.
        node.certaintyByCore = true;
        return;
    }
    node.certaintyCounted.assign(m_places.size(), 0);
    // One start per place and slot, as in m_placeSlots; -1 means the table is not made yet.
    node.certaintyTables.assign(m_places.size() * kSlots, -1);
    RecordFlags inSubTests(m_places.size());
    const auto subTestsHold = [&](int record) { return IsQuestionInSubTests(*node.exam, m_layout, record); };
    for (const int j : node.places) {
        // The node counts the place under no slot whose record is left out.
        const auto counted = node.counted[static_cast<std::size_t>(j)];
        // Never holds a slot the node does not count: if the node counts binary 011 and a held
        // record has binary 101, only binary 001 is added.
        std::uint16_t mask = 0;
        for (auto r = m_slotRecordsAt[static_cast<std::size_t>(j)]; r < m_slotRecordsAt[static_cast<std::size_t>(j) + 1];
             ++r)
            if ((m_slotRecords[r].slots & counted) != 0 && inSubTests(m_slotRecords[r].record, subTestsHold))
                mask = static_cast<std::uint16_t>(mask | (m_slotRecords[r].slots & counted));
        node.certaintyCounted[static_cast<std::size_t>(j)] = mask;
        if (mask != 0)
            node.certaintyPlaces.push_back(j);
    }
}

// Makes the flags at the first call and gives their start in m_certaintyFlags. A new table may
// move that vector, so its data pointer must be taken after the call.
int ExamScorePlan::certaintyTable(Node& node, int j, int slot)
{
    auto& table = node.certaintyTables[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)];
    if (table >= 0)
        return table;
    const auto& place = m_places[static_cast<std::size_t>(j)];
    const int parts = place.single ? 1 : placeSlot(j, slot).usedParts;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(place.single ? kLetterClasses : parts * kPartClasses));
    certaintyFlags(node, j, slot, parts, flags.data());
    table = static_cast<int>(m_certaintyFlags.size());
    m_certaintyFlags.insert(m_certaintyFlags.end(), flags.begin(), flags.end());
    return table;
}

// Writes one byte per character class, and for a question with parts one row per part, in the
// class order that certaintyPercent looks up. It changes nothing in the plan, so several threads
// may call it with separate buffers.
void ExamScorePlan::certaintyFlags(const Node& node, int j, int slot, int usedParts, std::uint8_t* flags) const
{
    const auto& place = m_places[static_cast<std::size_t>(j)];
    const auto& info = m_sheet.Info;
    const int version = versionOf(slot);
    // Each position's answers are judged as they would read among blanks,
    // the mark holding the first tag where it lies; the record that marks
    // the position is found once for all of them.
    const auto flagsAt = [&](int position, bool single, std::string_view classes) {
        // With an offset of -1 the mark for position 1 would lie at 0, off the sheet; it is then
        // read as no response.
        const int markAt = position + node.cmOffset;
        std::array<char, kLetterClasses> answers{};
        for (std::size_t k = 0; k < classes.size(); ++k)
            answers[k] = position >= 1 ? responseCharacter(classes[k]) : kNoResponse;
        // One tag is enough, as the flags keep only whether the answer may take a level; which one
        // is read from the candidate's own mark later. CMTags is not empty here, because
        // compileCertainty leaves that case to the core.
        const char mark = markAt >= 1 ? responseCharacter(info.CMTags.front()) : kNoResponse;
        std::array<std::int8_t, kLetterClasses> levels{};
        std::array<bool, kLetterClasses> correct{};
        scoring::certaintyLevels(scoring::answerMarking(m_list, info, single, place.paper, version, position), info,
                                 std::string_view(answers.data(), classes.size()), mark, m_settings, levels.data(),
                                 correct.data());
        // `flags` moves on with each byte, so the next call for the next part goes on where this
        // one ended.
        for (std::size_t k = 0; k < classes.size(); ++k)
            *flags++ = static_cast<std::uint8_t>((levels[k] >= 0 ? kMayTakeLevel : 0) | (correct[k] ? kCorrect : 0));
    };
    if (place.single) {
        flagsAt(place.position, true, m_letterSample);
        return;
    }
    for (int part = 0; part < usedParts; ++part)
        flagsAt(place.position + part, false, std::string_view(m_partSample.data(), m_partSample.size()));
}

// Lays out the buffer on one thread, asks the core on all, then keeps the results on one. The
// nodes must have been through compileCertainty and not be left to the core, or their table index
// has no entries.
void ExamScorePlan::readyCertaintyTables(const std::vector<std::pair<int, Node*>>& places, int slot)
{
    CertaintyAsk ask;
    ask.places = places;
    ask.slot = slot;
    layCertaintyTables(ask);
    constexpr std::size_t kPlacesEach = 16;
    ParallelSlices(places.size(), kPlacesEach, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            askCertaintyTable(ask, i);
    });
    keepCertaintyTables(ask);
}

// Everything that may change the plan, such as filling a slot, happens here, ahead of the threads.
void ExamScorePlan::layCertaintyTables(CertaintyAsk& ask)
{
    // Where each place's flags go in one buffer; places whose table is
    // made already take none.
    const auto& places = ask.places;
    const int slot = ask.slot;
    ask.at.assign(places.size() + 1, 0);
    ask.parts.assign(places.size(), 0);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto [j, node] = places[i];
        // Each place's slot is readied in place order, as the steps ask.
        const auto& place = m_places[static_cast<std::size_t>(j)];
        ask.parts[i] = place.single ? 1 : placeSlot(j, slot).usedParts;
        // Called only to have the slot filled; a single answer always has one part.
        if (place.single)
            placeSlot(j, slot);
        std::size_t size = 0;
        if (node->certaintyTables[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)] < 0)
            size = static_cast<std::size_t>(place.single ? kLetterClasses : ask.parts[i] * kPartClasses);
        // Running totals: sizes of 27, 0 and 9 give starts 0, 27, 27 and 36. Two equal neighbours
        // mean there is nothing to make for that place, which the next two steps test.
        ask.at[i + 1] = ask.at[i] + size;
    }
    ask.flags.assign(ask.at.back(), 0);
}

// Each index writes only its own stretch of ask.flags, so different indexes may run at the same
// time.
void ExamScorePlan::askCertaintyTable(CertaintyAsk& ask, std::size_t i) const
{
    if (ask.at[i + 1] != ask.at[i])
        certaintyFlags(*ask.places[i].second, ask.places[i].first, ask.slot, ask.parts[i],
                       ask.flags.data() + ask.at[i]);
}

// Appends in the order of the places, so the layout does not depend on the threads. The start kept
// is the one in m_certaintyFlags, not the one in the ask's buffer.
void ExamScorePlan::keepCertaintyTables(const CertaintyAsk& ask)
{
    const auto& places = ask.places;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (ask.at[i + 1] == ask.at[i])
            continue;
        const auto [j, node] = places[i];
        auto& table = node->certaintyTables[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(ask.slot)];
        table = static_cast<int>(m_certaintyFlags.size());
        m_certaintyFlags.insert(m_certaintyFlags.end(), ask.flags.begin() + static_cast<std::ptrdiff_t>(ask.at[i]),
                                ask.flags.begin() + static_cast<std::ptrdiff_t>(ask.at[i + 1]));
    }
}

// Looks up what each answer may earn, combines it with the level of the candidate's own mark, and
// lets the core turn the total into the percentage. `detail` gathers the counts along the way.
float ExamScorePlan::certaintyPercent(Node& node, const TCandidateInfo& candidate, TCertaintyMarkDetail& detail)
{
    if (!node.certaintyCompiled)
        compileCertainty(node);
    if (node.certaintyByCore || m_list.empty())
        return CertaintyMarkingPercent(candidate.ResponseCodes, m_list, m_sheet.Info, candidate.Versions, detail,
                                       m_layout, *node.exam, m_settings);

    // The rest of `detail` is cleared, as the answers are counted into it from zero; CMRaw is not
    // worked out by this loop and must outlive the reset.
    const float keptRaw = detail.CMRaw;
    detail = TCertaintyMarkDetail{};
    detail.CMRaw = keptRaw;
    const Responses responses(candidate.ResponseCodes);
    const auto slots = slotsOf(candidate);
    const auto& info = m_sheet.Info;
    const auto mark = [&](int position, const std::uint8_t flags) {
        const char answer = responses.at(position);
        const char tag = responses.at(position + node.cmOffset);
        // Without the flag a tag has no effect: a tag of level 2 reads row 3 of the marks if the
        // answer may take a level, and row 0 if not.
        const int level = (flags & kMayTakeLevel) ? m_markLevel[asciiIndex(tag)] : -1;
        const bool correct = (flags & kCorrect) != 0;
        scoring::countCertaintyAnswer(detail, info, m_settings, answer, tag, level, correct);
        return static_cast<float>(
            m_certaintyMark[static_cast<std::size_t>(level + 1)][correct ? std::size_t{1} : std::size_t{0}]);
    };

    float total = 0;
    for (const int j : node.certaintyPlaces) {
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const int slot = slots[static_cast<std::size_t>(place.paper)];
        if (!(node.certaintyCounted[static_cast<std::size_t>(j)] & (1u << slot)))
            continue;
        const auto& ps = placeSlot(j, slot);
        // The table may grow the flags, so its start is taken afterwards.
        const int table = certaintyTable(node, j, slot);
        const std::uint8_t* flags = m_certaintyFlags.data() + table;
        if (place.single) {
            total += mark(place.position, flags[m_letterClass[asciiIndex(responses.at(place.position))]]);
            continue;
        }
        float sum = 0;
        for (int part = 0; part < ps.usedParts; ++part) {
            const int position = place.position + part;
            sum += mark(position, flags[part * kPartClasses + m_partClass[asciiIndex(responses.at(position))]]);
        }
        // Only the marks are raised to 0; the answers have already been counted in `detail` and
        // stay counted.
        if (m_settings.NegativeZero && sum < 0)
            sum = 0;
        total += sum;
    }

    return finishCertainty(total, detail);
}

float ExamScorePlan::finishCertainty(float total, TCertaintyMarkDetail& detail) const
{
    return scoring::finishCertaintyPercent(total, detail, m_sheet.Info, m_settings);
}

void ExamScorePlan::compileCounts(Node& node)
{
    node.countsCompiled = true;
    compileCountItems(*node.exam, node.countItems);
}

// Appends one item for each position that counts, and leaves the node's state alone. An item's
// position is the one before any version is applied; classifyCount finds the candidate's.
void ExamScorePlan::compileCountItems(TExamInfo& exam, std::vector<CountItem>& countItems) const
{
    const auto& info = m_sheet.Info;
    const auto range = ExamQuestionRange(exam, info, m_list);
    // A contiguous range starts at the exam's own first response, any other at position 1. From
    // there the position must also move over what is not counted, or all later items would point
    // at the wrong answers.
    int position = range.contiguous ? exam.FirstResponse : 1;
    // Positions count from 1 and the text from 0. Outside the key the answer is kNoResponse
    // instead of a read past the end.
    const auto keyAt = [this](int at) {
        return at < 1 || static_cast<std::size_t>(at) > m_key.size() ? kNoResponse
                                                                       : m_key[static_cast<std::size_t>(at) - 1];
    };
    // The end is exclusive: with 40 records, q goes no further than 40, even if the range runs on.
    const int end = std::min(range.end, scoring::recordCount(m_list) + 1);
    for (int q = range.first; q < end; ++q) {
        // Each record's paper was found once for its place.
        const int paper = q >= 1 && static_cast<std::size_t>(q) < m_places.size()
                              ? m_places[static_cast<std::size_t>(q)].paper
                              : ScoringPaperOfQuestion(info, q);
        if (paper == kNoPaper)
            continue;
        const auto& spec = *PaperSpecOfIndex(info, paper);
        const auto& record = *scoring::recordAt(m_list, q);
        const bool counted = IsQuestionInExam(exam, m_layout, range, q)
                             && !scoring::excludedTestQuestion(record, m_settings.IncludeTestQns);
        if (IsSingleAnswerSpec(spec)) {
            if (counted && keyAt(position) != '*')
                countItems.push_back({position, paper, true});
            ++position;
            continue;
        }
        // Runs over all the paper's parts, not just the record's: five parts with three items give
        // at most three count items, but the position moves on by five.
        for (int part = 1; part <= spec.Parts; ++part) {
            if (part <= record.ItemCount && counted && keyAt(position) != '*')
                countItems.push_back({position, paper, false});
            ++position;
        }
    }
}

// Stores the classes at the end of m_countClasses and returns where they start, together with the
// position to read under this slot.
ExamScorePlan::CountSlot ExamScorePlan::buildCountSlot(const CountItem& it, int slot)
{
    CountSlot cs;
    std::array<std::uint8_t, kLetterClasses> classes{};
    cs.position = classifyCount(it, slot, classes.data());
    cs.classes = static_cast<int>(m_countClasses.size());
    // The array has room for the larger kind; only the entries this kind uses are kept.
    const auto kept = it.single ? kLetterClasses : kPartClasses;
    m_countClasses.insert(m_countClasses.end(), classes.begin(), classes.begin() + kept);
    cs.built = true;
    return cs;
}

namespace {

// Whether two positions are marked alike: all that answerMarking finds.
bool sameMarking(const scoring::AnswerMarking& a, const scoring::AnswerMarking& b) noexcept
{
    // The best score is compared bit by bit, so a NaN equals itself and 0 differs from -0: classes
    // are shared only for identical values.
    return a.block == b.block && a.record == b.record && a.single == b.single && a.part == b.part
           && std::bit_cast<std::uint32_t>(a.best) == std::bit_cast<std::uint32_t>(b.best);
}

} // namespace

// Writes, for each character class, whether such an answer counts as right, wrong or not answered,
// and returns the position to read. `positions` may supply versioned positions already found, and
// `seen` lets threads share classes between items marked alike; both may be null.
int ExamScorePlan::classifyCount(const CountItem& it, int slot, std::uint8_t* classes,
                                 const VersionedPositions* positions, ClassesSeen* seen) const
{
    const auto& info = m_sheet.Info;
    const int version = versionOf(slot);
    const auto& block = *PaperScoringOfIndex(m_list, it.paper);
    // Only single answers are looked up at a versioned position here; parts stay at their own, and
    // the version reaches them through answerMarking.
    const int position = !it.single ? it.position
                         : positions ? positions->of(true, block, it.position)
                                     : VersionedResponsePosition(true, block, m_list, version, it.position);
    // Each answer is judged as it would read among blanks, against the
    // record that marks the position, found once for all of them.
    const std::string_view samples =
        it.single ? std::string_view(m_letterSample) : std::string_view(m_partSample.data(), m_partSample.size());
    const auto marking = scoring::answerMarking(m_list, info, it.single, it.paper, version, position);
    const bool blank = position < 1;
    // The record's place among the list's records, when its classes may be
    // kept.
    ClassesSeen::Seen* kept = nullptr;
    // The record's index is its distance from the start of the list's questions; one beyond the
    // room in `seen` is simply worked out each time.
    if (seen && it.single && marking.record && samples.size() <= kLetterClasses) {
        const auto at = static_cast<std::size_t>(marking.record - m_list.questions().data());
        if (at < seen->byRecord.size())
            kept = &seen->byRecord[at];
    }
    // State 2 means complete. The acquire pairs with the release below, so a thread that sees 2
    // also sees the marking and classes written before it. Equal records are not enough: the
    // marking and the blank case must match too.
    if (kept && kept->state.load(std::memory_order_acquire) == 2 && kept->blank == blank
        && sameMarking(kept->marking, marking)) {
        std::copy_n(kept->classes.begin(), samples.size(), classes);
        return position;
    }
    std::array<char, kLetterClasses> answers{};
    for (std::size_t k = 0; k < samples.size(); ++k)
        answers[k] = blank ? kNoResponse : responseCharacter(samples[k]);
    scoring::answerClasses(marking, info, std::string_view(answers.data(), samples.size()), m_settings, classes);
    std::uint8_t none = 0;
    // The state goes from 0, empty, through 1, being written, to 2. One thread wins the exchange;
    // the others do not wait, as they already have their own classes. What is kept first stays,
    // even if a later marking of the record differs.
    if (kept && kept->state.compare_exchange_strong(none, 1, std::memory_order_acquire)) {
        kept->marking = marking;
        kept->blank = blank;
        std::copy_n(classes, samples.size(), kept->classes.begin());
        kept->state.store(2, std::memory_order_release);
    }
    return position;
}

// Fills the slot at the first use, which grows m_countClasses and writes to the node, so it is not
// for several threads at once.
const ExamScorePlan::CountSlot& ExamScorePlan::countSlot(Node& node, std::size_t item, int slot)
{
    auto& cs = node.countSlots[item * kSlots + static_cast<std::size_t>(slot)];
    if (!cs.built)
        cs = buildCountSlot(node.countItems[item], slot);
    return cs;
}

// Sorts each counted position into one of three classes by look-up and tallies them. Unlike raw it
// needs no place slots, since the items carry their own paper and position.
AnswerCounts ExamScorePlan::counts(Node& node, const TCandidateInfo& candidate)
{
    if (!node.countsCompiled)
        compileCounts(node);
    // The slots' classes are made as candidates need them; a node the one
    // pass counts never needs them.
    if (node.countSlots.size() != node.countItems.size() * kSlots)
        node.countSlots.resize(node.countItems.size() * kSlots);
    AnswerCounts result;
    const Responses responses(candidate.ResponseCodes);
    const auto slots = slotsOf(candidate);
    std::array<int, 3> tally{};
    for (std::size_t i = 0; i < node.countItems.size(); ++i) {
        const auto& it = node.countItems[i];
        const auto& cs = countSlot(node, i, slots[static_cast<std::size_t>(it.paper)]);
        // Reads cs.position, not the item's own, as the version may have put the question
        // elsewhere.
        const auto c = asciiIndex(responses.at(cs.position));
        const std::size_t k = it.single ? m_letterClass[c] : m_partClass[c];
        ++tally[m_countClasses[static_cast<std::size_t>(cs.classes) + k]];
    }
    result.notAnswered = tally[kNotAnswered];
    result.wrong = tally[kWrong];
    result.correct = tally[kRight];
    return result;
}

} // namespace km
