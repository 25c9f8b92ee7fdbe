// Helpers shared by the files of the marking core; not for other callers.
// What callers outside may use is in MarkingCore.h.
#pragma once

#include "model/scoring/MarkingCore.h"

#include "model/sheet/ModelLimits.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"

#include <algorithm>
#include <string_view>

namespace km {

class TExamInfo;
struct ScoringSettings;
struct TCertaintyMarkDetail;

namespace scoring {

// Items a record may use: its ItemCount within the 26 letters.
inline int usableItems(const TQuestionScoring& record) noexcept
{
    return std::min<int>(record.ItemCount, kMaxItemsPerQuestion);
}

// The paper layout per 0-based paper index. The layout keeps its per-paper
// numbers under the paper number (1 to 16) and Offsets[k] as the first
// question of paper k + 1; these read one paper's numbers together.
inline int layoutFirstQuestion(const TPaperInfo& layout, int paper) noexcept
{
    return layout.Offsets[static_cast<std::size_t>(paper)];
}
inline int layoutQuestions(const TPaperInfo& layout, int paper) noexcept
{
    return layout.Questions[static_cast<std::size_t>(paper) + 1];
}
inline int layoutFirstResponse(const TPaperInfo& layout, int paper) noexcept
{
    return layout.FirstResponse[static_cast<std::size_t>(paper) + 1];
}
inline int layoutResponses(const TPaperInfo& layout, int paper) noexcept
{
    return layout.Responses[static_cast<std::size_t>(paper) + 1];
}
inline bool layoutSingleAnswer(const TPaperInfo& layout, int paper) noexcept
{
    return layout.SingleAnswer[static_cast<std::size_t>(paper)] != 0;
}

// The 0-based paper in force for a node. A node read from a response file
// whose root has no paper number keeps ExamPaper 0; it lies on paper 1, the
// only paper such an exam has. None (-1) beyond the 16 papers.
int examPaperIndex(const TExamInfo& exam) noexcept;

// The first position and first question number of a 0-based paper, from
// the spans of the sheet's paper specs (as PaperOfResponse and
// PaperOfQuestion walk them).
struct PaperStart {
    int firstPosition = 1;
    int firstQuestion = 1;
};
PaperStart paperStart(const TSheetDefInfo& info, int paper) noexcept;

// The sheet's number of certainty levels, within the five mark slots.
int certaintyLevels(const TSheetDefInfo& info) noexcept;

// What ResponseScore gives for the response character `c` at its position.
float answerScore(const TPaperScoring& paper, const TQuestionScoring& record, const TSheetDefInfo& info, char c,
                  bool single, int part, const ScoringSettings& settings) noexcept;

} // namespace scoring
} // namespace km
