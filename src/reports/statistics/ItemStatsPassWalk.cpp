// The walk over the candidates: stretches of positions laid out by rank, run on the cores.
#include "reports/statistics/ItemStatsPassParts.h"

#include "foundation/text/Numbers.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/services/Progress.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/CandidateInfo.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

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

// A layout buffer of a stretch's size, taken from those a previous round
// left and given back after: a core reuses its pages rather than touch
// new ones for every stretch.
class ItemStatsPass::Layout {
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

// The positions are walked a stretch at a time (whole questions): the
// bytes each candidate gave there are first laid out by position, ranks
// in order, so each position's tallies stay at hand while all
// candidates pass.
void ItemStatsPass::walk()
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

void ItemStatsPass::walkStretch(std::size_t start, std::size_t end, unsigned char* bytes)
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
void ItemStatsPass::clearChangedFlags(std::size_t from, std::size_t to)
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
void ItemStatsPass::lay(std::size_t start, std::size_t end, unsigned char* bytes)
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
            auto& text = counted[r]->ResponseCodes;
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
bool ItemStatsPass::layRun(std::size_t start, std::size_t end, unsigned char* bytes)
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

} // namespace km
