// Numbering, checking and grading over an exam tree.
#include "model/exam/ExamTree.h"

#include "foundation/text/Numbers.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/sheet/SheetDef.h"

#include <memory>
#include <optional>
#include <string_view>

namespace km {

// Walks trees of exam nodes recursively to number questions, check response ranges, find nodes and
// file questions under objectives, and turns scores into grades. The tree functions hold no state
// of their own: they go down through Children, or up through Parent, and change only the nodes
// handed to them. A positive FirstResponse marks a contiguous range and a negative one a selection
// of single questions, which is why several checks branch on its sign. Grading is separate:
// GradeThresholds parses a scheme's thresholds once, and every score is then matched against that
// short list.
void PrepareExamTree(TExamInfo& node, const TSheetDef* sheet, std::int32_t offset)
{
    node.CMOffset = offset;
    // Running number for children without one of their own. With FirstQuestion 1 and a first child
    // of 20 responses at 2 parts each, that child starts at 1 and the next one at 11.
    std::int32_t next = node.FirstQuestion;
    for (auto& child : node.Children) {
        if (child.FirstResponse <= 0)
            child.FirstQuestion = 0;
        else if (child.FirstQuestion <= node.FirstQuestion)
            child.FirstQuestion = next;
        // Parts of 0 and 1 both divide by 1, which also avoids a division by zero. The division
        // drops a remainder: 7 responses at 2 parts give 3 questions.
        if (child.QuestionCount == 0)
            child.QuestionCount = child.ResponseCount / (child.PartsPerQuestion < 2 ? 1 : child.PartsPerQuestion);
        // Must follow the count being filled in above, or a child without a stored count would not
        // move its next sibling on.
        next += child.QuestionCount;
        // Goes down only after the child's FirstQuestion is settled, since the child's own
        // children are numbered from it.
        PrepareExamTree(child, sheet, offset);
    }
}

// Climbs from `exam` through Parent and keeps the first nonzero paper number it meets, but gives
// it out only once the climb reaches `root`. Nodes are compared by address, so a copy of the root
// does not count as the root.
std::int16_t ExamPaperNo(const TExamInfo& root, const TExamInfo& exam)
{
    std::int16_t innermost = 0;
    for (const TExamInfo* node = &exam; node; node = node->Parent) {
        // Tested before the paper number is read, so asking for the root itself gives 0.
        if (node == &root)
            return innermost;
        if (innermost == 0)
            innermost = node->PaperNo;
    }
    return 0; // `exam` does not lie under `root`
}

int ExamDepth(const TExamInfo& exam) noexcept
{
    int depth = 0;
    for (const TExamInfo* node = exam.Parent; node; node = node->Parent)
        ++depth;
    return depth;
}

int ExamNodeCount(const TExamInfo& root) noexcept
{
    int count = 1;
    for (const auto& child : root.Children)
        count += ExamNodeCount(child);
    return count;
}

bool ExamUsesSheetStyle(const TExamInfo& exam, const TSheetDef& sheet, int style)
{
    // Looks the paper up by ExamPaper, not PaperNo, so a sub-test with no paper number of its own
    // is still matched.
    if (const auto* spec = GetPaperSpec(sheet, exam.ExamPaper); spec && spec->SheetStyle == style)
        return true;
    for (const auto& child : exam.Children)
        if (ExamUsesSheetStyle(child, sheet, style))
            return true;
    return false;
}

bool IsRangeInside(const TExamInfo& node, std::int32_t first, std::int32_t count) noexcept
{
    // The sums are taken in 64 bits so that a large start plus count cannot overflow. For a node
    // of 20 responses from 11 both ends are compared as 31: 10 responses from 21 fit, 10 from 22
    // do not.
    return first >= node.FirstResponse
        && std::int64_t(first) + count <= std::int64_t(node.FirstResponse) + node.ResponseCount;
}

bool RangesOverlap(const TExamInfo& node, std::int32_t first, std::int32_t count) noexcept
{
    // Both ends are inclusive, so neighbours do not overlap: 1..10 ends at 10, below the 11 where
    // 11..20 starts.
    const std::int64_t last = std::int64_t(first) + count - 1;
    const std::int64_t nodeLast = std::int64_t(node.FirstResponse) + node.ResponseCount - 1;
    return !(last < node.FirstResponse || nodeLast < first);
}

// Compares children with their parent's range and with their siblings, never with nodes under
// another parent. Problems are collected rather than stopping at the first one.
bool ValidateExamTree(const TExamInfo& node, std::vector<std::string>& messages, bool recursive,
                      const TExamInfo* only)
{
    const auto& children = node.Children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& p = children[i];
        if ((!only || only == &p) && node.FirstResponse > 0 && p.FirstResponse > 0
            && !IsRangeInside(node, p.FirstResponse, p.ResponseCount))
            messages.push_back(p.ExamName + " response range is outside of range of " + node.ExamName);
        // Starting at i + 1 visits each pair of siblings once, so a problem is not reported twice.
        for (std::size_t j = i + 1; j < children.size(); ++j) {
            const auto& r = children[j];
            if (only && only != &p && only != &r)
                continue;
            // Only two ranges can overlap: a non-contiguous node has none,
            // and the line below already reports a mixed pair.
            if (p.FirstResponse > 0 && r.FirstResponse > 0 && RangesOverlap(p, r.FirstResponse, r.ResponseCount))
                messages.push_back(p.ExamName + " overlaps with " + r.ExamName);
            // A FirstResponse of 0 counts with the ranges here: -1 beside 11 or beside 0 is
            // reported, -1 beside -1 is not.
            if ((p.FirstResponse < 0) != (r.FirstResponse < 0))
                messages.push_back("Both " + p.ExamName + " and " + r.ExamName
                                   + " must have either range or non-contiguous selection.");
        }
        if (recursive)
            ValidateExamTree(p, messages, recursive, only);
    }
    // Judges the whole list, so lines already in it when the call was made also give false. The
    // results of the recursive calls can be ignored for the same reason.
    return messages.empty();
}

