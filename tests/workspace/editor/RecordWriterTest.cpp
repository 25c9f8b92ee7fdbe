// Writing the editor's record: response bytes, SCANNED states, user fields,
// the candidate limits and failures, in memory and on a real candidate table.
#include "workspace/editor/EditorFixtures.h"

#include "model/exam/ResponseCodes.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "model/resfile/CandidateTable.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::EditorBench;
using test::MemoryStore;

// Saves editor records through SaveRecord and checks the row that results, its Scanned state, the
// user fields and the counters. An editor from EditorBench is either loaded from a stored row with
// LoadRecord or filled directly, then saved into MemoryStore or a real dbase table. SaveRecord
// returns 1 when the row is written and 0 when the save is refused or fails. Saving carries the
// prompts and counters across several saves, and expected prompts are queued before the save that
// raises them.
constexpr const char* kNoResponsesQuestion = "There are no responses for this candidate.";

struct Saving {
    test::ScriptedMessages messages;
    std::int32_t recordCount = 0;
    // Keeps the answer to ignore further errors from one save to the next, so a repeated failure
    // in the same run stays silent.
    int ignore = 0;
    int refreshes = 0;
    // Hands out pointers to this object's own members and a callback that captures it, so the
    // object must outlive the save and stay where it is. The 7 is the run's batch number.
    SaveServices services() { return {messages, 7, &recordCount, &ignore, [this] { ++refreshes; }}; }
};

TEST(RecordWriter, TheScannedStateFollowsTheRecordsHistory)
{
    struct Case {
        bool exists;
        std::int32_t stored;
        bool rangeFixed;
        bool cleared;
        std::int32_t expected;
    };
    // A stored 1 becomes 2 once responses arrive, while 0, 2 and 3 stay as they are. A new
    // candidate gets 3 if the range is fixed and 0 otherwise. Clearing the record sets 1, whatever
    // was stored.
    const std::vector<Case> cases{
        {true, 1, false, false, 2},  {true, 2, false, false, 2}, {false, 0, true, false, 3},
        {false, 0, false, false, 0}, {true, 3, false, false, 3}, {true, 0, true, false, 0},
        {true, 2, false, true, 1},
    };
    for (const auto& c : cases) {
        EditorBench bench;
        bench.rangeFixed = c.rangeFixed;
        MemoryStore store;
        // For a new candidate the table holds a different number, so the append meets no key
        // violation.
        store.rows.push_back({{"CandNo", c.exists ? "000000001" : "000000009"}, {"Scanned", std::to_string(c.stored)}});
        auto editor = bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
        // Nothing is loaded from the store here, so the editor has to be told whether the row
        // exists; this decides between edit and append.
        editor->recordExists = c.exists;
        if (c.cleared)
            editor->clearAll();
        Saving saving;
        ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1);
        // An existing candidate is the first row; a new one is appended and so stands last.
        const auto& row = c.exists ? store.rows.at(0) : store.rows.back();
        EXPECT_EQ(row.at("Scanned"), std::to_string(c.expected)) << c.exists << c.stored << c.rangeFixed << c.cleared;
        EXPECT_EQ(saving.recordCount, c.exists ? 0 : 1);
        EXPECT_EQ(saving.refreshes, 1);
    }
}

TEST(RecordWriter, ARegisteredCandidateSavedWithoutResponsesStaysAbsent)
{
    EditorBench bench;
    MemoryStore store;
    // A registered candidate without responses: Scanned 1 and a memo of blanks.
    store.rows.push_back({{"CandNo", "000000001"}, {"Scanned", "1"}, {"Responses", std::string(2400, ' ')}});
    Saving saving;
    auto editor = bench.editor();
    LoadRecord(*editor, store, saving.messages);
    editor->candName = "Corrected";
    // Yes saves the new name, but without responses the state stays 1 instead of moving on to 2.
    saving.messages.expect(MessageType::Warning, kNoResponsesQuestion, mrYes);
    ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1);
    EXPECT_EQ(store.rows[0].at("Scanned"), "1");
    EXPECT_EQ(store.rows[0].at("CandName"), "Corrected");

    // The question comes again at the next save; an earlier Yes is not remembered.
    saving.messages.expect(MessageType::Warning, kNoResponsesQuestion, mrNo);
    editor->candName = "Again";
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    EXPECT_EQ(store.rows[0].at("CandName"), "Corrected") << "No leaves the row as it was";
}

TEST(RecordWriter, ClearAllSurvivesACompareAndSavesAnAbsentRecord)
{
    EditorBench bench;
    MemoryStore store;
    store.rows.push_back({{"CandNo", "000000001"}, {"Scanned", "0"}, {"Responses", std::string(20, 'B')}});
    Saving saving;
    auto editor = bench.editor();
    LoadRecord(*editor, store, saving.messages);
    editor->clearAll();
    // Compare returns true because the cleared record differs from the stored one. It writes
    // nothing and leaves the cleared flag set, which the save below still needs.
    EXPECT_TRUE(WriteRecord(*editor, store, WriteMode::Compare, {saving.messages, {}}));
    EXPECT_TRUE(editor->cleared) << "a compare changes nothing";
    ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1);
    // The memo is written at its full length of 2400 blanks, although the stored one had just 20
    // characters.
    EXPECT_EQ(store.rows[0].at("Responses"), std::string(2400, ' '));
    EXPECT_EQ(store.rows[0].at("Scanned"), "1");
    EXPECT_FALSE(editor->cleared);
}

