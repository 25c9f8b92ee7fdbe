// The answer key and score grid of one response file, paper by paper: the
// grid of the paper being edited as text cells with a row object per
// question, its checks and fix-ups, and the store into the scoring list and
// the question feedback file. The "Correct Answers" window is a view over
// it; the import and key capture paths use it without a window.
#pragma once

#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringRecords.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
class ScoringList;
class TExamInfo;
struct TPaperSpec;
struct TSheetDef;

// The fields of a question record the grid does not show, plus its
// objective and feedback text.
struct TQuestionInfo {
    bool TestQuestion = false;
    std::array<std::uint8_t, kItemCodeLength> ItemCode{};
    std::int32_t ItemNumber = 0;
    std::array<std::uint8_t, kItemDataLength> ItemData{};
    std::string Objective;
    std::string Feedback;
    std::array<std::uint16_t, kVersionQuestionSlots> VersionQuestion{};
};

// What the editor reads of the settings: the settings record's flags and the
// hand-set [Scores] keys of the settings file (empty = not given).
struct AnswerKeySettings {
    bool NegativeScoring = false;
    bool DisableFirst = true;
    bool AllowTestQns = true;
    int CaptureDevice = 0;
    std::int32_t AuditColour = 0xFF0000; // classic 0x00BBGGRR: blue
    std::string CorrectScore;
    std::string IncorrectScore;
    std::string DontKnowScore;
    // Where the exam-file import opens its dialog: a "WEX" folder beside the
    // data file's folder, or the question-bank folder.
    bool UseParentDir = false;
    std::filesystem::path ItemVaultFolder;
};

// What the response window hands the editor. The exam tree, sheet and
// scoring list are the window's own and are changed in place.
struct AnswerKeyContext {
    std::filesystem::path DataFile; // database folder + table name
    TExamInfo* Exam = nullptr;
    const TSheetDef* Sheet = nullptr;
    ScoringList* Scoring = nullptr;
    // From the file-state record: its change flags (read) and the number of
    // the first question (read and written back).
    std::uint8_t ChangeFlags = 0;
    std::uint16_t FirstQuestionNumber = 1;
    AnswerKeySettings Settings;
    // Boxes of the feedback file and of the OK walk (required).
    MessageService* Messages = nullptr;
    // A new exam id no node of the tree has (sub-tests made from
    // objectives); without one the largest id in the tree + 1 is taken.
    std::function<std::int32_t()> NewId;
};

inline constexpr int kMaxGridQuestions = 2400;
inline constexpr int kMaxGridParts = 26;

// Draws a whole number from 0 to `bound` - 1 for Auto Fill.
using RandomSource = std::function<int(int bound)>;

class AnswerKeyEditorModel {
public:
    explicit AnswerKeyEditorModel(AnswerKeyContext context);

    // The first load: the paper layout, the paper tabs, the feedback of a
    // locked exam and paper 1. Runs once; later calls do nothing, so a key
    // taken into the grid and not stored yet is never reloaded away.
    void FirstLoad();
    bool loaded() const noexcept { return m_loaded; }

    // Tabs: their captions (empty when the sheet has one paper).
    const std::vector<std::string>& tabs() const noexcept { return m_tabs; }
    int currentTab() const noexcept { return m_currentTab; }
    // Stores the paper shown and loads paper `tab` + 1.
    void SwitchPaper(int tab);
    // "Correct Answers" or "Correct Answers - Paper n".
    std::string caption() const;

    void LoadDefaultScores();
    float DefaultIncorrectScore(int paper) const;
    void LoadPaper(int tab);
    void StoreAnswerKey();

    // Grid shape and cells; rows and columns count data cells only (row r is
    // question r, column c is 1-based as on the screen).
    int rowCount() const noexcept { return static_cast<int>(m_cells.size()); }
    int columnCount() const noexcept { return m_columns; }
    const std::string& cell(int row, int column) const;
    void setCell(int row, int column, std::string text);
    std::string heading(int column) const; // column 0 is "Question"
    int questionNumber(int row) const;    // printed in column 0
    const std::optional<TQuestionInfo>& rowObject(int row) const;
    std::optional<TQuestionInfo>& rowObject(int row);

