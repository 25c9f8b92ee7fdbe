// The compiled plan of a score calculation. Every table entry is the
// marking core's own answer for a sample response of that character
// class, so scoring a candidate by look-ups gives what the core's
// functions give, summed in the same order.
#include "model/scores/ExamScoresPlan.h"

#include "foundation/Numbers.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace km {

namespace {

// Entry 0 stands for characters that are not a capital letter and entry k for the k-th letter, so
// a response of 'C' reads entry 3 of a single-answer table.
constexpr int kLetterClasses = kMaxItemsPerQuestion + 1;
// Part classes are 1 for TrueChar, 2 for FalseChar and 0 for other characters. A table for a
// question in parts therefore has three entries per part.
constexpr int kPartClasses = 3;
// The two flags fill bits 0 and 1 of a byte. The batch packs the answer's kind into bits 2 and 3
// above them, so a further flag would collide with that packing.
constexpr std::uint8_t kMayTakeLevel = 1;
constexpr std::uint8_t kCorrect = 2;
// These three values are used as an index into tally arrays and as a shift of 16 bits each in
// scoreBatch, so they have to stay 0, 1 and 2.
constexpr std::uint8_t kNotAnswered = 0;
constexpr std::uint8_t kWrong = 1;
constexpr std::uint8_t kRight = 2;

// A candidate's response bytes, read as the marking core reads them.
class Responses {
public:
    // Keeps a pointer into the caller's string, so the string must outlive this object and stay
    // unchanged while it is in use.
    explicit Responses(const std::string& codes) : m_data(codes.data()), m_size(codes.size()) {}
    char at(int position) const noexcept
    {
        // Positions count from 1. Zero, negative positions and positions past the end read as no
        // response, so a short response string needs no special case in the scoring loops.
        if (position < 1 || static_cast<std::size_t>(position) > m_size)
            return kNoResponse;
        return responseCharacter(m_data[position - 1]);
    }

private:
    const char* m_data;
    std::size_t m_size;
};

// Keeps the low seven bits, so the result fits the 128-entry class tables whatever the signedness
// of char. Byte 0xC1, for example, gives 0x41, the index of 'A'.
std::size_t cls(char c) noexcept
{
    return static_cast<std::uint8_t>(c) & 0x7F;
}

} // namespace

// Where one question lies in the response string, independent of versions. The index in m_places
// is the record number. A record on no paper keeps kNoPaper and takes up no positions.
struct ExamScorePlan::Place {
    int paper = kNoPaper;
    int position = 0;   // first position
    bool single = true;
    int parts = 1;      // positions taken
};

// What a place means under one version slot, filled by placeSlot on first use. The score table is
// held as an index rather than a pointer, because m_scores moves in memory as it grows.
struct ExamScorePlan::PlaceSlot {
    bool built = false;
    int record = 0;     // the record whose key marks the place
    bool excluded = false;
    int usedParts = 0;  // parts the record uses (1 for single answer)
    int scores = -1;    // first score table entry
};

// One response position that enters the right, wrong and not answered counts. A question in parts
// gives one item for each part that counts.
struct ExamScorePlan::CountItem {
    int position = 0;
    int paper = 0;
    bool single = true;
};

// Where a count item's answer is read under one version slot, and where its answer classes start
// in m_countClasses.
struct ExamScorePlan::CountSlot {
    bool built = false;
    int position = 0;
    int classes = -1;
};

// What has been compiled for one exam. The question masks are filled when node creates it. The
// certainty and count parts wait for their own compile step and the range for its first request,
// each guarded by its flag or map.
struct ExamScorePlan::Node {
    TExamInfo* exam = nullptr;
    QuestionRange range;
    std::vector<int> places;               // places counted under some slot, in order
    std::vector<std::uint16_t> counted;    // per place: bit s, counted under slot s

    bool certaintyCompiled = false;
    bool certaintyByCore = false;          // scored with the marking core itself
    int cmOffset = 0;
    std::vector<int> certaintyPlaces;
    std::vector<std::uint16_t> certaintyCounted;
    // An entry stays -1 until certaintyTable builds it, after which it is the first index of the
    // table in m_certaintyFlags.
    std::vector<int> certaintyTables;      // place * kSlots + slot

    bool countsCompiled = false;
    std::vector<CountItem> countItems;
    std::vector<CountSlot> countSlots;     // item * kSlots + slot

    // The single cached range serves sheets without Selections. Other sheets use the map below,
    // keyed by the candidate's SubTestSelection.
    bool rangeFixed = false;
    ScoreRange fixedRange;
    std::unordered_map<std::string, ScoreRange> rangeOfSelection;
};

// Fills the character class tables, the certainty marks and the positions of the places at once.
// Score, certainty and count tables are built later, when a node or a candidate first needs them.
ExamScorePlan::ExamScorePlan(const ScoringList& list, const TSheetDef& sheet, TExamInfo& root, TPaperInfo& layout,
                             const ScoringSettings& settings)
    : m_list(list), m_sheet(sheet), m_root(root), m_layout(layout), m_settings(settings)
{
    const auto& info = sheet.Info;
    m_versionsInUse = !list.empty() && list.header().LastVersionSlot >= 0;
    // Runs over the 128 values that cls can return, so every masked response byte has an entry.
    for (std::size_t c = 0; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        // 'A' becomes 1 and 'Z' 26; whatever is not a capital letter becomes 0 and shares the
        // entry sampled with no response.
        m_letterClass[c] = ch >= 'A' && ch <= 'Z' ? static_cast<std::uint8_t>(ch - 'A' + 1) : 0;
        // TrueChar is tested first, so it wins if the sheet uses one character for both.
        m_partClass[c] = ch == info.TrueChar ? 1 : ch == info.FalseChar ? 2 : 0;
        m_blank[c] = scoring::isBlankOrMissing(ch);
        // A tag's index in CMTags is its certainty level. With tags "123" the mark '2' has level
        // 1. Characters that are not tags, and tags at or beyond kMaxCertaintyLevels, get -1.
        const auto at = info.CMTags.find(ch);
        m_markLevel[c] = at != std::string::npos && at < static_cast<std::size_t>(kMaxCertaintyLevels)
                             ? static_cast<std::int8_t>(at)
                             : std::int8_t{-1};
    }
    // One sample character per part class, in class order. Entry 0 has to stand for everything
    // that is neither TrueChar nor FalseChar, so the loop below picks a character that differs
    // from both.
    m_partSample = {kNoResponse, info.TrueChar, info.FalseChar};
    // At most two of the five candidates can be ruled out, so a choice is always found. If
    // TrueChar were ' ' and FalseChar '<', the sample would be '>'.
    for (const char other : {' ', '<', '>', '?', '#'})
        if (other != info.TrueChar && other != info.FalseChar) {
            m_partSample[0] = other;
            break;
        }
    // Rows are shifted by one so that level -1, no usable mark, is row 0 and level 0 is row 1.
    // Every reader of m_certaintyMark has to add the same one.
    for (int level = -1; level < kMaxCertaintyLevels; ++level)
        for (int correct = 0; correct < 2; ++correct)
            m_certaintyMark[static_cast<std::size_t>(level + 1)][static_cast<std::size_t>(correct)] =
                CertaintyScore(info, level, correct != 0, settings);

    // Places take positions in record order from position 1, whether or
    // not a node counts them.
    const int records = scoring::recordCount(list);
    // One entry more than there are records, so a record number indexes the vector directly. Entry
    // 0 is never filled and keeps kNoPaper.
    m_places.resize(static_cast<std::size_t>(records) + 1);
    // Positions run on from question to question: a single answer, a question of four parts and
    // another single answer start at positions 1, 2 and 6.
    int position = 1;
    for (int j = 1; j <= records; ++j) {
        auto& place = m_places[static_cast<std::size_t>(j)];
        place.paper = ScoringPaperOfQuestion(info, j);
        if (place.paper == kNoPaper)
            continue;
        const auto& spec = *PaperSpecOfIndex(info, place.paper);
        place.position = position;
        place.single = IsSingleAnswerSpec(spec);
        // A negative part count is taken as zero; otherwise it would move the positions of all
        // later questions backwards.
        place.parts = place.single ? 1 : std::max<int>(spec.Parts, 0);
        position += place.parts;
    }
    // Sized once, with kSlots entries per place, and not resized later, so the references
    // placeSlot returns stay valid.
    m_placeSlots.resize(m_places.size() * kSlots);
    // compileCounts reads this text to find the positions whose key is '*'.
    m_key = BuildAnswerKeyText(list, sheet);
}

