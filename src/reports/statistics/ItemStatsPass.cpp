// The item statistics run. Everything that depends only on the answer key,
// the sheet and a candidate's exam version is worked out once into plans
// (which byte to read for a position and what each answer there means), so
// the walk over the candidates is one pass of table look-ups.
#include "reports/statistics/ItemStatsPass.h"

#include "foundation/text/Numbers.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/services/Progress.h"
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
#include "reports/statistics/ItemStatsPlans.h"
#include "reports/statistics/ItemStatsRules.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace km {

using namespace itemstats;

namespace {

// Positions laid out at a time (rounded up to a whole question): the
// layout of a stretch takes this many bytes per candidate, once per core.
constexpr std::size_t kStretch = 512;
// On several cores the positions are cut finer, into about this many
// stretches a core, so that a core done early takes another; but never
// below kFewestPositions, whose layout costs more than it spreads.
constexpr std::size_t kStretchesPerCore = 6;
constexpr std::size_t kFewestPositions = 48;
// Stretches handed out between two progress reports, a core.
constexpr std::size_t kStretchesPerReport = 2;

// Candidates ahead whose responses the layout asks the memory for.
constexpr std::size_t kPrefetchAhead = 4;

// Whether a byte of [codes, codes + size) holds the changed-by-hand flag,
// looked at eight bytes a step.
bool anyChangedByHand(const unsigned char* codes, std::size_t size)
{
    constexpr std::uint64_t kFlags = 0x0101010101010101ull * kChangedByHandFlag;
    std::uint64_t seen = 0;
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, codes + k, sizeof word);
        seen |= word;
    }
    for (; k < size; ++k)
        seen |= codes[k];
    return (seen & kFlags) != 0;
}

// Hides the gauge however the run ends.
struct GaugeScope {
    Progress* progress;
    ~GaugeScope()
    {
        if (progress)
            progress->gaugeHide();
    }
};

} // namespace

// One run: the plans, the pass over the candidates, then frequencies,
// certainty marking and KR-20.
class ItemStatsPass {
public:
    ItemStatsPass(ItemStats& theStats, const ItemStatsSource& theSource, TCandReportList& theCandidates,
        TExamInfo& theExam, const ItemStatsRun& theRun)
        : s(theStats), src(theSource), info(theSource.sheet.Info), list(theSource.scoring), cands(theCandidates),
          exam(theExam), run(theRun)
    {
    }

