// Certainty marking (the level of an answer, its mark, a node's counts and its
// percentage between the worst and best marks for the same answers), and
// whether an answer is valid and whether it is correct.
#include "model/scoring/ResponseScoring.h"

#include "foundation/text/Numbers.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cstdint>

namespace km {

namespace {

// Fails isLevel, so countCertaintyAnswer and CertaintyScore both treat it as an answer without a
// certainty mark.
constexpr int kNoLevel = -1;

// Must hold before a level is used as an index: the mark tables are read at the level itself, the
// by-level counts at level + 1.
bool isLevel(int level) noexcept
{
    return level >= 0 && level < kMaxCertaintyLevels;
}

} // namespace

namespace scoring {

int certaintyLevels(const TSheetDefInfo& info) noexcept
{
    // A sheet with 0 levels counts as having 1, so callers may subtract 1 and still have a valid
    // slot.
    return std::clamp<int>(info.CMLevels, 1, kMaxCertaintyLevels);
}

// Adds one answer to the running counts. The five share fields hold plain counts here, and
// finishCertaintyPercent turns them into percentages once every answer is in.
void countCertaintyAnswer(TCertaintyMarkDetail& detail, const TSheetDefInfo& info, const ScoringSettings& settings,
                          char answer, char mark, int level, bool correct) noexcept
{
    ++detail.Answered;
    // An answer and mark that are both blank count once. A blank answer with a multiple mark
    // raises both BlankCount and MultipleCount.
    if (isBlankOrMissing(answer) || isBlankOrMissing(mark))
        ++detail.BlankCount;
    if (answer == kMultipleResponse || mark == kMultipleResponse)
        ++detail.MultipleCount;

    // With 3 levels the most sure one is 2, so levels 0 and 1 go to the Other counts.
    const int mostSure = certaintyLevels(info) - 1;
    const bool levelled = isLevel(level);
    if (correct) {
        if (levelled) {
            (level == mostSure ? detail.CorrectMostSure : detail.CorrectOther) += 1;
            // Slot 0 is kept for answers without a mark, hence the shift: level 2 is counted in
            // slot 3.
            ++detail.CorrectByLevel[static_cast<std::size_t>(level) + 1];
        } else if (settings.CorrectNoResponse) {
            // When the settings give a correct answer without a level its own score, it counts as
            // an ordinary correct one in slot 0. Otherwise it goes to NoCertainty and into no
            // level slot.
            detail.CorrectOther += 1;
            ++detail.CorrectByLevel[0];
        } else {
            detail.NoCertainty += 1;
        }
        // Raised for every correct answer, with or without a level. Wrong answers have no total of
        // their own: they are Answered less CorrectCount.
        ++detail.CorrectCount;
        return;
    }
    if (levelled) {
        (level == mostSure ? detail.WrongMostSure : detail.WrongOther) += 1;
        ++detail.WrongByLevel[static_cast<std::size_t>(level) + 1];
    } else if (settings.NoResponse) {
        detail.WrongOther += 1;
        ++detail.WrongByLevel[0];
    } else {
        detail.NoCertainty += 1;
    }
}

} // namespace scoring

namespace scoring {

// Looks up once what judging a position needs, so that many answers can be tested against the
// result. A failed lookup returns early with record null, which the functions below test; a record
// that is set implies a block that is set.
AnswerMarking answerMarking(const ScoringList& list, const TSheetDefInfo& info, bool single, int paper, int version,
                            int position) noexcept
{
    AnswerMarking found;
    found.single = single;
    found.block = PaperScoringOfIndex(list, paper);
    if (!found.block)
        return found;
    const auto& block = *found.block;
    const int question = QuestionOfResponse(single, block, position);
    found.record = recordAt(list, keyRecord(list, info, question, version));
    if (!found.record)
        return found;
    // A single answer is judged against the highest value in the record, so items that tie for it
    // are equally correct. Otherwise the part counts from 1 within the question: with
    // FirstResponse 11 and 4 parts, position 17 gives 6 % 4 + 1 = 3.
    if (single)
        found.best = *std::max_element(found.record->Values.begin(), found.record->Values.end());
    else if (block.Parts >= 1)
        found.part = (position - block.FirstResponse) % block.Parts + 1;
    return found;
}

bool validAnswer(const AnswerMarking& marking, const TSheetDefInfo& info, char answer) noexcept
{
    if (!marking.record || marking.record->ItemCount == 0)
        return false;
    // With 4 usable items, A to D are valid.
    if (marking.single)
        return answer >= 'A' && answer < 'A' + usableItems(*marking.record);
    return answer == info.TrueChar || answer == info.FalseChar;
}

// Does not test validity itself; levelOf and answerClasses call validAnswer first.
bool correctAnswer(const AnswerMarking& marking, const TSheetDefInfo& info, char answer,
                   const ScoringSettings& settings) noexcept
{
    if (!marking.record)
        return false;
    const auto& block = *marking.block;
    const auto& record = *marking.record;
    if (marking.single)
        return answerScore(block, record, info, answer, true, 0, settings) == marking.best;
    // answerMarking sets no part for such a block, so there is nothing to score.
    if (block.Parts < 1)
        return false;
    return answerScore(block, record, info, answer, false, marking.part, settings) == block.CorrectScore;
}

namespace {

// The level a mark gives an answer that may take one.
int markLevel(const TSheetDefInfo& info, char mark) noexcept
{
    // The place of the mark among the tags is its level: with tags "XYZ", mark Y gives level 1. A
    // repeated tag counts at its first place.
    const auto at = info.CMTags.find(mark);
    // A tag beyond the five mark slots has no mark to give: no level.
    if (at == std::string::npos || !isLevel(static_cast<int>(at)))
        return kNoLevel;
    return static_cast<int>(at);
}

// Always writes `correct`, false on each early return. A valid answer keeps the level passed in,
// so it can be correct and still have no level.
int levelOf(const AnswerMarking& marking, const TSheetDefInfo& info, char answer, int level, bool& correct,
            const ScoringSettings& settings) noexcept
{
    correct = false;
    if (!marking.record || excludedTestQuestion(*marking.record, settings.IncludeTestQns))
        return kNoLevel;
    if (!validAnswer(marking, info, answer))
        return kNoLevel;
    correct = correctAnswer(marking, info, answer, settings);
    return level;
}

} // namespace

int certaintyLevel(const AnswerMarking& marking, const TSheetDefInfo& info, char answer, char mark, bool& correct,
                   const ScoringSettings& settings) noexcept
{
    return levelOf(marking, info, answer, markLevel(info, mark), correct, settings);
}

// One mark covers all the answers, so its level is looked up once. Both `levels` and `correct`
// need room for answers.size() entries.
void certaintyLevels(const AnswerMarking& marking, const TSheetDefInfo& info, std::string_view answers, char mark,
                     const ScoringSettings& settings, std::int8_t* levels, bool* correct) noexcept
{
    const int level = markLevel(info, mark);
    for (std::size_t k = 0; k < answers.size(); ++k)
        levels[k] = static_cast<std::int8_t>(levelOf(marking, info, answers[k], level, correct[k], settings));
}

// Validity is tested first, so an answer that is not valid is never classed as right or wrong.
void answerClasses(const AnswerMarking& marking, const TSheetDefInfo& info, std::string_view answers,
                   const ScoringSettings& settings, std::uint8_t* classes) noexcept
{
    for (std::size_t k = 0; k < answers.size(); ++k)
        classes[k] = !validAnswer(marking, info, answers[k])               ? kAnswerNotValid
                     : correctAnswer(marking, info, answers[k], settings) ? kAnswerRight
                                                                          : kAnswerWrong;
}

} // namespace scoring

bool IsValidAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                   bool single, int paper, int position, const ScoringSettings& /*settings*/) noexcept
{
    return scoring::validAnswer(scoring::answerMarking(list, info, single, paper, version, position), info,
                                responseAt(responses, position));
}