    // The paper's shape and scores as the controls show them.
    std::uint16_t style() const noexcept { return m_style; }
    bool styleEnabled(std::uint16_t style) const noexcept;
    bool variableParts() const noexcept { return m_variableParts; }
    bool variableScoring() const noexcept { return m_variableScoring; }
    bool variableLayout() const noexcept { return m_style == kStyleSingleAnswer && m_variableScoring; }
    int parts() const noexcept { return m_parts; }
    int partsMaximum() const noexcept { return m_partsMaximum; }
    int questionCount() const noexcept { return rowCount(); }
    int questionMaximum() const noexcept { return m_questionMaximum; }
    int responsesShown() const noexcept { return m_responsesShown; }
    int firstNumber() const noexcept { return m_firstNumber; }
    bool firstNumberEnabled() const noexcept { return !m_context.Settings.DisableFirst; }
    bool shapeEnabled() const noexcept { return (m_context.ChangeFlags & 0x08) == 0; }
    bool captureEnabled() const noexcept;
    bool testQuestionsShown() const noexcept { return m_context.Settings.AllowTestQns; }
    float correctScore() const noexcept { return m_correct; }
    float incorrectScore() const noexcept { return m_incorrect; }
    float dontKnowScore() const noexcept { return m_dontKnow; }
    const std::string& examName() const;
    const std::vector<std::string>& feedback() const noexcept { return m_feedback; }

    // The changes the controls make.
    void setFirstNumber(int value) noexcept { m_firstNumber = value; }
    void setScores(float correct, float incorrect, float dontKnow) noexcept;
    // A new style clears every cell; single answer takes its question count
    // from the responses shown.
    void setStyle(std::uint16_t style);
    void setVariableParts(bool on) noexcept { m_variableParts = on; }
    // On for single answer adds an empty Void column before the options;
    // off drops it with its values.
    void setVariableScoring(bool on);
    void setParts(int parts);
    void setQuestionCount(int count);

    // Cell checks and the hint of the valid texts.
    bool IsValidScoreCell(const std::string& text) const;
    std::string ScoreHintText() const;
    // Keys the cell editor accepts (after upper-casing).
    bool acceptsKey(char key) const;

    // Pop-up commands (row and column 1-based).
    void deleteRow(int row);
    void insertRow(int row);
    void fillToColumn(int row, int column);
    void clearColumn(int column);
    void clearAll();
    bool testQuestion(int row) const;
    void toggleTestQuestion(int row);
    void autoFill(bool shift, bool ctrl, const RandomSource& random);

    // Key capture: fills the rows from the responses of a correct-answers
    // sheet or record, `stride` characters a question. A single-answer row
    // takes its question's first character: the correct score under that
    // option, the incorrect score under the others; a missing or multiple
    // mark is copied into every option cell when `keepMarks`, else the row
    // is left as it was. A parts row takes one character a part (a blank
    // clears the cell). Rows past the responses are left as they were.
    void TakeKeyResponses(std::string_view responses, int stride, bool keepMarks);

    // OK: checks every cell with its fix-ups (asked through the message
    // service unless `silent`), then stores. False when the operator
    // cancelled a fix-up or a value follows the last item; nothing is stored
    // then.
    bool Accept(bool silent);

    // What an import sets besides the cells.
    void setResponsesShown(int responses) noexcept { m_responsesShown = responses; }
    // Shows tab `tab` as an empty paper of the shape loading it gives, with
    // no cell or row object left: a key read from elsewhere goes into it.
    // The paper shown before is not stored.
    void LoadEmptyPaper(int tab);
    // Set when an import starts, cleared when an exam file was read to its
    // end: the callers store nothing while it is set.
    bool importCancelled() const noexcept { return m_importCancelled; }
    void setImportCancelled(bool on) noexcept { m_importCancelled = on; }
    // Once set, every store files the questions of the current paper under
    // sub-tests named after their objectives; it stays set.
    bool objectives() const noexcept { return m_objectives; }
    void setObjectives() noexcept { m_objectives = true; }
    // A new exam id for a sub-test made by an import or a store.
    std::int32_t newExamId() const;

    // The current paper, 1-based, and the layout.
    int currentPaper() const noexcept { return m_papers.CurrentPaper; }
    const TPaperInfo& paperInfo() const noexcept { return m_papers; }
    const AnswerKeyContext& context() const noexcept { return m_context; }

private:
    const TPaperSpec* currentSpec() const noexcept;
    int paperCount() const;
    std::string formatScore(float value) const;
    void resizeColumns(int columns);
    void clearCells();
    char styleChar(float key) const;
    std::string partLabel(int column) const;

    AnswerKeyContext m_context;
    TPaperInfo m_papers;
    std::vector<std::string> m_tabs;
    std::vector<std::string> m_feedback;
    std::vector<std::vector<std::string>> m_cells;
    std::vector<std::optional<TQuestionInfo>> m_rowObjects;
    int m_columns = 5;
    int m_currentTab = -1;
    bool m_loaded = false;
    std::uint16_t m_style = kStyleSingleAnswer;
    bool m_variableParts = false;
    bool m_variableScoring = false;
    int m_parts = 5;
    int m_partsMaximum = kMaxGridParts;
    int m_questionMaximum = kMaxGridQuestions;
    int m_responsesShown = 0;
    int m_firstNumber = 1;
    float m_correct = 1;
    float m_incorrect = 0;
    float m_dontKnow = 0;
    bool m_noIncorrectKey = true;
    bool m_importCancelled = false;
    bool m_objectives = false;
};

} // namespace km