    void go()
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

private:
    void planPositions()
    {
        const ResponseRange range = ExamResponseRange(exam, info, src.papers);
        const QuestionRange questions = ExamQuestionRange(exam, info, list);
        const std::string key = BuildAnswerKeyText(list, src.sheet);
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
            if (i == 0 || plans[i - 1].question != plans[i].question || plans[i - 1].paper != plans[i].paper)
                plans[i].startsQuestion = true;
            if (i + 1 == plans.size() || plans[i + 1].question != plans[i].question
                || plans[i + 1].paper != plans[i].paper)
                plans[i].endsQuestion = true;
        }
        // A question's sums are added run by run: should a question number
        // come back in a later run, its runs must add up in order, on one core.
        std::set<int> summed;
        for (const PositionPlan& p : plans)
            if (p.startsQuestion && !summed.insert(p.question).second)
                apart = false;
        singleTable = indexTable(info, true);
        partsTable = indexTable(info, false);
    }

    // The candidates counted: included by the exam index and scored on the
    // exam; they alone take ranks 1 to N.
    void population()
    {
        for (std::size_t i = 0; i < cands.Count(); ++i) {
            const TCandidateInfo& c = cands[i];
            if (includedBySelection(c, src.examIndex) && tookExam(c, exam.ScoreIndex))
                counted.push_back(&cands[i]);
        }
        s.m_count = int(counted.size());
    }

    static int versionSlot(const ScoringList& list, int version)
    {
        if (version < kFirstMappedVersion || version > kLastMappedVersion || list.header().LastVersionSlot < 0)
            return 0;
        return version;
    }

    // The plans of every version a counted candidate has on some paper.
    void versionTables()
    {
        std::array<bool, kVersionTables> wanted{};
        wanted[0] = true;
        for (const TCandidateInfo* c : counted)
            for (int p = 0; p < kMaxPapers; ++p)
                wanted[std::size_t(versionSlot(list, c->Versions[std::size_t(p)]))] = true;
        buffer.assign(std::size_t(kMaxResponses) + 1, kNoResponse);
        for (int v = 0; v < kVersionTables; ++v)
            if (wanted[std::size_t(v)])
                tables[std::size_t(v)] = buildTable(v);
    }

    std::vector<VersionEntry> buildTable(int version)
    {
        std::vector<VersionEntry> table(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const PositionPlan& p = plans[i];
            const TPaperScoring& block = *PaperScoringOfIndex(list, p.paper);
            VersionEntry& e = table[i];
            e.source = VersionedResponsePosition(p.single, block, list, version, p.position);
            includedIndexCheck(e.source, 1, kMaxResponses, "position");
            const int record = scoring::keyRecord(list, info, QuestionOfResponse(p.single, block, e.source), version);
            const TQuestionScoring* r = scoring::recordAt(list, record);
            const int parts = std::max<int>(block.Parts, 1);
            const int part = p.single ? 0 : (e.source - block.FirstResponse) % parts; // 0-based
            e.counted = p.single
                        || (r && IsPartInUse(list, e.source, block)
                            && r->Values[std::size_t(std::min(part + 1, kMaxItemsPerQuestion))] != kKeyDontKnow);
            const bool scored = p.single || (r && part + 1 <= r->ItemCount);
            const int items = r ? scoring::usableItems(*r) : 0;
            const int key = keyIndex[std::size_t(p.position)];
            for (int u = -1; u <= 26; ++u) {
                const std::size_t slot = std::size_t(responseSlot(u));
                buffer[std::size_t(e.source) - 1] = characterOfIndex(info, p.single, u);
                const std::string_view text(buffer.data(), buffer.size() - 1);
                const bool valid = IsValidAnswer(list, info, text, version, p.single, p.paper, e.source, src.settings);
                const bool correct =
                    valid && IsCorrectAnswer(list, info, text, version, p.single, p.paper, e.source, src.settings);
                int to = u;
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
                buffer[std::size_t(e.source) - 1] = kNoResponse;
            }
        }
        return table;
    }

    // The ranks of the counted candidates: raw and weighted score, and the
    // shares of the block of equal scores each belongs to.
    struct Rank {
        double raw = 0;
        double weighted = 0;
        std::uint32_t block = 0;
    };
    struct BlockShare {
        bool whole = false; // in one group and one fifth
        int groupCount = 0;
        Share groups[3];
        int fifthCount = 0;
        Share fifths[5];
    };

    // A run of ranks that lies wholly in one group and one fifth, or one
    // block that straddles a bound (its ranks then use the block's shares).
    struct Segment {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool whole = false;
        int group = 0;
        int fifth = 0;
    };

    void addSegment(std::size_t V, std::size_t X, const BlockShare& share)
    {
        const bool whole = share.whole;
        if (whole && !segments.empty() && segments.back().whole && segments.back().end == V
            && segments.back().group == share.groups[0].to && segments.back().fifth == share.fifths[0].to) {
            segments.back().end = X;
            return;
        }
        segments.push_back(Segment{V, X, whole, whole ? share.groups[0].to : 0, whole ? share.fifths[0].to : 0});
    }

    void rankCandidates()
    {
        const int N = s.m_count;
        const int G = int(roundHalfEven(N * run.groupPercent / 100.0));
        s.m_upperGroupSize = G;
        const std::array<double, 4> groupBounds{0.0, double(G), double(N - G), double(N)};
        std::array<double, 6> fifthBounds{};
        for (int i = 0; i <= 5; ++i)
            fifthBounds[std::size_t(i)] = i * double(N) / 5;
        ranks.resize(counted.size());
        std::size_t V = 0;
        while (V < counted.size()) {
            const float T = counted[V]->score(exam.ScoreIndex).Raw;
            std::size_t X = V + 1;
            while (X < counted.size() && sameScore(counted[X]->score(exam.ScoreIndex).Raw, T))
                ++X;
            BlockShare share;
            share.groupCount = blockShares(groupBounds, int(V) + 1, int(X), share.groups);
            share.fifthCount = blockShares(fifthBounds, int(V) + 1, int(X), share.fifths);
            share.whole = share.groupCount == 1 && share.groups[0].covered == share.groups[0].length
                          && share.fifthCount == 1 && share.fifths[0].covered == share.fifths[0].length;
            for (std::size_t r = V; r < X; ++r) {
                const TExamScoreEntry& e = counted[r]->score(exam.ScoreIndex);
                ranks[r] = Rank{e.Raw, e.Weighted, std::uint32_t(blocks.size())};
                rankRaw.push_back(e.Raw);
                std::string& codes = counted[r]->ResponseCodes;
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
        versionOf.assign(std::size_t(kMaxPapers) * n, 0);
        for (std::size_t r = 0; r < n; ++r)
            for (int p = 0; p < kMaxPapers; ++p)
                versionOf[std::size_t(p) * n + r] =
                    std::uint8_t(versionSlot(list, counted[r]->Versions[std::size_t(p)]));
        std::map<int, std::size_t> nodes;
        for (PositionPlan& p : plans) {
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
    void uniformity()
    {
        paperOf.resize(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i)
            paperOf[i] = std::uint8_t(plans[i].paper);
        for (int v = 0; v < kVersionTables; ++v) {
            auto& placeOf = sources[std::size_t(v)];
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
            for (std::size_t i = 0; i < plans.size(); ++i)
                if (t[i].flags != base[i].flags || t[i].countSlot != base[i].countSlot || t[i].score != base[i].score
                    || t[i].counted != base[i].counted)
                    uniform[i] = false;
        }
        const std::size_t n = counted.size();
        tookAll.assign(n ? took.size() / n : 0, true);
        for (std::size_t k = 0; k < tookAll.size(); ++k)
            for (std::size_t r = 0; r < n; ++r)
                if (!took[k * n + r])
                    tookAll[k] = false;
    }

    // The positions are walked a stretch at a time (whole questions): the
    // bytes each candidate gave there are first laid out by position, ranks
    // in order, so each position's tallies stay at hand while all
    // candidates pass.
    void walk()
    {
        rankCandidates();
        uniformity();
        freqRaw.assign(plans.size() * kResponseSlots, 0);
        cmCounted.assign(plans.size(), 0);
        cmSum.assign(plans.size(), 0);
        Progress* progress = src.progress;
        GaugeScope gauge{progress};
        if (progress) {
            progress->hint("Calculating question statistics");
            progress->gaugeShow(100);
        }
        const std::size_t n = counted.size();
        if (n == 0)
            return;
        const std::size_t workers = apart ? std::max<std::size_t>(WorkerCount(), 1) : 1;
        const std::size_t stretch = workers == 1
            ? kStretch
            : std::clamp(plans.size() / (workers * kStretchesPerCore), kFewestPositions, kStretch);
        std::vector<std::pair<std::size_t, std::size_t>> stretches;
        for (std::size_t start = 0; start < plans.size();) {
            std::size_t end = std::min(start + stretch, plans.size());
            while (end < plans.size() && !plans[end].startsQuestion)
                ++end;
            // A stretch keeps to one paper, whose places lie in a run the
            // layout copies whole.
            for (std::size_t i = start + 1; i < end; ++i)
                if (plans[i].paper != plans[start].paper) {
                    end = i;
                    break;
                }
            stretches.emplace_back(start, end);
            longestStretch = std::max(longestStretch, end - start);
            start = end;
        }
        // Each stretch writes the figures of its own positions alone, so the
        // stretches run on the cores in any order and give the same bits as
        // on one. The progress is reported from this thread between rounds.
        // The changed-by-hand flags of the positions walked are cleared in
        // the responses: before a round when certainty marks, which read the
        // responses themselves, are kept; else the layout masks them and they
        // are cleared after the walk, when any was seen.
        const std::size_t perRound = workers == 1 ? 1 : workers * kStretchesPerReport;
        std::size_t walked = 0;
        for (std::size_t k = 0; k < stretches.size(); k += perRound) {
            const std::size_t last = std::min(stretches.size(), k + perRound);
            if (info.CM)
                clearChangedFlags(stretches[k].first, stretches[last - 1].second);
            ParallelSlices(last - k, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
                Layout layout(*this);
                for (std::size_t t = k + begin; t < k + end; ++t)
                    walkStretch(stretches[t].first, stretches[t].second, layout.bytes());
            });
            walked = stretches[last - 1].second;
            if (progress) {
                progress->gaugeSet(int(roundHalfEven(double(stretches[last - 1].second) * 100 / double(plans.size()))));
                progress->pump();
                if (progress->cancelled())
                    break;
            }
        }
        if (sawChangedFlag.load())
            clearChangedFlags(0, walked);
    }

    // A layout buffer of a stretch's size, taken from those a previous round
    // left and given back after: a core reuses its pages rather than touch
    // new ones for every stretch.
    class Layout {
    public:
        explicit Layout(ItemStatsPass& pass) : m_pass(pass)
        {
            const std::lock_guard lock(pass.layoutsLock);
            if (!pass.layouts.empty()) {
                m_bytes = std::move(pass.layouts.back());
                pass.layouts.pop_back();
            }
            m_bytes.resize(pass.longestStretch * pass.counted.size());
        }
        ~Layout()
        {
            const std::lock_guard lock(m_pass.layoutsLock);
            m_pass.layouts.push_back(std::move(m_bytes));
        }
        Layout(const Layout&) = delete;
        Layout& operator=(const Layout&) = delete;
        unsigned char* bytes() { return m_bytes.data(); }

    private:
        ItemStatsPass& m_pass;
        std::vector<unsigned char> m_bytes;
    };

    void walkStretch(std::size_t start, std::size_t end, unsigned char* bytes)
    {
        lay(start, end, bytes);
        for (std::size_t qa = start; qa < end;) {
            std::size_t qb = qa + 1;
            while (qb < end && !plans[qb].startsQuestion)
                ++qb;
            bool fast = !info.CM && tookAll[plans[qa].tookIndex];
            for (std::size_t i = qa; i < qb; ++i)
                fast = fast && uniform[i];
            if (fast)
                fastQuestion(qa, qb, start, bytes);
            else
                question(qa, qb, start, bytes);
            qa = qb;
        }
    }

    // Clears the changed-by-hand flag at every place plans from..to-1 read,
    // in the responses of the counted candidates, each candidate on one core.
    void clearChangedFlags(std::size_t from, std::size_t to)
    {
        const std::size_t n = counted.size();
        ParallelSlices(n, 512, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                unsigned char* codes = rankCodes[r];
                const std::size_t size = rankCodesSize[r];
                for (std::size_t i = from; i < to; ++i) {
                    const std::size_t at = std::size_t(sources[versionOf[std::size_t(paperOf[i]) * n + r]][i]) - 1;
                    if (at < size)
                        codes[at] &= 0x7F;
                }
            }
        });
        sawChangedFlag.store(false);
    }

    // One row per position of the stretch: the byte each candidate gave for
    // it (at his version's place), ranks in order, without the changed-by-
    // hand flag (noted when seen; the responses are cleared after the walk).
    void lay(std::size_t start, std::size_t end, unsigned char* bytes)
    {
        const std::size_t n = counted.size();
        if (layRun(start, end, bytes))
            return;
        unsigned char flags = 0;
        constexpr std::size_t kTile = 64;
        struct Reader {
            unsigned char* codes;
            std::size_t size;
            std::array<const int*, kMaxPapers> sourceOf;
        };
        std::array<Reader, kTile> tile{};
        for (std::size_t r0 = 0; r0 < n; r0 += kTile) {
            const std::size_t r1 = std::min(n, r0 + kTile);
            for (std::size_t r = r0; r < r1; ++r) {
                Reader& reader = tile[r - r0];
                std::string& text = counted[r]->ResponseCodes;
                reader.codes = reinterpret_cast<unsigned char*>(text.data());
                reader.size = text.size();
                for (int p = 0; p < kMaxPapers; ++p)
                    reader.sourceOf[std::size_t(p)] = sources[versionOf[std::size_t(p) * n + r]].data();
            }
            for (std::size_t i = start; i < end; ++i) {
                const std::size_t paper = paperOf[i];
                unsigned char* row = &bytes[(i - start) * n];
                for (std::size_t r = r0; r < r1; ++r) {
                    const Reader& reader = tile[r - r0];
                    const std::size_t at = std::size_t(reader.sourceOf[paper][i]) - 1;
                    unsigned char ch = kNoResponse;
                    if (at < reader.size) {
                        ch = reader.codes[at];
                        flags |= ch;
                        ch &= 0x7F;
                    }
                    row[r] = ch;
                }
            }
        }
        if (flags & kChangedByHandFlag)
            sawChangedFlag.store(true);
    }

    // The common stretch: one paper, and every version reads it as a run of
    // consecutive places inside every candidate's responses: each
    // candidate's run is copied across, a run with a flag masked.
    bool layRun(std::size_t start, std::size_t end, unsigned char* bytes)
    {
        const std::size_t n = counted.size();
        const std::size_t width = end - start;
        const std::size_t paper = paperOf[start];
        std::array<int, kVersionTables> first{};
        for (int v = 0; v < kVersionTables; ++v) {
            if (tables[std::size_t(v)].empty())
                continue;
            const auto& places = sources[std::size_t(v)];
            first[std::size_t(v)] = places[start];
            for (std::size_t i = start; i < end; ++i)
                if (paperOf[i] != paper || places[i] != places[start] + int(i - start))
                    return false;
        }
        for (std::size_t r = 0; r < n; ++r)
            if (std::size_t(first[versionOf[paper * n + r]]) - 1 + width > rankCodesSize[r])
                return false; // short responses: taken place by place
        constexpr std::size_t kTile = 64;
        std::array<const unsigned char*, kTile> from{};
        bool flagged = false;
        for (std::size_t r0 = 0; r0 < n; r0 += kTile) {
            const std::size_t r1 = std::min(n, r0 + kTile);
            bool tileFlagged = false;
            for (std::size_t r = r0; r < r1; ++r) {
                // The runs lie apart on the heap, out of the prefetcher's
                // sight: the run a few candidates on is asked for now.
                if (const std::size_t ahead = r + kPrefetchAhead; ahead < n) {
                    const unsigned char* next = rankCodes[ahead] + std::size_t(first[versionOf[paper * n + ahead]]) - 1;
                    for (std::size_t k = 0; k < width; k += 64)
                        __builtin_prefetch(next + k);
                }
                const unsigned char* codes = rankCodes[r] + std::size_t(first[versionOf[paper * n + r]]) - 1;
                tileFlagged = tileFlagged || anyChangedByHand(codes, width);
                from[r - r0] = codes;
            }
            if (tileFlagged) {
                flagged = true;
                for (std::size_t k = 0; k < width; ++k) {
                    unsigned char* row = &bytes[k * n];
                    for (std::size_t r = r0; r < r1; ++r)
                        row[r] = from[r - r0][k] & 0x7F;
                }
                continue;
            }
            for (std::size_t k = 0; k < width; ++k) {
                unsigned char* row = &bytes[k * n];
                for (std::size_t r = r0; r < r1; ++r)
                    row[r] = from[r - r0][k];
            }
        }
        if (flagged)
            sawChangedFlag.store(true);
        return true;
    }

    // Counts by response slot over a run of ranks, with the sums of their
    // raw and weighted scores.
    struct Histogram {
        std::array<std::int64_t, kResponseSlots> count{};
        std::array<double, kResponseSlots> raw{};
        std::array<double, kResponseSlots> weighted{};
    };

    // A question every candidate reads alike: each position's tallies come
    // from histograms of the runs of ranks that lie in one group and fifth.
    void fastQuestion(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes)
    {
        const std::size_t n = counted.size();
        Histogram all;
        for (std::size_t i = qa; i < qb; ++i) {
            const PositionPlan& p = plans[i];
            const VersionEntry& e = tables[0][i];
            const auto& index = p.single ? singleTable : partsTable;
            const unsigned char* row = &bytes[(i - start) * n];
            all = Histogram{};
            for (const Segment& seg : segments) {
                if (!seg.whole) {
                    // One block across a bound.
                    BlockTally t;
                    for (std::size_t r = seg.begin; r < seg.end; ++r)
                        gather(t, i, e, std::size_t(index[row[r]] + 1), ranks[r]);
                    settle(i, t, blocks[ranks[seg.begin].block]);
                    for (std::size_t r = seg.begin; r < seg.end; ++r) {
                        const std::size_t slot = std::size_t(index[row[r]] + 1);
                        ++all.count[slot];
                        all.raw[slot] += ranks[r].raw;
                    }
                    continue;
                }
                // Four interleaved histograms keep the additions independent.
                std::array<Histogram, 4> h{};
                std::size_t r = seg.begin;
                for (; r + 4 <= seg.end; r += 4)
                    for (std::size_t k = 0; k < 4; ++k) {
                        const std::size_t slot = std::size_t(index[row[r + k]] + 1);
                        ++h[k].count[slot];
                        h[k].raw[slot] += rankRaw[r + k];
                        h[k].weighted[slot] += rankWeighted[r + k];
                    }
                for (; r < seg.end; ++r) {
                    const std::size_t slot = std::size_t(index[row[r]] + 1);
                    ++h[0].count[slot];
                    h[0].raw[slot] += rankRaw[r];
                    h[0].weighted[slot] += rankWeighted[r];
                }
                for (std::size_t k = 1; k < 4; ++k)
                    for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                        h[0].count[slot] += h[k].count[slot];
                        h[0].raw[slot] += h[k].raw[slot];
                        h[0].weighted[slot] += h[k].weighted[slot];
                    }
                spread(i, e, h[0], seg);
                for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                    all.count[slot] += h[0].count[slot];
                    all.raw[slot] += h[0].raw[slot];
                }
            }
            for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                freqRaw[i * kResponseSlots + slot] += std::uint32_t(all.count[slot]);
                cmCounted[i] += int(all.count[slot]);
            }
        }
        const PositionPlan& last = plans[qb - 1];
        TQuestionSums& sums = s.m_questions[std::size_t(last.question) - 1];
        if (qb - qa == 1) {
            // One position: the question's score is the answer's.
            const VersionEntry& e = tables[0][qa];
            for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                const double c = double(all.count[slot]);
                if (c == 0)
                    continue;
                double Q = e.score[slot];
                if (last.negativeZero && Q < 0)
                    Q = 0;
                sums.SumScore += Q * c;
                sums.SumScoreSq += Q * Q * c;
                sums.SumScoreTotal += Q * all.raw[slot];
                if (e.counted && (e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect))
                    sums.SumFacility += c;
                sums.Candidates += int(c);
            }
            return;
        }
        double sumScore = 0;
        double sumSquares = 0;
        double sumTotal = 0;
        double facility = 0;
        for (std::size_t r = 0; r < n; ++r) {
            double Q = 0;
            int R = 0;
            int C = 0;
            for (std::size_t i = qa; i < qb; ++i) {
                const VersionEntry& e = tables[0][i];
                const std::size_t slot =
                    std::size_t((plans[i].single ? singleTable : partsTable)[bytes[(i - start) * n + r]] + 1);
                Q += e.score[slot];
                if (e.counted) {
                    ++C;
                    R += (e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect) ? 1 : 0;
                }
            }
            if (last.negativeZero && Q < 0)
                Q = 0;
            if (C > 0)
                facility += double(R) / C;
            sumScore += Q;
            sumSquares += Q * Q;
            sumTotal += Q * rankRaw[r];
        }
        sums.SumFacility += facility;
        sums.SumScore += sumScore;
        sums.SumScoreSq += sumSquares;
        sums.SumScoreTotal += sumTotal;
        sums.Candidates += int(n);
    }

    // A run of ranks wholly in one group and one fifth, into the tallies.
    void spread(std::size_t i, const VersionEntry& e, const Histogram& h, const Segment& seg)
    {
        const std::size_t L = std::size_t(plans[i].position) - 1;
        const std::size_t g = std::size_t(seg.group);
        TResponseTally& tally = s.m_groupResponses[L * 3 + g];
        for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
            const double c = double(h.count[slot]);
            if (c == 0)
                continue;
            const std::uint8_t flags = e.flags[slot];
            tally.Count[e.countSlot[slot]] += c;
            tally.SumRaw[slot] += h.raw[slot];
            tally.SumWeighted[slot] += h.weighted[slot];
            if (flags & kKeyAnswer) {
                s.m_groupCounts[L][g] += c;
                s.m_pentiles[L][std::size_t(seg.fifth)] += c;
            } else if (flags & kOtherAnswer) {
                s.m_groupCounts[L][g + 3] += c;
            }
            if (run.singleCorrect)
                s.m_sumTotal[L][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] += h.raw[slot];
        }
    }

    // One candidate's answer at plan i into the tallies of the group and
    // fifth that hold his whole block.
    void one(std::size_t i, const VersionEntry& e, std::size_t slot, const Rank& rank, const BlockShare& share)
    {
        const std::size_t L = std::size_t(plans[i].position) - 1;
        const std::uint8_t flags = e.flags[slot];
        if (run.singleCorrect)
            s.m_sumTotal[L][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] += rank.raw;
        const std::size_t group = std::size_t(share.groups[0].to);
        TResponseTally& tally = s.m_groupResponses[L * 3 + group];
        tally.Count[e.countSlot[slot]] += 1;
        tally.SumRaw[slot] += rank.raw;
        tally.SumWeighted[slot] += rank.weighted;
        if (flags & kKeyAnswer) {
            s.m_groupCounts[L][group] += 1;
            s.m_pentiles[L][std::size_t(share.fifths[0].to)] += 1;
        } else if (flags & kOtherAnswer) {
            s.m_groupCounts[L][group + 3] += 1;
        }
    }

    // The answers at one position of a block that straddles a group or
    // fifth bound, gathered whole and shared out once the block is done.
    struct BlockTally {
        std::array<double, kResponseSlots> count{}; // by the slot the count goes to
        std::array<double, kResponseSlots> raw{};
        std::array<double, kResponseSlots> weighted{};
        double key = 0;
        double other = 0;
    };

    void gather(BlockTally& t, std::size_t i, const VersionEntry& e, std::size_t slot, const Rank& rank)
    {
        const std::uint8_t flags = e.flags[slot];
        if (run.singleCorrect)
            s.m_sumTotal[std::size_t(plans[i].position) - 1][(flags & kValid) ? ((flags & kCorrect) ? 0 : 1) : 2] +=
                rank.raw;
        t.count[e.countSlot[slot]] += 1;
        t.raw[slot] += rank.raw;
        t.weighted[slot] += rank.weighted;
        if (flags & kKeyAnswer)
            t.key += 1;
        else if (flags & kOtherAnswer)
            t.other += 1;
    }

    void settle(std::size_t i, const BlockTally& t, const BlockShare& share)
    {
        const std::size_t L = std::size_t(plans[i].position) - 1;
        for (int g = 0; g < share.groupCount; ++g) {
            const Share& f = share.groups[g];
            const std::size_t group = std::size_t(f.to);
            TResponseTally& tally = s.m_groupResponses[L * 3 + group];
            for (std::size_t slot = 0; slot < kResponseSlots; ++slot) {
                tally.Count[slot] += f.of(t.count[slot]);
                tally.SumRaw[slot] += f.of(t.raw[slot]);
                tally.SumWeighted[slot] += f.of(t.weighted[slot]);
            }
            s.m_groupCounts[L][group] += f.of(t.key);
            s.m_groupCounts[L][group + 3] += f.of(t.other);
        }
        for (int k = 0; k < share.fifthCount; ++k)
            s.m_pentiles[L][std::size_t(share.fifths[k].to)] += share.fifths[k].of(t.key);
    }

    // Plans qa..qb-1 are the positions of one question; each candidate is
    // taken one by one (versions that read differently, sub-tests not taken
    // by all, certainty marks).
    void question(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes)
    {
        const std::size_t n = counted.size();
        const bool certainty = info.CM;
        // The straddling block being gathered, shared out when it ends.
        std::vector<BlockTally> pending;
        std::optional<std::uint32_t> pendingBlock;
        const auto settlePending = [&] {
            if (pendingBlock)
                for (std::size_t i = qa; i < qb; ++i)
                    settle(i, pending[i - qa], blocks[*pendingBlock]);
            pendingBlock.reset();
        };
        for (std::size_t r = 0; r < n; ++r) {
            const Rank& rank = ranks[r];
            const BlockShare& share = blocks[rank.block];
            if (!share.whole && pendingBlock != rank.block) {
                settlePending();
                pending.assign(qb - qa, BlockTally{});
                pendingBlock = rank.block;
            }
            double Q = 0;
            int R = 0;
            int C = 0;
            for (std::size_t i = qa; i < qb; ++i) {
                const PositionPlan& p = plans[i];
                const std::size_t v = versionOf[std::size_t(p.paper) * n + r];
                const VersionEntry& e = tables[v][i];
                const unsigned char ch = bytes[(i - start) * n + r];
                const std::size_t slot = std::size_t((p.single ? singleTable : partsTable)[ch] + 1);
                if (share.whole)
                    one(i, e, slot, rank, share);
                else
                    gather(pending[i - qa], i, e, slot, rank);
                Q += e.score[slot];
                if (e.counted) {
                    ++C;
                    if ((e.flags[slot] & (kValid | kCorrect)) == (kValid | kCorrect))
                        ++R;
                }
                if (took[p.tookIndex * n + r]) {
                    ++freqRaw[i * kResponseSlots + slot];
                    ++cmCounted[i];
                    if (certainty)
                        certaintyAnswer(*counted[r], p, e, i);
                }
            }
            const PositionPlan& last = plans[qb - 1];
            if (last.negativeZero && Q < 0)
                Q = 0;
            TQuestionSums& sums = s.m_questions[std::size_t(last.question) - 1];
            if (C > 0)
                sums.SumFacility += double(R) / C;
            sums.SumScore += Q;
            sums.SumScoreSq += Q * Q;
            sums.SumScoreTotal += Q * rank.raw;
            ++sums.Candidates;
        }
        settlePending();
    }

    void certaintyAnswer(const TCandidateInfo& c, const PositionPlan& p, const VersionEntry& e, std::size_t i)
    {
        // Certainty marks follow all of the master exam's answers, as the
        // scoring reads them, whichever node is analysed.
        const int mark = e.source + src.root.ResponseCount;
        bool correct = false;
        const int version = c.Versions[std::size_t(p.paper)];
        const int level = CertaintyLevelOfResponse(list, info, c.ResponseCodes, e.source, mark, p.single, p.paper,
            version, correct, src.settings);
        cmSum[i] += CertaintyScore(info, level, correct, src.settings);
        TCMPositionStats& cm = s.m_cm[std::size_t(p.position) - 1];
        const int top = scoring::certaintyLevels(info) - 1;
        if (correct) {
            ++cm.Correct;
            if (level >= 0)
                ++(level == top ? cm.CorrectTop : cm.CorrectLower);
            else
                ++(src.settings.CorrectNoResponse ? cm.CorrectLower : cm.NoCM);
        } else if (level >= 0) {
            ++(level == top ? cm.WrongTop : cm.WrongLower);
        } else {
            ++(src.settings.NoResponse ? cm.WrongLower : cm.NoCM);
        }
    }

    void finishFrequencies()
    {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const PositionPlan& p = plans[i];
            const std::size_t L = std::size_t(p.position) - 1;
            const std::uint32_t* raw = &freqRaw[i * kResponseSlots];
            auto& counts = s.m_freqCounts[L];
            auto& order = s.m_freqOrder[L];
            const auto clamp16 = [](std::uint32_t n) { return std::uint16_t(std::min<std::uint32_t>(n, 0xFFFF)); };
            counts[0] = clamp16(raw[0]);
            counts[1] = clamp16(raw[1]);
            const TPaperScoring& block = *PaperScoringOfIndex(list, p.paper);
            const int n = std::min(p.single ? int(block.Parts) : 3, 26);
            if (!run.keepResponseOrder && p.single && n >= 6) {
                TRespFreqList sorted;
                for (int letter = 1; letter <= n; ++letter)
                    sorted.Emplace(TFreq{std::uint8_t(letter), clamp16(raw[std::size_t(letter) + 1])});
                sorted.Sort();
                for (int j = 1; j <= n; ++j) {
                    counts[std::size_t(j) + 1] = sorted[std::size_t(j) - 1].Count;
                    order[std::size_t(j) - 1] = sorted[std::size_t(j) - 1].Index;
                }
            } else {
                for (int j = 1; j <= 26; ++j) {
                    counts[std::size_t(j) + 1] = clamp16(raw[std::size_t(j) + 1]);
                    order[std::size_t(j) - 1] = std::uint8_t(j);
                }
            }
        }
    }

    void finishCertainty()
    {
        if (!info.CM)
            return;
        const int top = scoring::certaintyLevels(info) - 1;
        const auto& st = src.settings;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            TCMPositionStats& cm = s.m_cm[std::size_t(plans[i].position) - 1];
            const int n = cmCounted[i];
            const int c = cm.Correct;
            cm.CMTotal = float(cmSum[i]);
            cm.CMPercent = -1;
            if (double(cm.NoCM) <= double(st.MaxIncorrect) * n / 100.0) {
                const double maximum =
                    double(st.CorrectMarks[std::size_t(top)]) * c + double(st.WrongMarks[0]) * (n - c);
                const double minimum =
                    double(st.WrongMarks[std::size_t(top)]) * (n - c) + double(st.CorrectMarks[0]) * c;
                if (maximum != minimum)
                    cm.CMPercent = float((cmSum[i] - minimum) * 100 / (maximum - minimum));
            }
            if (n > 0)
                for (std::int32_t* counter : {&cm.CorrectTop, &cm.WrongTop, &cm.CorrectLower, &cm.WrongLower, &cm.NoCM})
                    *counter = std::int32_t(std::int64_t(*counter) * 100 / n);
        }
    }

    void kr20()
    {
        const double N = s.m_count;
        if (N <= 1)
            return;
        long double sum = 0;
        for (const PositionPlan& p : plans) {
            const auto& g = s.m_groupCounts[std::size_t(p.position) - 1];
            const double key = double(g[0]) + g[1] + g[2];
            sum += roundToSingle(key * (N - key) / (N * (N - 1)));
        }
        const double k = exam.ResponseCount;
        const double V = run.totalVariance;
        if (sameScore(V, 0) || k < 2)
            return;
        s.m_kr20 = double((V - sum) * k / ((k - 1) * V));
    }

    ItemStats& s;
    const ItemStatsSource& src;
    const TSheetDefInfo& info;
    const ScoringList& list;
    TCandReportList& cands;
    TExamInfo& exam;
    const ItemStatsRun& run;

    std::vector<PositionPlan> plans;
    std::vector<int> keyIndex;
    std::array<std::int8_t, 256> singleTable{};
    std::array<std::int8_t, 256> partsTable{};
    std::vector<TCandidateInfo*> counted;
    std::array<std::vector<VersionEntry>, kVersionTables> tables;
    std::string buffer;
    std::vector<Rank> ranks;
    std::vector<BlockShare> blocks;
    std::vector<std::uint8_t> versionOf; // by paper, then rank
    std::vector<std::uint8_t> took;      // by sub-test, then rank
    std::array<std::vector<int>, kVersionTables> sources; // by version: the place each plan reads
    std::vector<std::uint8_t> paperOf;
    std::vector<unsigned char*> rankCodes; // by rank: the response codes
    std::vector<std::size_t> rankCodesSize;
    std::vector<double> rankRaw;
    std::vector<double> rankWeighted;
    std::vector<Segment> segments;
    std::vector<bool> uniform;
    std::vector<bool> tookAll;
    // Set when the stretches may run on several cores (see planPositions).
    bool apart = true;
    std::size_t longestStretch = 0;
    std::atomic<bool> sawChangedFlag{false};
    std::mutex layoutsLock;
    std::vector<std::vector<unsigned char>> layouts;
    std::vector<std::uint32_t> freqRaw;
    std::vector<int> cmCounted;
    std::vector<double> cmSum;
};

void runItemStatsPass(ItemStats& stats, const ItemStatsSource& source, TCandReportList& candidates, TExamInfo& exam,
    const ItemStatsRun& run)
{
    ItemStatsPass(stats, source, candidates, exam, run).go();
}

} // namespace km
