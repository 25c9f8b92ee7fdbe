// The item statistics run. Everything that depends only on the answer key,
// the sheet and a candidate's exam version is worked out once into plans
// (which byte to read for a position and what each answer there means), so
// the walk over the candidates is one pass of table look-ups.
#include "reports/statistics/ItemStatsPass.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "reports/ReportRunContext.h"
#include "reports/statistics/ItemStatsPassParts.h"
#include "reports/statistics/ItemStatsPlans.h"
#include "reports/statistics/ItemStatsRules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace km {

using namespace itemstats;

// Binds references and computes nothing; the arguments must stay alive until go() returns.
ItemStatsPass::ItemStatsPass(ItemStats& theStats, const ItemStatsSource& theSource, TCandReportList& theCandidates,
    TExamInfo& theExam, const ItemStatsRun& theRun)
    : s(theStats), src(theSource), info(theSource.sheet.Info), list(theSource.scoring), cands(theCandidates),
      exam(theExam), run(theRun)
{
}

// The steps depend on each other: the version tables need both the plans and the counted
// candidates, and the finishing steps turn the raw tallies into the published figures. Clearing
// comes before the test for an empty key, so a run without a key leaves empty results rather than
// those of an earlier run.
void ItemStatsPass::go()
{
    s.clear();
    if (list.empty())
        return;
    planPositions();
    population();
    versionTables();
    walk();
    finishFrequencies();
    finishCertainty();
    kr20();
}

// Makes one plan for each position that counts, in ascending order of position. Later arrays such
// as uniform and paperOf are indexed by place in plans, not by position, so plans must not be
// reordered or cut once those are built.
void ItemStatsPass::planPositions()
{
    const ResponseRange range = ExamResponseRange(exam, info, src.papers);
    const QuestionRange questions = ExamQuestionRange(exam, info, list);
    const std::string key = BuildAnswerKeyText(list, src.sheet);
    // One element longer than the number of positions, because it is indexed by the 1-based
    // position itself; element 0 goes unused.
    keyIndex.assign(std::size_t(kMaxResponses) + 1, 0);
    for (int L = std::max(range.first, 1); L <= std::min(range.last, kMaxResponses); ++L) {
        const int paper = ScoringPaperOfResponse(info, L);
        if (paper == kNoPaper)
            continue;
        includedIndexCheck(paper, 0, kMaxPapers - 1, "paper");
        const TPaperScoring* block = PaperScoringOfIndex(list, paper);
        const TPaperSpec* spec = PaperSpecOfIndex(info, paper);
        if (!block || !spec)
            continue;
        PositionPlan p;
        p.position = L;
        p.paper = paper;
        p.single = IsSingleAnswerSpec(*spec);
        p.question = QuestionOfResponse(p.single, *block, L);
        // A range that is not contiguous can hold positions of other exams, so there a position
        // needs a question, and further down that question must belong to the exam.
        if (!range.contiguous && p.question == 0)
            continue;
        const TQuestionScoring* record = scoring::recordAt(list, p.question);
        if (!record)
            continue;
        if (scoring::excludedTestQuestion(*record, src.settings.IncludeTestQns))
            continue;
        if (!range.contiguous && !IsQuestionInExam(exam, src.papers, questions, p.question))
            continue;
        int q = 0;
        p.startsQuestion = IsFirstPartOfQuestion(p.single, *block, L, q);
        p.endsQuestion = IsLastPartOfQuestion(p.single, *block, L);
        p.negativeZero = !p.single && src.settings.NegativeZero;
        p.subTestScoreIndex = SubTestOfQuestion(exam, src.papers, p.question).ScoreIndex;
        // A key text shorter than the sheet is read as '*' past its end, and '*' gives key index
        // 0. A negative index is also raised to 0, because the value is stored in an unsigned byte
        // below.
        const char k = key.size() >= std::size_t(L) ? key[std::size_t(L) - 1] : '*';
        keyIndex[std::size_t(L)] = k == '*' ? 0 : std::max(0, ResponseIndex(info, p.single, k));
        plans.push_back(p);
        s.m_counted[std::size_t(L) - 1] = true;
        for (std::size_t g = 0; g < 3; ++g)
            s.m_groupResponses[(std::size_t(L) - 1) * 3 + g].Key = std::uint8_t(keyIndex[std::size_t(L)]);
    }
    // A question cut by the range, or a later part left out, still
    // starts and ends within the positions walked.
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // If the range begins at part 3 of a question, no plan would be marked as its start.
        // Comparing neighbours marks the first and last plan of each run of the same question and
        // paper, on top of the marks set above.
        if (i == 0 || plans[i - 1].question != plans[i].question || plans[i - 1].paper != plans[i].paper)
            plans[i].startsQuestion = true;
        if (i + 1 == plans.size() || plans[i + 1].question != plans[i].question
            || plans[i + 1].paper != plans[i].paper)
            plans[i].endsQuestion = true;
    }
    // A question's sums are added run by run: should a question number
    // come back in a later run, its runs must add up in order, on one core.
    std::set<int> summed;
    // The insertion fails when the question has already started a run. The flag is only ever
    // cleared here, so one repeat settles it for the whole run.
    for (const PositionPlan& p : plans)
        if (p.startsQuestion && !summed.insert(p.question).second)
            apart = false;
    singleTable = indexTable(info, true);
    partsTable = indexTable(info, false);
}

