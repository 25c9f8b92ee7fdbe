// What the item statistics pass works out before it walks the candidates:
// per master position its plan, per exam version what each answer there
// means, and how a block of tied ranks is shared out between groups.
#pragma once

#include "model/exam/ResponseCodes.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringRecords.h"
#include "model/sheet/SheetDef.h"
#include "reports/statistics/ItemStats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace km::itemstats {

// Versions 2 to 11 have entries in a question record; slot 0 of the version
// tables serves every candidate without a mapped version.
inline constexpr int kFirstMappedVersion = 2;
inline constexpr int kLastMappedVersion = kFirstMappedVersion + int(kVersionQuestionSlots) - 1;
inline constexpr int kVersionTables = kLastMappedVersion + 1;
inline constexpr std::uint8_t kValid = 1;
inline constexpr std::uint8_t kCorrect = 2;
inline constexpr std::uint8_t kKeyAnswer = 4;   // counts as the key in the group counts
inline constexpr std::uint8_t kOtherAnswer = 8; // counts as another answer letter

// What does not change with the candidate's version: the master position,
// its paper and question, where the question starts and ends.
struct PositionPlan {
    int position = 0;
    int paper = 0;
    int question = 0;
    bool single = true;
    bool startsQuestion = false;
    bool endsQuestion = false;
    bool negativeZero = false;   // a true/false question scoring below 0 scores 0
    int subTestScoreIndex = 0;   // score entry of the question's sub-test
    std::size_t tookIndex = 0;   // its row in the table of sub-tests taken
};

// What a candidate of one version reads at a master position: the byte he
// marked and, by response slot, the slot its count goes to, its flags and
// the score the scoring gives it.
struct VersionEntry {
    int source = 0;
    bool counted = false; // counts for the facility
    std::array<std::uint8_t, kResponseSlots> countSlot{};
    std::array<std::uint8_t, kResponseSlots> flags{};
    std::array<float, kResponseSlots> score{};
};

// Up to three (group, share) or five (fifth, share) pairs of a block. The
// share is kept as the ranks covered over the block's length, so a count
// shared out is multiplied and divided once: a block whose candidates all
// gave one answer adds up to exactly its size again.
struct Share {
    int to = 0;
    double covered = 0;
    double length = 1;
    double of(double count) const noexcept { return count * covered / length; }
};

inline std::array<std::int8_t, 256> indexTable(const TSheetDefInfo& info, bool single)
{
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = static_cast<std::int8_t>(ResponseIndex(info, single, static_cast<char>(c)));
    return table;
}

// A character that gives a response index: the representative the plans
// evaluate the scoring with.
inline char characterOfIndex(const TSheetDefInfo& info, bool single, int index)
{
    if (index < 0)
        return kMultipleResponse;
    if (index == 0)
        return kNoResponse;
    if (single)
        return static_cast<char>('A' + index - 1);
    switch (index) {
    case 1: return info.DontKnowChar;
    case 2: return info.FalseChar;
    case 3: return info.TrueChar;
    default: return kNoResponse;
    }
}

inline bool tookExam(const TCandidateInfo& c, int scoreIndex)
{
    const TExamScoreEntry* e = c.findScore(scoreIndex);
    return e && e->Taken;
}

// Shares of one block of ranks V..X (1-based, inclusive) in the intervals
// between consecutive bounds. A block inside one interval gives that
// interval 1; a straddling block gives each the ranks it covers there over
// the block's length, so the shares of every candidate add up to 1.
template <std::size_t Bounds>
int blockShares(const std::array<double, Bounds>& b, int V, int X, Share* out)
{
    int n = 0;
    const double len = X - V + 1;
    for (std::size_t g = 1; g < Bounds; ++g) {
        if (V - 1 >= b[g] || b[g - 1] >= X)
            continue;
        double covered = len;
        if (!(b[g - 1] <= V - 1 && X <= b[g]))
            covered = std::min<double>(X, b[g]) - std::max<double>(V - 1, b[g - 1]);
        if (covered > 0)
            out[n++] = Share{int(g - 1), covered, len};
    }
    return n;
}

} // namespace km::itemstats