ExamScorePlan::~ExamScorePlan() = default;

// Slot 0 gives -1, no version number; slots 1, 2 and so on give versions 2, 3 and so on. slotsOf
// does the reverse mapping, so the two must be changed together.
int ExamScorePlan::versionOf(int slot) const noexcept
{
    return slot == 0 ? -1 : slot + 1;
}

// Gives the version slot of the candidate for each paper. Versions 2 to kSlots map to slots 1 to
// kSlots - 1, so version 3 is slot 2; version 1 and values out of range fall back to slot 0.
ExamScorePlan::Slots ExamScorePlan::slotsOf(const TCandidateInfo& candidate) const noexcept
{
    Slots slots{};
    // Without versions the nodes fill only bit 0 of their masks, so a stray version number must
    // not select another slot: the candidate's questions would then not count at all.
    if (!m_versionsInUse)
        return slots;
    for (std::size_t p = 0; p < slots.size(); ++p) {
        const int v = candidate.Versions[p];
        slots[p] = v >= 2 && v <= kSlots ? static_cast<std::uint8_t>(v - 1) : 0;
    }
    return slots;
}

// Returns a text of no responses with an answer and, if asked for, a mark set in it. The result is
// the shared member m_synthetic, so the next call overwrites it and each sample must be used
// before another is made.
const std::string& ExamScorePlan::synthetic(int length, int position, char answer, int markAt, char mark)
{
    // Compiling asks for thousands of samples as long as the sheet: blank
    // again only what the last one set rather than the whole text.
    for (const auto at : m_syntheticSet)
        if (at < m_synthetic.size())
            m_synthetic[at] = kNoResponse;
    // From here the whole text is no response again. Only positions listed in m_syntheticSet may
    // ever differ from that, so whatever writes to the text has to be recorded there.
    m_syntheticSet.clear();
    // A growing text is filled with no response, and the length is never below one character.
    m_synthetic.resize(static_cast<std::size_t>(std::max(length, 1)), kNoResponse);
    // Positions outside the text are ignored, so a position of 0 sets nothing.
    const auto put = [this](int at, char c) {
        if (at < 1 || static_cast<std::size_t>(at) > m_synthetic.size())
            return;
        m_synthetic[static_cast<std::size_t>(at) - 1] = c;
        m_syntheticSet.push_back(static_cast<std::size_t>(at) - 1);
    };
    // The answer goes in first, so a mark at the same position would replace it.
    put(position, answer);
    put(markAt, mark);
    return m_synthetic;
}

// Gives the record, the exclusion and the score table of question j under a version slot, working
// them out on the first call. The question must lie on a paper, because the record, paper and
// block look-ups are dereferenced unchecked.
const ExamScorePlan::PlaceSlot& ExamScorePlan::placeSlot(int j, int slot)
{
    auto& ps = m_placeSlots[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)];
    if (ps.built)
        return ps;
    const auto& place = m_places[static_cast<std::size_t>(j)];
    const auto& info = m_sheet.Info;
    // The version decides which record's key marks this place, so the same position can be scored
    // from different records for different candidates.
    ps.record = scoring::keyRecord(m_list, info, j, versionOf(slot));
    const auto& record = *scoring::recordAt(m_list, ps.record);
    ps.excluded = scoring::excludedTestQuestion(record, m_settings.IncludeTestQns);
    // Parts beyond the record's items still take positions but are not scored. With five parts on
    // the paper and ItemCount 3, three are used.
    ps.usedParts = place.single ? 1 : std::min<int>(place.parts, record.ItemCount);
    ps.built = true;

    // Paper in the upper 32 bits, record in the lower. Single or in parts and the number of parts
    // follow from the paper, so places that meet the same record on the same paper can share one
    // table.
    const auto key = (static_cast<std::uint64_t>(place.paper) << 32) | static_cast<std::uint32_t>(ps.record);
    if (const auto found = m_scoreTableOf.find(key); found != m_scoreTableOf.end()) {
        ps.scores = found->second;
        return ps;
    }
    const auto& block = *PaperScoringOfIndex(m_list, place.paper);
    // The table starts at the present end of m_scores. The index stays right when later tables are
    // appended, which a pointer would not.
    ps.scores = static_cast<int>(m_scores.size());
    if (place.single) {
        // Asks the core for the score of no response, then of 'A', 'B' and so on, in the order of
        // m_letterClass. The sample is one character long and is read at position 1.
        for (int k = 0; k < kLetterClasses; ++k) {
            const auto& sample = synthetic(1, 1, k == 0 ? kNoResponse : static_cast<char>('A' + k - 1));
            m_scores.push_back(ResponseScore(block, record, info, sample, 1, true, 0, m_settings));
        }
    } else {
        // Entries lie part by part, three to a part: the FalseChar score of the second part is at
        // offset 1 * 3 + 2 = 5 from the start of the table.
        for (int part = 1; part <= ps.usedParts; ++part)
            for (int k = 0; k < kPartClasses; ++k) {
                const auto& sample = synthetic(1, 1, m_partSample[static_cast<std::size_t>(k)]);
                m_scores.push_back(ResponseScore(block, record, info, sample, 1, false, part, m_settings));
            }
    }
    m_scoreTableOf.emplace(key, ps.scores);
    return ps;
}

// Finds the compiled state of an exam by its address, or creates it. The address is the identity,
// so the exam must stay in place for as long as the plan is used.
ExamScorePlan::Node& ExamScorePlan::node(TExamInfo& exam)
{
    for (auto& n : m_nodes)
        if (n->exam == &exam)
            return *n;
    auto n = std::make_unique<Node>();
    n->exam = &exam;
    n->range = ExamQuestionRange(exam, m_sheet.Info, m_list);
    n->counted.assign(m_places.size(), 0);
    // Without versions only slot 0 is worked out, which matches the slots slotsOf then returns.
    const int slots = m_versionsInUse ? kSlots : 1;
    for (int j = 1; j < static_cast<int>(m_places.size()); ++j) {
        if (m_places[static_cast<std::size_t>(j)].paper == kNoPaper)
            continue;
        // Bit s is set when the question counts under slot s. With the value 0b101 it counts under
        // slots 0 and 2 but not under slot 1.
        std::uint16_t mask = 0;
        for (int s = 0; s < slots; ++s) {
            const auto& ps = placeSlot(j, s);
            // Exclusion and membership are tested on the record the version leads to, not on the
            // place itself. A place can therefore belong to the exam for one version and not for
            // another.
            if (!ps.excluded && IsQuestionInExam(exam, m_layout, n->range, ps.record))
                mask = static_cast<std::uint16_t>(mask | (1u << s));
        }
        n->counted[static_cast<std::size_t>(j)] = mask;
        // The places are added in record order, and raw relies on this to add scores in question
        // order.
        if (mask != 0)
            n->places.push_back(j);
    }
    // Nodes are held through unique_ptr, so their addresses survive growth of m_nodes. The batch
    // keeps plain pointers to them.
    m_nodes.push_back(std::move(n));
    return *m_nodes.back();
}

// Gives the score range of the node for this candidate, reusing earlier results. The caching rests
// on the range depending on the candidate through SubTestSelection alone, and on nothing of the
// candidate where the sheet has no Selections.
ScoreRange ExamScorePlan::range(Node& node, const TCandidateInfo& candidate)
{
    if (!m_sheet.Selections) {
        // The first candidate's range is kept and returned for all later ones.
        if (!node.rangeFixed) {
            node.fixedRange = CandidateScoreRange(m_list, m_sheet, m_root, *node.exam, m_layout, &candidate,
                                                  m_settings);
            node.rangeFixed = true;
        }
        return node.fixedRange;
    }
    // Candidates with the same SubTestSelection text share one entry, so the range is worked out
    // once per distinct selection.
    const auto found = node.rangeOfSelection.find(candidate.SubTestSelection);
    if (found != node.rangeOfSelection.end())
        return found->second;
    const auto range = CandidateScoreRange(m_list, m_sheet, m_root, *node.exam, m_layout, &candidate, m_settings);
    node.rangeOfSelection.emplace(candidate.SubTestSelection, range);
    return range;
}