// The candidates counted: included by the exam index and scored on the
// exam; they alone take ranks 1 to N.
void ItemStatsPass::population()
{
    for (std::size_t i = 0; i < cands.Count(); ++i) {
        const TCandidateInfo& c = cands[i];
        if (includedBySelection(c, src.examIndex) && tookExam(c, exam.ScoreIndex))
            counted.push_back(&cands[i]);
    }
    s.m_count = int(counted.size());
}

// Slot 0 stands for reading the sheet as it is, and takes any version outside the mapped range as
// well as every version when the key has no version slots.
int ItemStatsPass::versionSlot(const ScoringList& list, int version)
{
    if (version < kFirstMappedVersion || version > kLastMappedVersion || list.header().LastVersionSlot < 0)
        return 0;
    return version;
}

// The plans of every version a counted candidate has on some paper.
void ItemStatsPass::versionTables()
{
    std::array<bool, kVersionTables> wanted{};
    // Table 0 is built even if no candidate needs it, since uniformity() compares the others with
    // it and falls back on it.
    wanted[0] = true;
    for (const TCandidateInfo* c : counted)
        for (int p = 0; p < kMaxPapers; ++p)
            wanted[std::size_t(versionSlot(list, c->Versions[std::size_t(p)]))] = true;
    buffer.assign(std::size_t(kMaxResponses) + 1, kNoResponse);
    // Tables of versions nobody has stay empty, and uniformity() takes emptiness to mean unused.
    for (int v = 0; v < kVersionTables; ++v)
        if (wanted[std::size_t(v)])
            tables[std::size_t(v)] = buildTable(v);
}

