// The pieces of the marking core that a scorer working by table look-ups
// (the exam score plan) asks for: the records of a scoring list, the
// record that marks a place for a version, test questions left out, blank
// responses, and the tallies of certainty marking.
#pragma once

#include "model/exam/ResponseCodes.h"
#include "model/scoring/ScoringList.h"

namespace km {

struct ScoringSettings;
struct TCertaintyMarkDetail;
struct TSheetDefInfo;

namespace scoring {

// The record numbered `record`, or none when the list does not hold it.
inline const TQuestionScoring* recordAt(const ScoringList& list, int record) noexcept
{
    if (record < 1 || static_cast<std::size_t>(record) > list.questionCount())
        return nullptr;
    return &list.questions()[static_cast<std::size_t>(record) - 1];
}

inline int recordCount(const ScoringList& list) noexcept
{
    return static_cast<int>(list.questionCount());
}

inline bool excludedTestQuestion(const TQuestionScoring& record, bool includeTestQns) noexcept
{
    return record.TestQuestion && !includeTestQns;
}

inline bool isBlankOrMissing(char c) noexcept
{
    return c == kNoResponse || c == kMissingResponse;
}

// The record whose key marks question place `record` for a candidate of
// `version`: the version's entry when it names a record that a paper holds,
// else the place's own record.
int keyRecord(const ScoringList& list, const TSheetDefInfo& info, int record, int version) noexcept;

// Counts one answer of certainty marking (the answer at a position and its
// certainty mark) into the node's detail.
void countCertaintyAnswer(TCertaintyMarkDetail& detail, const TSheetDefInfo& info, const ScoringSettings& settings,
                          char answer, char mark, int level, bool correct) noexcept;

// Turns a node's summed certainty marks and counted answers into the
// certainty-marking percentage (-1 when it is not available) and the detail's
// counts into shares of the answers; sets the detail's CMRaw.
float finishCertaintyPercent(float total, TCertaintyMarkDetail& detail, const TSheetDefInfo& info,
                             const ScoringSettings& settings);

} // namespace scoring
} // namespace km