// Adds up the node's score for one candidate by table look-up, in question order, because float
// sums can round differently in another order. Sets answered when at least one counted position
// that is scored holds something other than a blank.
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
        // The place is listed because it counts under some slot; this candidate's own slot still
        // has to be checked.
        if (!(node.counted[static_cast<std::size_t>(j)] & (1u << slot)))
            continue;
        const auto& ps = placeSlot(j, slot);
        // Taken after placeSlot, which may append to m_scores and move it.
        const float* table = m_scores.data() + ps.scores;
        if (place.single) {
            const char c = responses.at(place.position);
            total += table[m_letterClass[cls(c)]];
            any = any || !m_blank[cls(c)];
            continue;
        }
        float sum = 0;
        for (int part = 0; part < ps.usedParts; ++part) {
            const char c = responses.at(place.position + part);
            // The second part answered with TrueChar reads entry 1 * 3 + 1 = 4 of the question's
            // table.
            sum += table[part * kPartClasses + m_partClass[cls(c)]];
            any = any || !m_blank[cls(c)];
        }
        // The floor applies to the sum of the parts, not to each part: parts scoring 1, -1 and -1
        // give 0 for the question, not 1. Single answers do not pass through here.
        if (m_settings.NegativeZero && sum < 0)
            sum = 0;
        total += sum;
    }
    answered = any;
    return total;
}

// Decides whether the node can use certainty tables and, if so, which of its counted questions
// take part. The tables themselves are left to certaintyTable.
void ExamScorePlan::compileCertainty(Node& node)
{
    // Set first, so the decision to use the core is also taken only once.
    node.certaintyCompiled = true;
    node.cmOffset = node.exam->CMOffset;
    // A mark sharing its answer's position, or a sheet without certainty
    // tags, is left to the marking core.
    if (node.cmOffset == 0 || m_sheet.Info.CMTags.empty()) {
        node.certaintyByCore = true;
        return;
    }
    node.certaintyCounted.assign(m_places.size(), 0);
    node.certaintyTables.assign(m_places.size() * kSlots, -1);
    // Membership in the subtests depends on the record alone and several slots can lead to the
    // same record, so the answer is remembered per record.
    std::unordered_map<int, bool> inSubTests;
    const int slots = m_versionsInUse ? kSlots : 1;
    for (const int j : node.places) {
        std::uint16_t mask = 0;
        for (int s = 0; s < slots; ++s) {
            if (!(node.counted[static_cast<std::size_t>(j)] & (1u << s)))
                continue;
            const int record = placeSlot(j, s).record;
            auto found = inSubTests.find(record);
            if (found == inSubTests.end())
                found = inSubTests.emplace(record, IsQuestionInSubTests(*node.exam, m_layout, record)).first;
            // The bit is set only where the question already counts for the raw score, so the
            // certainty mask is always a subset of the counted mask.
            if (found->second)
                mask = static_cast<std::uint16_t>(mask | (1u << s));
        }
        node.certaintyCounted[static_cast<std::size_t>(j)] = mask;
        if (mask != 0)
            node.certaintyPlaces.push_back(j);
    }
}

// Gives the start in m_certaintyFlags of the flags for question j under a slot, building them on
// first use. Each entry says whether an answer of that class can take a certainty level and
// whether it is correct.
int ExamScorePlan::certaintyTable(Node& node, int j, int slot)
{
    // A reference into the node's own vector, which keeps its size after compileCertainty, so it
    // stays good while m_certaintyFlags grows below.
    auto& table = node.certaintyTables[static_cast<std::size_t>(j) * kSlots + static_cast<std::size_t>(slot)];
    if (table >= 0)
        return table;
    const auto& place = m_places[static_cast<std::size_t>(j)];
    const auto& ps = placeSlot(j, slot);
    const auto& info = m_sheet.Info;
    // Needs at least one tag. compileCertainty ensures it by sending sheets without tags to the
    // core, so this must not be called for such nodes.
    const char tag = info.CMTags.front();
    table = static_cast<int>(m_certaintyFlags.size());
    const auto flagsOf = [&](int position, char answer) {
        const int markAt = position + node.cmOffset;
        // The sample reaches to the later of the two positions, because a negative offset puts the
        // mark before its answer. For position 5 and offset -2 it has five characters with the
        // mark at 3.
        const auto& sample = synthetic(std::max(position, markAt), position, answer, markAt, tag);
        bool correct = false;
        // The sample carries a genuine tag, so a level below zero can only come from the answer or
        // its question. The level itself is not kept: scoring takes it from the candidate's own
        // mark.
        const int level = CertaintyLevelOfResponse(m_list, info, sample, position, markAt, place.single, place.paper,
                                                   versionOf(slot), correct, m_settings);
        return static_cast<std::uint8_t>((level >= 0 ? kMayTakeLevel : 0) | (correct ? kCorrect : 0));
    };
    if (place.single) {
        for (int k = 0; k < kLetterClasses; ++k)
            m_certaintyFlags.push_back(flagsOf(place.position, k == 0 ? kNoResponse : static_cast<char>('A' + k - 1)));
    } else {
        for (int part = 0; part < ps.usedParts; ++part)
            for (int k = 0; k < kPartClasses; ++k)
                m_certaintyFlags.push_back(flagsOf(place.position + part, m_partSample[static_cast<std::size_t>(k)]));
    }
    return table;
}

// Scores certainty for one node and one candidate, fills detail with the counts and returns the
// percentage. It follows the same order of questions as raw.
float ExamScorePlan::certaintyPercent(Node& node, const TCandidateInfo& candidate, TCertaintyMarkDetail& detail)
{
    if (!node.certaintyCompiled)
        compileCertainty(node);
    if (node.certaintyByCore || m_list.empty())
        return CertaintyMarkingPercent(candidate.ResponseCodes, m_list, m_sheet.Info, candidate.Versions, detail,
                                       m_layout, *node.exam, m_settings);

    const float keptRaw = detail.CMRaw;
    detail = TCertaintyMarkDetail{};
    detail.CMRaw = keptRaw;
    const Responses responses(candidate.ResponseCodes);
    const auto slots = slotsOf(candidate);
    const auto& info = m_sheet.Info;
    // Counts one answer in detail and returns its mark. It reads the mark character at the node's
    // offset from the answer and looks the value up by level and correctness.
    const auto mark = [&](int position, const std::uint8_t flags) {
        const char answer = responses.at(position);
        const char tag = responses.at(position + node.cmOffset);
        // An answer that cannot take a level gets -1 whatever is marked beside it, and so reads
        // row 0 of the marks.
        const int level = (flags & kMayTakeLevel) ? m_markLevel[cls(tag)] : -1;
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
            total += mark(place.position, flags[m_letterClass[cls(responses.at(place.position))]]);
            continue;
        }
        float sum = 0;
        for (int part = 0; part < ps.usedParts; ++part) {
            const int position = place.position + part;
            sum += mark(position, flags[part * kPartClasses + m_partClass[cls(responses.at(position))]]);
        }
        // As with raw scores, the floor is put on the sum of a question's parts. The counts
        // already made in detail are not undone.
        if (m_settings.NegativeZero && sum < 0)
            sum = 0;
        total += sum;
    }

    return finishCertainty(total, detail);
}

// Both certaintyPercent overloads that work from tables end here, so a single pass and a batch
// turn a total into a percentage in the same way.
float ExamScorePlan::finishCertainty(float total, TCertaintyMarkDetail& detail) const
{
    return scoring::finishCertaintyPercent(total, detail, m_sheet.Info, m_settings);
}

