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

constexpr int kNoLevel = -1;

bool isLevel(int level) noexcept
{
    return level >= 0 && level < kMaxCertaintyLevels;
}

// The record that marks the answer at a position for a candidate of a
// version, with its paper's scoring block; none when either is missing.
struct AnswerRecord {
    const TPaperScoring* block = nullptr;
    const TQuestionScoring* record = nullptr;
};

AnswerRecord answerRecord(const ScoringList& list, const TSheetDefInfo& info, bool single, int paper, int version,
                          int position) noexcept
{
    AnswerRecord found;
    found.block = PaperScoringOfIndex(list, paper);
    if (!found.block)
        return found;
    const int question = QuestionOfResponse(single, *found.block, position);
    found.record = scoring::recordAt(list, scoring::keyRecord(list, info, question, version));
    return found;
}

} // namespace

namespace scoring {

int certaintyLevels(const TSheetDefInfo& info) noexcept
{
    return std::clamp<int>(info.CMLevels, 1, kMaxCertaintyLevels);
}

void countCertaintyAnswer(TCertaintyMarkDetail& detail, const TSheetDefInfo& info, const ScoringSettings& settings,
                          char answer, char mark, int level, bool correct) noexcept
{
    ++detail.Answered;
    if (isBlankOrMissing(answer) || isBlankOrMissing(mark))
        ++detail.BlankCount;
    if (answer == kMultipleResponse || mark == kMultipleResponse)
        ++detail.MultipleCount;

    const int mostSure = certaintyLevels(info) - 1;
    const bool levelled = isLevel(level);
    if (correct) {
        if (levelled) {
            (level == mostSure ? detail.CorrectMostSure : detail.CorrectOther) += 1;
            ++detail.CorrectByLevel[static_cast<std::size_t>(level) + 1];
        } else if (settings.CorrectNoResponse) {
            detail.CorrectOther += 1;
            ++detail.CorrectByLevel[0];
        } else {
            detail.NoCertainty += 1;
        }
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

bool IsValidAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                   bool single, int paper, int position, const ScoringSettings& /*settings*/) noexcept
{
    const auto found = answerRecord(list, info, single, paper, version, position);
    if (!found.record || found.record->ItemCount == 0)
        return false;
    const char c = responseAt(responses, position);
    if (single)
        return c >= 'A' && c < 'A' + scoring::usableItems(*found.record);
    return c == info.TrueChar || c == info.FalseChar;
}

bool IsCorrectAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                     bool single, int paper, int position, const ScoringSettings& settings) noexcept
{
    const auto found = answerRecord(list, info, single, paper, version, position);
    if (!found.record)
        return false;
    const auto& block = *found.block;
    const auto& record = *found.record;
    if (single) {
        const float best = *std::max_element(record.Values.begin(), record.Values.end());
        return ResponseScore(block, record, info, responses, position, true, 0, settings) == best;
    }
    if (block.Parts < 1)
        return false;
    const int part = (position - block.FirstResponse) % block.Parts + 1;
    return ResponseScore(block, record, info, responses, position, false, part, settings) == block.CorrectScore;
}

int CertaintyLevelOfResponse(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses,
                             int position, int markPosition, bool single, int paper, int version, bool& correct,
                             const ScoringSettings& settings) noexcept
{
    correct = false;
    const auto found = answerRecord(list, info, single, paper, version, position);
    if (!found.record || scoring::excludedTestQuestion(*found.record, settings.IncludeTestQns))
        return kNoLevel;
    if (!IsValidAnswer(list, info, responses, version, single, paper, position, settings))
        return kNoLevel;
    correct = IsCorrectAnswer(list, info, responses, version, single, paper, position, settings);
    const auto at = info.CMTags.find(responseAt(responses, markPosition));
    // A tag beyond the five mark slots has no mark to give: no level.
    if (at == std::string::npos || !isLevel(static_cast<int>(at)))
        return kNoLevel;
    return static_cast<int>(at);
}

std::int32_t CertaintyScore(const TSheetDefInfo& info, int level, bool correct,
                            const ScoringSettings& settings) noexcept
{
    const auto slot = static_cast<std::size_t>(level);
    if (correct) {
        if (isLevel(level))
            return settings.CorrectMarks[slot];
        return settings.CorrectNoResponse ? settings.CorrectNoResponseScore : settings.CorrectMarks[0];
    }
    if (isLevel(level))
        return settings.WrongMarks[slot];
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
    const auto top = static_cast<std::size_t>(certaintyLevels(info)) - 1;
    return {settings.CorrectMarks[top], settings.WrongMarks[0], settings.CorrectMarks[0], settings.WrongMarks[top],
            settings.MaxIncorrect};
}

float finishCertaintyPercent(float total, TCertaintyMarkDetail& detail, const TSheetDefInfo& info,
                             const ScoringSettings& settings)
{
    // The percentage between the worst and best marks of the same answers.
    const float raw = static_cast<float>(roundHalfEven(total));
    const std::int64_t answers = detail.Answered;
    if (answers == 0)
        return -1;

    const float result =
        certaintyPercentOf(raw, answers, detail.CorrectCount, detail.NoCertainty, certaintyBounds(info, settings));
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
