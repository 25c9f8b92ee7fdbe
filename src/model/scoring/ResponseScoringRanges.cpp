// The ranges of an exam node (its response positions, its questions, its
// lowest and highest raw score), the membership of questions in nodes and
// sub-tests, and the place of a node in its tree.
#include "model/scoring/ResponseScoring.h"

#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

namespace {

bool sameKind(const TPaperSpec& a, const TPaperSpec& b) noexcept
{
    return a.SheetStyle == b.SheetStyle && a.Parts == b.Parts;
}

// The paper spec a contiguous node's questions are counted by, and
// whether the node spans papers of different kinds.
struct Reference {
    const TPaperSpec* spec = nullptr;
    bool mixed = false;
};

Reference referenceSpec(const TExamInfo& exam, const TSheetDefInfo& info)
{
    Reference ref;
    if (info.hasSubTestParts()) {
        if (!exam.Children.empty()) {
            ref.spec = PaperSpecOfIndex(info, 0);
            for (const auto& part : info.SubTestParts)
                if (ref.spec && !part.Papers.empty() && !sameKind(part.Papers.front(), *ref.spec))
                    ref.mixed = true;
        } else {
            ref.spec = PaperSpecOfIndex(info, PaperOfResponse(info, exam.FirstResponse));
        }
        return ref;
    }
    const int firstPaper = PaperOfResponse(info, exam.FirstResponse);
    const int lastPaper = PaperOfResponse(info, exam.FirstResponse + exam.ResponseCount - 1);
    ref.spec = PaperSpecOfIndex(info, firstPaper);
    if (!ref.spec || !PaperSpecOfIndex(info, lastPaper))
        return ref;
    // Every paper the node spans counts, not only its last: two true/false
    // papers around a single-answer one are mixed too.
    for (int paper = firstPaper + 1; paper <= lastPaper; ++paper)
        if (const auto* spec = PaperSpecOfIndex(info, paper); spec && !sameKind(*spec, *ref.spec))
            ref.mixed = true;
    return ref;
}

// The question at a node's first position on a true/false paper. The
// questions of a paper follow those of the papers before it, so a node that
// begins inside a later paper counts from that paper's first question and
// first position, not from position 1.
int firstPartsQuestion(const TExamInfo& exam, const TSheetDefInfo& info, int parts)
{
    const int paper = ScoringPaperOfResponse(info, exam.FirstResponse);
    const auto start = scoring::paperStart(info, paper == kNoPaper ? 0 : paper);
    return start.firstQuestion + (exam.FirstResponse - start.firstPosition) / parts;
}

bool leafHoldsQuestion(const TExamInfo& leaf, const TPaperInfo& layout, int question)
{
    const int paper = scoring::examPaperIndex(leaf);
    if (paper < 0)
        return false;
    const int first = scoring::layoutFirstQuestion(layout, paper);
    if (question < first || question >= first + scoring::layoutQuestions(layout, paper))
        return false;
    if (leaf.FirstResponse < 0)
        return leaf.isSelected(question);
    const int width = scoring::layoutSingleAnswer(layout, paper) ? 1 : leaf.PartsPerQuestion;
    const int position = (question - first) * width + scoring::layoutFirstResponse(layout, paper);
    return position >= leaf.FirstResponse && position < leaf.FirstResponse + leaf.ResponseCount;
}

bool findInPreOrder(const TExamInfo& at, const TExamInfo& node, int& counted)
{
    ++counted;
    if (&at == &node)
        return true;
    for (const auto& child : at.Children)
        if (findInPreOrder(child, node, counted))
            return true;
    return false;
}

} // namespace

ResponseRange ExamResponseRange(TExamInfo& exam, const TSheetDefInfo& info, const TPaperInfo& layout)
{
    if (exam.FirstResponse >= 0)
        return {true, exam.FirstResponse, exam.FirstResponse + exam.ResponseCount - 1};
    if (info.hasSubTestParts())
        exam.ExamPaper = 1;
    // The last position of the last paper; with neither papers in the layout
    // nor sub-test parts there is none, and the range is empty.
    const int papers = layout.PaperCount != 0 ? layout.PaperCount : static_cast<int>(info.SubTestParts.size());
    if (papers < 1 || papers > kMaxPapers)
        return {false, 1, 0};
    const int last = papers - 1;
    return {false, 1, scoring::layoutFirstResponse(layout, last) + scoring::layoutResponses(layout, last) - 1};
}

QuestionRange ExamQuestionRange(TExamInfo& exam, const TSheetDefInfo& info, const ScoringList& list)
{
    const int listCount = static_cast<int>(list.count());
    if (exam.FirstResponse < 0) {
        if (info.hasSubTestParts())
            exam.ExamPaper = 1;
        return {false, 1, std::max(listCount, 1)};
    }
    const auto ref = referenceSpec(exam, info);
    if (!ref.spec)
        return {true, 1, 1};
    if (ref.mixed) {
        if (exam.FirstQuestion > 1 || exam.Parent)
            return {true, exam.FirstQuestion, exam.FirstQuestion + exam.QuestionCount};
        return {true, 1, std::max(listCount, 1)};
    }
    if (IsSingleAnswerSpec(*ref.spec)) {
        const int first = exam.FirstQuestion != 0 ? exam.FirstQuestion : exam.FirstResponse;
        return {true, first, first + exam.ResponseCount};
    }
    const int parts = ref.spec->Parts;
    if (parts < 1)
        return {true, 1, 1};
    const int first = exam.PaperNo != 0 && exam.FirstQuestion != 0 ? exam.FirstQuestion
                                                                   : firstPartsQuestion(exam, info, parts);
    return {true, first, first + exam.ResponseCount / parts};
}

