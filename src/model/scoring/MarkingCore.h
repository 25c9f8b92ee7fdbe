// The pieces of the marking core that a scorer working by table look-ups
// (the exam score plan) asks for: the records of a scoring list, the
// record that marks a place for a version, test questions left out, blank
// responses, and the tallies of certainty marking.
#pragma once

#include "model/exam/ResponseCodes.h"
#include "model/scoring/ScoringList.h"

#include <cstdint>
#include <string_view>

namespace km {

struct ScoringSettings;
struct TCertaintyMarkDetail;
struct TPaperScoring;
struct TQuestionScoring;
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

// How the answer at one position is marked for a candidate of one version,
// found once for the position: its paper's block and the record whose key
// marks it (none when either is missing), the part of a true/false question
// it answers and the best score of a single-answer record. Every answer
// and mark that may stand there is then judged against it, without the
// record being looked up again: IsValidAnswer, IsCorrectAnswer and
// CertaintyLevelOfResponse are these steps over a candidate's responses.
struct AnswerMarking {
    const TPaperScoring* block = nullptr;
    const TQuestionScoring* record = nullptr;
    bool single = true;
    int part = 0;   // true/false papers: the part answered, from 1
    float best = 0; // single answer: the record's best score
};
AnswerMarking answerMarking(const ScoringList& list, const TSheetDefInfo& info, bool single, int paper, int version,
                            int position) noexcept;

// The steps per answer, given the characters as read (without the
// changed-by-hand flag): whether `answer` is valid, whether it is correct,
// and the certainty level it takes with `mark` (-1 when none; `correct`
// set as CertaintyLevelOfResponse sets it).
bool validAnswer(const AnswerMarking& marking, const TSheetDefInfo& info, char answer) noexcept;
bool correctAnswer(const AnswerMarking& marking, const TSheetDefInfo& info, char answer,
                   const ScoringSettings& settings) noexcept;
int certaintyLevel(const AnswerMarking& marking, const TSheetDefInfo& info, char answer, char mark, bool& correct,
                   const ScoringSettings& settings) noexcept;

// The same for several answers that may stand at the position, the mark
// read once: certaintyLevel of each answer into `levels` and `correct`,
// and the class of each (validAnswer, then correctAnswer) into `classes`.
inline constexpr std::uint8_t kAnswerNotValid = 0;
inline constexpr std::uint8_t kAnswerWrong = 1;
inline constexpr std::uint8_t kAnswerRight = 2;
void certaintyLevels(const AnswerMarking& marking, const TSheetDefInfo& info, std::string_view answers, char mark,
                     const ScoringSettings& settings, std::int8_t* levels, bool* correct) noexcept;
void answerClasses(const AnswerMarking& marking, const TSheetDefInfo& info, std::string_view answers,
                   const ScoringSettings& settings, std::uint8_t* classes) noexcept;

// Counts one answer of certainty marking (the answer at a position and its
// certainty mark) into the node's detail.
void countCertaintyAnswer(TCertaintyMarkDetail& detail, const TSheetDefInfo& info, const ScoringSettings& settings,
                          char answer, char mark, int level, bool correct) noexcept;

// Turns a node's summed certainty marks and counted answers into the
// certainty-marking percentage (-1 when it is not available) and the detail's
// counts into shares of the answers; sets the detail's CMRaw.
float finishCertaintyPercent(float total, TCertaintyMarkDetail& detail, const TSheetDefInfo& info,
                             const ScoringSettings& settings);

// The marks a certainty percentage lies between, per right and per wrong
// answer, and the share of answers without a level it allows.
struct CertaintyBounds {
    std::int64_t bestRight = 0;  // the right answer at the top level
    std::int64_t bestWrong = 0;  // the wrong answer at the lowest level
    std::int64_t worstRight = 0; // the right answer at the lowest level
    std::int64_t worstWrong = 0; // the wrong answer at the top level
    std::int32_t maxIncorrect = 0;
};
CertaintyBounds certaintyBounds(const TSheetDefInfo& info, const ScoringSettings& settings) noexcept;

// The percentage of `raw` between the worst and best marks of `answers`
// answers (at least one), `right` of them right; -1 where more than the
// allowed share have no level or the marks cannot differ.
inline float certaintyPercentOf(float raw, std::int64_t answers, std::int64_t right, double noCertainty,
                                const CertaintyBounds& bounds) noexcept
{
    if (!(noCertainty <= static_cast<double>(answers) * bounds.maxIncorrect / 100.0))
        return -1;
    const std::int64_t wrong = answers - right;
    const std::int64_t maximum = bounds.bestRight * right + bounds.bestWrong * wrong;
    const std::int64_t minimum = bounds.worstWrong * wrong + bounds.worstRight * right;
    if (maximum == minimum)
        return -1;
    return static_cast<float>((raw - static_cast<double>(minimum)) * 100.0 / static_cast<double>(maximum - minimum));
}

// A count as a share of `answers` answers, in percent.
inline float certaintyShare(double count, std::int64_t answers) noexcept
{
    return static_cast<float>(count * 100.0 / static_cast<double>(answers));
}

} // namespace scoring
} // namespace km
