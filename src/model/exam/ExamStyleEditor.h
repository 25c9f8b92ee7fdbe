// The rules of the exam style dialog without its window: what a new exam
// style proposes, how a save is checked, the papers or sub-test parts a new
// master exam gets, deleting, and the question choice of non-contiguous
// sub-tests.
#pragma once

#include "foundation/services/MessageService.h"
#include "model/exam/ExamStyleLibrary.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class HelpOwner;
class Progress;
struct TGradeScheme;

// A new record id that `taken` does not report in use (NewTimeBasedId).
using ExamIdSource = std::function<std::int32_t(const std::function<bool(std::int32_t)>& taken)>;

// What the dialog shows of a sheet selected at the top level.
struct ExamStyleSheetFacts {
    std::string DecodeFile;
    bool OMRSheet = true;
    int PaperCount = 1;
    int Shown = 1;                          // response counts shown (at most six)
    std::array<std::int32_t, 6> Responses{};
    std::int32_t SheetResponses = 0;        // the sum of those shown
};

// The row being edited and where it sits. Nodes are named by id, so an edit
// survives the tree being read again.
struct ExamStyleEdit {
    std::size_t Sheet = 0;
    std::int32_t ParentId = 0;   // 0: a master exam
    bool Adding = false;
    int PaperInForce = 1;
    ExamStyleRow Row;
};

// Where the dialog puts the focus after a refused save.
enum class ExamStyleFocus { None, Name, FirstResponse, ResponseCount };

struct ExamStyleSaveResult {
    bool Saved = false;
    ExamStyleFocus Focus = ExamStyleFocus::None;
};

// The question grid of a Define: one row per sub-test, one column per
// question of the paper holding them.
struct ExamStyleQuestionChoice {
    std::string Title;                      // the master exam's name
    std::int32_t Base = 1;                  // question of the first column
    int Columns = 0;
    std::vector<std::int32_t> SubTests;     // exam ids, one per row
    std::vector<std::string> RowNames;
    std::vector<std::vector<bool>> Cells;   // [row][column]
    bool MoreThanOne = false;               // some question is chosen in two rows
    int ResponsesPerQuestion = 1;           // of the holding paper
};

class ExamStyleEditor {
public:
    // `noValidation`: the command-line switch that lets ranges go unchecked.
    ExamStyleEditor(ExamStyleLibrary& library, MessageService& messages, const HelpOwner* form, bool noValidation,
                    ExamIdSource newId);

    // Opens the library (upgrading its tables) and reads every sheet's exams.
    void load(const std::vector<const TSheetsRegistered*>& sheets, Progress& progress);
    const std::vector<ExamStyleSheet>& sheets() const noexcept { return m_sheets; }

    TExamInfo* findNode(std::size_t sheet, std::int32_t examId) const;
    static const TExamInfo& masterOf(const TExamInfo& node) noexcept;
    // 2 for a master exam, 3 for its children, and so on (1 is the sheet).
    static int levelOf(const TExamInfo& node) noexcept;

    ExamStyleSheetFacts sheetFacts(std::size_t sheet) const;
    // The responses a master exam of the sheet may cover.
    std::int32_t sheetResponseLimit(std::size_t sheet) const;
    bool sheetHasPercentStyles(std::size_t sheet) const;
    bool sheetAllowsNonContiguous(std::size_t sheet) const;

    // New under a sheet (a master exam) or under an exam node.
    ExamStyleEdit beginNewMaster(std::size_t sheet);
    ExamStyleEdit beginNewChild(std::size_t sheet, const TExamInfo& parent);
    ExamStyleEdit beginEdit(std::size_t sheet, const TExamInfo& node);

    // Leaving the name of a new row: an empty heading takes the name.
    static void nameLeft(ExamStyleEdit& edit);
    // The grade scheme chosen for the row; nullopt clears it.
    static void setGradeScheme(ExamStyleEdit& edit, const std::optional<TGradeScheme>& scheme);

    // Checks and stores the row; every refusal is shown and leaves the edit
    // open. A new master exam gets its papers or sub-test parts. The tree of
    // the master exam is read again afterwards.
    ExamStyleSaveResult save(ExamStyleEdit& edit, bool nonContiguous, bool addPercent, bool meanPercent);

    // Asks, then deletes the node with everything below it. False when the
    // operator said No.
    bool remove(std::size_t sheet, std::int32_t examId);
    // Deletes the node's rows with those of every node below it, and the node
    // from its parent (or sheet); `node` is freed.
    void DeleteExamNode(std::size_t sheet, TExamInfo& node);
    // Paper nodes may be deleted only when the dialog was opened with Shift.
    static bool canDelete(const TExamInfo& node, bool structureMode) noexcept;

    // The grid for choosing the questions of the non-contiguous sub-tests
    // beside `examId`; nullopt (after telling the operator) when there are none.
    std::optional<ExamStyleQuestionChoice> beginQuestionChoice(std::size_t sheet, std::int32_t examId);
    // Stores the choice in every sub-test's row. False, with nothing stored,
    // when a chosen question lies beyond what the column can hold.
    bool applyQuestionChoice(std::size_t sheet, const ExamStyleQuestionChoice& choice);
    // The edit takes the question columns the choice stored for its row.
    void refreshAfterQuestionChoice(ExamStyleEdit& edit);

private:
    struct Range {
        std::int32_t Low;
        std::int32_t High;
    };
    ExamStyleSaveResult refuse(const std::string& text, ExamStyleFocus focus);
    Range allowedRange(const ExamStyleEdit& edit) const;
    std::optional<ExamStyleSaveResult> checkSiblings(const ExamStyleEdit& edit, const TExamInfo* parent);
    std::optional<ExamStyleSaveResult> checkRange(const ExamStyleEdit& edit, Range range);
    std::optional<ExamStyleSaveResult> checkChildren(const ExamStyleEdit& edit);
    ExamStyleSaveResult validateAndStore(ExamStyleEdit& edit, bool nonContiguous, bool addPercent, bool meanPercent);
    void createAutomaticChildren(const ExamStyleEdit& master);
    void reloadMaster(std::size_t sheet, std::int32_t masterId);
    std::int32_t newExamId();

    ExamStyleLibrary& m_library;
    MessageService& m_messages;
    const HelpOwner* m_form;
    bool m_noValidation;
    ExamIdSource m_newId;
    std::vector<ExamStyleSheet> m_sheets;
};

} // namespace km