bool IsCorrectAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                     bool single, int paper, int position, const ScoringSettings& settings) noexcept
{
    return scoring::correctAnswer(scoring::answerMarking(list, info, single, paper, version, position), info,
                                  responseAt(responses, position), settings);
}

int CertaintyLevelOfResponse(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses,
                             int position, int markPosition, bool single, int paper, int version, bool& correct,
                             const ScoringSettings& settings) noexcept
{
    return scoring::certaintyLevel(scoring::answerMarking(list, info, single, paper, version, position), info,
                                   responseAt(responses, position), responseAt(responses, markPosition), correct,
                                   settings);
}

std::int32_t CertaintyScore(const TSheetDefInfo& info, int level, bool correct,
                            const ScoringSettings& settings) noexcept
{
    // A level of -1 becomes a huge index here, so the slot is read only after isLevel has passed.
    const auto slot = static_cast<std::size_t>(level);
    if (correct) {
        if (isLevel(level))
            return settings.CorrectMarks[slot];
        // Without a score of its own, a correct answer lacking a level earns the mark of the
        // lowest level.
        return settings.CorrectNoResponse ? settings.CorrectNoResponseScore : settings.CorrectMarks[0];
    }
    if (isLevel(level))
        return settings.WrongMarks[slot];
    // A wrong answer lacking a level takes the wrong mark of the highest level instead: with 3
    // levels, WrongMarks[2].
    return settings.NoResponse ? settings.NoResponseScore
                               : settings.WrongMarks[static_cast<std::size_t>(scoring::certaintyLevels(info)) - 1];
}

