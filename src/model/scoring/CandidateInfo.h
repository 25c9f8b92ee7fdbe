// One candidate's report record: a snapshot of the candidate row with, after
// scoring, one score entry per exam node.
#pragma once

#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace km {

// Certainty-marking counts of one candidate on one exam node, filled by the
// scoring core. The five shares become percentages of `Answered` after the
// calculation.
struct TCertaintyMarkDetail {
    float CMRaw = 0;
    std::int32_t Answered = 0;
    std::int32_t CorrectCount = 0;
    std::int32_t BlankCount = 0;
    std::int32_t MultipleCount = 0;
    float CorrectMostSure = 0;
    float WrongMostSure = 0;
    float CorrectOther = 0;
    float WrongOther = 0;
    float NoCertainty = 0;
    // Index 0 without a certainty mark, index k at certainty level k - 1.
    std::array<std::int32_t, 6> CorrectByLevel{};
    std::array<std::int32_t, 6> WrongByLevel{};
};

// The scores of one candidate on one exam node.
struct TExamScoreEntry {
    float Raw = 0;
    float Weighted = 0; // or the percentage when the node's PercentStyle is set
    float Standard = 0;
    std::string Grade; // up to 20 characters; "Absent" for an absent candidate
    float CMPercent = 0; // negative: not available ("n/a")
    TCertaintyMarkDetail CMDetail;
    bool Taken = false;
    float Minimum = 0;
    float Maximum = 0;
    std::int32_t Correct = 0;
    std::int32_t Wrong = 0;
    std::int32_t NotAnswered = 0;
};

inline constexpr std::size_t kCandNoLength = 32;
inline constexpr std::size_t kCandNameLength = 50;

struct TCandidateInfo {
    std::string CandNo; // up to 32 characters
    std::string CandName; // up to 50 characters
    // The response codes, one byte per position (at most 2400); empty for a
    // candidate who did not attend.
    std::string ResponseCodes;
    // Exam version per paper, -1 = none.
    std::array<std::int32_t, kMaxPapers> Versions = noVersions();
    std::string SubTestSelection;
    // Scores[k] belongs to the exam node whose ScoreIndex is k (the root's is
    // 1); slot 0 is unused. Sized to the scored tree by sizeScores, so a
    // large file does not carry a hundred entries per candidate.
    std::vector<TExamScoreEntry> Scores;
    std::array<std::string, kMaxLookups> UserFields; // USER1 to USER16
    bool Selected = false;
    bool Attended = false;

    // Makes room for the entries of a tree of `nodeCount` nodes (indexes 1 to
    // nodeCount); existing entries are kept.
    void sizeScores(int nodeCount);
    // Entry `scoreIndex`; the entries must have been sized to hold it.
    TExamScoreEntry& score(int scoreIndex);
    const TExamScoreEntry& score(int scoreIndex) const;
    // Entry `scoreIndex`, or nullptr when the record holds no such entry.
    const TExamScoreEntry* findScore(int scoreIndex) const noexcept;
    // The response byte at a 1-based position; 0 past the codes held (the
    // classic buffer was zero-filled).
    char responseAt(int position) const noexcept;

private:
    static std::array<std::int32_t, kMaxPapers> noVersions() noexcept
    {
        std::array<std::int32_t, kMaxPapers> v{};
        v.fill(-1);
        return v;
    }
};

} // namespace km