// Lists the response positions the node counts as right, wrong or not answered. It keeps a running
// position of its own instead of using m_places, and leaves versions to buildCountSlot.
void ExamScorePlan::compileCounts(Node& node)
{
    node.countsCompiled = true;
    const auto& info = m_sheet.Info;
    auto& exam = *node.exam;
    const auto range = ExamQuestionRange(exam, info, m_list);
    // In a contiguous range the first record of the walk sits at the exam's FirstResponse;
    // otherwise positions are counted from 1.
    int position = range.contiguous ? exam.FirstResponse : 1;
    // A position outside the key text reads as no response, which is not '*', so such a position
    // stays in the counts.
    const auto keyAt = [this](int at) {
        return at < 1 || static_cast<std::size_t>(at) > m_key.size() ? kNoResponse
                                                                       : m_key[static_cast<std::size_t>(at) - 1];
    };
    // One past the last question, cut at the last record so that recordAt is not asked for a
    // record beyond the list.
    const int end = std::min(range.end, scoring::recordCount(m_list) + 1);
    for (int q = range.first; q < end; ++q) {
        const int paper = ScoringPaperOfQuestion(info, q);
        if (paper == kNoPaper)
            continue;
        const auto& spec = *PaperSpecOfIndex(info, paper);
        const auto& record = *scoring::recordAt(m_list, q);
        // Tested on record q directly, without a version slot, unlike the masks made in node.
        const bool counted = IsQuestionInExam(exam, m_layout, range, q)
                             && !scoring::excludedTestQuestion(record, m_settings.IncludeTestQns);
        if (IsSingleAnswerSpec(spec)) {
            // A position with '*' in the key is left out of the counts, but the position still
            // advances below.
            if (counted && keyAt(position) != '*')
                node.countItems.push_back({position, paper, true});
            ++position;
            continue;
        }
        // Walks all the parts of the paper so that later questions keep their positions. With five
        // parts and ItemCount 3, up to three items are added and the position moves by five.
        for (int part = 1; part <= spec.Parts; ++part) {
            if (part <= record.ItemCount && counted && keyAt(position) != '*')
                node.countItems.push_back({position, paper, false});
            ++position;
        }
    }
    // Sized once the item list is complete. The entries start unbuilt and the vector is not
    // resized again, so countSlot can hand out references.
    node.countSlots.resize(node.countItems.size() * kSlots);
}

// Works out where an item's answer lies under a slot and how each class of answer counts there. It
// needs no node, which lets the batch use it for items shared by several nodes. Each call appends
// a new table to m_countClasses.
ExamScorePlan::CountSlot ExamScorePlan::buildCountSlot(const CountItem& it, int slot)
{
    CountSlot cs;
    const auto& info = m_sheet.Info;
    const int version = versionOf(slot);
    const auto& block = *PaperScoringOfIndex(m_list, it.paper);
    // A single answer is read at the position its version gives it; a part is read at the item's
    // own position in every version.
    cs.position = it.single ? VersionedResponsePosition(true, block, m_list, version, it.position) : it.position;
    cs.classes = static_cast<int>(m_countClasses.size());
    // Validity is asked first, and an answer that is not valid counts as not answered. Only a
    // valid answer is then sorted into right or wrong.
    const auto classify = [&](char answer) {
        const auto& sample = synthetic(cs.position, cs.position, answer);
        if (!IsValidAnswer(m_list, info, sample, version, it.single, it.paper, cs.position, m_settings))
            return kNotAnswered;
        return IsCorrectAnswer(m_list, info, sample, version, it.single, it.paper, cs.position, m_settings) ? kRight
                                                                                                           : kWrong;
    };
    if (it.single) {
        for (int k = 0; k < kLetterClasses; ++k)
            m_countClasses.push_back(classify(k == 0 ? kNoResponse : static_cast<char>('A' + k - 1)));
    } else {
        for (int k = 0; k < kPartClasses; ++k)
            m_countClasses.push_back(classify(m_partSample[static_cast<std::size_t>(k)]));
    }
    cs.built = true;
    return cs;
}

// Builds the slot on first use, so only versions that candidates actually have are compiled.
const ExamScorePlan::CountSlot& ExamScorePlan::countSlot(Node& node, std::size_t item, int slot)
{
    auto& cs = node.countSlots[item * kSlots + static_cast<std::size_t>(slot)];
    if (!cs.built)
        cs = buildCountSlot(node.countItems[item], slot);
    return cs;
}

// Counts the node's right, wrong and not answered positions for one candidate.
AnswerCounts ExamScorePlan::counts(Node& node, const TCandidateInfo& candidate)
{
    if (!node.countsCompiled)
        compileCounts(node);
    AnswerCounts result;
    const Responses responses(candidate.ResponseCodes);
    const auto slots = slotsOf(candidate);
    std::array<int, 3> tally{};
    for (std::size_t i = 0; i < node.countItems.size(); ++i) {
        const auto& it = node.countItems[i];
        const auto& cs = countSlot(node, i, slots[static_cast<std::size_t>(it.paper)]);
        const auto c = cls(responses.at(cs.position));
        const std::size_t k = it.single ? m_letterClass[c] : m_partClass[c];
        // Each item adds one to exactly one class, so the three counts add up to the number of
        // count items.
        ++tally[m_countClasses[static_cast<std::size_t>(cs.classes) + k]];
    }
    result.notAnswered = tally[kNotAnswered];
    result.wrong = tally[kWrong];
    result.correct = tally[kRight];
    return result;
}

// --- Scoring several nodes in one pass ----------------------------------------

namespace {

// Positions index a padded copy of the responses; index 0 stands for every
// position outside them and always reads as no response.
constexpr int kBufferPositions = 2 * kMaxResponses;
// Sums of whole numbers below this magnitude are exact in single precision
// whatever the order they are added in.
constexpr std::int64_t kExactFloat = std::int64_t{1} << 24;

// Scores that are whole multiples of this, summing to less than
// kExactFloat of it, add up exactly in single precision in any order: such
// sums are formed as whole numbers.
constexpr float kScoreUnit = 1.0f / 1024.0f;
// Has to stay the reciprocal of kScoreUnit. As a power of two it scales a float without rounding:
// 0.25 becomes 256 units, while the float nearest to 0.1 gives about 102.4 and is not whole.
constexpr float kUnitsPerScore = 1024.0f;
// Cannot be mistaken for a score, because scores in units are accepted only below 2^24 in size.
constexpr std::int32_t kNotWhole = INT32_MIN;
// Each map holds 256 values of 8 bytes, so this many take 4 MiB.
constexpr std::size_t kMostUnitMaps = 2048;
// The low 16 bits of a unit sum hold the number of answers and the score in units lies above them.
// The number of answers has to stay below 65536 or it would run into the score.
constexpr std::int64_t kAnsweredBits = 0xFFFF;

// What the certainty counts see of an answer and its mark together: bit 0
// either is blank or missing, bit 1 either is a multiple mark.
constexpr int kMarkKinds = 4;
// Level -1 has a code too, so the codes run from 0 to kMaxCertaintyLevels.
constexpr int kLevelCodes = kMaxCertaintyLevels + 1; // level + 1
// One certainty answer as the counts see it: the kind of the pair, the
// level and whether the answer is right.
constexpr int kCertaintyCodes = kMarkKinds * kLevelCodes * 2;

// Index 0 of the buffer is never overwritten with a response, so a position outside the copy can
// be looked up without a test in the scoring loops.
std::uint16_t bufferIndex(int position) noexcept
{
    return position >= 1 && position <= kBufferPositions ? static_cast<std::uint16_t>(position) : std::uint16_t{0};
}

} // namespace

// Working state for scoring several nodes in one pass. Each question is looked up once and its
// result goes to a signature, the set of nodes it counts in; the signatures are then added to the
// nodes. Tables are referred to by index because they grow while programs are built.
struct ExamScorePlan::Batch {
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
    // Holds the plain position rather than a buffer index, because the mark is read at a fixed
    // distance from it. prepareBatch has checked that the positions lie inside the copy.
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
    // The operations for one run or paper under one version slot. ops keeps question order, which
    // float sums need; grouped holds the same operations sorted by signature for whole-number
    // sums.
    template <typename Op>
    struct Program {
        bool built = false;
        std::vector<Op> ops;
        std::vector<Op> grouped;
        std::vector<Group> groups;
        // Place programs: whether every score is a whole number of
        // kScoreUnit, and the largest total the places can reach in units.
        bool whole = true;
        std::int64_t reach = 0;