TEST(RecordWriter, NumbersOfZerosAreNeverPosted)
{
    EditorBench bench;
    MemoryStore store;
    Saving saving;
    auto editor = bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
    editor->candNo = "00000";
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    // Spaces among the zeros do not make a usable number; this one is turned down like the plain
    // zeros.
    editor->candNo = " 0 0 ";
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    EXPECT_TRUE(store.rows.empty());
}

TEST(RecordWriter, TheFileHoldsAtMost32000Candidates)
{
    EditorBench bench;
    MemoryStore store;
    // These rows are counted but not stored, so the file stands at 31999 without building it; the
    // first save takes it to 32000.
    store.extraRows = kMaxCandidates - 1;
    Saving saving;
    auto editor = bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
    ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1) << "the 32000th";
    editor->candNo = "000000002";
    saving.messages.expect(MessageType::Error, "It is not possible to have any more than 32000 candidates in a file");
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    EXPECT_EQ(store.rows.size(), 1u);
    // Counts the accepted candidate alone; the refused one adds nothing.
    EXPECT_EQ(saving.recordCount, 1);
}

TEST(RecordWriter, TheCandidateWarningAsksBeforeGrowingPastIt)
{
    EditorBench bench;
    bench.settings.CandsWarning = 500;
    MemoryStore store;
    // 499 and one more make 500, which is not over the limit. The next would make 501 and brings
    // up the question.
    store.extraRows = 499;
    Saving saving;
    auto editor = bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
    ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1) << "the 500th needs no question";
    editor->candNo = "000000002";
    saving.messages.expect(MessageType::Warning,
                           "Completing this action will mean over 500 candidates in the file\r\n\r\nContinue?", mrNo);
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    EXPECT_EQ(store.rows.size(), 1u);
}

TEST(RecordWriter, ADatabaseFailureIsShownOnceAndNothingIsPosted)
{
    EditorBench bench;
    MemoryStore store;
    // The number is already stored, but recordExists is not set, so the save appends and
    // MemoryStore's post throws the key violation.
    store.rows.push_back({{"CandNo", "000000001"}});
    Saving saving;
    auto editor = bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
    saving.messages.expect(MessageType::Error, "Error during saving: Key violation");
    // A second message follows the first report, and its Yes silences later failures. The next
    // save fails in the same way with nothing left to show.
    saving.messages.expect(MessageType::Error, "", mrYes);
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0);
    EXPECT_EQ(SaveRecord(*editor, store, saving.services()), 0) << "further errors ignored";
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(saving.recordCount, 0);
}

TEST(RecordWriter, UserFieldsKeepWhatAMarkWouldOverwrite)
{
    EditorBench bench;
    // Sized once, before references to its elements are taken below; growing the vector later
    // could leave them dangling. The four entries go to USER1 to USER4.
    bench.sheet.Info.Lookups.resize(4);
    auto& list = bench.sheet.Info.Lookups[0];
    list.Type = kLookupCoded;
    list.Editable = true;
    // The first two entries stand for a missing and a multiple mark, so items 0 and 1 are no real
    // values; item 2 is Red.
    list.ValueTexts = {"<", ">", "Red", "Blue"};
    auto& number = bench.sheet.Info.Lookups[1];
    number.Type = kLookupNumber;
    number.Editable = true;
    number.Label = "Version";
    auto& selection = bench.sheet.Info.Lookups[2];
    selection.Selection = true;
    bench.sheet.Selections = bench.sheet.NumericSelections = true;
    bench.sheet.SelectionLength = 5;
    auto& batch = bench.sheet.Info.Lookups[3];
    batch.Batch = true;
    // Counts from 1, so 4 names the entry at index 3.
    bench.sheet.BatchField = 4;

    struct Case {
        int item;
        std::string version;
        std::string list, versionStored;
    };
    // Item 1 and "<" are marks, so the stored Blue and 2 survive. Red and 3 are real values and
    // replace them. Item 0 and an empty text leave the stored values alone as well.
    const std::vector<Case> cases{{1, "<", "Blue", "2"}, {2, "3", "Red", "3"}, {0, "", "Blue", "2"}};
    for (const auto& c : cases) {
        MemoryStore store;
        store.rows.push_back({{"CandNo", "000000001"}, {"USER1", "Blue"}, {"USER2", "2"}});
        Saving saving;
        auto editor = bench.editor(std::string(20, 'A'));
        editor->userFields.at(0).itemIndex = c.item;
        editor->userFields.at(1).text = c.version;
        // Blocks 2 and 4 are chosen; the numeric selection field takes the last of them, 4.
        editor->selectionText = "0101";
        ASSERT_EQ(SaveRecord(*editor, store, saving.services()), 1);
        EXPECT_EQ(store.rows[0].at("USER1"), c.list) << c.item;
        EXPECT_EQ(store.rows[0].at("USER2"), c.versionStored) << c.version;
        EXPECT_EQ(store.rows[0].at("USER3"), "4") << "the last selected block";
        EXPECT_EQ(store.rows[0].at("USER4"), "7") << "the run's batch number";
    }
}