bool IsQuestionInExam(const TExamInfo& exam, const TPaperInfo& layout, const QuestionRange& range,
                      int question) noexcept
{
    if (range.contiguous)
        return question >= range.first && question < range.end;
    const int paper = scoring::examPaperIndex(exam);
    return paper >= 0 && question >= scoring::layoutFirstQuestion(layout, paper) && exam.isSelected(question);
}

ScoreRange ExamScoreRange(const ScoringList& list, const TSheetDefInfo& info, TExamInfo& exam,
                          const TPaperInfo& layout, const ScoringSettings& settings)
{
    ScoreRange result;
    const auto range = ExamQuestionRange(exam, info, list);
    const int end = std::min(range.end, scoring::recordCount(list) + 1);
    for (int q = std::max(range.first, 1); q < end; ++q) {
        const int paper = ScoringPaperOfQuestion(info, q);
        if (paper == kNoPaper)
            continue;
        const auto& record = *scoring::recordAt(list, q);
        if (scoring::excludedTestQuestion(record, settings.IncludeTestQns))
            continue;
        if (!range.contiguous && !IsQuestionInExam(exam, layout, range, q))
            continue;
        const auto& spec = *PaperSpecOfIndex(info, paper);
        const auto& block = *PaperScoringOfIndex(list, paper);
        const int lastItem = std::min<int>(spec.Parts, kMaxItemsPerQuestion);
        if (IsSingleAnswerSpec(spec)) {
            // Variable scoring lets the void item join the range.
            const int firstItem = block.VariableScoring ? 0 : 1;
            if (firstItem > lastItem)
                continue;
            const auto from = record.Values.begin() + firstItem;
            const auto to = record.Values.begin() + lastItem + 1;
            result.maximum += *std::max_element(from, to);
            result.minimum += *std::min_element(from, to);
            continue;
        }
        // Only parts with a true or false key can be right or wrong; the void
        // item is never a part.
        for (int part = 1; part <= lastItem && part <= record.ItemCount; ++part) {
            const float key = record.Values[static_cast<std::size_t>(part)];
            if (key != kKeyTrue && key != kKeyFalse)
                continue;
            result.maximum += block.CorrectScore;
            result.minimum += block.IncorrectScore;
        }
    }
    return result;
}

ScoreRange CandidateScoreRange(const ScoringList& list, const TSheetDef& sheet, TExamInfo& root, TExamInfo& exam,
                               const TPaperInfo& layout, const TCandidateInfo* candidate,
                               const ScoringSettings& settings)
{
    if (sheet.Selections && candidate) {
        ScoreRange result;
        std::size_t place = 0;
        for (auto& child : root.Children) {
            ++place;
            if (&exam != &root && &exam != &child)
                continue;
            const auto& chosen = candidate->SubTestSelection;
            if (chosen.size() < place || chosen[place - 1] != '1')
                continue;
            const auto part = ExamScoreRange(list, sheet.Info, child, layout, settings);
            result.maximum += part.maximum;
            result.minimum += part.minimum;
        }
        return result;
    }
    if (sheet.Selections && &exam == &root) {
        auto result = ExamScoreRange(list, sheet.Info, root, layout, settings);
        const auto children = static_cast<float>(std::max<std::size_t>(root.Children.size(), 1));
        result.maximum /= children;
        result.minimum /= children;
        return result;
    }
    return ExamScoreRange(list, sheet.Info, exam, layout, settings);
}

int CollectSubTestsOfQuestion(TExamInfo& exam, const TPaperInfo& layout, int question, SubTestList& list)
{
    if (!exam.Children.empty()) {
        for (auto& child : exam.Children)
            CollectSubTestsOfQuestion(child, layout, question, list);
    } else if (leafHoldsQuestion(exam, layout, question)) {
        list.emplace_back(exam.ExamName, &exam);
    }
    return static_cast<int>(list.size());
}

bool IsQuestionInSubTests(TExamInfo& exam, const TPaperInfo& layout, int question)
{
    // Whether CollectSubTestsOfQuestion would list any leaf: the walk ends
    // at the first, and keeps no names.
    if (exam.Children.empty())
        return leafHoldsQuestion(exam, layout, question);
    for (auto& child : exam.Children)
        if (IsQuestionInSubTests(child, layout, question))
            return true;
    return false;
}

TExamInfo& SubTestOfQuestion(TExamInfo& exam, const TPaperInfo& layout, int question)
{
    SubTestList list;
    CollectSubTestsOfQuestion(exam, layout, question, list);
    return list.empty() ? exam : *list.front().second;
}

std::optional<int> ExamTreeIndex(const TExamInfo& root, const TExamInfo& node) noexcept
{
    int counted = 0;
    if (findInPreOrder(root, node, counted))
        return counted;
    return std::nullopt;
}

} // namespace km