        // Signatures 2, 0, 2 become 0, 2, 2 in grouped, with groups ending at 1 and 3. Each group
        // starts where the one before it ends, so only the ends are stored.
        void group()
        {
            grouped = ops;
            std::stable_sort(grouped.begin(), grouped.end(),
                             [](const Op& a, const Op& b) { return a.signature < b.signature; });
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
        // One paper means one version slot, so a candidate needs exactly one program for the whole
        // run.
        int paper = 0;
        int first = 0; // places [first, end)
        int end = 0;
    };
    // Items of different nodes that agree in all three fields are the same look-up and share one
    // key.
    struct CountKey {
        int position;
        int paper;
        bool single;
    };

    // A node's index here is its bit in the masks and its place in the output arrays of
    // scoreBatch.
    std::vector<Node*> nodes;
    std::vector<Run> runs;
    std::vector<Program<PlaceOp>> places;         // run * kSlots + slot
    std::vector<Program<CountOp>> counts;         // paper * kSlots + slot
    std::vector<Program<CertaintyOp>> certainty;  // run * kSlots + slot
    std::vector<CountKey> countKeys;
    std::vector<int> countPapers;                 // the papers count keys lie on
    std::vector<std::uint64_t> countNodes;        // per count key: its nodes

    // Signatures: the distinct sets of nodes a question counts in.
    std::unordered_map<std::uint64_t, std::uint16_t> signatureOf;
    std::vector<std::vector<std::uint8_t>> signatureNodes;
    int cmOffset = 0;
    std::size_t bufferLength = kBufferPositions; // positions the copy holds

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
    std::vector<std::int32_t> units;              // m_scores in kScoreUnit, where whole
    std::vector<std::int64_t> unitMaps;
    std::unordered_map<std::string, std::uint32_t> unitMapOf;
    std::vector<std::uint32_t> placeOpMaps;

    // The answer class (0 not answered, 1 wrong, 2 right) of every response
    // byte, one map of 256 per distinct classification.
    std::vector<std::uint8_t> countMaps;
    std::unordered_map<std::string, std::uint32_t> countMapOf;

    // Per certainty answer code: what it adds to the counts and its mark.
    std::vector<TCertaintyMarkDetail> codeDetail;
    std::vector<std::int32_t> codeMark;
    // Per response byte, what the certainty pass needs of an answer: the
    // flags of its class (bits 0-1) and its kind (bits 2-3); one map of 256
    // per distinct flag table. The code of an answer is then
    // codeOf[answer bits * 256 + mark byte].
    std::vector<std::uint8_t> answerMaps;
    std::unordered_map<std::string, std::uint32_t> answerMapOf;
    std::vector<std::uint32_t> certaintyOpMaps;
    std::vector<std::uint8_t> codeOf;

    // Per candidate working space.
    std::vector<std::uint8_t> buffer;
    std::vector<float> raw;                       // per node
    std::vector<std::uint8_t> signatureAnswered;  // per signature
    std::vector<std::int64_t> signatureUnits;     // per signature
    std::vector<std::int64_t> nodeUnits;          // per node
    std::vector<std::uint64_t> packedTally;       // per signature
    std::vector<std::array<int, 3>> tally;        // per signature
    std::vector<std::int64_t> certaintyTotal;     // per signature
    std::vector<std::uint16_t> codeCount;         // per signature and code
    std::vector<std::int32_t> nodeCodeCount;      // per node and code

    // Gives the number of a set of nodes, adding the set if it is new. Mask 0b101 lists nodes 0
    // and 2. Building a program can add signatures, so arrays sized per signature must be sized
    // after the programs are built.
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

// Prepares scoring the given exams together. On false there is no batch and the caller has to
// score the nodes one by one. On true, certainty is still only batched if m_batchCertainty was
// set.
bool ExamScorePlan::prepareBatch(const std::vector<TExamInfo*>& exams, bool certainty)
{
    m_batch.reset();
    m_batchCertainty = false;
    // A set of nodes is one 64-bit mask, which limits a batch to 64 exams.
    if (m_list.empty() || exams.empty() || exams.size() > 64)
        return false;
    const auto& info = m_sheet.Info;
    auto b = std::make_unique<Batch>();
    for (auto* exam : exams) {
        auto& n = node(*exam);
        if (!n.countsCompiled)
            compileCounts(n);
        b->nodes.push_back(&n);
    }

    // Covers all 256 raw byte values, with responseCharacter and the class tables already applied,
    // so the scoring loops index straight by the byte in the buffer.
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = responseCharacter(static_cast<char>(byte));
        const auto c = cls(ch);
        const auto at = static_cast<std::size_t>(byte);
        b->letter[at] = m_letterClass[c];
        b->part[at] = m_partClass[c];
        b->answered[at] = m_blank[c] ? 0 : 1;
        b->markLevel[at] = m_markLevel[c];
        b->kind[at] = static_cast<std::uint8_t>((scoring::isBlankOrMissing(ch) ? 1 : 0)
                                                | (ch == kMultipleResponse ? 2 : 0));
    }

    for (int j = 1; j < static_cast<int>(m_places.size()); ++j) {
        const int paper = m_places[static_cast<std::size_t>(j)].paper;
        if (paper == kNoPaper)
            continue;
        // Answers past the padded copy are beyond any sheet; leave such a
        // file to each node's own pass.
        const auto& place = m_places[static_cast<std::size_t>(j)];
        // The last part must lie inside the copy too, since scoring adds the part number to the
        // first index without a check. A question at 10 with five parts ends at 14.
        if (paper < 0 || paper >= kMaxPapers || place.position < 1
            || place.position + place.parts - 1 > kBufferPositions)
            return false;
        // A change of paper starts a new run. Records on no paper do not split a run: with 3 and 5
        // on one paper and 4 on none, the run is [3, 6), and 4 drops out because its mask is 0.
        if (b->runs.empty() || b->runs.back().paper != paper)
            b->runs.push_back({paper, j, j + 1});
        else
            b->runs.back().end = j + 1;
    }
    b->places.resize(b->runs.size() * kSlots);

