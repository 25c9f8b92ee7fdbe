// The rules of the "Edit Exam Definition" dialog without its widgets: what
// a node shows and how the edits go back into it, the exam date rule and
// the arithmetic of a non-contiguous question choice.
#pragma once

#include "model/exam/ExamStyleEditor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TExamInfo;
struct TSheetDef;

struct ExamSetupOptions {
    bool StructuralEdit = false; // Shift held when the dialog opened
    int SheetPaperCount = 1;
    int CaptureDevice = 0;
    std::string ShortDateFormat = "dd/mm/yyyy";
};

// The dialog's fields for one node, as texts and states.
struct ExamNodeView {
    std::string Name;
    std::string Subject;
    std::string ColumnHeading;
    std::string FirstResponse;
    std::string ResponseCount;
    std::string FirstQuestion;
    std::string QuestionCount;
    std::string PaperNo;
    std::string ExamPaper;
    bool PaperFieldsVisible = false;
    bool RangeEnabled = false;
    bool FirstResponseVisible = true;
    bool DefineVisible = false;
    std::string FirstResponseLabel = "First Response";
    bool PercentEnabled = false;
    bool AddPercent = false;
    bool MeanPercent = false;
    bool WeightedEnabled = true;
    std::string WeightedLow;
    std::string WeightedHigh;
    std::string GradeScheme;
    bool ExamNumberEnabled = true;
    std::string ExamNumber;
    std::string ExamDate;
    bool TakeFirstVisible = false;
    bool TakeFirstResponse = false;
};

ExamNodeView ShowExamNode(const TExamInfo& node, const ExamSetupOptions& options);
// Writes the edits back. Numbers that do not read keep the node's value;
// an empty exam number stores -1 and a date that does not read stores 0.
void StoreExamNode(const ExamNodeView& view, TExamInfo& node, const ExamSetupOptions& options);

// The two percentage boxes exclude each other; the weighted range is
// enabled only when neither is checked.
void CheckAddPercent(ExamNodeView& view, bool checked) noexcept;
void CheckMeanPercent(ExamNodeView& view, bool checked) noexcept;

// Dates as the dialog stores them: days since 30 December 1899.
double ExamDateSerial(int year, int month, int day) noexcept;
std::string FormatExamDate(double serial, std::string_view shortDateFormat);
// Reads a date in the short date format (d, dd, m, mm, yy, yyyy); a
// two-digit year is of the 1900s. None when the text is not a date.
std::optional<double> ParseExamDate(std::string_view text, std::string_view shortDateFormat);

// The date edit on leaving it: a date before 1950 moves forward a century
// (two-digit years) and is written back in the short date format.
struct ExamDateCheck {
    bool Valid = true;     // false: "Invalid Date." box, focus stays
    std::string Text;      // what the edit shows afterwards
    std::string Message;   // the box's text when not valid
};
ExamDateCheck ValidateExamDate(std::string_view text, std::string_view shortDateFormat);

// "Define": the exam the selected node belongs to (the nearest node up
// that is the root or has a paper number), its paper, and the sub-tests
// that follow it in the tree without a paper number.
struct QuestionChoiceTarget {
    TExamInfo* Exam = nullptr;
    int Paper = 1;
    std::vector<TExamInfo*> SubTests;
};
QuestionChoiceTarget FindQuestionChoiceTarget(TExamInfo& root, TExamInfo& selected);
// Whether some question of the exam is chosen by two sub-tests.
bool QuestionsShared(const QuestionChoiceTarget& target);
// Stores the choice of one sub-test (`chosen[j]` for question
// Exam.FirstQuestion + j): its selection, its response count (times the
// paper's parts on a true/false paper) and a first response of -1.
void ApplyQuestionChoice(const QuestionChoiceTarget& target, TExamInfo& subTest, const std::vector<bool>& chosen,
                         const TSheetDef& sheet);
// The question grid the chooser shows for the target (one row per
// sub-test, one column per question of the exam), and its rows stored back.
ExamStyleQuestionChoice QuestionChoiceGrid(const QuestionChoiceTarget& target);
void ApplyQuestionChoiceGrid(const QuestionChoiceTarget& target, const ExamStyleQuestionChoice& grid,
                             const TSheetDef& sheet);

} // namespace km
