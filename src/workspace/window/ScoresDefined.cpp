/*
 * Decides whether the answer key covers the questions the exams use. The scoring list is turned
 * into one key text and the paper layout is loaded from the root exam; both then serve a
 * depth-first walk of the exam tree. Each exam examined has its response range compared with the
 * key, position by position, and the first gap ends the whole walk.
 */
#include "workspace/window/ScoresDefined.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {
namespace {

// Positions count from 1; one outside the key reads as a blank instead of running past the text.
char keyAt(std::string_view key, int position) noexcept
{
    return position >= 1 && static_cast<std::size_t>(position) <= key.size()
               ? key[static_cast<std::size_t>(position) - 1]
               : ' ';
}

// The first question of the paper the exam is on.
int examPaperFirstQuestion(const TExamInfo& exam, const TPaperInfo& layout) noexcept
{
    // Clamping keeps the index inside `Offsets`: an ExamPaper of 0 is taken as paper 1, entry 0.
    const int paper = std::clamp<int>(exam.ExamPaper, 1, kMaxPapers);
    return layout.Offsets[static_cast<std::size_t>(paper) - 1];
}

// The parts of one true/false question looked at so far.
struct PartsOfQuestion {
    int question = 0;
    // Means something only once `any` is set, which keeps the initial state from counting as a
    // finished question.
    bool allDontKnow = false;
    bool any = false;
};

bool ownRangeMissesKey(TExamInfo& exam, const TSheetDef& sheet, const ScoringList& list, const TPaperInfo& layout,
                       std::string_view key, bool checkCorrectAnswers)
{
    const auto& info = sheet.Info;
    const auto range = ExamResponseRange(exam, info, layout);
    const int firstQuestion = examPaperFirstQuestion(exam, layout);
    PartsOfQuestion parts;
    const auto questionEnds = [&parts] { return parts.any && parts.allDontKnow; };
    for (int k = std::max(range.first, 1); k <= std::min(range.last, kMaxResponses); ++k) {
        const int paper = PaperOfResponse(info, k);
        // GetPaperSpec numbers papers one higher than PaperOfResponse does.
        const auto* spec = paper == kNoPaper ? nullptr : GetPaperSpec(info, paper + 1);
        const auto* block = PaperScoringOfIndex(list, paper);
        if (!spec || !block)
            continue;
        const bool single = IsSingleAnswerSpec(*spec);
        const int q = QuestionOfResponse(single, *block, k);
        // In a contiguous range a question whose record has items is examined without asking the
        // exam; with gaps, or with an ItemCount of 0, the exam must have selected it.
        const auto* record = scoring::recordAt(list, q);
        // A position without a question record is examined: the key does not
        // reach it.
        if ((!range.contiguous || (record && record->ItemCount == 0))
            && !(q >= firstQuestion && exam.isSelected(q)))
            continue;
        const char c = keyAt(key, k);
        if (!single) {
            // A new question number closes the previous question, so that one is judged before the
            // parts start afresh.
            if (q != parts.question) {
                if (questionEnds())
                    return true;
                parts = {q, true, false};
            }
            parts.any = true;
            parts.allDontKnow = parts.allDontKnow && c == info.DontKnowChar;
        } else if (questionEnds()) {
            return true;
        }
        // Applies to single answers and true/false parts alike, but not to blocks with variable
        // parts. A "*" in the key counts as missing only when `checkCorrectAnswers` is set.
        if (!block->VariableParts
            && (c == kNoResponse || c == kMissingResponse || (c == '*' && checkCorrectAnswers)))
            return true;
    }
    // The last true/false question has no successor to close it, so it is judged here.
    return questionEnds();
}

} // namespace

bool HasMissingKey(TExamInfo& exam, const TSheetDef& sheet, const ScoringList& list, const TPaperInfo& layout,
                   std::string_view key, bool checkCorrectAnswers)
{
    const bool isRoot = exam.Parent == nullptr;
    // A root with children is judged through them alone; every other exam has its own range
    // checked, even when it has children.
    if ((!isRoot || exam.Children.empty())
        && ownRangeMissesKey(exam, sheet, list, layout, key, checkCorrectAnswers))
        return true;
    for (auto& child : exam.Children)
        if (HasMissingKey(child, sheet, list, layout, key, checkCorrectAnswers))
            return true;
    return false;
}

bool ScoresDefined(TExamInfo& root, const TSheetDef& sheet, const ScoringList& list, bool checkCorrectAnswers)
{
    // An empty list is answered before the key and layout are built.
    if (list.empty())
        return false;
    const auto key = BuildAnswerKeyText(list, sheet);
    TPaperInfo layout;
    layout.Load(root, sheet);
    return !HasMissingKey(root, sheet, list, layout, key, checkCorrectAnswers);
}

} // namespace km
