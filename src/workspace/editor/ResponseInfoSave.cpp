/*
 * Moves a candidate record between the editor model and a RecordStore. LoadRecord fills the model
 * and takes a snapshot of the responses; WriteRecord later compares against that snapshot or
 * writes the fields, and both modes share WriteFields so that they cover the same columns.
 * SaveRecord opens a row, calls WriteRecord and then posts or cancels. WriteFields can refuse
 * after it has already set some fields, so whoever calls it in Write mode must cancel the row when
 * it returns false.
 */
#include "workspace/editor/ResponseInfoSave.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"
#include "platform/dbase/Table.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/editor/ResponseInfoCheck.h"
#include "foundation/text/Numbers.h"

#include <algorithm>

namespace km {

std::int32_t TableRecordStore::recordCount() const { return static_cast<std::int32_t>(m_table.liveCount()); }
void TableRecordStore::edit() { m_table.edit(); }
void TableRecordStore::append() { m_table.append(); }
void TableRecordStore::post()
{
    // The callback runs only after the post has returned, so a post that throws never reaches it.
    m_table.post();
    if (onPosted)
        onPosted(m_table.recordNo());
}
void TableRecordStore::cancel()
{
    // Lets callers cancel without knowing whether a row was opened, as SaveRecord does when edit
    // or append itself fails.
    if (m_table.editing())
        m_table.cancel();
}
std::string TableRecordStore::text(std::string_view field) const { return m_table.text(field); }
void TableRecordStore::setText(std::string_view field, std::string_view value) { m_table.setText(field, value); }
std::int32_t TableRecordStore::integer(std::string_view field) const { return m_table.integer(field); }
void TableRecordStore::setInteger(std::string_view field, std::int32_t value) { m_table.setInteger(field, value); }
std::string TableRecordStore::memo(std::string_view field) const { return m_table.memo(field); }
void TableRecordStore::setMemo(std::string_view field, std::string_view bytes) { m_table.setMemo(field, bytes); }

namespace {

// Lookups are indexed from 0 and columns from 1: lookup 2 is stored in USER3.
std::string userColumn(std::size_t lookup) { return "USER" + std::to_string(lookup + 1); }

// Only the first character decides, so a value with a mark further in still counts as a real
// value.
bool isMarkValue(std::string_view value)
{
    return !value.empty() && (value.front() == kMissingResponse || value.front() == kMultipleResponse);
}

// The responses the record would hold now: the buffer with the grid (or, in
// acceptance with sub-test parts, every part) stored into it.
std::string CurrentResponses(CandidateEditorModel& model)
{
    const auto& setup = model.setup();
    // Works on a copy, so a comparison leaves model.buffer as it was; WriteFields assigns the
    // result to it in Write mode.
    std::string bytes = model.buffer;
    const int shown = model.currentPaper();
    if (shown < 1)
        return bytes;
    const auto storeAt = [&](int paper) {
        model.storeGrid(bytes, setup.papers.FirstResponse[static_cast<std::size_t>(paper)], setup.exam.CMOffset);
    };
    if (model.mode() == EditorMode::Acceptance && setup.sheet.Info.hasSubTestParts()) {
        // Storing a part's grid needs that part to be shown, so the shown one is saved first and
        // brought back after the loop.
        model.storePaper();
        for (int part = 1; part <= model.paperCount(); ++part) {
            model.showPaper(part);
            storeAt(part);
        }
        model.showPaper(shown);
    } else {
        storeAt(shown);
    }
    // A fixed length keeps the comparison with the snapshot about content; a shorter buffer would
    // otherwise differ merely by its missing tail.
    bytes.resize(kMaxResponses, kNoResponse);
    // A cleared record is a record without responses: all blank, not the
    // missing marks the empty grid would store.
    if (model.cleared && !CandidateEditorModel::hasResponses(bytes))
        bytes.assign(kMaxResponses, kNoResponse);
    return bytes;
}

// The selection value: the number of the last selected block, or the text.
std::string SelectionValue(const CandidateEditorModel& model)
{
    const auto& setup = model.setup();
    if (!setup.sheet.NumericSelections)
        return model.selectionText;
    // The lower bound of 1 prevents a division by zero. With 40 responses and length 10 there are
    // 4 blocks, so "0100" gives "2" and "0000" gives "0". LoadRecord does the reverse.
    const int length = std::max(setup.sheet.SelectionLength, 1);
    const int blocks = setup.papers.Responses[static_cast<std::size_t>(std::max(model.currentPaper(), 1))] / length;
    int last = 0;
    for (int b = 1; b <= blocks && b <= static_cast<int>(model.selectionText.size()); ++b)
        if (model.selectionText[static_cast<std::size_t>(b - 1)] == '1')
            last = b;
    return std::to_string(last);
}

// The value of an editor and whether it is written over what is stored.
std::optional<std::string> EditorValue(UserFieldEditor& editor, const TLookupSpec& lookup, std::string_view stored)
{
    const bool storedEmpty = TrimStr(stored).empty();
    if (editor.type == kLookupCoded) {
        // Changes the editor itself. As comparisons and snapshots come through here too, an index
        // of -1 can become 0 without anything being saved.
        if (editor.itemIndex < 0)
            editor.itemIndex = 0;
        const auto f = static_cast<std::size_t>(editor.itemIndex);
        const std::string value(f < lookup.ValueTexts.size() ? lookup.ValueTexts[f] : std::string_view());
        // The missing and multiple entries of an ordinary list only fill an
        // empty column; they never overwrite a stored value.
        const bool entry = lookup.VersionPaper != 0 || f >= 2;
        // With "B" stored, item 1 of an ordinary list keeps "B", while item 3 replaces it if its
        // text is neither empty nor a mark. An empty column takes whatever the item holds.
        if (storedEmpty || (entry && !value.empty() && !isMarkValue(value)))
            return value;
        return std::nullopt;
    }
    if (editor.type == kLookupNumber) {
        const std::string value = TrimStr(editor.text);
        // A version column never receives an empty value or a mark, even when nothing is stored
        // yet; other number columns accept either while they are empty.
        if (lookup.Label.find("Version") != std::string::npos) {
            if (!value.empty() && !isMarkValue(value))
                return value;
            return std::nullopt;
        }
        if (storedEmpty || (!value.empty() && !isMarkValue(value)))
            return value;
        return std::nullopt;
    }
    // Plain text is written as it stands, so clearing the editor clears the stored value.
    return editor.text;
}

std::int32_t NewScanned(const CandidateEditorModel& model, std::int32_t stored, bool responses)
{
    // The order of these tests matters: clearing overrides every stored state, and the states of
    // an existing record are looked at before the rule for new ones.
    if (model.cleared)
        return static_cast<std::int32_t>(ScannedState::Registered);
    const bool exists = model.mode() == EditorMode::Edit || model.recordExists;
    if (exists && stored == static_cast<std::int32_t>(ScannedState::Registered))
        // Registered and still without responses: still absent.
        return responses ? static_cast<std::int32_t>(ScannedState::RegisteredThenAnswered) : stored;
    if (exists && stored == static_cast<std::int32_t>(ScannedState::RegisteredThenAnswered))
        return stored;
    // Applies only to a record about to be appended while the range is fixed; an existing record
    // outside these states falls through to the tests below.
    if (!exists && model.setup().rangeFixed)
        return static_cast<std::int32_t>(ScannedState::Unregistered);
    if (stored == static_cast<std::int32_t>(ScannedState::RegisteredThenAnswered)
        || stored == static_cast<std::int32_t>(ScannedState::Unregistered))
        return stored;
    return static_cast<std::int32_t>(ScannedState::Captured);
}

bool WriteFields(CandidateEditorModel& model, RecordStore& store, WriteMode mode, const WriteServices& services,
                 const std::string& responses)
{
    // The result depends on the mode. In Write, true means the row may be posted and false means
    // it must be dropped. In Compare, true means a difference was found. Snapshot takes the
    // comparing branches but leaves the responses out.
    const bool write = mode == WriteMode::Write;
    if (write)
        store.setText("CandNo", model.candNo);
    else if (TrimStr(store.text("CandNo")) != TrimStr(model.candNo))
        return true;
    // A number of only zeros and blanks, such as "0000", is no candidate: a write is refused and a
    // comparison reports no change.
    std::string zeros = model.candNo;
    std::replace(zeros.begin(), zeros.end(), '0', ' ');
    if (TrimStr(zeros).empty())
        return false;
    if (write)
        store.setText("CandName", model.candName);
    else if (TrimStr(store.text("CandName")) != TrimStr(model.candName))
        return true;

    const bool responsesHeld = CandidateEditorModel::hasResponses(responses);
    // NewScanned needs the state from before this write, so the column is read in the same
    // statement that replaces it.
    if (write)
        store.setInteger("Scanned", NewScanned(model, store.integer("Scanned"), responsesHeld));
    // A cleared record is meant to have no responses, so it raises no question. Any answer but No
    // goes on with the save.
    if (write && !responsesHeld && !model.cleared
        && services.messages.show(MessageType::Warning,
                                  "There are no responses for this candidate.\r\n"
                                  "Do you want to save the record with no responses?",
                                  {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
               == mrNo)
        return false;
    if (write) {
        model.buffer = responses;
        // WriteRecord has already turned away a comparison without a snapshot, so the optional
        // holds a value here.
        store.setMemo("Responses", responses);
    } else if (mode == WriteMode::Compare && responses != *model.snapshot) {
        return true;
    }

    const auto& setup = model.setup();
    const auto& lookups = setup.sheet.Info.Lookups;
    // In Write mode this always returns false, so the early returns below end only a comparison.
    // Both sides are trimmed, and padding in a column does not count as a change.
    const auto apply = [&](const std::string& column, const std::string& value, bool asInteger) {
        if (!write)
            return TrimStr(store.text(column)) != TrimStr(value);
        if (asInteger) // a block number SelectionValue wrote, 0 for none
            store.setInteger(column, static_cast<std::int32_t>(parseIntStr(value).value_or(0)));
        else
            store.setText(column, value);
        return false;
    };
    for (std::size_t k = 0; k < lookups.size(); ++k) {
        const auto& lookup = lookups[k];
        // A lookup tied to another paper is left untouched; one with a paper number below 1
        // applies to every paper.
        if (lookup.PaperNo >= 1 && lookup.PaperNo != model.currentPaper())
            continue;
        if (lookup.Selection) {
            if (apply(userColumn(k), SelectionValue(model), setup.sheet.NumericSelections))
                return true;
            continue;
        }
        // Such a lookup has no editor value to write; the batch number goes to the column named by
        // BatchField, which counts from 1. Without a batch number nothing is compared or written.
        if (lookup.BufferStart == 0 && !lookup.Editable) {
            if (setup.sheet.BatchField > 0 && services.batchNumber
                && apply(userColumn(static_cast<std::size_t>(setup.sheet.BatchField - 1)),
                         std::to_string(*services.batchNumber), true))
                return true;
            continue;
        }
        const auto editor = std::find_if(model.userFields.begin(), model.userFields.end(),
                                         [&](const UserFieldEditor& e) { return e.lookup == k; });
        if (editor == model.userFields.end())
            continue;
        const auto value = EditorValue(*editor, lookup, store.text(userColumn(k)));
        if (value && apply(userColumn(k), *value, false))
            return true;
    }
    // Reaching the end means success for a write and no difference for a comparison.
    return write;
}

} // namespace

void LoadRecord(CandidateEditorModel& model, RecordStore& store, MessageService& messages)
{
    const auto& setup = model.setup();
    model.candNo = TrimStr(store.text("CandNo"));
    model.candName = TrimStr(store.text("CandName"));
    // Keeps the name as loaded, apart from candName, which the editor may change.
    model.loadedName = model.candName;
    model.selectionText.clear();
    const auto& lookups = setup.sheet.Info.Lookups;
    for (std::size_t k = 0; k < lookups.size(); ++k) {
        const auto& lookup = lookups[k];
        const std::string stored = TrimStr(store.text(userColumn(k)));
        if (setup.sheet.Selections && lookup.Selection) {
            if (setup.sheet.NumericSelections) {
                const int paper = std::max(model.currentPaper(), 1);
                const int blocks = setup.papers.Responses[static_cast<std::size_t>(paper)]
                                   / std::max(setup.sheet.SelectionLength, 1);
                const auto chosen = parseIntStr(stored).value_or(0);
                // Rebuilds the block string from the stored number: 2 of 4 blocks gives "0100". A
                // number that is unreadable or out of range leaves all blocks at '0'.
                model.selectionText.assign(static_cast<std::size_t>(std::max(blocks, 0)), '0');
                if (chosen >= 1 && chosen <= blocks)
                    model.selectionText[static_cast<std::size_t>(chosen - 1)] = '1';
            } else {
                model.selectionText = stored;
            }
        }
        for (auto& editor : model.userFields) {
            if (editor.lookup != k)
                continue;
            if (editor.type == kLookupCoded) {
                const auto found = std::find(lookup.ValueTexts.begin(), lookup.ValueTexts.end(), stored);
                // -1 records that the stored text matches no list entry, which keeps it apart from
                // item 0.
                editor.itemIndex =
                    found == lookup.ValueTexts.end() ? -1 : static_cast<int>(found - lookup.ValueTexts.begin());
            } else {
                editor.text = stored;
            }
        }
    }
    model.setResponses(store.memo("Responses"));
    model.showPaper(std::max(model.currentPaper(), 1));
    // Has to come before the snapshot: the check turns blanks into missing marks, and an earlier
    // snapshot would make an untouched record look changed.
    CheckRecord(model);
    // Reset first because CurrentResponses can blank the responses of a cleared record, which
    // would spoil the snapshot.
    model.cleared = false;
    WriteRecord(model, store, WriteMode::Snapshot, {messages, {}});
}

bool WriteRecord(CandidateEditorModel& model, RecordStore& store, WriteMode mode, const WriteServices& services)
{
    // Without a snapshot there is nothing to compare with, so the record counts as unchanged.
    if (mode == WriteMode::Compare && !model.snapshot)
        return false;
    const std::string responses = CurrentResponses(model);
    if (mode == WriteMode::Snapshot)
        model.snapshot = responses;
    const bool result = WriteFields(model, store, mode, services, responses);
    if (mode == WriteMode::Write)
        model.cleared = false;
    return result;
}

bool MayAddCandidates(MessageService& messages, std::int32_t rows, std::int32_t adding, std::int32_t warning)
{
    // Reaching the limit exactly is allowed; only going past it is refused.
    if (rows + adding > kMaxCandidates) {
        messages.show(MessageType::Error,
                      "It is not possible to have any more than " + std::to_string(kMaxCandidates)
                          + " candidates in a file",
                      {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return false;
    }
    // A warning level of 0 switches the question off. At level 100, adding one to 99 rows passes
    // silently and adding one to 100 rows asks.
    if (warning > 0 && warning < rows + adding)
        return messages.show(MessageType::Warning,
                             "Completing this action will mean over " + std::to_string(warning)
                                 + " candidates in the file\r\n\r\nContinue?",
                             {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
               != mrNo;
    return true;
}

int SaveRecord(CandidateEditorModel& model, RecordStore& store, const SaveServices& services)
{
    // The destructor refreshes the status on every way out, whether the save succeeded, was
    // refused or failed. It holds only a reference, which is enough because `services` outlives
    // the call.
    struct Refresh {
        const std::function<void()>& refresh;
        ~Refresh()
        {
            if (refresh)
                refresh();
        }
    } refresh{services.refreshStatus};

    const bool existing = model.mode() == EditorMode::Edit || model.recordExists;
    const std::int32_t rows = store.recordCount();
    // Asked before a row is opened, so a refusal leaves nothing to cancel. Editing an existing
    // record adds no row and skips the limits.
    if (!existing
        && !MayAddCandidates(services.messages, rows, 1, model.setup().settings.CandsWarning))
        return 0;
    try {
        if (existing)
            store.edit();
        else
            store.append();
        // False covers both an unusable candidate number and a No to saving without responses;
        // cancelling drops the fields already set.
        if (!WriteRecord(model, store, WriteMode::Write, {services.messages, services.batchNumber})) {
            store.cancel();
            return 0;
        }
        store.post();
    } catch (const std::exception& error) {
        // A second exception escaping from here would hide the original error and leave SaveRecord
        // without a result.
        try {
            store.cancel();
        } catch (const std::exception&) {
            // The row is already gone; the first failure is the one to show.
        }
        // Used when the caller keeps no ignoreErrors of its own; it starts at 0 on each call, so
        // no earlier answer carries over.
        int unanswered = 0;
        ShowErrorOnce(services.messages, services.ignoreErrors ? *services.ignoreErrors : unanswered,
                      std::string("Error during saving: ") + error.what(), nullptr, kNoHelpContext);
        return 0;
    }
    // Counted only once the post has succeeded, and only for an appended row.
    if (!existing && services.recordCount)
        ++*services.recordCount;
    return 1;
}

} // namespace km
