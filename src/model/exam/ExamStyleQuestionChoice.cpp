// The question choice of non-contiguous sub-tests: the grid offered to the
// operator and the rows it stores.
#include "model/exam/ExamStyleEditor.h"

#include "foundation/controls/BaseForm.h"
#include "model/exam/ExamQuestions.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

namespace {

// Builds the grid in which sub-tests pick single questions, and stores the result.
// beginQuestionChoice takes its rows from the loaded exam tree and its columns from the holding
// paper, column c standing for question Base + c. applyQuestionChoice reads the grid by the same
// rule, checks all rows before writing one, then reloads the master so that tree and table agree.
// refreshAfterQuestionChoice brings the stored columns into a row still being edited.
constexpr const char* kRetry = "\r\n\r\nPlease correct and retry.";

// Lists each node ahead of its own children and leaves out the starting node. The cut at the first
// paper in beginQuestionChoice depends on this order.
void collectPreOrder(const TExamInfo& node, std::vector<const TExamInfo*>& out)
{
    for (const TExamInfo& child : node.Children) {
        out.push_back(&child);
        collectPreOrder(child, out);
    }
}

} // namespace

std::optional<ExamStyleQuestionChoice> ExamStyleEditor::beginQuestionChoice(std::size_t sheet, std::int32_t examId)
{
    const TExamInfo* node = findNode(sheet, examId);
    if (!node)
        return std::nullopt;
    // The paper node (or master exam) that holds the sub-test.
    const TExamInfo* holder = node;
    // The same climb as questionBase in the library, so the grid starts at the question the stored
    // choice was decoded from.
    while (holder->Parent && holder->PaperNo == 0)
        holder = holder->Parent;
    const int paper = holder->PaperNo != 0 ? holder->PaperNo : 1;
    const TSheetsRegistered& entry = *m_sheets.at(sheet).Entry;

    std::vector<const TExamInfo*> below;
    collectPreOrder(*holder, below);
    const auto firstPaper = std::find_if(below.begin(), below.end(), [](const TExamInfo* n) { return n->PaperNo != 0; });
    // Everything from the first paper on is left out, as later nodes fall under that paper.
    // Without a paper nothing is erased.
    below.erase(firstPaper, below.end());
    if (below.empty()) {
        MessageDlgHelp(m_messages, m_form, "No sub-tests defined.", MessageType::Information,
                       {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return std::nullopt;
    }

    ExamStyleQuestionChoice choice;
    choice.Title = masterOf(*node).ExamName;
    choice.Base = holder->FirstQuestion;
    const auto index = static_cast<std::size_t>(std::clamp(paper, 1, kMaxPapers) - 1);
    const std::int32_t responses = entry.PaperResponses[index];
    const std::int32_t questions = entry.PaperQuestions[index];
    choice.ResponsesPerQuestion = questions > 0 ? std::max(1, responses / questions) : 1;
    // Multiplied before dividing, as whole numbers would lose the share: 50 of 100 responses on a
    // 20-question paper give 50 * 20 / 100 = 10 columns, while 50 / 100 would already be 0.
    choice.Columns = responses > 0 ? holder->ResponseCount * questions / responses : 0;
    // Keeps the last column within kMaxQuestions: a Base of 11 leaves room for at most
    // kMaxQuestions - 10 columns.
    choice.Columns = std::clamp(choice.Columns, 0, std::max(0, kMaxQuestions - choice.Base + 1));
    std::vector<int> perColumn(static_cast<std::size_t>(choice.Columns), 0);
    for (const TExamInfo* sub : below) {
        choice.SubTests.push_back(sub->ExamId);
        choice.RowNames.push_back(sub->ExamName);
        auto& cells = choice.Cells.emplace_back(static_cast<std::size_t>(choice.Columns), false);
        for (int c = 0; c < choice.Columns; ++c)
            if (sub->isSelected(choice.Base + c)) {
                cells[static_cast<std::size_t>(c)] = true;
                ++perColumn[static_cast<std::size_t>(c)];
            }
    }
    choice.MoreThanOne = std::any_of(perColumn.begin(), perColumn.end(), [](int n) { return n > 1; });
    return choice;
}

bool ExamStyleEditor::applyQuestionChoice(std::size_t sheet, const ExamStyleQuestionChoice& choice)
{
    std::vector<QuestionSelection> selections(choice.SubTests.size());
    for (std::size_t r = 0; r < choice.SubTests.size(); ++r) {
        QuestionSelection& s = selections[r];
        s.fill(0);
        // Selections are indexed from 0 and questions from 1, so with Base 31 column 0 sets
        // element 30.
        for (int c = 0; c < choice.Columns; ++c)
            if (choice.Cells[r][static_cast<std::size_t>(c)])
                s[static_cast<std::size_t>(choice.Base + c - 1)] = 1;
        // The column keeps 1000 questions from the base: a choice beyond them
        // would be lost without a word, so nothing is stored.
        if (const int beyond = FirstUnstorableQuestion(s, choice.Base)) {
            MessageDlgHelp(m_messages, m_form,
                           "Question " + std::to_string(beyond) + " cannot be chosen for " + choice.RowNames[r]
                               + ": a sub-test can choose among the " + std::to_string(kQuestionsStorable)
                               + " questions from " + std::to_string(choice.Base) + " to "
                               + std::to_string(choice.Base + kQuestionsStorable - 1) + "." + kRetry,
                           MessageType::Error, {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
            return false;
        }
    }
    std::int32_t masterId = 0;
    for (std::size_t r = 0; r < choice.SubTests.size(); ++r) {
        auto row = m_library.findRow(choice.SubTests[r]);
        // A sub-test deleted in the meantime is skipped, where updateRow would throw.
        if (!row)
            continue;
        const auto chosenCount = std::count(selections[r].begin(), selections[r].end(), 1);
        row->Questions = QuestionsColumnText(selections[r], choice.Base);
        row->FirstResp = -1;
        // Four questions of 5 responses give a QtyResps of 20. With none chosen the old count
        // stays, but the empty choice is still stored after the warning.
        if (chosenCount > 0)
            row->QtyResps = choice.ResponsesPerQuestion * static_cast<std::int32_t>(chosenCount);
        else
            MessageDlgHelp(m_messages, m_form, "No Questions have been chosen for " + row->ExamName,
                           MessageType::Warning, {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        m_library.updateRow(*row);
        if (const TExamInfo* node = findNode(sheet, row->ExamId))
            masterId = masterOf(*node).ExamId;
    }
    // One reload after the loop is enough, as the rows share a master. It stays 0 when no stored
    // row was found in the tree.
    if (masterId != 0)
        reloadMaster(sheet, masterId);
    return true;
}

void ExamStyleEditor::refreshAfterQuestionChoice(ExamStyleEdit& edit)
{
    // Only the three columns applyQuestionChoice writes are taken over, so other unsaved changes
    // survive and a later save does not bring back the old choice.
    if (const auto stored = m_library.findRow(edit.Row.ExamId)) {
        edit.Row.Questions = stored->Questions;
        edit.Row.FirstResp = stored->FirstResp;
        edit.Row.QtyResps = stored->QtyResps;
    }
}

} // namespace km
