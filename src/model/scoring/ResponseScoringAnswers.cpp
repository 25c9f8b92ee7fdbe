// The answer key as text, one character per response position, and the
// counts of a candidate's correct, wrong and unanswered questions.
#include "model/scoring/ResponseScoring.h"

#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

namespace {

// Turns the scoring list into a text key and sorts a candidate's responses into correct, wrong and
// unanswered. BuildAnswerKeyText walks the question records in order and appends one character per
// response position. CountAnswers builds that key, then walks the node's questions with a position
// counter that must move in step with it. A key of '*' marks a single-answer question whose best
// item earns no more than a don't-know, and such a position is left out of all three counts.
// HasSingleCorrectAnswers is a separate check on the list.
constexpr char kNoCorrectAnswer = '*';

// With items 2 and 4 tied for the top score the result is 'B'. If every item scores 0 and
// DontKnowScore is 0, best stays 1 and the result is '*'.
char singleAnswerKey(const TPaperScoring& block, const TQuestionScoring& record) noexcept
{
    // The first of the highest-scoring items; a later one must score more.
    int best = 1;
    // The cap keeps the index inside Values, where slot 0 is the void item, and the letter within
    // A to Z.
    const int items = std::min<int>(block.Parts, kMaxItemsPerQuestion);
    for (int item = 2; item <= items; ++item)
        if (record.Values[static_cast<std::size_t>(item)] > record.Values[static_cast<std::size_t>(best)])
            best = item;
    if (record.Values[static_cast<std::size_t>(best)] == block.DontKnowScore)
        return kNoCorrectAnswer;
    return static_cast<char>('A' + best - 1);
}

// Positions are 1-based. One past the end can occur because the key text is cut at kMaxResponses.
char keyAt(const std::string& key, int position) noexcept
{
    if (position < 1 || static_cast<std::size_t>(position) > key.size())
        return kNoResponse;
    return key[static_cast<std::size_t>(position) - 1];
}

} // namespace

std::string BuildAnswerKeyText(const ScoringList& list, const TSheetDef& sheet)
{
    std::string key;
    for (int j = 1; j <= scoring::recordCount(list); ++j) {
        const int paper = ScoringPaperOfQuestion(sheet.Info, j);
        // A question on no paper adds no character; CountAnswers likewise skips it without moving
        // its position.
        if (paper == kNoPaper)
            continue;
        const auto& block = *PaperScoringOfIndex(list, paper);
        const auto& record = *scoring::recordAt(list, j);
        if (block.Style == kStyleSingleAnswer) {
            key += singleAnswerKey(block, record);
        } else {
            // Writes a character for every part of the paper, so later questions keep their
            // positions: with Parts 5 and 3 usable items, two kNoResponse characters follow the
            // three letters.
            for (int part = 1; part <= block.Parts; ++part)
                key += part > scoring::usableItems(record)
                           ? kNoResponse
                           : TfdLetterForScore(sheet.Info, record.Values[static_cast<std::size_t>(part)]);
        }
        if (key.size() >= static_cast<std::size_t>(kMaxResponses))
            break;
    }
    // The loop tests the length only after a whole question, so a question with several parts can
    // overshoot the limit.
    if (key.size() > static_cast<std::size_t>(kMaxResponses))
        key.resize(static_cast<std::size_t>(kMaxResponses));
    return key;
}

AnswerCounts CountAnswers(TExamInfo& exam, const TSheetDef& sheet, const ScoringList& list, const TPaperInfo& layout,
                          const TCandidateInfo& candidate, const ScoringSettings& settings)
{
    AnswerCounts counts;
    const auto& info = sheet.Info;
    const std::string_view responses = candidate.ResponseCodes;
    const auto key = BuildAnswerKeyText(list, sheet);
    // This call may set exam.ExamPaper, which is why exam is not const.
    const auto range = ExamQuestionRange(exam, info, list);
    int position = range.contiguous ? exam.FirstResponse : 1;

    // Validity is tested first, so an invalid response counts as unanswered and not as wrong.
    const auto classify = [&](int version, bool single, int paper, int at) {
        if (!IsValidAnswer(list, info, responses, version, single, paper, at, settings))
            ++counts.notAnswered;
        else if (IsCorrectAnswer(list, info, responses, version, single, paper, at, settings))
            ++counts.correct;
        else
            ++counts.wrong;
    };

    // range.end is exclusive; the cap keeps q within the records held.
    const int end = std::min(range.end, scoring::recordCount(list) + 1);
    for (int q = range.first; q < end; ++q) {
        const int paper = ScoringPaperOfQuestion(info, q);
        if (paper == kNoPaper)
            continue;
        const auto& spec = *PaperSpecOfIndex(info, paper);
        const auto& block = *PaperScoringOfIndex(list, paper);
        const auto& record = *scoring::recordAt(list, q);
        const int version = candidate.Versions[static_cast<std::size_t>(paper)];
        const bool counted = IsQuestionInExam(exam, layout, range, q)
                             && !scoring::excludedTestQuestion(record, settings.IncludeTestQns);
        if (IsSingleAnswerSpec(spec)) {
            // The key text runs by response position, so the question's key
            // is the character at its master position.
            if (counted && keyAt(key, position) != kNoCorrectAnswer)
                classify(version, true, paper,
                         VersionedResponsePosition(true, block, list, version, position));
            // Moves on even when the question was not counted, or every later key would be read
            // one place off.
            ++position;
            continue;
        }
        // Runs over all the paper's parts, though only those within ItemCount can be counted: with
        // Parts 5 and ItemCount 3, position still moves by 5.
        for (int part = 1; part <= spec.Parts; ++part) {
            if (part <= record.ItemCount && counted && keyAt(key, position) != kNoCorrectAnswer)
                classify(version, false, paper, position);
            ++position;
        }
    }
    return counts;
}

// True when no single-answer question has two or more items at CorrectScore. A question with none
// passes, and so does an empty list.
bool HasSingleCorrectAnswers(const ScoringList& list, const TSheetDefInfo& info) noexcept
{
    for (int j = 1; j <= scoring::recordCount(list); ++j) {
        const int paper = ScoringPaperOfQuestion(info, j);
        if (paper == kNoPaper || !IsSingleAnswerSpec(*PaperSpecOfIndex(info, paper)))
            continue;
        const auto& block = *PaperScoringOfIndex(list, paper);
        // One single-answer question on a paper with variable scoring settles the result at once.
        if (block.VariableScoring)
            return false;
        const auto& record = *scoring::recordAt(list, j);
        // Skips slot 0, the void item.
        const auto first = record.Values.begin() + 1;
        if (std::count(first, first + scoring::usableItems(record), block.CorrectScore) > 1)
            return false;
    }
    return true;
}

} // namespace km