    std::unordered_map<std::uint64_t, std::size_t> keyIndex;
    for (std::size_t n = 0; n < b->nodes.size(); ++n)
        for (const auto& it : b->nodes[n]->countItems) {
            // Position from bit 32 up, paper from bit 1 and single in bit 0, so two items get the
            // same key only if they agree in all three.
            const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(it.position)) << 32)
                             | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(it.paper)) << 1)
                             | (it.single ? 1u : 0u);
            auto found = keyIndex.find(key);
            if (found == keyIndex.end()) {
                found = keyIndex.emplace(key, b->countKeys.size()).first;
                if (it.paper < 0 || it.paper >= kMaxPapers)
                    return false;
                if (std::find(b->countPapers.begin(), b->countPapers.end(), it.paper) == b->countPapers.end())
                    b->countPapers.push_back(it.paper);
                b->countKeys.push_back({it.position, it.paper, it.single});
                b->countNodes.push_back(0);
            }
            // Sets the bit of this node, so a key met in nodes 0 and 2 ends with mask 0b101.
            b->countNodes[found->second] |= std::uint64_t{1} << n;
        }
    b->counts.resize(static_cast<std::size_t>(kMaxPapers) * kSlots);
    b->raw.resize(b->nodes.size());

    if (certainty) {
        // One pass reads every mark at one offset, and adds the marks as
        // whole numbers; anything else is left to each node's own pass.
        bool batched = !m_sheet.Info.CMTags.empty();
        // The largest mark in size, whatever its sign.
        std::int64_t largest = 0;
        for (const auto& level : m_certaintyMark)
            for (const auto mark : level)
                largest = std::max<std::int64_t>(largest, mark < 0 ? -std::int64_t{mark} : mark);
        // Even the largest mark at every position must stay below 2^24, so that the whole-number
        // total later converts to float exactly.
        batched = batched && largest * kBufferPositions < kExactFloat;
        for (auto* n : b->nodes) {
            if (!n->certaintyCompiled)
                compileCertainty(*n);
            // One node left to the core, or one with a different offset, takes certainty out of
            // the batch for all nodes. The raw scores and counts stay batched.
            batched = batched && !n->certaintyByCore && n->cmOffset == b->nodes.front()->cmOffset;
        }
        // Marks must lie after their answers, within reach of the copy.
        const int offset = b->nodes.front()->cmOffset;
        batched = batched && offset > 0 && offset <= kBufferPositions;
        if (batched) {
            // The counts of one answer depend on its code alone, so each
            // code's share is the marking core's own count of a sample.
            std::array<char, kMarkKinds> sample{};
            std::array<bool, kMarkKinds> seen{};
            // Runs downwards, so the lowest byte of each kind is the one left as its sample. Kinds
            // that no byte has remain unseen.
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
                // Finds two kinds that occur and combine to the pair. Pair 0 is 0 and 0. Pair 3,
                // if no single byte has kind 3, is found as answer kind 1 with mark kind 2.
                for (int a = 0; a < kMarkKinds && answerKind < 0; ++a)
                    for (int m = 0; m < kMarkKinds && answerKind < 0; ++m)
                        if ((a | m) == pair && seen[static_cast<std::size_t>(a)] && seen[static_cast<std::size_t>(m)]) {
                            answerKind = a;
                            markKind = m;
                        }
                for (int level = -1; level < kMaxCertaintyLevels; ++level)
                    for (int correct = 0; correct < 2; ++correct) {
                        // The number packs pair, level and correctness. Pair 1 at level 0 and
                        // correct gives (kLevelCodes + 1) * 2 + 1. codeOf below must use the same
                        // formula.
                        const auto code = static_cast<std::size_t>((pair * kLevelCodes + level + 1) * 2 + correct);
                        b->codeMark[code] =
                            m_certaintyMark[static_cast<std::size_t>(level + 1)][static_cast<std::size_t>(correct)];
                        // A pair that no two bytes can make keeps empty counts. codeOf combines
                        // the kinds of real bytes, so such a code does not come up in scoring.
                        if (answerKind >= 0)
                            scoring::countCertaintyAnswer(b->codeDetail[code], info, m_settings,
                                                          sample[static_cast<std::size_t>(answerKind)],
                                                          sample[static_cast<std::size_t>(markKind)], level,
                                                          correct != 0);
                    }
            }
            b->cmOffset = b->nodes.front()->cmOffset;
            // Longer than the answers by the offset, so the mark of an answer in the last position
            // still lies inside the copy.
            b->bufferLength = static_cast<std::size_t>(kBufferPositions + b->cmOffset);
            // Four bits describe the answer, two of flags and two of kind, and each of the 16
            // combinations has a row of 256 mark bytes.
            b->codeOf.assign(16 * 256, 0);
            for (int bits = 0; bits < 16; ++bits)
                for (std::size_t tag = 0; tag < 256; ++tag) {
                    const int level = (bits & kMayTakeLevel) ? b->markLevel[tag] : -1;
                    const int correct = (bits & kCorrect) != 0 ? 1 : 0;
                    // Shifting out the flags leaves the kind of the answer, which is joined with
                    // that of the mark. The result is stored in one byte, so kCertaintyCodes must
                    // not exceed 256.
                    b->codeOf[static_cast<std::size_t>(bits) * 256 + tag] = static_cast<std::uint8_t>(
                        (((bits >> 2) | b->kind[tag]) * kLevelCodes + level + 1) * 2 + correct);
                }
            b->certainty.resize(b->runs.size() * kSlots);
            m_batchCertainty = true;
        }
    }
    // One more than the positions, for index 0. That entry gets its no response here, and
    // scoreBatch copies from index 1 on.
    b->buffer.assign(b->bufferLength + 1, static_cast<std::uint8_t>(kNoResponse));
    // The batch becomes visible only when it is complete; every earlier return leaves m_batch
    // empty.
    m_batch = std::move(b);
    return true;
}