// Asks the ordinary scoring functions about each possible answer at each planned position, by
// writing that one answer into an otherwise blank response text. The walk can then look up
// validity, correctness and score, and the rules stay in one place.
std::vector<VersionEntry> ItemStatsPass::buildTable(int version)
{
    std::vector<VersionEntry> table(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const PositionPlan& p = plans[i];
        const TPaperScoring& block = *PaperScoringOfIndex(list, p.paper);
        VersionEntry& e = table[i];
        // The plan's position is where the figures are kept; the source is where a candidate with
        // this version has the answer. Buffer and scoring calls below use the source, while the
        // key comes from the plan's position.
        e.source = VersionedResponsePosition(p.single, block, list, version, p.position);
        includedIndexCheck(e.source, 1, kMaxResponses, "position");
        const int record = scoring::keyRecord(list, info, QuestionOfResponse(p.single, block, e.source), version);
        const TQuestionScoring* r = scoring::recordAt(list, record);
        const int parts = std::max<int>(block.Parts, 1);
        // With 4 parts from response 11, source 18 gives (18 - 11) % 4 = 3, the fourth part. The
        // lower limit of 1 on the part count prevents a division by zero.
        const int part = p.single ? 0 : (e.source - block.FirstResponse) % parts; // 0-based
        // Single-answer positions count whatever their record holds. A part counts only if it has
        // a record, is in use and is not keyed as don't-know.
        e.counted = p.single
                    || (r && IsPartInUse(list, e.source, block)
                        && r->Values[std::size_t(std::min(part + 1, kMaxItemsPerQuestion))] != kKeyDontKnow);
        const bool scored = p.single || (r && part + 1 <= r->ItemCount);
        const int items = r ? scoring::usableItems(*r) : 0;
        const int key = keyIndex[std::size_t(p.position)];
        // Runs through all 28 response slots: -1 for a multiple mark, 0 for no response, then the
        // letters 1 to 26.
        for (int u = -1; u <= 26; ++u) {
            const std::size_t slot = std::size_t(responseSlot(u));
            buffer[std::size_t(e.source) - 1] = characterOfIndex(info, p.single, u);
            const std::string_view text(buffer.data(), buffer.size() - 1);
            const bool valid = IsValidAnswer(list, info, text, version, p.single, p.paper, e.source, src.settings);
            const bool correct =
                valid && IsCorrectAnswer(list, info, text, version, p.single, p.paper, e.source, src.settings);
            int to = u;
            // An invalid letter beyond the question's usable answers is counted as no response:
            // letter 5 of a question with 4 answers goes to slot 1 rather than slot 6.
            if (!valid && p.single && u > items)
                to = 0;
            e.countSlot[slot] = std::uint8_t(responseSlot(to));
            std::uint8_t flags = (valid ? kValid : 0) | (correct ? kCorrect : 0);
            if (to == key)
                flags |= kKeyAnswer;
            else if (to >= 1 && !(!p.single && to == 1))
                flags |= kOtherAnswer; // a don't-know answer is no wrong letter
            e.flags[slot] = flags;
            e.score[slot] = scored && r ? ResponseScore(block, *r, info, text, e.source, p.single, part + 1,
                                              src.settings)
                                        : 0.0f;
            // The place must be blank again before the next position is tried, or its scoring
            // would see two answers.
            buffer[std::size_t(e.source) - 1] = kNoResponse;
        }
    }
    return table;
}

// V is the first rank of the block and X the one past its last, both 0-based. Neighbouring whole
// blocks in the same group and fifth are joined, so blocks 0 to 3 and 3 to 5 become one segment 0
// to 5. A block that straddles a bound stays alone, and its group and fifth of 0 are mere fillers.
void ItemStatsPass::addSegment(std::size_t V, std::size_t X, const BlockShare& share)
{
    const bool whole = share.whole;
    if (whole && !segments.empty() && segments.back().whole && segments.back().end == V
        && segments.back().group == share.groups[0].to && segments.back().fifth == share.fifths[0].to) {
        segments.back().end = X;
        return;
    }
    segments.push_back(Segment{V, X, whole, whole ? share.groups[0].to : 0, whole ? share.fifths[0].to : 0});
}

