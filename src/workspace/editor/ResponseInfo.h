// The candidate response editor without its window: one candidate record as
// the editor holds it (number, name, user fields, the 2400-byte response
// buffer, the shown paper as a grid of cells with their changed flags), the
// rules for loading and storing the grid, typing into it, clearing it, and
// the decisions of OK and Cancel. Capture, import, validation and the
// editor window all work through this one model.
#pragma once

#include "foundation/services/MessageService.h"
#include "model/sheet/ModelLimits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class ScoringList;
class TExamInfo;
struct TPaperInfo;
struct TSheetDef;
struct TSystemRec;

enum class EditorMode : std::uint8_t { Edit = 1, Acceptance = 2 };

// What the editor needs of the response file it works on.
struct EditorSetup {
    const TSheetDef& sheet;
    const TPaperInfo& papers;
    TExamInfo& exam;                 // the exam root: certainty offset, sub-tests, scoring
    const ScoringList* scoring;      // none when the file has no answer key yet
    const TSystemRec& settings;
    std::uint16_t firstQuestionNumber = 1;
    bool rangeFixed = false;         // the file's candidate range is fixed (lock byte)
    bool keyCapture = false;         // the run is a key capture
};

// A response cell as its stored byte: the character in the low 7 bits (0 an
// empty cell) and bit 7 when it was loaded with the flag or typed now.
struct GridCell {
    char code = 0;
    char ch() const noexcept { return static_cast<char>(static_cast<unsigned char>(code) & 0x7F); }
    bool changed() const noexcept { return (static_cast<unsigned char>(code) & 0x80) != 0; }
};

struct RowInfo {
    int choices = 0;                 // items of the row's question record
    int firstPosition = 1;           // 1-based position of its first response in the paper
    bool single = false;
    int label = 0;                   // question number shown in column 0
    int subTest = -1;                // the sub-test holding its question; -1 none
};

// A user field shown on the Additional Data page.
struct UserFieldEditor {
    std::size_t lookup = 0;          // 0-based lookup index in the sheet
    std::uint8_t type = 0;           // 1 list, 2 numeric, 3 date, 4 text
    std::string text;                // edits
    int itemIndex = -1;              // lists: -1 none, 0 missing, 1 multiple, 2.. values
    bool required = false;
    bool imported = false;
    bool date = false;
    int maxValue = 0;
};

// Where a validation error sits. Controls are named by their Tag: number and
// name 1000, the grid 2000, user field n 3000 + n.
inline constexpr int kNameTag = 1000;
inline constexpr int kGridTag = 2000;
inline constexpr int kUserFieldTag = 3000;

struct TError {
    std::string message;
    int control = 0;                 // the control's Tag
    std::uint8_t kind = 0;           // 0 text in an edit, 1 grid cell, 2 list field
    int tabOrStart = 0;
    int columnOrLength = 0;
    int row = 0;
};

struct KeyResult {
    bool accepted = false;
    std::string refusal;             // the information text of a refused key
};

class CandidateEditorModel {
public:
    CandidateEditorModel(const EditorSetup& setup, EditorMode mode);

    const EditorSetup& setup() const noexcept { return m_setup; }
    EditorMode mode() const noexcept { return m_mode; }

    // --- record -----------------------------------------------------------
    std::string candNo;
    std::string candName;
    std::string loadedName;
    std::string selectionText;       // "1" per selected block
    std::vector<UserFieldEditor> userFields;
    std::string buffer;              // always kMaxResponses bytes
    std::vector<std::string> paperStrings; // acceptance: one per paper or part
    bool cleared = false;
    bool viewOnly = false;
    bool recordExists = false;
    bool nameChanged = false;
    int operatorAnswer = mrYes;
    std::optional<std::string> snapshot;   // RESPONSES as loaded
    std::vector<TError> errors;
    int missingAtStart = 0;
    float missingPercent = 0;

    // Fills the buffer from stored RESPONSES bytes: blank-filled first, at
    // most kMaxResponses bytes taken.
    void setResponses(std::string_view stored);

    // --- the shown paper --------------------------------------------------
    int currentPaper() const noexcept { return m_paper; }
    int paperCount() const noexcept;
    int parts() const noexcept { return m_parts; }
    int rowCount() const noexcept { return static_cast<int>(m_rows.size()); }
    int columnCount() const noexcept { return m_columns; }
    int firstCertaintyColumn() const noexcept { return m_firstCM; }
    const RowInfo& row(int r) const { return m_rows.at(static_cast<std::size_t>(r - 1)); }
    // Answer columns 1..parts, certainty columns from firstCertaintyColumn().
    GridCell cell(int column, int r) const { return {*slot(column, r)}; }
    void setCell(int column, int r, char ch, bool changed);