// The same records on a real candidate table.
struct RealTable {
    test::TempRoot root;
    EditorBench bench;
    // The order of these members matters: the path needs root and the layout needs the bench's
    // sheet, so both stand before the table, and the store that refers to the table comes after
    // it.
    dbase::Table table{created(root / "CANDS.DBF", bench.sheet)};
    TableRecordStore store{table};
    Saving saving;

    static dbase::Table created(const std::filesystem::path& path, const TSheetDef& sheet)
    {
        CreateCandidateTable(path, sheet);
        return dbase::Table::open(path);
    }
};

TEST(RecordWriter, ARealTableKeepsTheChangedFlagAndMissingMarks)
{
    RealTable real;
    // Four positions of a paper of 20: the blank second one and the 16 after the D should all be
    // stored as missing.
    auto accepting = real.bench.editor("A CD", EditorMode::Acceptance);
    ASSERT_EQ(SaveRecord(*accepting, real.store, real.saving.services()), 1);
    ASSERT_TRUE(real.table.first());
    const auto stored = real.table.memo("Responses");
    ASSERT_EQ(stored.size(), 2400u);
    EXPECT_EQ(stored.substr(0, 5), "A<CD<") << "blanks of the paper are stored as missing";
    // The paper ends at position 20, so offset 20 is the first byte beyond it.
    EXPECT_EQ(stored.substr(20, 5), "     ") << "beyond the paper stays blank";
    EXPECT_EQ(real.table.integer("Scanned"), 0);

    auto editor = real.bench.editor();
    LoadRecord(*editor, real.store, real.saving.messages);
    EXPECT_EQ(editor->cell(1, 2).ch(), '<');
    ASSERT_TRUE(editor->typeKey(1, 1, 'b').accepted);
    ASSERT_EQ(SaveRecord(*editor, real.store, real.saving.services()), 1);
    // B is 0x42; the changed flag adds bit 7, 0x80, which makes 0xC2.
    EXPECT_EQ(static_cast<unsigned char>(real.table.memo("Responses")[0]), 0xC2);

    LoadRecord(*editor, real.store, real.saving.messages);
    EXPECT_EQ(editor->cell(1, 1).ch(), 'B');
    EXPECT_TRUE(editor->cell(1, 1).changed());
    // Loading splits the byte into letter and flag, and the compare must put them together again
    // the same way, or an untouched record would look changed.
    EXPECT_FALSE(WriteRecord(*editor, real.store, WriteMode::Compare, {real.saving.messages, {}})) << "unchanged";
    ASSERT_EQ(SaveRecord(*editor, real.store, real.saving.services()), 1);
    EXPECT_EQ(static_cast<unsigned char>(real.table.memo("Responses")[0]), 0xC2) << "a second save keeps bit 7";
}

TEST(RecordWriter, ARealTableTakesThe32000thCandidateButNotThe32001st)
{
    RealTable real;
    // Adds 31999 rows. Their numbers start at 100000001, so none can clash with 000000001 or
    // 000000002 used below.
    for (int i = 1; i < kMaxCandidates; ++i) {
        real.table.append();
        real.table.setText("CandNo", std::to_string(100000000 + i));
        real.table.post();
    }
    auto editor = real.bench.editor(std::string(20, 'A'), EditorMode::Acceptance);
    ASSERT_EQ(SaveRecord(*editor, real.store, real.saving.services()), 1);
    editor->candNo = "000000002";
    real.saving.messages.expect(MessageType::Error, "any more than 32000 candidates");
    EXPECT_EQ(SaveRecord(*editor, real.store, real.saving.services()), 0);
    EXPECT_EQ(real.table.liveCount(), 32000u);
}

TEST(RecordWriter, ARealTableScannedStates)
{
    RealTable real;
    real.table.append();
    real.table.setText("CandNo", "000000001");
    real.table.setInteger("Scanned", 1);
    real.table.post();
    auto editor = real.bench.editor(std::string(20, 'C'), EditorMode::Acceptance);
    editor->recordExists = true;
    ASSERT_EQ(SaveRecord(*editor, real.store, real.saving.services()), 1);
    EXPECT_EQ(real.table.integer("Scanned"), 2) << "registered, then captured";

    // Set before the next editor is made, because setup() reads the value at that moment.
    real.bench.rangeFixed = true;
    auto unregistered = real.bench.editor(std::string(20, 'D'), EditorMode::Acceptance);
    unregistered->candNo = "000000002";
    ASSERT_EQ(SaveRecord(*unregistered, real.store, real.saving.services()), 1);
    // The save leaves the table on the appended row, so it can be read here without moving the
    // cursor.
    EXPECT_EQ(real.table.integer("Scanned"), 3);
    EXPECT_EQ(real.table.text("CandNo"), "000000002");
}

} // namespace
} // namespace km
