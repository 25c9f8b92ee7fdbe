// The paper layout of an exam: where each paper's responses begin in the
// response string and how question numbers run across papers.
#pragma once

#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TExamInfo;
struct TPaperSpec;
struct TSheetDef;
struct TSheetDefInfo;

// Arrays are indexed by paper number 1 to 16 (slot 0 unused), except Offsets
// (0 to 16) and SingleAnswer (paper index 0 to 15).
struct TPaperInfo {
    std::uint16_t CurrentPaper = 0;   // set by its users
    std::uint16_t PaperCount = 0;     // 0 = not loaded yet
    std::array<std::uint16_t, kMaxPapers + 1> FirstResponse{};
    // Offsets[p-1] is the first question number of paper p.
    std::array<std::uint16_t, kMaxPapers + 1> Offsets{};
    std::array<std::uint16_t, kMaxPapers + 1> Responses{};
    std::array<std::uint16_t, kMaxPapers + 1> Questions{};
    std::array<std::uint16_t, kMaxPapers + 1> ExamQuestions{};
    std::array<std::string, kMaxPapers + 1> PaperNames;
    std::array<std::uint8_t, kMaxPapers> SingleAnswer{};
    std::vector<int> PapersTaken;     // papers a candidate sat; empty = all

    // Fills the layout from the exam tree and the sheet; does nothing when it
    // is already loaded. A tree naming a paper the sheet does not have is
    // refused as damaged (km::Error) and leaves the layout unloaded.
    void Load(const TExamInfo& root, const TSheetDef& sheet);

    // Responses per question of paper n (1 to 16); 1 on single-answer papers
    // and on papers without questions.
    int PartsPerQuestion(int paper) const;

    bool HasPaper(int paper) const;
};

// The paper spec of paper n (1-based); on a sheet with sub-test
// parts, the first paper of part n. None when the sheet has no such paper.
const TPaperSpec* GetPaperSpec(const TSheetDefInfo& info, int paper) noexcept;
const TPaperSpec* GetPaperSpec(const TSheetDef& sheet, int paper) noexcept;

// The number printed on the sheet for a question of paper n (1-based).
int PrintedQuestionNumber(const TSheetDef& sheet, const TPaperInfo& papers, int paper, const TExamInfo* exam,
                          std::optional<std::string_view> selectionText, int question);

// The 0-based paper that holds a question number or a response position,
// walking the sheet's paper specs (those of its sub-test parts when
// it has any); kNoPaper when none does.
int PaperOfQuestion(const TSheetDefInfo& info, int question) noexcept;
int PaperOfResponse(const TSheetDefInfo& info, int position) noexcept;

} // namespace km
