// The decision on one captured document: refuse it for its number, its
// check digit, its validation field or its selections; take a key sheet;
// settle a candidate already on file; show the sheet to the operator or save
// it; and, in batch runs, say in the log what became of it.
#include "workspace/intake/Accept.h"

#include "foundation/controls/BaseForm.h"
#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/editor/ResponseInfoCheck.h"
#include "workspace/editor/ResponseInfoSave.h"
#include "workspace/intake/ScanLog.h"

#include <algorithm>

namespace km {

namespace {

// Takes one captured record from raw text to a final answer: true for a saved record or a taken
// key, false for a refusal. AcceptSheet drives the order: read the record into the editor model,
// refuse on the read's result, branch off for a key capture, seek the candidate, settle a record
// on file, then save directly or through the editor window. The steps share the editor model and
// the member fields, so once the record on file has been loaded into the model, the sheet must be
// read again before a save.
constexpr HelpContext kCaptureHelp = 22222;

// The number in single quotes, quotes inside it doubled.
std::string singleQuoted(std::string_view text)
{
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Remembers the last box shown, so a save refused in a batch run can say
// why in the log.
class RememberingMessages final : public MessageService {
public:
    RememberingMessages(MessageService& inner, std::string& last) : m_inner(inner), m_last(last) {}
    int show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help) override
    {
        // The text is copied before the inner box runs, and a later box replaces it, so after a
        // save with two boxes the second one remains.
        m_last = text;
        return m_inner.show(type, text, buttons, help);
    }

private:
    MessageService& m_inner;
    std::string& m_last;
};

} // namespace

// The row is carried across the change of order by its record number: noted while the CandNo tag
// is active, and gone to again once the earlier order is back.
bool TableCandidateSeek::gotoCandidate(std::string_view candNo)
{
    const auto order = m_table.currentTag();
    const auto restore = [&] {
        if (order)
            m_table.setTag(*order);
        else
            m_table.setNaturalOrder();
    };
    m_table.setTag("CandNo");
    const auto before = m_table.recordNo();
    bool found = false;
    try {
        found = m_table.seek(TrimStr(candNo));
    } catch (...) {
        // A failed seek must not leave the table on the CandNo tag, so the order is put back
        // before the exception goes on to the caller.
        restore();
        throw;
    }
    // An absent number leads back to the row noted before the seek; with record number 0 no goTo
    // is made.
    const auto row = found ? m_table.recordNo() : before;
    restore();
    if (row != 0)
        m_table.goTo(row);
    return found;
}

SheetAcceptance::SheetAcceptance(CandidateEditorModel& editor, AcceptServices services, AcceptFile file)
    : m_editor(editor), m_services(services), m_file(std::move(file))
{
}

bool SheetAcceptance::batch() const
{
    return !m_editor.setup().settings.StopOnError;
}

void SheetAcceptance::logLine(const std::string& text)
{
    m_services.log.writeLine(text);
}

void SheetAcceptance::logTimed(const std::string& text)
{
    // Nothing is put between the time and the text, which is why the callers' texts begin with a
    // blank.
    logLine(LogTime(m_services.clock.now()) + text);
}

// Turns a result of ReadSheetRecord into its log line or box and answers true for a refusal;
// kSheetRead falls to the default and lets AcceptSheet go on. The refusal holds even where no box
// is shown, as with RejectCandNoErrors.
bool SheetAcceptance::refuseRead(int result)
{
    const auto& settings = m_editor.setup().settings;
    const auto& sheet = m_editor.setup().sheet;
    const std::string& label = settings.CandNoLabel;
    const std::string& number = m_editor.candNo;
    switch (result) {
    case kSheetCheckDigit:
        if (batch())
            logTimed(" Sheet rejected " + number + ", " + label + " failed checksum");
        else if (!settings.RejectCandNoErrors)
            m_services.messages.show(MessageType::Warning, label + " " + number + " failed checksum test",
                                     {MessageButton::OK}, kNoHelpContext);
        return true;
    // With ActionOnFail 1 the operator has already been asked in ReadSheetRecord, so an attended
    // run shows a box here only for 2.
    case kSheetValidation:
        if (batch())
            logTimed(" Sheet rejected " + number + ", " + label + " failed " + sheet.Validation.FieldName
                     + " validation");
        else if (sheet.Validation.ActionOnFail == 2)
            m_services.messages.show(MessageType::Warning,
                                     label + " " + number + " has an incorrect " + sheet.Validation.FieldName + ": "
                                         + m_validationValue + ".",
                                     {MessageButton::OK}, kNoHelpContext);
        return true;
    case kSheetNumberMarks:
        if (batch())
            logTimed(" Sheet rejected " + number + ", " + label + " is invalid");
        else if (!settings.RejectCandNoErrors)
            m_services.messages.show(MessageType::Warning,
                                     "The " + label + " '" + number + "' is invalid, this sheet will be rejected",
                                     {MessageButton::OK, MessageButton::Help}, kCaptureHelp);
        return true;
    case kSheetSelections:
        if (batch())
            logTimed(" Sheet rejected " + number + ", " + " Invalid number of selections.");
        else if (sheet.NumericSelections)
            m_services.messages.show(MessageType::Warning, "Invalid test number.\r\nSheet rejected.",
                                     {MessageButton::OK}, kNoHelpContext);
        else
            m_services.messages.show(MessageType::Warning,
                                     "There must be " + std::to_string(sheet.MaxSelections) + " tests selected."
                                         + "\r\n" + "Sheet rejected.",
                                     {MessageButton::OK}, kNoHelpContext);
        return true;
    default:
        return false;
    }
}

bool SheetAcceptance::acceptKeySheet()
{
    if (!IsCorrectAnswersSheetNumber(m_editor.candNo)) {
        m_services.messages.show(MessageType::Confirmation,
                                 "Unexpected sheet fed, correct answers sheet expected.\r\n"
                                 "Please feed the correct answers sheet.",
                                 {MessageButton::OK, MessageButton::Help}, kCaptureHelp);
        return false;
    }
    if (!m_file.keyEditor)
        throw Error("The correct answers sheet was read without an answer key to take it");
    if (batch())
        logTimed(" Correct Answers Sheet accepted. ");
    const auto& info = m_editor.setup().sheet.Info;
    // Without sub-test parts, ReadSheetRecord has left the document's own paper shown, and that
    // one is copied.
    if (!info.hasSubTestParts()) {
        CopySheetToAnswerKey(m_editor, *m_file.keyEditor);
        return true;
    }
    for (int part = 1; part <= m_editor.paperCount(); ++part) {
        if (!partCounts(part))
            continue;
        // The copy works on the shown paper, so each part has to be shown first. On a multi-paper
        // sub-test sheet with 1 and 3 in PapersTaken, part 2 is passed over.
        m_editor.showPaper(part);
        CopySheetToAnswerKey(m_editor, *m_file.keyEditor);
    }
    return true;
}

// Loads the record on file over the sheet in the editor model to look at its responses. On true
// the model still holds the record on file, so the caller must read the sheet again before saving
// it; on false that second read is done here.
bool SheetAcceptance::existingPaperHasResponses()
{
    LoadRecord(m_editor, m_services.store, m_services.messages);
    const auto& papers = m_editor.setup().papers;
    const int current = paper();
    const auto at = static_cast<std::size_t>(current);
    // FirstResponse counts from 1, and values below 1 are taken as 1. With FirstResponse 41 and 40
    // responses, indexes 40 to 79 are examined, cut off at the buffer's end.
    const auto first = static_cast<std::size_t>(std::max<int>(papers.FirstResponse[at], 1) - 1);
    const auto count = static_cast<std::size_t>(papers.Responses[static_cast<std::size_t>(current)]);
    const auto& buffer = m_editor.buffer;
    for (std::size_t i = first; i < first + count && i < buffer.size(); ++i) {
        const char ch = responseCharacter(buffer[i]);
        if (ch != ' ' && ch != kMissingResponse && ch != 0)
            return true;
    }
    // The read moves its position along, so it gets a copy and m_position keeps the record's
    // start.
    int position = m_position;
    ReadSheetRecord(position, true);
    return false;
}

// A candidate already on file: false when the sheet is to be rejected.
bool SheetAcceptance::settleExisting()
{
    auto& store = m_services.store;
    const auto& settings = m_editor.setup().settings;
    const std::string& label = settings.CandNoLabel;
    m_nameOnFile = TrimStr(store.text("CandName"));
    const auto scanned = store.integer("Scanned");
    // Only these three states are examined for answers; with any other the overwrite question is
    // skipped and the sheet is taken as first read.
    const bool mayHold = scanned == static_cast<std::int32_t>(ScannedState::Captured)
                         || scanned == static_cast<std::int32_t>(ScannedState::RegisteredThenAnswered)
                         || scanned == static_cast<std::int32_t>(ScannedState::Unregistered);
    if (mayHold && existingPaperHasResponses()) {
        bool overwritten = false;
        if (settings.AutoOverwrite) {
            overwritten = true;
            int position = m_position;
            ReadSheetRecord(position, true);
            if (batch())
                logTimed(" Sheet " + label + " " + m_editor.candNo
                         + " already existed and was overwritten automatically. ");
        } else {
            // Viewing the record leads back to the question, so only another answer ends the loop.
            // In a batch run choice stays mrNo, which rejects on the first pass.
            for (bool asking = true; asking;) {
                int choice = mrNo;
                if (batch())
                    logTimed(" Sheet " + label + " " + m_editor.candNo + " already existed and was rejected. ");
                else
                    choice = m_services.prompter.askOverwrite(m_editor.candNo);
                switch (choice) {
                case mrIgnore: {
                    overwritten = true;
                    int position = m_position;
                    // The model holds the record on file at this point; without this read the old
                    // answers would be saved again in place of the sheet's.
                    ReadSheetRecord(position, true);
                    logLine("Candidate No. " + singleQuoted(m_editor.candNo) + " already on file and overwritten");
                    asking = false;
                    break;
                }
                case mrNo:
                    logLine("Candidate No. " + singleQuoted(m_editor.candNo) + " already on file and rejected");
                    asking = false;
                    break;
                case mrYes:
                    m_services.prompter.viewExisting(paper());
                    break;
                default:
                    asking = false;
                    break;
                }
            }
        }
        if (!overwritten)
            return false;
    }
    // Filled in before AcceptSheet compares the names, so a sheet without a name does not count as
    // a changed name.
    if (TrimStr(m_editor.candName).empty())
        m_editor.candName = m_nameOnFile;
    m_editor.loadedName = m_nameOnFile;
    const auto& sheet = m_editor.setup().sheet;
    if (m_editor.selectionText.empty() && sheet.Selections) {
        const auto& lookups = sheet.Info.Lookups;
        for (std::size_t k = 0; k < lookups.size(); ++k) {
            if (!lookups[k].Selection)
                continue;
            setSelectionText(TrimStr(store.text("USER" + std::to_string(k + 1))));
        }
        m_editor.showPaper(m_editor.currentPaper());
    }
    // ReadSheetRecord ran its check before the name on file was filled in, so the record is
    // checked again with it.
    CheckRecord(m_editor);
    return true;
}

// Serves both the direct path and the editor's OK. Only a SaveRecord result of 1 counts as saved.
// m_ignoreErrors is passed by address and is a member, so a value stored there carries over to
// later sheets.
bool SheetAcceptance::save()
{
    // Cleared first, so that a save that shows no box does not report the message of an earlier
    // sheet.
    m_lastSaveMessage.clear();
    RememberingMessages messages(m_services.messages, m_lastSaveMessage);
    return SaveRecord(m_editor, m_services.store,
                      {messages, m_file.batchNumber, m_file.recordCount, &m_ignoreErrors, {}})
           == 1;
}

// Saves first and words the log line from the outcome. The first test that fits gives the wording:
// a sheet with errors and a changed name is logged as having errors. Attended runs return before a
// line is written.
bool SheetAcceptance::saveWithoutEditor()
{
    const bool accepted = save();
    if (!batch())
        return accepted;
    const auto& settings = m_editor.setup().settings;
    const std::string who = settings.CandNoLabel + " " + m_editor.candNo;
    std::string line;
    const std::string rejectedEmpty = " Sheet rejected with no responses for ";
    if (!m_editor.errors.empty()) {
        line = (accepted ? " Sheet accepted with errors for " : rejectedEmpty) + who;
    } else if (m_editor.nameChanged) {
        line = (accepted ? " Sheet accepted with invalid " : " Sheet rejected with invalid ") + settings.CandNameLabel
               + " for " + who;
    } else if (settings.FirstMissing != 0 && m_editor.missingAtStart >= settings.FirstMissing) {
        // A threshold of 0 turns its test off. With FirstMissing 5, five missing at the start fit
        // and four do not.
        line = (accepted ? " Sheet accepted with missing responses at start for "
                         : " Sheet rejected with missing responses at start for ")
               + who;
    } else if (settings.PercentMissing != 0 && m_editor.missingPercent >= settings.PercentMissing) {
        line = (accepted ? " Sheet accepted with missing responses for "
                         : " Sheet rejected with missing responses for ")
               + who;
    } else {
        line = (accepted ? " Sheet accepted without errors for " : rejectedEmpty) + who;
    }
    // A refused save says why: the file's limit, a declined question or a
    // table error read the same "no responses" line before.
    if (!accepted && !m_lastSaveMessage.empty()) {
        std::string reason = m_lastSaveMessage;
        // Line ends in a box text become blanks, so the log keeps one line: "File full." with a
        // line end behind it is added as " (File full.)".
        std::replace(reason.begin(), reason.end(), '\r', ' ');
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        line += " (" + TrimStr(reason) + ")";
    }
    logTimed(line);
    return accepted;
}

// The order matters: the number must be read before it can be refused or sought in the table, and
// the record on file must be settled before the names are compared and the sheet is judged clean.
bool SheetAcceptance::AcceptSheet(std::string_view record, int position, const std::function<void(int)>& sheetOut)
{
    const auto& setup = m_editor.setup();
    const auto& settings = setup.settings;
    const std::string& label = settings.CandNoLabel;
    // Must be false before the read: ReadSheetRecord blanks the response buffer only when no
    // record exists, so a true left from the previous sheet would keep that sheet's responses.
    m_editor.recordExists = false;
    m_record.assign(record.substr(0, record.find('\0')));
    m_position = position;
    m_nameOnFile.clear();
    m_editor.nameChanged = false;
    int p = position;
    const int read = ReadSheetRecord(p, false);
    if (refuseRead(read))
        return false;

    if (setup.keyCapture)
        return acceptKeySheet();
    if (IsCorrectAnswersSheetNumber(m_editor.candNo)) {
        m_services.messages.show(MessageType::Confirmation,
                                 "Invalid sheet fed, " + label + " " + "'" + m_editor.candNo + "'." + "\r\n"
                                     + "Please correct and re-feed the sheet.",
                                 {MessageButton::OK, MessageButton::Help}, kCaptureHelp);
        return false;
    }

    bool unregistered = false;
    // Besides answering, the seek makes the candidate's row current, and settleExisting reads the
    // name and state from that row.
    m_editor.recordExists = m_services.seek.gotoCandidate(m_editor.candNo);
    if (m_editor.recordExists) {
        if (!settleExisting())
            return false;
    } else if (setup.rangeFixed) {
        // A batch run notes the unexpected number and carries on to the save; an attended run
        // asks, and only No refuses.
        if (batch()) {
            logTimed(" Sheet " + label + " " + m_editor.candNo + " unexpected. ");
        } else {
            if (m_services.messages.show(MessageType::Confirmation,
                                         "The candidate with " + label + " '" + m_editor.candNo + "', is not registered"
                                             + "\r\n" + "\r\n" + "Accept?",
                                         {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kCaptureHelp)
                == mrNo)
                return false;
            // Keeps the sheet from counting as clean below, so the editor is still shown for it
            // unless operatorAnswer is mrYesToAll.
            unregistered = true;
        }
    }

    m_editor.nameChanged = setup.sheet.ValidateCandName && !m_nameOnFile.empty()
                           && m_nameOnFile != TrimStr(m_editor.candName);

    // Ctrl held down forces the editor, for a clean sheet and in a batch run too.
    bool show = m_services.keys.ctrlDown();
    if (!show) {
        const bool clean = m_editor.errors.empty() && !unregistered && !m_editor.nameChanged
                           && (settings.FirstMissing == 0 || m_editor.missingAtStart < settings.FirstMissing)
                           && (settings.PercentMissing == 0 || m_editor.missingPercent < settings.PercentMissing);
        show = !clean && settings.StopOnError && m_editor.operatorAnswer != mrYesToAll;
    }
    if (!show)
        return saveWithoutEditor();

    if (sheetOut)
        sheetOut(1);
    // The editor saves through the callback while it is open, so no save follows here.
    const int result = m_services.prompter.reviewSheet(m_editor, [this] { return save(); });
    if (result == mrCancel)
        m_editor.operatorAnswer = mrCancel;
    return result == mrOk;
}

// Builds one string from the shown paper, row by row, and hands it to the key editor after
// switching that to the same paper. Papers count from 1 and tabs from 0, so paper 3 goes to tab 2.
void CopySheetToAnswerKey(CandidateEditorModel& editor, AnswerKeyEditorModel& key)
{
    key.FirstLoad();
    const int tab = editor.currentPaper() - 1;
    if (!key.tabs().empty() && key.currentTab() != tab)
        key.SwitchPaper(tab);
    // The sheet's answers in the layout of a response string: a character a
    // question, or a character a part.
    const bool single = key.style() == kStyleSingleAnswer;
    // At least 1, even for a model without parts. Three rows of two parts give six characters,
    // both parts of row 1 first.
    const int stride = single ? 1 : std::max(editor.parts(), 1);
    std::string responses;
    responses.reserve(static_cast<std::size_t>(editor.rowCount() * stride));
    for (int r = 1; r <= editor.rowCount(); ++r)
        for (int column = 1; column <= stride; ++column) {
            // A cell of 0 is written as kNoResponse, so each cell takes up one place and the
            // answers behind it keep their position.
            const char ch = editor.cell(column, r).ch();
            responses.push_back(ch == 0 ? kNoResponse : ch);
        }
    key.TakeKeyResponses(responses, stride, editor.setup().sheet.Selections);
}

} // namespace km