float CertaintyMarkingPercent(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info,
                              const PaperVersions& versions, TCertaintyMarkDetail& detail, const TPaperInfo& layout,
                              TExamInfo& exam, const ScoringSettings& settings)
{
    bool answered = false;
    const float total = ScoreResponses(responses, list, info, exam, layout, true, detail, versions, answered, settings);
    return scoring::finishCertaintyPercent(total, detail, info, settings);
}

namespace scoring {

CertaintyBounds certaintyBounds(const TSheetDefInfo& info, const ScoringSettings& settings) noexcept
{
    // The marks of the lowest and highest levels in use bound the percentage: with 3 levels, slots
    // 0 and 2.
    const auto top = static_cast<std::size_t>(certaintyLevels(info)) - 1;
    return {settings.CorrectMarks[top], settings.WrongMarks[0], settings.CorrectMarks[0], settings.WrongMarks[top],
            settings.MaxIncorrect};
}

// Call once per detail, after all its answers are counted: a second call would take the
// percentages for counts.
float finishCertaintyPercent(float total, TCertaintyMarkDetail& detail, const TSheetDefInfo& info,
                             const ScoringSettings& settings)
{
    // The percentage between the worst and best marks of the same answers.
    const float raw = static_cast<float>(roundHalfEven(total));
    const std::int64_t answers = detail.Answered;
    // Negative stands for "not available" in CMPercent. Returning here also avoids dividing by
    // zero and leaves the detail as it was.
    if (answers == 0)
        return -1;

    // Has to come before the shares are converted, since it needs NoCertainty as a count.
    const float result =
        certaintyPercentOf(raw, answers, detail.CorrectCount, detail.NoCertainty, certaintyBounds(info, settings));
    // From here on these fields are percentages of the answers: 3 of 12 becomes 25.
    detail.CorrectMostSure = certaintyShare(detail.CorrectMostSure, answers);
    detail.WrongMostSure = certaintyShare(detail.WrongMostSure, answers);
    detail.CorrectOther = certaintyShare(detail.CorrectOther, answers);
    detail.WrongOther = certaintyShare(detail.WrongOther, answers);
    detail.NoCertainty = certaintyShare(detail.NoCertainty, answers);
    detail.CMRaw = raw;
    return result;
}

} // namespace scoring

} // namespace km
