// Score entries and response bytes of a candidate's report record.
#include "model/scoring/CandidateInfo.h"

#include <cassert>

namespace km {

void TCandidateInfo::sizeScores(int nodeCount)
{
    assert(nodeCount >= 0 && nodeCount <= kMaxExamNodes);
    const auto wanted = static_cast<std::size_t>(nodeCount) + 1;
    if (Scores.size() < wanted)
        Scores.resize(wanted);
}

TExamScoreEntry& TCandidateInfo::score(int scoreIndex)
{
    assert(scoreIndex >= 1);
    return Scores.at(static_cast<std::size_t>(scoreIndex));
}

const TExamScoreEntry& TCandidateInfo::score(int scoreIndex) const
{
    assert(scoreIndex >= 1);
    return Scores.at(static_cast<std::size_t>(scoreIndex));
}

const TExamScoreEntry* TCandidateInfo::findScore(int scoreIndex) const noexcept
{
    if (scoreIndex < 1 || static_cast<std::size_t>(scoreIndex) >= Scores.size())
        return nullptr;
    return &Scores[static_cast<std::size_t>(scoreIndex)];
}

char TCandidateInfo::responseAt(int position) const noexcept
{
    if (position < 1 || static_cast<std::size_t>(position) > ResponseCodes.size())
        return '\0';
    return ResponseCodes[static_cast<std::size_t>(position - 1)];
}

} // namespace km
