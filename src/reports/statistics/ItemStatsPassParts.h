// The class the pieces of the item statistics pass (ItemStatsPass*.cpp) share: its steps and state.
#pragma once

#include "reports/statistics/ItemStatsPass.h"
#include "reports/statistics/ItemStatsPlans.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace km {

// One run: the plans, the pass over the candidates, then frequencies,
// certainty marking and KR-20.
class ItemStatsPass {
public:
    ItemStatsPass(ItemStats& theStats, const ItemStatsSource& theSource, TCandReportList& theCandidates,
        TExamInfo& theExam, const ItemStatsRun& theRun);

    void go();

private:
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
        itemstats::Share groups[3];
        int fifthCount = 0;
        itemstats::Share fifths[5];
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

    // Plans and ranks (ItemStatsPass.cpp).
    void planPositions();
    void population();
    static int versionSlot(const ScoringList& list, int version);
    void versionTables();
    std::vector<itemstats::VersionEntry> buildTable(int version);
    void addSegment(std::size_t V, std::size_t X, const BlockShare& share);
    void rankCandidates();
    void uniformity();

    // The walk over the candidates (ItemStatsPassWalk.cpp).
    class Layout;
    void walk();
    void walkStretch(std::size_t start, std::size_t end, unsigned char* bytes);
    void clearChangedFlags(std::size_t from, std::size_t to);
    void lay(std::size_t start, std::size_t end, unsigned char* bytes);
    bool layRun(std::size_t start, std::size_t end, unsigned char* bytes);

    // The tallies of a question (ItemStatsPassTally.cpp).
    struct Histogram;
    struct BlockTally;
    void fastQuestion(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes);
    void spread(std::size_t i, const itemstats::VersionEntry& e, const Histogram& h, const Segment& seg);
    void one(std::size_t i, const itemstats::VersionEntry& e, std::size_t slot, const Rank& rank,
        const BlockShare& share);
    void gather(BlockTally& t, std::size_t i, const itemstats::VersionEntry& e, std::size_t slot, const Rank& rank);
    void settle(std::size_t i, const BlockTally& t, const BlockShare& share);
    void question(std::size_t qa, std::size_t qb, std::size_t start, const unsigned char* bytes);
    void certaintyAnswer(const TCandidateInfo& c, const itemstats::PositionPlan& p, const itemstats::VersionEntry& e,
        std::size_t i);

    // The figures finished after the walk (ItemStatsPassFinish.cpp).
    void finishFrequencies();
    void finishCertainty();
    void kr20();

    ItemStats& s;
    const ItemStatsSource& src;
    const TSheetDefInfo& info;
    const ScoringList& list;
    TCandReportList& cands;
    TExamInfo& exam;
    const ItemStatsRun& run;

    std::vector<itemstats::PositionPlan> plans;
    std::vector<int> keyIndex;
    std::array<std::int8_t, 256> singleTable{};
    std::array<std::int8_t, 256> partsTable{};
    std::vector<TCandidateInfo*> counted;
    std::array<std::vector<itemstats::VersionEntry>, itemstats::kVersionTables> tables;
    std::string buffer;
    std::vector<Rank> ranks;
    std::vector<BlockShare> blocks;
    std::vector<std::uint8_t> versionOf; // by paper, then rank
    std::vector<std::uint8_t> took;      // by sub-test, then rank
    std::array<std::vector<int>, itemstats::kVersionTables> sources; // by version: the place each plan reads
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

} // namespace km