    // The cells of the answer columns, row by row (parts per row), and of the
    // certainty columns likewise: what validation walks.
    std::string& answerCells() noexcept { return m_answers; }
    std::string& certaintyCells() noexcept { return m_certainty; }
    // Per row: the last letter its single answer allows.
    const std::string& lastLetters() const noexcept { return m_lastLetters; }
    // No row lies in a sub-test: every row is in use whatever the selection.
    bool noSubTestRows() const noexcept { return m_noSubTestRows; }

    // Shapes the grid for paper p and loads it from the buffer (edit mode) or
    // the paper's string (acceptance).
    void showPaper(int paper);
    // Stores the shown grid back: the buffer at the paper's first response,
    // or its paper string.
    void storePaper();
    // The tab change: stores the shown paper, then shows the other one.
    void selectPaper(int paper);

    // Whether a cell exists for the row's choices (else it is a grey box).
    bool selectable(int column, int r) const;
    // Upper-cases the key and takes it when it is one the cell allows.
    KeyResult typeKey(int column, int r, char key);

    // Clear Responses on this Paper: empties the grid and stores it.
    void clearPaper();
    // Clear All Responses: the buffer and every paper string become blanks.
    void clearAll();

    // The tab texts, "Additional &Data  " last.
    std::vector<std::string> tabTexts() const;
    // The paper or part each tab shows, in tab order; 0 for Additional Data.
    // Papers without questions have no tab, so a tab's index is not its paper.
    std::vector<int> tabPapers() const;
    // The number in the version user field of a paper: -1 without one; 0
    // when it is empty, "<", ">" or not a number.
    int versionOfPaper(int paper) const;
    // Highest version number a version field accepts; -1 without answer key.
    int versionLimit() const;

    // Writes the shown grid's responses into `destination` at `start`
    // (1-based); the certainty block at `start + certaintyOffset`. Blank cells
    // become "<" (in the grid too); changed cells get bit 7.
    void storeGrid(std::string& destination, int start, int certaintyOffset);

    // Does the record hold a response (a byte that is neither blank nor "<"
    // before the first NUL)?
    static bool hasResponses(std::string_view buffer) noexcept;

private:
    void buildRows();
    void loadGrid(std::string& cells, std::string_view source, int offset, int count);
    void storeCells(std::string& cells, std::string& destination, int start);
    int certaintyOffsetInBuffer() const noexcept;
    int certaintyOffsetInString(int paper) const noexcept;
    char* slot(int column, int r);
    // Acceptance on a sheet with selections: calls `each` with the first cell
    // of every selected block, its place in the paper string and its length;
    // false when the sheet has none.
    bool selectedBlocks(int paper,
                        const std::function<void(std::size_t cell, std::size_t from, std::size_t length)>& each) const;
    const char* slot(int column, int r) const;

    EditorSetup m_setup;
    EditorMode m_mode;
    int m_paper = 0;
    int m_parts = 1;
    int m_columns = 2;
    int m_firstCM = 0;
    bool m_single = true;
    std::vector<RowInfo> m_rows;
    int m_rowsPaper = 0;             // the rows are built for this paper and version
    int m_rowsVersion = -2;
    std::string m_answers;
    std::string m_certainty;
    std::string m_lastLetters;
    bool m_noSubTestRows = true;
};

// The score panel: the shown paper's score, the whole record's, and the
// certainty-marking result, as texts with three decimals.
struct EditorScores {
    float paper = 0;
    float total = 0;
    bool showTotal = false;          // only when the two differ
    std::string paperText;
    std::string totalText;
    bool certainty = false;          // the sheet has certainty marking
    float certaintyPercent = -1;     // below 0: not applicable
    float certaintyRaw = 0;
    std::string certaintyText;       // raw mark with Show Raw, else the percentage; "n/a"
    std::string certaintyHint;
};

// Scores the record as the editor holds it (the shown grid included); none
// when the file has no answer key.
std::optional<EditorScores> UpdateScores(CandidateEditorModel& model);

// The letters a single-answer row of `choices` items allows.
std::string AllowedLetters(int choices);

// --- decisions of the editor's buttons ------------------------------------

enum class OkOutcome { Stay, Save, Reject };

// OK: "still has errors" (with Yes to All), then the name question. `name
// validation` is the sheet's [Validation] CandName. The operator answer is
// kept on the model.
OkOutcome DecideOk(CandidateEditorModel& model, MessageService& messages, int errorCount, bool nameValidation);

// After a Reject from OK: whether the window's automatic candidate number is
// given back. Only an acceptance sheet whose number was assigned
// automatically consumed one; giving one back elsewhere would make the next
// automatic number repeat an existing one.
bool GivesBackCandidateNumber(const CandidateEditorModel& model, bool numberAssigned);

// Cancel: true when the editor closes. `changed` is the compare of the record
// with what was loaded.
bool DecideCancel(const CandidateEditorModel& model, MessageService& messages, bool changed);

// The Clear Responses / Clear All questions name the editor's own candidate.
bool ConfirmClearPaper(const CandidateEditorModel& model, MessageService& messages);
bool ConfirmClearAll(const CandidateEditorModel& model, MessageService& messages);

} // namespace km
