// Operations on an exam tree: numbering its questions, checking its ranges,
// finding papers and grading scores.
#pragma once

#include "model/exam/GradeScheme.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TExamInfo;
struct TSheetDef;

// Sets every node's certainty offset to `offset` and numbers the questions of
// children that have none of their own; a child without a question count gets
// its responses divided by its parts per question.
void PrepareExamTree(TExamInfo& node, const TSheetDef* sheet, std::int32_t offset);

// The paper number of the innermost node, from the root's children down to
// and including `exam`, that has one; 0 when none has or `exam` is not in the
// tree. The root's own paper number is not consulted.
std::int16_t ExamPaperNo(const TExamInfo& root, const TExamInfo& exam);

// The number of ancestors (0 for the root).
int ExamDepth(const TExamInfo& exam) noexcept;

// The number of nodes in the tree below and including `root`.
int ExamNodeCount(const TExamInfo& root) noexcept;

// True when the paper in force of the exam, or of any node below it, has a
// paper spec of that sheet style.
bool ExamUsesSheetStyle(const TExamInfo& exam, const TSheetDef& sheet, int style);

bool IsRangeInside(const TExamInfo& node, std::int32_t first, std::int32_t count) noexcept;
bool RangesOverlap(const TExamInfo& node, std::int32_t first, std::int32_t count) noexcept;

// Appends a line for every range problem among the node's children (and
// their children when `recursive`), limited to checks that involve `only`
// when one is given. True when `messages` is empty afterwards.
bool ValidateExamTree(const TExamInfo& node, std::vector<std::string>& messages, bool recursive,
                      const TExamInfo* only = nullptr);

// PartsPerQuestion := parts in the node and every node below it.
void SetPartsPerQuestionTree(TExamInfo& node, std::uint8_t parts) noexcept;

// True when the node or a node below it is a sub-test: it has a parent id
// and no paper number.
bool HasSubTestNode(const TExamInfo& node) noexcept;

// The first node, depth first with the node itself first, over exactly the
// responses first..first+count-1; null when there is none.
TExamInfo* FindSubTestByRange(TExamInfo& node, std::int32_t first, std::int32_t count) noexcept;

// True when the node or a node below it has that id.
bool ExamIdInTree(const TExamInfo& node, std::int32_t id) noexcept;

// Files question `question` (1-based record index) under the first node,
// depth first from `node` itself, named `objective`; a question filed there
// before is not counted twice. False when no node has that name.
bool AddQuestionToNamedSubTest(TExamInfo& node, const std::string& objective, int question);

// A new non-contiguous sub-test of `node` named `objective` holding only
// `question`; its paper is the node's, or `currentPaper` when the node is
// not a paper.
TExamInfo& CreateObjectiveSubTest(TExamInfo& node, const std::string& objective, int question, std::int32_t id,
                                  std::int16_t currentPaper);

// The grade text of a score under the exam's grade scheme; empty when no row
// matches. Never fails: thresholds that are not numbers are skipped.
std::string GradeForScore(const TExamInfo& exam, float raw, float weighted, float standard);

// The exam's grade scheme with its thresholds read once, for grading every
// candidate of a run; the exam must outlive it and keep its scheme.
class GradeThresholds {
public:
    explicit GradeThresholds(const TExamInfo& exam);
    // As GradeForScore, without a copy of the grade text.
    const std::string& grade(float raw, float weighted, float standard) const noexcept;
    // The scheme's row of that grade; none when no row's threshold is met.
    // Inline, as a run asks it for every candidate on every node.
    std::optional<std::size_t> row(float raw, float weighted, float standard) const noexcept
    {
        const float score = m_selector == kGradeRawScore        ? raw
                            : m_selector == kGradeStandardScore ? standard
                            : m_selector == kGradeWeightedScore ? weighted
                                                                : 0.0f;
        for (std::size_t k = 0; k < m_count; ++k) {
            const auto& threshold = m_thresholds[k];
            if (m_greater ? score > threshold.value : score >= threshold.value)
                return threshold.row;
        }
        return std::nullopt;
    }

private:
    struct Threshold {
        float value;
        std::size_t row;
    };

    const TGradeScheme& m_scheme;
    // The scheme's score selector and comparison, read once.
    int m_selector = 0;
    bool m_greater = true;
    // The rows whose thresholds are numbers, in the scheme's order.
    std::array<Threshold, kGradeRows> m_thresholds{};
    std::size_t m_count = 0;
};

} // namespace km
