// Sheet acceptance: every captured document (a reader's decoded record, or a
// line assembled by the import of responses) becomes a candidate record of
// the open response file, is refused, or, in a key capture, becomes the
// answer key. Attended runs ([Capture] StopOnError on) ask the operator and
// show the editor for sheets that need attention; batch runs write one log
// line a sheet and never stop.
#pragma once

#include "foundation/services/Clock.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class AnswerKeyEditorModel;
class CandidateEditorModel;
class RecordStore;
class ScanLog;
namespace dbase {
class Table;
}

// Results of ReadSheetRecord.
inline constexpr int kSheetRead = 0;
inline constexpr int kSheetNumberMarks = -1;
inline constexpr int kSheetCheckDigit = -2;
inline constexpr int kSheetValidation = -3;
inline constexpr int kSheetSelections = -4;

// The candidate editor window as acceptance needs it: the one seam between
// acceptance and that window.
class AcceptanceEditor {
public:
    virtual ~AcceptanceEditor() = default;
    // Shows the record `model` holds in the candidate editor in acceptance
    // mode, modally. The editor's OK calls `save` (the record's save with the
    // run's batch number and limits; false when it was not saved) and closes
    // with mrOk only when it answered true. The result is the modal result:
    // mrOk saved, mrCancel cancelled (the operator's "stop showing me"
    // answer), anything else not saved.
    virtual int reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save) = 0;
    // "View Existing": the table's current row in the editor, view only, on
    // paper `paper`.
    virtual void viewExisting(int paper) = 0;
};

// The windows acceptance opens: the editor and the overwrite question.
class AcceptPrompter : public AcceptanceEditor {
public:
    // "Overwrite?" for the candidate `candNo`: mrIgnore replace, mrNo reject,
    // mrYes view the record on file; anything else ends the question.
    virtual int askOverwrite(const std::string& candNo) = 0;
};

// Finding a candidate by number in the candidate table (its CandNo index).
class CandidateSeek {
public:
    virtual ~CandidateSeek() = default;
    // Makes the candidate the current row; false (cursor kept) when absent.
    virtual bool gotoCandidate(std::string_view candNo) = 0;
};

// The seek on the working table: the CandNo tag, then the window's own order
// again (the found row stays current).
class TableCandidateSeek final : public CandidateSeek {
public:
    explicit TableCandidateSeek(dbase::Table& table) : m_table(table) {}
    bool gotoCandidate(std::string_view candNo) override;

private:
    dbase::Table& m_table;
};

// What one run of acceptance works with.
struct AcceptServices {
    RecordStore& store;
    CandidateSeek& seek;
    MessageService& messages;
    AcceptPrompter& prompter;
    ScanLog& log;
    const Clock& clock;
    const KeyState& keys;
};

// The response file's values acceptance reads and changes.
struct AcceptFile {
    std::uint8_t captureDevice = 1;        // 1 OMR reader
    std::string fileBaseName;              // the validation rule's file name
    std::int32_t examNumber = 0;
    std::string decodeFile;                // the exam's decode file (customer check digits)
    std::int32_t* nextCandNo = nullptr;    // automatic numbers of sheets without one
    std::int32_t* recordCount = nullptr;   // grown by every appended candidate
    std::optional<std::int32_t> batchNumber;
    AnswerKeyEditorModel* keyEditor = nullptr; // the answer-key editor of a key capture
};

class SheetAcceptance {
public:
    // `editor` is the run's editor in acceptance mode.
    SheetAcceptance(CandidateEditorModel& editor, AcceptServices services, AcceptFile file);

    // The paper the document carries and the papers of the document; set by
    // the caller before each document.
    int CurrentPaper = 1;
    std::vector<int> PapersTaken;

    // One document: true when accepted (a record saved, or the key taken).
    // `sheetOut` is called with 1 just before the editor is shown.
    bool AcceptSheet(std::string_view record, int position, const std::function<void(int)>& sheetOut);

    // Reads the record into the editor from `position` (1-based; moved past
    // the number, the name and the papers). With `existing`, the papers the
    // sheet does not carry come from the table's current row.
    int ReadSheetRecord(int& position, bool existing);

    const std::string& validationValue() const noexcept { return m_validationValue; }
    CandidateEditorModel& editor() noexcept { return m_editor; }

private:
    bool batch() const;
    // The document's paper, within the sheet's papers.
    int paper() const;
    void logLine(const std::string& text);
    void logTimed(const std::string& text);
    std::string field(int position, int length) const;
    void readNumber(int& position);
    bool partCounts(int part) const;
    // The selection text from a Selection field's value.
    void setSelectionText(const std::string& value);
    void readPapers(int& position, bool existing);
    void readUserFields();
    bool selectionsValid();
    bool refuseRead(int result);
    bool acceptKeySheet();
    bool existingPaperHasResponses();
    bool settleExisting();
    bool save();
    bool saveWithoutEditor();

    CandidateEditorModel& m_editor;
    AcceptServices m_services;
    AcceptFile m_file;
    std::string m_record;
    int m_position = 1;
    std::string m_validationValue;
    std::string m_nameOnFile;
    std::string m_lastSaveMessage;
    int m_ignoreErrors = 0;
    bool m_maskNoticeShown = false;
};

// The blank handling of names read from a sheet: every "<" becomes a blank;
// a blank is dropped when (mode 0) the next character is a blank, (1)
// always, (2) the next is a blank or a comma, (3) a blank or a semicolon;
// then the text is trimmed.
std::string TrimBlanks(std::string_view text, int mode);

// Copies the editor's shown paper into the answer-key editor's grid on the
// same paper: a single-answer row marked X scores the correct score under X
// and the incorrect score elsewhere; a parts paper is copied cell by cell.
void CopySheetToAnswerKey(CandidateEditorModel& editor, AnswerKeyEditorModel& key);

} // namespace km