void SetPartsPerQuestionTree(TExamInfo& node, std::uint8_t parts) noexcept
{
    node.PartsPerQuestion = parts;
    for (auto& child : node.Children)
        SetPartsPerQuestionTree(child, parts);
}

bool HasSubTestNode(const TExamInfo& node) noexcept
{
    if (node.ParentId != 0 && node.PaperNo == 0)
        return true;
    for (const auto& child : node.Children)
        if (HasSubTestNode(child))
            return true;
    return false;
}

TExamInfo* FindSubTestByRange(TExamInfo& node, std::int32_t first, std::int32_t count) noexcept
{
    if (node.FirstResponse == first && node.ResponseCount == count)
        return &node;
    for (auto& child : node.Children)
        if (auto* found = FindSubTestByRange(child, first, count))
            return found;
    return nullptr;
}

bool ExamIdInTree(const TExamInfo& node, std::int32_t id) noexcept
{
    if (node.ExamId == id)
        return true;
    for (const auto& child : node.Children)
        if (ExamIdInTree(child, id))
            return true;
    return false;
}

namespace {

TExamInfo* findByName(TExamInfo& node, const std::string& name)
{
    if (node.ExamName == name)
        return &node;
    for (auto& child : node.Children)
        if (auto* found = findByName(child, name))
            return found;
    return nullptr;
}

} // namespace

// True means that the node exists, even when the question was filed before or lies outside
// 1..kMaxQuestions. The name must match exactly, including case.
bool AddQuestionToNamedSubTest(TExamInfo& node, const std::string& objective, int question)
{
    auto* found = findByName(node, objective);
    if (!found)
        return false;
    // Every store files the questions again: a question already filed must
    // not add its responses a second time.
    if (question >= 1 && question <= kMaxQuestions && !found->isSelected(question)) {
        // Questions count from 1 and Selection from 0, so question 1 sets Selection[0].
        found->Selection[static_cast<std::size_t>(question - 1)] = 1;
        found->ResponseCount += found->PartsPerQuestion;
    }
    return true;
}

TExamInfo& CreateObjectiveSubTest(TExamInfo& node, const std::string& objective, int question, std::int32_t id,
                                  std::int16_t currentPaper)
{
    auto sub = std::make_unique<TExamInfo>();
    sub->ExamId = id;
    sub->ExamName = objective;
    sub->ColumnHeading = objective;
    sub->ParentId = node.ExamId;
    // Marks the sub-test as non-contiguous, so ValidateExamTree leaves it out of the range checks.
    sub->FirstResponse = -1;
    sub->PaperNo = 0;
    sub->ExamPaper = node.PaperNo != 0 ? node.PaperNo : currentPaper;
    sub->PartsPerQuestion = node.PartsPerQuestion;
    // One question's worth of responses, the same step AddQuestionToNamedSubTest adds for each
    // further question.
    sub->ResponseCount = node.PartsPerQuestion;
    sub->WeightedLow = 0;
    sub->WeightedHigh = 100;
    if (question >= 1 && question <= kMaxQuestions)
        sub->Selection[static_cast<std::size_t>(question - 1)] = 1;
    sub->ExamNumber = node.ExamNumber;
    sub->ExamDate = node.ExamDate;
    sub->Locked = true;
    return node.Children.add(std::move(sub));
}

namespace {

// A threshold as typed, in the fixed stored-number form (blanks around it
// allowed; anything else makes the row unusable), then rounded to single
// precision as the scores it is compared with, so that 60.1 passes a
// ">= 60.1" row.
std::optional<float> parseThreshold(std::string_view text)
{
    const auto value = parseStoredFloat(text);
    if (!value)
        return std::nullopt;
    return roundToSingle(*value);
}

} // namespace

// m_scheme is a reference into the exam and is declared first, so the selector and comparison can
// be read through it here.
GradeThresholds::GradeThresholds(const TExamInfo& exam)
    : m_scheme(exam.GradeScheme), m_selector(m_scheme.Selector), m_greater(m_scheme.ExpressionType == 0)
{
    for (std::size_t row = 0; row < static_cast<std::size_t>(kGradeRows); ++row)
        if (const auto value = parseThreshold(m_scheme.Values[row]))
            m_thresholds[m_count++] = {*value, row};
}

const std::string& GradeThresholds::grade(float raw, float weighted, float standard) const noexcept
{
    // Static, so the reference returned for an unmatched score stays valid after the call.
    static const std::string none;
    const auto at = row(raw, weighted, standard);
    return at ? m_scheme.Grades[*at] : none;
}

std::string GradeForScore(const TExamInfo& exam, float raw, float weighted, float standard)
{
    return GradeThresholds(exam).grade(raw, weighted, standard);
}

} // namespace km