// Lists the scored questions of a run under one slot and finds out whether their scores can be
// summed as whole units. If not, the program keeps only ops and is marked not whole.
void ExamScorePlan::buildPlaceProgram(int run, int slot)
{
    auto& b = *m_batch;
    auto& program = b.places[static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;
    const auto& r = b.runs[static_cast<std::size_t>(run)];
    for (int j = r.first; j < r.end; ++j) {
        std::uint64_t mask = 0;
        // Collects the nodes that count this question under the slot; a question no node counts
        // gets no operation.
        for (std::size_t n = 0; n < b.nodes.size(); ++n)
            if (b.nodes[n]->counted[static_cast<std::size_t>(j)] & (1u << slot))
                mask |= std::uint64_t{1} << n;
        if (mask == 0)
            continue;
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const auto& ps = placeSlot(j, slot);
        Batch::PlaceOp op;
        op.at = bufferIndex(place.position);
        op.single = place.single ? 1 : 0;
        op.parts = static_cast<std::uint8_t>(place.single ? 1 : ps.usedParts);
        op.signature = b.signature(mask);
        op.scores = ps.scores;
        program.ops.push_back(op);
    }

    // The scores in units, where they are whole numbers of units.
    const auto known = b.units.size();
    b.units.resize(m_scores.size(), 0);
    for (std::size_t k = known; k < m_scores.size(); ++k) {
        const float units = m_scores[k] * kUnitsPerScore;
        // The size limit also makes the cast to 32 bits exact. A score of 2.5 is stored as 2560.
        if (std::isfinite(units) && std::fabs(units) < static_cast<float>(kExactFloat) && std::trunc(units) == units)
            b.units[k] = static_cast<std::int32_t>(units);
        else
            b.units[k] = kNotWhole;
    }
    for (const auto& op : program.ops) {
        const int classes = op.single ? kLetterClasses : kPartClasses;
        // The most this question can move a total in either direction: the largest entry of each
        // part, added up. Four parts with scores of 0, 1 and -1 reach 4096 units.
        std::int64_t reach = 0;
        for (int part = 0; part < op.parts; ++part) {
            std::int64_t largest = 0;
            for (int k = 0; k < classes; ++k) {
                const auto units = b.units[static_cast<std::size_t>(op.scores + part * classes + k)];
                if (units == kNotWhole)
                    program.whole = false;
                // Widened before the sign is changed, because kNotWhole has no positive
                // counterpart in 32 bits.
                largest = std::max<std::int64_t>(largest, units < 0 ? -std::int64_t{units} : units);
            }
            reach += largest;
        }
        program.reach += reach;
    }
    if (!program.whole)
        return;
    for (auto& op : program.ops) {
        const int classes = op.single ? kLetterClasses : kPartClasses;
        op.maps = static_cast<std::uint32_t>(b.placeOpMaps.size());
        for (int part = 0; part < op.parts; ++part) {
            const auto* units = b.units.data() + op.scores + part * classes;
            // The row of units itself is the key, so questions with equal score rows share one map
            // of 256.
            const std::string key(reinterpret_cast<const char*>(units), sizeof(std::int32_t) * static_cast<std::size_t>(classes));
            auto found = b.unitMapOf.find(key);
            if (found == b.unitMapOf.end()) {
                // The program is left ungrouped, which sends every candidate that uses it through
                // the float sums. Maps made so far stay for other programs.
                if (b.unitMapOf.size() >= kMostUnitMaps) {
                    program.whole = false; // too varied: added node by node
                    return;
                }
                found = b.unitMapOf.emplace(key, static_cast<std::uint32_t>(b.unitMaps.size())).first;
                for (std::size_t byte = 0; byte < 256; ++byte) {
                    const auto cls = op.single ? b.letter[byte] : b.part[byte];
                    // A score of 0.5 for an answered byte is 512 * 65536 + 1 = 33554433. A blank
                    // with the same score lacks the 1.
                    b.unitMaps.push_back(std::int64_t{units[cls]} * (kAnsweredBits + 1) + b.answered[byte]);
                }
            }
            b.placeOpMaps.push_back(found->second);
        }
    }
    program.group();
}

// Lists the count look-ups of one paper under one slot, each key once for all the nodes that share
// it.
void ExamScorePlan::buildCountProgram(int paper, int slot)
{
    auto& b = *m_batch;
    auto& program = b.counts[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;
    for (std::size_t k = 0; k < b.countKeys.size(); ++k) {
        const auto& key = b.countKeys[k];
        if (key.paper != paper)
            continue;
        const auto cs = buildCountSlot({key.position, key.paper, key.single}, slot);
        // Taken after buildCountSlot, which appends to m_countClasses and can move it.
        const auto* classes = m_countClasses.data() + cs.classes;
        std::string map(256, '\0');
        for (std::size_t byte = 0; byte < 256; ++byte)
            map[byte] = static_cast<char>(classes[key.single ? b.letter[byte] : b.part[byte]]);
        // The whole map is its own key, so positions that classify every byte alike share one copy
        // in countMaps.
        auto found = b.countMapOf.find(map);
        if (found == b.countMapOf.end()) {
            found = b.countMapOf.emplace(map, static_cast<std::uint32_t>(b.countMaps.size())).first;
            b.countMaps.insert(b.countMaps.end(), map.begin(), map.end());
        }
        // A version can move the position. One outside the copy becomes index 0 and counts as no
        // response does.
        program.ops.push_back({bufferIndex(cs.position), b.signature(b.countNodes[k]), found->second});
    }
    program.group();
}

// Lists the certainty answers of a run under one slot. It must only be called with
// m_batchCertainty set, when every node has its certainty masks compiled and none is left to the
// core.
void ExamScorePlan::buildCertaintyProgram(int run, int slot)
{
    auto& b = *m_batch;
    auto& program = b.certainty[static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;
    const auto& r = b.runs[static_cast<std::size_t>(run)];
    for (int j = r.first; j < r.end; ++j) {
        std::uint64_t mask = 0;
        Node* any = nullptr;
        for (std::size_t n = 0; n < b.nodes.size(); ++n) {
            auto& nd = *b.nodes[n];
            if (nd.certaintyCounted[static_cast<std::size_t>(j)] & (1u << slot)) {
                mask |= std::uint64_t{1} << n;
                // The last node that counts the question is as good as another for its flags, for
                // the reason given below.
                any = &nd;
            }
        }
        if (mask == 0)
            continue;
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const auto& ps = placeSlot(j, slot);
        Batch::CertaintyOp op;
        op.position = place.position;
        op.single = place.single ? 1 : 0;
        op.parts = static_cast<std::uint8_t>(place.single ? 1 : ps.usedParts);
        op.signature = b.signature(mask);
        // Every node reads its marks at the same offset, so any node's
        // table is the table of all.
        const int table = certaintyTable(*any, j, slot);
        op.maps = static_cast<std::uint32_t>(b.certaintyOpMaps.size());
        const int classes = place.single ? kLetterClasses : kPartClasses;
        for (int part = 0; part < op.parts; ++part) {
            const auto* flags = m_certaintyFlags.data() + table + part * classes;
            std::string map(256, '\0');
            // Flags in bits 0 and 1, kind in bits 2 and 3: a correct answer that may take a level
            // and is of kind 0 gives 3, and a blank of kind 1 without flags gives 4.
            for (std::size_t byte = 0; byte < 256; ++byte)
                map[byte] = static_cast<char>(flags[place.single ? b.letter[byte] : b.part[byte]] | (b.kind[byte] << 2));
            auto found = b.answerMapOf.find(map);
            if (found == b.answerMapOf.end()) {
                found = b.answerMapOf.emplace(map, static_cast<std::uint32_t>(b.answerMaps.size())).first;
                b.answerMaps.insert(b.answerMaps.end(), map.begin(), map.end());
            }
            b.certaintyOpMaps.push_back(found->second);
        }
        program.ops.push_back(op);
    }
    program.group();
}

// Scores one candidate for all nodes of the batch. It needs a successful prepareBatch, and scores,
// like certainty if given, must have one entry per exam in the order passed there. The working
// arrays belong to the batch, so two candidates cannot be scored at the same time on one plan.
void ExamScorePlan::scoreBatch(const TCandidateInfo& candidate, NodeScores* scores, NodeCertainty* certainty)
{
    auto& b = *m_batch;
    const auto slots = slotsOf(candidate);
    const auto slotOf = [&slots](int paper) { return static_cast<std::size_t>(slots[static_cast<std::size_t>(paper)]); };

    // The programs this candidate's versions need, built on first use.
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto slot = slotOf(b.runs[r].paper);
        if (!b.places[r * kSlots + slot].built)
            buildPlaceProgram(static_cast<int>(r), static_cast<int>(slot));
        if (m_batchCertainty && !b.certainty[r * kSlots + slot].built)
            buildCertaintyProgram(static_cast<int>(r), static_cast<int>(slot));
    }
    for (const int paper : b.countPapers) {
        const auto slot = slotOf(paper);
        if (!b.counts[static_cast<std::size_t>(paper) * kSlots + slot].built)
            buildCountProgram(paper, static_cast<int>(slot));
    }

    // The responses in a padded copy, so that every position reads as the
    // marking core reads it.
    auto* buffer = b.buffer.data();
    const auto& codes = candidate.ResponseCodes;
    // Responses beyond the copy are left out; a shorter text is filled up below.
    const std::size_t held = std::min(codes.size(), b.bufferLength);
    std::memcpy(buffer + 1, codes.data(), held);
    // The buffer is used again for each candidate, so the rest has to be cleared or the answers of
    // the candidate before would show through.
    std::fill(buffer + 1 + held, buffer + 1 + b.bufferLength, static_cast<std::uint8_t>(kNoResponse));

    // Read after the programs are built, since building can add signatures and the arrays below
    // are sized from this number.
    const auto signatures = b.signatureNodes.size();
    std::fill(b.raw.begin(), b.raw.end(), 0.0f);
    b.signatureAnswered.assign(signatures, 0);
    b.tally.assign(signatures, {0, 0, 0});

    // Whole-unit scores are summed per signature; any other scores are
    // added node by node in question order.
    bool whole = true;
    std::int64_t reach = 0;
    // Only the programs this candidate uses matter. The reach is added over all of them and so
    // bounds the total of each node, which counts a subset of the questions.
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto& program = b.places[r * kSlots + slotOf(b.runs[r].paper)];
        whole = whole && program.whole;
        reach += program.reach;
    }
    // 2^24 units are a score of 16384. One program that is not whole is enough to send the
    // candidate through the float sums.
    whole = whole && reach < kExactFloat;

    float* raw = b.raw.data();
    auto* answeredBy = b.signatureAnswered.data();
    if (whole) {
        b.signatureUnits.assign(signatures, 0);
        auto* sums = b.signatureUnits.data();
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
                    // Answers and units add up side by side. Three answered parts worth -512 units
                    // together give -512 * 65536 + 3; masking with kAnsweredBits then leaves just
                    // the 3.
                    std::int64_t sum = 0;
                    for (int part = 0; part < op.parts; ++part)
                        sum += maps[opMaps[op.maps + static_cast<std::uint32_t>(part)] + buffer[op.at + part]];
                    // Below zero a place counts as nothing, its answers still count.
                    if (m_settings.NegativeZero && (sum >> 16) < 0)
                        sum &= kAnsweredBits;
                    total += sum;
                }
                // Added rather than set, because the same signature can occur in several runs.
                sums[group.signature] += total;
            }
        }
        std::vector<std::int64_t>& totals = b.nodeUnits;
        totals.assign(b.nodes.size(), 0);
        for (std::size_t g = 0; g < signatures; ++g) {
            // The low bits hold how many answers were given, so anything but zero means that
            // something was answered.
            answeredBy[g] = (sums[g] & kAnsweredBits) != 0 ? 1 : 0;
            // The shift drops the answer count and keeps the sign: -512 * 65536 + 3 gives -512
            // again.
            const std::int64_t units = sums[g] >> 16;
            // Each question belongs to one signature only, so adding the signatures that contain a
            // node counts each of its questions once.
            for (const auto n : b.signatureNodes[g])
                totals[n] += units;
        }
        // Exact in float, as the units are below 2^24 and the factor is a power of two: 2560 units
        // give 2.5.
        for (std::size_t n = 0; n < b.nodes.size(); ++n)
            raw[n] = static_cast<float>(totals[n]) * kScoreUnit;
    } else {
        // Runs and ops are both in record order, so each node receives its scores in the same
        // order as in raw and rounds the same way.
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
                // Here too the floor is put on the question before it is added to the nodes.
                if (m_settings.NegativeZero && sum < 0)
                    sum = 0;
                answeredBy[op.signature] |= any;
                for (const auto n : members)
                    raw[n] += sum;
            }
        }
    }

    // Each count takes 16 bits of one word per signature: a node counts
    // at most kBufferPositions answers.
    b.packedTally.assign(signatures, 0);
    auto* packed = b.packedTally.data();
    const auto* countMaps = b.countMaps.data();
    for (const int paper : b.countPapers) {
        const auto slot = slotOf(paper);
        const auto& program = b.counts[static_cast<std::size_t>(paper) * kSlots + slot];
        const auto* ops = program.grouped.data();
        std::uint32_t i = 0;
        for (const auto& group : program.groups) {
            // A class of 2 adds 2^32. Three not answered, one wrong and five right thus give 5 *
            // 2^32 + 65536 + 3, taken apart again below.
            std::uint64_t total = 0;
            for (; i < group.end; ++i)
                total += std::uint64_t{1} << (16 * countMaps[ops[i].classes + buffer[ops[i].at]]);
            packed[group.signature] += total;
        }
    }
    auto* tally = b.tally.data();
    for (std::size_t g = 0; g < signatures; ++g)
        for (std::size_t k = 0; k < 3; ++k)
            tally[g][k] = static_cast<int>((packed[g] >> (16 * k)) & 0xFFFF);

    // Clears the entry while setting the raw score, so nothing from an earlier candidate is left
    // when the signatures are added in the next loop.
    for (std::size_t n = 0; n < b.nodes.size(); ++n)
        scores[n] = NodeScores{raw[n], 0, 0, 0, false};
    for (std::size_t g = 0; g < signatures; ++g)
        for (const auto n : b.signatureNodes[g]) {
            auto& out = scores[n];
            out.answered = out.answered || answeredBy[g] != 0;
            out.notAnswered = static_cast<std::uint16_t>(out.notAnswered + tally[g][kNotAnswered]);
            out.wrong = static_cast<std::uint16_t>(out.wrong + tally[g][kWrong]);
            out.correct = static_cast<std::uint16_t>(out.correct + tally[g][kRight]);
        }

    // If certainty was requested but could not be batched, the certainty array is left untouched,
    // and each node's own pass has to supply it.
    if (!m_batchCertainty || !certainty)
        return;
    b.certaintyTotal.assign(signatures, 0);
    b.codeCount.assign(signatures * kCertaintyCodes, 0);
    const auto* codeMark = b.codeMark.data();
    const auto* codeOf = b.codeOf.data();
    const auto* answerMaps = b.answerMaps.data();
    const auto* opMaps = b.certaintyOpMaps.data();
    // Shifted by the common offset, so the index of an answer is also the index of its mark. With
    // offset 60, marks[3] is buffer[63].
    const auto* marks = buffer + b.cmOffset;
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const auto& program = b.certainty[r * kSlots + slotOf(b.runs[r].paper)];
        const auto* ops = program.grouped.data();
        std::uint32_t i = 0;
        for (const auto& group : program.groups) {
            // Each signature has a row of kCertaintyCodes counters. Instead of filling in all the
            // detail fields per answer, the loop only counts how often each code occurs.
            auto* counts = b.codeCount.data() + static_cast<std::size_t>(group.signature) * kCertaintyCodes;
            std::int64_t total = 0;
            for (; i < group.end; ++i) {
                const auto& op = ops[i];
                std::int64_t sum = 0;
                for (int part = 0; part < op.parts; ++part) {
                    const int position = op.position + part;
                    // Flags and kind of the answer in four bits, which pick the row of codeOf; the
                    // mark byte picks the column.
                    const std::size_t bits =
                        answerMaps[opMaps[op.maps + static_cast<std::uint32_t>(part)] + buffer[position]];
                    const auto code = codeOf[bits * 256 + marks[position]];
                    ++counts[code];
                    sum += codeMark[code];
                }
                // The floor changes the total only. The codes of the parts are already counted and
                // still show in the detail.
                if (!op.single && m_settings.NegativeZero && sum < 0)
                    sum = 0;
                total += sum;
            }
            b.certaintyTotal[group.signature] += total;
        }
    }

    // Every count is a whole number, so the nodes' counts are the sums of
    // their signatures' counts in any order.
    const auto nodes = b.nodes.size();
    b.nodeCodeCount.assign(nodes * kCertaintyCodes, 0);
    std::vector<std::int64_t>& totals = b.certaintyTotal;
    std::vector<std::int64_t> nodeTotal(nodes, 0);
    for (std::size_t g = 0; g < signatures; ++g) {
        const auto* counts = b.codeCount.data() + g * kCertaintyCodes;
        for (const auto n : b.signatureNodes[g]) {
            nodeTotal[n] += totals[g];
            // Rows per node are laid out like those per signature, one counter for each code.
            auto* to = b.nodeCodeCount.data() + static_cast<std::size_t>(n) * kCertaintyCodes;
            for (int code = 0; code < kCertaintyCodes; ++code)
                to[code] += counts[code];
        }
    }
    const auto narrow = [](auto value) { return static_cast<std::uint16_t>(value); };
    for (std::size_t n = 0; n < nodes; ++n) {
        TCertaintyMarkDetail to;
        const auto* counts = b.nodeCodeCount.data() + n * kCertaintyCodes;
        for (std::size_t code = 0; code < static_cast<std::size_t>(kCertaintyCodes); ++code) {
            // Each code's share was taken from one sample answer, so a code seen seven times adds
            // seven times its share.
            const std::int32_t times = counts[code];
            if (times == 0)
                continue;
            const auto& from = b.codeDetail[code];
            // The fields passed through here are floats, so the multiplication is done in float
            // and the result is kept in that type.
            const auto scaled = [times](float share) { return static_cast<float>(share * static_cast<float>(times)); };
            to.Answered += from.Answered * times;
            to.CorrectCount += from.CorrectCount * times;
            to.BlankCount += from.BlankCount * times;
            to.MultipleCount += from.MultipleCount * times;
            to.CorrectMostSure += scaled(from.CorrectMostSure);
            to.WrongMostSure += scaled(from.WrongMostSure);
            to.CorrectOther += scaled(from.CorrectOther);
            to.WrongOther += scaled(from.WrongOther);
            to.NoCertainty += scaled(from.NoCertainty);
            for (std::size_t k = 0; k < to.CorrectByLevel.size(); ++k) {
                to.CorrectByLevel[k] += from.CorrectByLevel[k] * times;
                to.WrongByLevel[k] += from.WrongByLevel[k] * times;
            }
        }
        auto& out = certainty[n];
        out.total = static_cast<std::int32_t>(nodeTotal[n]);
        out.answered = narrow(to.Answered);
        out.correct = narrow(to.CorrectCount);
        out.blank = narrow(to.BlankCount);
        out.multiple = narrow(to.MultipleCount);
        out.correctMostSure = narrow(to.CorrectMostSure);
        out.wrongMostSure = narrow(to.WrongMostSure);
        out.correctOther = narrow(to.CorrectOther);
        out.wrongOther = narrow(to.WrongOther);
        out.noCertainty = narrow(to.NoCertainty);
        for (std::size_t k = 0; k < to.CorrectByLevel.size(); ++k) {
            out.correctByLevel[k] = narrow(to.CorrectByLevel[k]);
            out.wrongByLevel[k] = narrow(to.WrongByLevel[k]);
        }
    }
}

