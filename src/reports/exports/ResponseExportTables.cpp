// Building the response export's tables: a node's cells, and per version
// the outcome of every class of response byte, worked out by asking the
// marking core about one sample byte of each class.
#include "reports/exports/ResponseExportTables.h"

#include "foundation/controls/Tools.h"
#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "reports/exports/ExportRecordWriter.h"

#include <algorithm>
#include <bit>

namespace km::response_export {

namespace {

// Sorts the 256 byte values into classes, lays out an exam node's cells and tabulates what each
// class gives at each cell. The constructor picks one sample byte per class. plan() builds a
// node's cells and segments once, and versioned() and takenPositions() take parts of that plan and
// fill in one version's tables on first request. Outcomes come from putting each sample into the
// shared m_scratch string and questioning the marking core, so that string has to be blank again
// after every cell. Score and separator texts go into one pool and are referred to by offset,
// because the pool's block can move as it grows.
constexpr char kNoKey = '*';
constexpr int kNoSample = -1;

// Position 0, negative positions and anything past 2400 become kOutside, so 2400 stays 2400 and
// 2401 becomes 0. The range test comes before the cast, since a large position would wrap in 16
// bits.
std::uint16_t bufferIndex(int position) noexcept
{
    return position >= 1 && std::size_t(position) <= kResponseLength ? std::uint16_t(position)
                                                                       : std::uint16_t(kOutside);
}

} // namespace

// Only the end of the block carries slack; an earlier text has the following texts and the final
// slack behind it. Adding ",*" to an empty pool gives offset 0, size 2 and 18 bytes in the block;
// the next text drops the 16 slack bytes and starts at offset 2.
TextPool::Text TextPool::add(std::string_view text)
{
    // Drop the slack of the last text, add this one and slack after it.
    if (!m_bytes.empty())
        m_bytes.resize(m_bytes.size() - kSlack);
    Text made{std::uint32_t(m_bytes.size()), std::uint32_t(text.size())};
    m_bytes.append(text);
    m_bytes.append(kSlack, '\0');
    m_longest = std::max(m_longest, text.size());
    return made;
}

// The copied Job still holds references and string views, so the scoring list, settings, key,
// feedback and separators must outlive this object. The scratch string starts with no response at
// all 2400 positions.
ResponseExportTables::ResponseExportTables(const Job& job) : m_job(job), m_scratch(kResponseLength, kNoResponse)
{
    const TSheetDefInfo& info = job.info;
    m_singleSample.fill(kNoSample);
    m_partSample.fill(kNoSample);
    for (int b = 0; b < 256; ++b) {
        const char c = responseCharacter(char(b));
        const auto byte = std::size_t(b);
        // A gives class 1, C gives 3 and Z gives 26. Every other character shares class 0.
        m_singleClass[byte] = c >= 'A' && c <= 'Z' ? std::uint8_t(c - 'A' + 1) : std::uint8_t(0);
        // The true character is tested first, so it wins if both characters are the same.
        m_partClass[byte] = c == info.TrueChar ? 1 : c == info.FalseChar ? 2 : 0;
        // The first byte value met in a class becomes its sample, and later ones are ignored. A
        // class that no byte falls into keeps kNoSample.
        if (m_singleSample[m_singleClass[byte]] == kNoSample)
            m_singleSample[m_singleClass[byte]] = b;
        if (m_partSample[m_partClass[byte]] == kNoSample)
            m_partSample[m_partClass[byte]] = b;
        m_shown[byte] = StripResponseFlag(char(b));
        m_answered[byte] = !scoring::isBlankOrMissing(c);
        // A tag's place in CMTags is its level, counted from 0. Characters that are not tags, and
        // tags beyond the last supported level, give -1.
        const auto tag = info.CMTags.find(c);
        m_tagLevel[byte] = tag != std::string::npos && tag < std::size_t(kMaxCertaintyLevels) ? int(tag) : -1;
    }
    const std::string sep(job.listSeparator);
    // Level -1 (no mark) is stored at index 0, hence the +1 here and in certaintyText(). Level 4
    // lies at index 5, the last of the six slots.
    for (int correct = 0; correct < 2; ++correct)
        for (int level = -1; level < kMaxCertaintyLevels; ++level)
            m_certaintyTexts[std::size_t(correct)][std::size_t(level + 1)]
                = m_texts.add(sep + std::to_string(CertaintyScore(info, level, correct != 0, job.settings)));
    m_unkeyed = m_texts.add(sep + "*.*");
    m_separator = m_texts.add(sep);
    m_star = m_texts.add(sep + "*");
}

TextPool::Text ResponseExportTables::scoreText(float score)
{
    // The key is the bit pattern of the score, so equal bits share one pooled text and no float
    // comparison is involved. 0.0 and -0.0 have different bits and get separate entries.
    const auto [found, added] = m_scores.try_emplace(std::bit_cast<std::uint32_t>(score));
    if (added)
        found->second = m_texts.add(std::string(m_job.listSeparator)
            + formatFixed(score, m_job.decimals, m_job.decimalSeparator));
    return found->second;
}

// Plans are found by the node's address, so a node must stay in place while the tables are in use.
// Each plan is held by pointer, which keeps returned references valid when m_plans grows.
NodePlan& ResponseExportTables::plan(TExamInfo& node)
{
    for (auto& [kept, made] : m_plans)
        if (kept == &node)
            return *made;
    auto made = std::make_unique<NodePlan>();
    buildCells(node, *made);
    return *m_plans.emplace_back(&node, std::move(made)).second;
}

// Walks the node's question range while c counts master positions. A position is used up even
// where no cell results, because the key and the marks are laid out by position and later cells
// would otherwise read their neighbours' entries.
void ResponseExportTables::buildCells(TExamInfo& node, NodePlan& plan)
{
    const ScoringList& list = m_job.scoring;
    const TSheetDefInfo& info = m_job.info;
    const QuestionRange range = ExamQuestionRange(node, info, list);
    plan.firstQuestion = range.first;
    const std::string sep(m_job.listSeparator);
    // A position beyond the key text reads as no response, not as '*', so such a cell is not
    // treated as unkeyed.
    const auto keyAt = [&](int position) {
        return position >= 1 && std::size_t(position) <= m_job.key.size() ? m_job.key[std::size_t(position) - 1]
                                                                           : kNoResponse;
    };
    // place() increments c before using it, so the first position of a contiguous range is
    // node.FirstResponse itself, and that of any other range is 1.
    int c = range.contiguous ? node.FirstResponse - 1 : 0;
    // The end is exclusive. Capping it at the record count plus one keeps recordAt() within the
    // list.
    const int end = std::min(range.end, scoring::recordCount(list) + 1);
    for (int i = std::max(range.first, 1); i < end; ++i) {
        const int paper = ScoringPaperOfQuestion(info, i);
        if (paper == kNoPaper)
            continue;
        const TPaperSpec& spec = *PaperSpecOfIndex(info, paper);
        Cell cell;
        cell.block = PaperScoringOfIndex(list, paper);
        cell.record = scoring::recordAt(list, i);
        cell.question = i;
        cell.paper = paper;
        const bool inNode = IsQuestionInExam(node, m_job.papers, range, i);
        const bool counted = m_job.settings.IncludeTestQns || !cell.record->TestQuestion;
        const bool single = IsSingleAnswerSpec(spec);
        // Fills in the fields that differ from part to part; the same Cell is reused for all parts
        // of a question, so each of them is overwritten on every call.
        const auto place = [&](int part) {
            cell.position = ++c;
            cell.part = part;
            cell.markAt = bufferIndex(node.CMOffset + cell.position);
            cell.unkeyed = keyAt(cell.position) == kNoKey;
            cell.counted = counted && !cell.unkeyed;
            // With responses run together, only the first question of the range starts a column
            // among single-answer questions; true/false parts always start their own.
            cell.separated = !single || m_job.commaSeparated || i == range.first;
            cell.feedback = single && m_job.feedback.size() >= std::size_t(i);
            if (cell.feedback) {
                const std::string& text = m_job.feedback[std::size_t(i) - 1];
                cell.feedbackText = m_texts.add(sep + quotedExportText(exportTextValue(text), "\""));
            }
        };
        if (single) {
            place(0);
            if (cell.record->ItemCount > 0 && inNode)
                plan.cells.push_back(cell);
            continue;
        }
        // All parts of the paper's layout use up positions, but only those within ItemCount become
        // cells. With 5 parts and an ItemCount of 3, the question gives three cells and the next
        // one starts five positions on.
        for (int part = 1; part <= spec.Parts; ++part) {
            place(part);
            if (part <= cell.record->ItemCount && inNode)
                plan.cells.push_back(cell);
        }
    }
    // Segments are half-open index ranges into plan.cells. Cells of papers 1, 1, 2 give [0, 2) and
    // [2, 3), and a paper that returns after another one gets a new segment.
    for (std::size_t at = 0; at < plan.cells.size(); ++at) {
        const Cell& cell = plan.cells[at];
        if (plan.segments.empty() || plan.segments.back().paper != cell.paper) {
            Segment& segment = plan.segments.emplace_back();
            segment.begin = at;
            segment.paper = cell.paper;
            segment.single = IsSingleAnswerSpec(*PaperSpecOfIndex(info, cell.paper));
        }
        plan.segments.back().end = at + 1;
    }

    // The papers whose answers can show that the node was taken: every
    // paper that holds a question.
    for (int j = 1; j <= scoring::recordCount(list); ++j) {
        const int paper = ScoringPaperOfQuestion(info, j);
        if (paper == kNoPaper)
            continue;
        // Keeps one entry per paper, in order of first appearance. A paper with no question in
        // this node is entered too; its position lists simply come out empty.
        const bool known = std::any_of(plan.taken.begin(), plan.taken.end(),
            [paper](const TakenPositions& taken) { return taken.paper == paper; });
        if (!known)
            plan.taken.emplace_back().paper = paper;
    }
}

// The version indexes the array unchecked, so it must lie between 0 and 99. The segment must
// belong to the given plan, as its begin and end refer to that plan's cells.
const VersionedCells& ResponseExportTables::versioned(NodePlan& plan, Segment& segment, int version)
{
    auto& slot = segment.versions[std::size_t(version)];
    if (!slot) {
        slot = std::make_unique<VersionedCells>();
        const std::size_t cells = segment.end - segment.begin;
        slot->classes = segment.single ? kSingleClasses : kPartClasses;
        slot->at.resize(cells);
        // Outcomes lie cell after cell: with 3 classes, those of the third cell start at index 6.
        slot->outcomes.resize(cells * slot->classes);
        for (std::size_t i = 0; i < cells; ++i)
            buildOutcomes(plan.cells[segment.begin + i], version, segment.single, slot->at[i],
                slot->outcomes.data() + i * slot->classes);
    }
    return *slot;
}

void ResponseExportTables::buildOutcomes(const Cell& cell, int version, bool single, std::uint16_t& answerAt,
    Outcome* outcomes)
{
    const ScoringList& list = m_job.scoring;
    const TSheetDefInfo& info = m_job.info;
    const ScoringSettings& settings = m_job.settings;
    // On a single-answer paper the version decides where the answer lies, while true/false parts
    // stay at their master position.
    const int at = single ? VersionedResponsePosition(true, *cell.block, list, version, cell.position) : cell.position;
    answerAt = bufferIndex(at);
    // The certainty level is asked with the first tag as the mark, at a
    // position that is not the answer's: level 0 back means the answer has
    // a level, and then the candidate's mark gives it.
    const bool tagged = m_job.certainty && !info.CMTags.empty();
    // Position 1 serves for the mark unless the answer is there, in which case 2 does.
    const int markPosition = at == 1 ? 2 : 1;
    if (tagged)
        m_scratch[std::size_t(markPosition) - 1] = info.CMTags.front();
    const std::size_t classes = single ? kSingleClasses : kPartClasses;
    for (std::size_t cls = 0; cls < classes; ++cls) {
        const int sample = single ? m_singleSample[cls] : m_partSample[cls];
        // No byte maps to a class without a sample, so its outcome is never looked up and can stay
        // empty.
        if (sample == kNoSample)
            continue;
        // An answer outside the string reads as no response whatever the class.
        if (answerAt != kOutside)
            m_scratch[std::size_t(at) - 1] = char(sample);
        Outcome& outcome = outcomes[cls];
        const float score = ResponseScore(*cell.block, *cell.record, info, m_scratch, at, single, cell.part, settings);
        // An unkeyed cell shows "*.*" instead of its score, but its flags are still worked out
        // below.
        const TextPool::Text text = cell.unkeyed ? m_unkeyed : scoreText(score);
        outcome.scoreAt = text.at;
        outcome.scoreSize = std::uint16_t(text.size);
        if (IsValidAnswer(list, info, m_scratch, version, single, cell.paper, at, settings))
            outcome.flags |= Outcome::Valid;
        if (IsCorrectAnswer(list, info, m_scratch, version, single, cell.paper, at, settings))
            outcome.flags |= Outcome::Correct;
        if (m_job.certainty) {
            bool correct = false;
            const int level = CertaintyLevelOfResponse(list, info, m_scratch, at, markPosition, single, cell.paper,
                version, correct, settings);
            if (tagged && level == 0)
                outcome.flags |= Outcome::Levelled;
            if (correct)
                outcome.flags |= Outcome::LevelCorrect;
        }
    }
    // Blank both positions again, because the next cell's outcomes are worked out on the same
    // string and a leftover answer or mark could affect them. The check avoids writing outside the
    // string.
    if (answerAt != kOutside)
        m_scratch[std::size_t(at) - 1] = kNoResponse;
    m_scratch[std::size_t(markPosition) - 1] = kNoResponse;
}

// The result is cached in the taken entry by version only, so that entry must come from this
// node's own plan. The version must lie between 0 and 99.
const std::vector<std::uint16_t>& ResponseExportTables::takenPositions(TExamInfo& node, TakenPositions& taken,
    int version)
{
    auto& slot = taken.versions[std::size_t(version)];
    if (slot)
        return *slot;
    // The positions the node's score counts, as the score walks them: every
    // question of the list in order from position 1, its key (and whether it
    // counts) from the record the version shows in its place.
    slot = std::make_unique<std::vector<std::uint16_t>>();
    const ScoringList& list = m_job.scoring;
    const TSheetDefInfo& info = m_job.info;
    const QuestionRange range = ExamQuestionRange(node, info, list);
    int position = 1;
    for (int j = 1; j <= scoring::recordCount(list); ++j) {
        const int paper = ScoringPaperOfQuestion(info, j);
        if (paper == kNoPaper)
            continue;
        const TPaperSpec& spec = *PaperSpecOfIndex(info, paper);
        if (paper != taken.paper) {
            // Questions of other papers only move the position on. After two single-answer
            // questions and one of 5 parts, the next question starts at position 8.
            position += IsSingleAnswerSpec(spec) ? 1 : std::max<int>(spec.Parts, 0);
            continue;
        }
        const int keyRecord = scoring::keyRecord(list, info, j, version);
        const TQuestionScoring& record = *scoring::recordAt(list, keyRecord);
        // Membership and the test-question rule are applied to the record the version shows here,
        // not to question j, so the same position can count in one version and not in another.
        const bool counted = IsQuestionInExam(node, m_job.papers, range, keyRecord)
            && !scoring::excludedTestQuestion(record, m_job.settings.IncludeTestQns);
        const auto note = [&] {
            if (counted && bufferIndex(position) != kOutside)
                slot->push_back(std::uint16_t(position));
        };
        if (IsSingleAnswerSpec(spec)) {
            note();
            ++position;
            continue;
        }
        for (int part = 1; part <= spec.Parts; ++part) {
            // Parts beyond the record's ItemCount are not noted, but they still take up a
            // position.
            if (part <= record.ItemCount)
                note();
            ++position;
        }
    }
    return *slot;
}

} // namespace km::response_export
