// Deleting the selected candidates and registering a range of numbers, on
// response files on disk.
#include "workspace/editor/CandidateRange.h"

#include "model/resfile/ResponseFileWorkspace.h"
#include "model/resfile/ResFile.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "support/RecordingProgress.h"
#include "model/resfile/ResponseDocument.h"

#include <gtest/gtest.h>

#include <set>

namespace km {
namespace {

using test::Workspace;

// Exercises the deletion of selected candidates and the registering of number ranges, with a fresh
// workspace for each case. fileOf posts one row per number with a name, responses, Scanned 2 and
// an optional selection; the call under test changes that document, and the rows are then read
// back through numbersOf or straight from the table. Answers to prompts are queued on the
// workspace's messages before the call, because the call asks for them while it runs. One deletion
// test goes below the document to a bare dbase table, where RefusingIndex makes a removal fail
// midway.
std::unique_ptr<ResponseDocument> fileOf(Workspace& w, const std::vector<std::string>& numbers,
                                         const std::set<std::string>& selected = {})
{
    auto document = w.create();
    auto& table = document->table();
    for (const auto& number : numbers) {
        table.append();
        table.setText("CandNo", number);
        table.setText("CandName", "Name " + number);
        table.setMemo("Responses", "R" + number);
        table.setInteger("Scanned", 2);
        table.setLogical("Selected", selected.count(number) > 0);
        table.post();
    }
    // The rows went in through the table, so the document's own counts are brought up to date
    // here; the later RecordCount and SelectedCount checks start from them.
    document->recount();
    return document;
}

// Keeps the order of the rows, so comparing the result with a list checks order as well as
// membership.
std::vector<std::string> numbersOf(ResponseDocument& document)
{
    std::vector<std::string> out;
    for (const auto& [number, responses] : test::rowsOf(document))
        out.push_back(number);
    return out;
}

const std::vector<std::string> kTen{"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"};

TEST(DeleteSelected, RemovesExactlyTheChosenCandidates)
{
    struct Case {
        std::set<std::string> selected;
        int answer;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        // Neighbours chosen together: none is skipped after a deletion.
        {{"02", "03", "07"}, mrYes, {"01", "04", "05", "06", "08", "09", "10"}},
        {{"01", "10"}, mrYes, {"02", "03", "04", "05", "06", "07", "08", "09"}},
        {{"02", "03", "07"}, mrNo, kTen},
        {{"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}, mrYes, {}},
    };
    for (const auto& c : cases) {
        Workspace w;
        auto document = fileOf(w, kTen, c.selected);
        // The prompt carries the number of selected rows: for 02, 03 and 07 it reads "Delete
        // selected 3 candidates ?".
        w.messages.expect(MessageType::Warning, "Delete selected " + std::to_string(c.selected.size()) + " candidates ?",
                          c.answer);
        EXPECT_EQ(DeleteSelected(*document, w.messages), c.answer == mrYes);
        EXPECT_EQ(numbersOf(*document), c.kept);
        EXPECT_EQ(document->RecordCount, static_cast<std::int32_t>(c.kept.size()));
        // Yes leaves nothing selected, while No must leave the selection standing, so three chosen
        // rows still count as 3.
        EXPECT_EQ(document->SelectedCount, c.answer == mrYes ? 0 : static_cast<std::int32_t>(c.selected.size()));
        // The kept candidates keep their responses through a save and an open.
        document->SaveDataFile();
        // The first document is let go before the file is opened again, so the checks below see
        // what was saved and not what was held in memory.
        document.reset();
        auto reopened = w.open();
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(numbersOf(*reopened), c.kept);
        // Responses are tied to the number, so a memo that ended up with a neighbour's row shows
        // here even if the list of numbers is right.
        for (const auto& [number, responses] : test::rowsOf(*reopened))
            EXPECT_EQ(responses, "R" + number);
    }
}

TEST(DeleteSelected, NothingSelectedAsksNothing)
{
    Workspace w;
    auto document = fileOf(w, kTen);
    // Starts the call from the middle of the table instead of the first row.
    document->table().goTo(4);
    EXPECT_FALSE(DeleteSelected(*document, w.messages));
    EXPECT_EQ(numbersOf(*document), kTen);
}

// An index that refuses the n-th removal, after the row's mark reached the file.
class RefusingIndex final : public dbase::TableIndex {
public:
    // refuseAt counts from 1: with 3, the first two removals pass and the third throws.
    explicit RefusingIndex(int refuseAt) : m_left(refuseAt) {}
    void checkWrite(std::uint32_t, std::optional<dbase::RowBytes>, dbase::RowBytes) override {}
    void inserted(std::uint32_t, dbase::RowBytes) override {}
    void updated(std::uint32_t, dbase::RowBytes, dbase::RowBytes) override {}
    // Throws just once, when the counter reaches zero. Later calls take it below zero and pass, so
    // the work of undoing a deletion is not refused as well.
    void removed(std::uint32_t, dbase::RowBytes) override
    {
        if (--m_left == 0)
            throw Error("index write failed");
    }
    void rebuild(const dbase::Table&) override {}
    void flush() override {}
    // Claims no order, in keeping with the four lookups below, which find no record.
    bool ordered() const override { return false; }
    std::optional<std::uint32_t> firstInOrder() const override { return std::nullopt; }
    std::optional<std::uint32_t> lastInOrder() const override { return std::nullopt; }
    std::optional<std::uint32_t> nextInOrder(std::uint32_t, dbase::RowBytes) const override { return std::nullopt; }
    std::optional<std::uint32_t> priorInOrder(std::uint32_t, dbase::RowBytes) const override { return std::nullopt; }

private:
    int m_left;
};

// Rows 02, 05 and 09 are selected and the third removal is refused, so two deletions are already
// done when the error comes. Both must be undone, and the mark on the third row as well.
TEST(DeleteSelected, AFailurePartWayLeavesTheTableWhole)
{
    Workspace w;
    const auto path = w.root / "Cands.dbf";
    dbase::Table::create(path, {dbase::FieldDef::character("CandNo", 12), dbase::FieldDef::logical("Selected")});
    {
        // This table lives in an inner scope so that it is closed before the file is opened a
        // second time below.
        auto table = dbase::Table::open(path);
        for (const auto& number : kTen) {
            table.append();
            table.setText("CandNo", number);
            table.setLogical("Selected", number == "02" || number == "05" || number == "09");
            table.post();
        }
        // The table takes ownership of the index. It counts removals alone, so the ten appended
        // rows do not use up its limit.
        table.setIndex(std::make_unique<RefusingIndex>(3));
        table.goTo(5);
        EXPECT_THROW(DeleteSelectedCandidates(table), Error);
        EXPECT_EQ(table.liveCount(), 10u);
        // The cursor returns to the row it stood on before the call, although the deletion had
        // moved through the table.
        EXPECT_EQ(table.recordNo(), 5u);
    }
    // On disk too: every row is still live.
    auto table = dbase::Table::open(path);
    std::vector<std::string> numbers;
    for (bool on = table.first(); on; on = table.next())
        numbers.push_back(table.text("CandNo"));
    EXPECT_EQ(numbers, kTen);
}

struct RangeCase {
    // The bounds may come in either order: 5 and 1 cover the same numbers as 1 and 5.
    std::int64_t first, last;
    std::vector<std::pair<std::string, int>> questions; // number asked about, answer
    RangeOutcome outcome;
    std::vector<std::string> registered; // numbers written with no name and Scanned 1
};

TEST(CandidateRange, RegistersPaddedNumbersAndOverwritesAsAnswered)
{
    // Numbers 3 and 6 are on file. No to 3 leaves it out but goes on; All at 3 also covers 6, so
    // no second question is queued; Cancel at 6 keeps 1 to 5 as written and never reaches 7.
    const RangeCase cases[] = {
        {5, 1, {{"00003", mrYes}}, RangeOutcome::Done, {"00001", "00002", "00003", "00004", "00005"}},
        {2, 6, {{"00003", mrNo}, {"00006", mrYes}}, RangeOutcome::Done, {"00002", "00004", "00005", "00006"}},
        {2, 8, {{"00003", mrAll}}, RangeOutcome::Done, {"00002", "00003", "00004", "00005", "00006", "00007", "00008"}},
        {1, 7, {{"00003", mrYes}, {"00006", mrCancel}}, RangeOutcome::Cancelled, {"00001", "00002", "00003", "00004", "00005"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        Workspace w;
        auto document = fileOf(w, {"00003", "00006"});
        // Sets the padding: with a length of 5, the number 3 becomes "00003" and so meets the row
        // already on file.
        document->SheetDef->Info.CandNoLen = 5;
        // Starts from a known flag value, so that the later check shows exactly which bit the call
        // adds.
        document->fileState.changeFlags = kChangeOpened;
        for (const auto& [number, answer] : c.questions)
            w.messages.expect(MessageType::Warning, "The candidate number " + number + " already exists.\r\n\r\nOverwrite?",
                              answer);
        test::RecordingProgress progress;
        const auto result = SetCandidateRange(*document, c.first, c.last, 0, {w.messages, progress});
        EXPECT_EQ(result.outcome, c.outcome);
        // Overwritten rows count as written too: 2 to 6 with No at 3 gives 4, of which 6 was
        // already on file.
        EXPECT_EQ(result.written, static_cast<std::int32_t>(c.registered.size()));
        // The flag is expected after a cancelled run as well, since the numbers before the cancel
        // stay written.
        EXPECT_EQ(document->fileState.changeFlags, kChangeOpened | kChangeImportedOrRange);

        std::set<std::string> expected(c.registered.begin(), c.registered.end());
        auto& table = document->table();
        for (bool on = table.first(); on; on = table.next()) {
            const auto number = table.text("CandNo");
            // Each number is struck off when met, so an empty set at the end proves that all were
            // found. A second row with the same number would go to the other branch and fail on
            // its name.
            if (expected.erase(number)) {
                EXPECT_EQ(table.text("CandName"), "") << number;
                EXPECT_EQ(table.integer("Scanned"), 1) << number;
            } else {
                EXPECT_EQ(table.text("CandName"), "Name " + number);
                EXPECT_EQ(table.integer("Scanned"), 2);
            }
            // An overwritten candidate keeps his responses.
            if (number == "00003" || number == "00006") {
                EXPECT_EQ(table.memo("Responses"), "R" + number);
            }
        }
        EXPECT_TRUE(expected.empty());
        EXPECT_EQ(document->RecordCount, static_cast<std::int32_t>(table.liveCount()));
        EXPECT_EQ(progress.hints.front(), "Importing candididates");
        // The hint is cleared and the gauge hidden at the end, after a cancel too.
        EXPECT_EQ(progress.hints.back(), "");
        EXPECT_FALSE(progress.gaugeVisible);
    }
}

TEST(CandidateRange, LimitsCountTheCandidatesOnFile)
{
    struct Case {
        std::int64_t first, last;
        // With 0 there is no warning threshold; the fixed limit of 32000 applies all the same.
        std::int32_t warning;
        MessageType box;
        std::string text;
        int answer;
        RangeOutcome outcome;
    };
    const Case cases[] = {
        {1, 32001, 0, MessageType::Error, "It is not possible to have any more than 32000 candidates in a file", mrOk,
         RangeOutcome::Refused},
        // Two on file and four new numbers: six, past a warning at five.
        {1, 6, 5, MessageType::Warning, "Completing this action will mean over 5 candidates in the file\r\n\r\nContinue?",
         mrNo, RangeOutcome::Refused},
        {10, 15, 5, MessageType::Warning, "Completing this action will mean over 5 candidates in the file", mrYes,
         RangeOutcome::Done},
    };
    for (const auto& c : cases) {
        Workspace w;
        auto document = fileOf(w, {"000000000003", "000000000006"});
        document->fileState.changeFlags = kChangeOpened;
        // The expected text may be just part of the message: the third case leaves out the closing
        // question that the second one has.
        w.messages.expect(c.box, c.text, c.answer);
        test::RecordingProgress progress;
        const auto result = SetCandidateRange(*document, c.first, c.last, c.warning, {w.messages, progress});
        EXPECT_EQ(result.outcome, c.outcome);
        // Six new numbers on top of the two on file make 8; a refusal leaves the 2 alone.
        EXPECT_EQ(document->RecordCount, c.outcome == RangeOutcome::Done ? 8 : 2);
        // A refused range must not mark the document as changed, so the bit 0x10 stays clear.
        EXPECT_EQ(document->fileState.changeFlags & kChangeImportedOrRange, c.outcome == RangeOutcome::Done ? 0x10 : 0);
    }
}

} // namespace
} // namespace km