// Rebuilds the detail from counts stored by scoreBatch and finishes the percentage. It needs
// neither the candidate nor the node, so it can be called at a later time than the batch.
float ExamScorePlan::certaintyPercent(const NodeCertainty& counts, TCertaintyMarkDetail& detail) const
{
    // As the node's own pass: the counts start afresh, the last raw mark
    // stays where there are no answers.
    const float keptRaw = detail.CMRaw;
    detail = TCertaintyMarkDetail{};
    detail.CMRaw = keptRaw;
    detail.Answered = counts.answered;
    detail.CorrectCount = counts.correct;
    detail.BlankCount = counts.blank;
    detail.MultipleCount = counts.multiple;
    detail.CorrectMostSure = counts.correctMostSure;
    detail.WrongMostSure = counts.wrongMostSure;
    detail.CorrectOther = counts.correctOther;
    detail.WrongOther = counts.wrongOther;
    detail.NoCertainty = counts.noCertainty;
    for (std::size_t k = 0; k < detail.CorrectByLevel.size(); ++k) {
        detail.CorrectByLevel[k] = counts.correctByLevel[k];
        detail.WrongByLevel[k] = counts.wrongByLevel[k];
    }
    // The conversion is exact, because prepareBatch batches certainty only where the total stays
    // below 2^24.
    return finishCertainty(static_cast<float>(counts.total), detail);
}

} // namespace km