void ItemStatsPass::rankCandidates()
{
    const int N = s.m_count;
    // For N = 100 and 33.33 percent G is 33, so the group bounds are 0, 33, 67 and 100; the middle
    // group takes what is left.
    const int G = int(roundHalfEven(N * run.groupPercent / 100.0));
    s.m_upperGroupSize = G;
    const std::array<double, 4> groupBounds{0.0, double(G), double(N - G), double(N)};
    std::array<double, 6> fifthBounds{};
    // These bounds need not be whole: for N = 12 they fall at 2.4, 4.8, 7.2 and 9.6, so even a
    // single candidate may be shared between two fifths.
    for (int i = 0; i <= 5; ++i)
        fifthBounds[std::size_t(i)] = i * double(N) / 5;
    ranks.resize(counted.size());
    std::size_t V = 0;
    while (V < counted.size()) {
        const float T = counted[V]->score(exam.ScoreIndex).Raw;
        std::size_t X = V + 1;
        // Candidates with equal scores are handled as one block, so that their chance order in the
        // list cannot decide who lands in the upper group. With bounds at 3 and 7, a tie over
        // ranks 3 to 5 is shared between the upper and the middle group.
        while (X < counted.size() && sameScore(counted[X]->score(exam.ScoreIndex).Raw, T))
            ++X;
        BlockShare share;
        share.groupCount = blockShares(groupBounds, int(V) + 1, int(X), share.groups);
        share.fifthCount = blockShares(fifthBounds, int(V) + 1, int(X), share.fifths);
        share.whole = share.groupCount == 1 && share.groups[0].covered == share.groups[0].length
                      && share.fifthCount == 1 && share.fifths[0].covered == share.fifths[0].length;
        for (std::size_t r = V; r < X; ++r) {
            const TExamScoreEntry& e = counted[r]->score(exam.ScoreIndex);
            // The block is appended after this loop, so the current size is already its index.
            ranks[r] = Rank{e.Raw, e.Weighted, std::uint32_t(blocks.size())};
            rankRaw.push_back(e.Raw);
            auto& codes = counted[r]->ResponseCodes;
            // Points into the candidate's own response codes, so these must not be resized during
            // the run. The pointer is writable because the cleared changed-by-hand flags go back
            // through it.
            rankCodes.push_back(reinterpret_cast<unsigned char*>(codes.data()));
            rankCodesSize.push_back(codes.size());
            rankWeighted.push_back(e.Weighted);
        }
        blocks.push_back(share);
        addSegment(V, X, share);
        V = X;
    }
    // By rank: the version table of each paper and the sub-tests taken.
    const std::size_t n = counted.size();
    // One row of n ranks for each paper: paper p, rank r is at p * n + r, so a walk down the ranks
    // of one paper reads neighbouring bytes.
    versionOf.assign(std::size_t(kMaxPapers) * n, 0);
    for (std::size_t r = 0; r < n; ++r)
        for (int p = 0; p < kMaxPapers; ++p)
            versionOf[std::size_t(p) * n + r] =
                std::uint8_t(versionSlot(list, counted[r]->Versions[std::size_t(p)]));
    std::map<int, std::size_t> nodes;
    for (PositionPlan& p : plans) {
        // A sub-test met for the first time gets the next free row number; one met before keeps
        // its row, because emplace leaves an existing entry alone.
        const auto found = nodes.emplace(p.subTestScoreIndex, nodes.size()).first;
        p.tookIndex = found->second;
    }
    took.assign(nodes.size() * n, 0);
    for (const auto& [scoreIndex, k] : nodes)
        for (std::size_t r = 0; r < n; ++r)
            took[k * n + r] = std::uint8_t(tookExam(*counted[r], scoreIndex));
}

// Whether every version reads a position alike (the same record behind
// it), and whether every counted candidate took each sub-test.
void ItemStatsPass::uniformity()
{
    paperOf.resize(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i)
        paperOf[i] = std::uint8_t(plans[i].paper);
    for (int v = 0; v < kVersionTables; ++v) {
        auto& placeOf = sources[std::size_t(v)];
        // Unbuilt versions borrow the places of table 0, so each version has a full list.
        const auto& t = tables[std::size_t(v)].empty() ? tables[0] : tables[std::size_t(v)];
        placeOf.resize(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i)
            placeOf[i] = t[i].source;
    }
    uniform.assign(plans.size(), true);
    const auto& base = tables[0];
    for (int v = 1; v < kVersionTables; ++v) {
        const auto& t = tables[std::size_t(v)];
        if (t.empty())
            continue;
        // The source is left out of the comparison on purpose: versions may read a position from
        // different places and still be uniform, as long as every answer there means and scores
        // the same.
        for (std::size_t i = 0; i < plans.size(); ++i)
            if (t[i].flags != base[i].flags || t[i].countSlot != base[i].countSlot || t[i].score != base[i].score
                || t[i].counted != base[i].counted)
                uniform[i] = false;
    }
    const std::size_t n = counted.size();
    // With no candidates the row count cannot be worked out by division, and the list stays empty.
    tookAll.assign(n ? took.size() / n : 0, true);
    for (std::size_t k = 0; k < tookAll.size(); ++k)
        for (std::size_t r = 0; r < n; ++r)
            if (!took[k * n + r])
                tookAll[k] = false;
}

// The pass object lives for this one call, so plans, tables and ranks are gone afterwards and the
// results remain in stats.
void runItemStatsPass(ItemStats& stats, const ItemStatsSource& source, TCandReportList& candidates, TExamInfo& exam,
    const ItemStatsRun& run)
{
    ItemStatsPass(stats, source, candidates, exam, run).go();
}

} // namespace km
