// Typed fields, editing, navigation, locking, bulk edits, pack and rename of tables.
#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Fills a string with bytes from 0x80 to 0xFF, as 0x80 + (i * 7) % 128. Since 7 and 128 share no
// factor, all 128 values occur before the pattern repeats: i = 0 gives 0x80, i = 1 gives 0x87, i =
// 19 gives 0x85. The content depends on the index alone, so a shorter result is a prefix of a
// longer one, and two memos are told apart by their length.
std::string highBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(0x80 + (i * 7) % 128);
    return bytes;
}

// One field of each kind, with SCORE 8 characters wide including the sign, the point and two
// decimals. The tests below rely on these widths for their limit values.
std::vector<FieldDef> everyType()
{
    return {FieldDef::character("NAME", 20), FieldDef::numeric("SCORE", 8, 2), FieldDef::logical("OK"),
            FieldDef::date("BORN"), FieldDef::integer("COUNT"), FieldDef::memo("NOTES"), FieldDef::binary("RESPONSES")};
}

// Makes CANDS.DBF with rows numbered from 1, where each value follows from the row number: row 3
// holds "3", "Name 3", a memo of 103 bytes and Scanned 3, and row 4 has Scanned 0. Tests recompute
// these values to prove that a row kept its own data, so a change here must be carried into them.
std::filesystem::path candidates(const TempRoot& root, int rows)
{
    const auto path = root / "CANDS.DBF";
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::logical("Selected"),
                         FieldDef::character("CandName", 50), FieldDef::binary("Responses"), FieldDef::integer("Scanned")});
    Table t = Table::open(path);
    for (int i = 1; i <= rows; ++i) {
        t.append();
        t.setText("CandNo", std::to_string(i));
        t.setText("CandName", "Name " + std::to_string(i));
        t.setMemo("Responses", highBytes(100 + i));
        t.setInteger("Scanned", i % 4);
        t.post();
    }
    // Closed before returning, because callers open the path again and the default mode is
    // exclusive.
    t.close();
    return path;
}

// Reads the count straight from the file, little-endian at byte 4 of the dBASE header, not through
// Table. It therefore shows what another process would find, even while a Table holds the file
// open.
std::uint32_t recordCountOnDisk(const std::filesystem::path& path)
{
    const auto bytes = readAll(path);
    return ByteReader(bytes).u32le(4, "record count");
}

} // namespace

// Writes three rows, closes the table and reads them back through a new read-only one, so the
// values must have come from disk. The rows hold ordinary values, then zero and the largest 32-bit
// integer, then nothing at all.
TEST(Table, RoundTripsEveryFieldType)
{
    TempRoot root;
    const auto path = root / "ALL.DBF";
    Table::create(path, everyType());
    // At 2400 bytes the memo needs at least five 512-byte blocks, so reading it has to cross block
    // borders.
    const std::string binary = highBytes(2400);
    {
        Table t = Table::open(path);
        t.append();
        // The lower-case name must find the field NAME, and the trailing blanks are gone when the
        // text is read back.
        t.setText("name", "Smith  ");
        t.setNumber("SCORE", -12.5);
        t.setLogical("OK", true);
        t.setDate("BORN", Date{std::chrono::year(2001), std::chrono::month(2), std::chrono::day(3)});
        t.setInteger("COUNT", -70000);
        t.setMemo("NOTES", "line 1\r\nline 2");
        t.setMemo("RESPONSES", binary);
        t.post();
        t.append();
        t.setNumber("SCORE", 0);
        t.setInteger("COUNT", 2147483647);
        t.post();
        // Posted without setting a field, so that every column of this row is blank.
        t.append();
        t.post();
        t.close();
    }
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    ASSERT_EQ(t.recordCount(), 3u);
    ASSERT_TRUE(t.first());
    EXPECT_EQ(t.text("NAME"), "Smith");
    EXPECT_EQ(t.number("SCORE"), -12.5);
    EXPECT_TRUE(t.logical("OK"));
    EXPECT_EQ(t.date("BORN"), (Date{std::chrono::year(2001), std::chrono::month(2), std::chrono::day(3)}));
    EXPECT_EQ(t.integer("COUNT"), -70000);
    EXPECT_EQ(t.memo("NOTES"), "line 1\r\nline 2");
    EXPECT_EQ(t.memo("responses"), binary);
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.number("SCORE"), 0.0) << "zero is a value";
    EXPECT_FALSE(t.isBlank("SCORE"));
    EXPECT_EQ(t.integer("COUNT"), 2147483647);
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.number("SCORE"), std::nullopt) << "blank is distinct from 0";
    EXPECT_TRUE(t.isBlank("SCORE"));
    // A blank logical reads as false, so isBlank is what tells it from a stored false.
    EXPECT_FALSE(t.logical("OK"));
    EXPECT_TRUE(t.isBlank("OK"));
    EXPECT_EQ(t.date("BORN"), std::nullopt);
    EXPECT_EQ(t.memo("RESPONSES"), "");
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.eof());
}

// A refused value must throw before it touches the row buffer, and the row must stay open for
// editing: the same append goes on after four refusals and is posted at the end.
TEST(Table, RefusesValuesThatDoNotFitAndLeavesTheFieldAlone)
{
    TempRoot root;
    const auto path = root / "T.DBF";
    Table::create(path, everyType());
    Table t = Table::open(path);
    t.append();
    t.setText("NAME", "keep");
    // One character over the width of 20; the value set before it has to survive.
    EXPECT_THROW(t.setText("NAME", std::string(21, 'x')), Error);
    EXPECT_EQ(t.text("NAME"), "keep");
    t.setText("NAME", std::string(20, 'x') + "   ");   // trailing blanks are padding
    EXPECT_THROW(t.setNumber("SCORE", 123456.0), Error);   // 123456.00 needs 9 characters
    EXPECT_THROW(t.setLogical("NAME", true), Error);
    EXPECT_THROW(t.setText("MISSING", "x"), Error);
    // Takes exactly the 8 characters of the field, the largest value that fits with two decimals.
    t.setNumber("SCORE", 99999.99);
    t.post();
    EXPECT_EQ(t.number("SCORE"), 99999.99);
}

// Outside a batch, each post leaves both files complete on disk. The checks read the raw bytes
// while the table is still open, so nothing that close would write can help them pass.
TEST(Table, HeaderOnDiskFollowsEveryPost)
{
    TempRoot root;
    const auto path = root / "T.DBF";
    Table::create(path, everyType());
    Table t = Table::open(path);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        t.append();
        t.setMemo("RESPONSES", highBytes(600));
        t.post();
        EXPECT_EQ(recordCountOnDisk(path), i);
        const auto memo = readAll(root / "T.DBT");
        const std::uint32_t nextFree = ByteReader(memo).u32le(0, "next free");
        // The first four bytes of the memo file give the next free block, counted in blocks of 512
        // bytes. Multiplied out it must equal the file size, so the file ends on a block border
        // and the next memo starts right at its end.
        EXPECT_EQ(std::uint64_t(nextFree) * 512, memo.size());
        const auto table = readAll(path);
        EXPECT_EQ(table.back(), 0x1A);
        // The header length at byte 8, i records of the length at byte 10, and the one end mark
        // 0x1A. A missing or doubled mark would shift the size by one.
        EXPECT_EQ(table.size(), ByteReader(table).u16le(8, "header") + i * ByteReader(table).u16le(10, "record") + 1);
    }
}

TEST(Table, ABatchOwesTheHeaderToItsEndAndAKilledOneLosesNoWholeRow)
{
    // The batch runs in a child that dies after its 30th row: no close, no
    // destructor. A torn last row (the write cut short) is left out.
    for (const bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn last row" : "whole rows");
        TempRoot root;
        const auto path = candidates(root, 2);
        // The child must leave through _exit on every path. A normal return or an escaping
        // exception would run destructors, which could finish the batch, and would carry on the
        // test run in a second process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                Table t = Table::open(path);
                t.beginBatch();
                // Starts at 3 because two rows exist already, and leaves right after posting row
                // 30, with the batch still open.
                for (int i = 3;; ++i) {
                    t.append();
                    t.setText("CandNo", std::to_string(i));
                    t.setMemo("Responses", highBytes(100 + static_cast<std::size_t>(i)));
                    t.post();
                    if (i == 30)
                        ::_exit(0);
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        // Waits until the child has ended, so that its writes are finished and its hold on the
        // table is gone before the files are read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(recordCountOnDisk(path), 2u) << "the batch left the header to its end";
        const auto bytes = readAll(path);
        const std::size_t recordSize = ByteReader(bytes).u16le(10, "record");
        // Takes off the last byte and half a record, so the cut falls inside row 30 and 29 whole
        // rows remain.
        if (torn)
            std::filesystem::resize_file(path, bytes.size() - 1 - recordSize / 2);
        const std::uint32_t rows = torn ? 29 : 30;
        {
            // The header still says 2, yet the reader must report the rows that are really there.
            // The inner scope ends this shared open before the exclusive one below.
            Table t = Table::open(path, OpenMode::SharedReadOnly);
            EXPECT_EQ(t.recordCount(), rows);
            t.goTo(rows);
            EXPECT_EQ(t.text("CandNo"), std::to_string(rows));
            EXPECT_EQ(t.memo("Responses"), highBytes(100 + rows));
        }
        EXPECT_EQ(recordCountOnDisk(path), 2u) << "a reader leaves the file alone";
        Table t = Table::open(path);
        // Opening for writing is enough to correct the count; no row has been posted yet.
        EXPECT_EQ(recordCountOnDisk(path), rows) << "a writer brings the count right";
        t.beginBatch();
        t.append();
        t.setText("CandNo", "new");
        t.setMemo("Responses", highBytes(700));
        t.post();
        // Inside a batch the count on disk stays behind after a post, and endBatch brings it up by
        // one.
        EXPECT_EQ(recordCountOnDisk(path), rows);
        t.endBatch();
        EXPECT_EQ(recordCountOnDisk(path), rows + 1);
        t.goTo(rows + 1);
        EXPECT_EQ(t.text("CandNo"), "new");
        EXPECT_EQ(t.memo("Responses"), highBytes(700));
        t.goTo(rows);
        // The memo header was stale too when the child died. Had its old next free block been
        // trusted, the new 700-byte memo would have overwritten memos of the killed batch.
        EXPECT_EQ(t.memo("Responses"), highBytes(100 + rows)) << "the killed batch's memo blocks are not reused";
        const auto memo = readAll(root / "CANDS.DBT");
        EXPECT_EQ(std::uint64_t(ByteReader(memo).u32le(0, "next free")) * 512, memo.size())
            << "the batch's end wrote the memo header it owed";
    }
}

// Deleting only marks a row: rows 2 and 4 still count in recordCount and can be reached by goTo,
// while first, next, last and prior step over them.
TEST(Table, NavigatesLiveRowsWithBookmarksAndUndelete)
{
    TempRoot root;
    const auto path = candidates(root, 5);
    Table t = Table::open(path);
    t.goTo(2);
    t.deleteRecord();
    t.goTo(4);
    const Bookmark four = t.bookmark();
    t.deleteRecord();
    EXPECT_EQ(t.liveCount(), 3u);
    EXPECT_EQ(t.recordCount(), 5u);

    std::vector<std::string> forward;
    for (bool ok = t.first(); ok; ok = t.next())
        forward.push_back(t.text("CandNo"));
    EXPECT_THAT(forward, ElementsAre("1", "3", "5"));
    std::vector<std::string> backward;
    for (bool ok = t.last(); ok; ok = t.prior())
        backward.push_back(t.text("CandNo"));
    EXPECT_THAT(backward, ElementsAre("5", "3", "1"));
    EXPECT_TRUE(t.bof());

    // The bookmark was taken before the row was deleted and must still lead to it.
    t.goTo(four);
    EXPECT_TRUE(t.isDeleted());
    t.undelete();
    EXPECT_EQ(t.liveCount(), 4u);
    // Row numbers run from 1 to recordCount, so 6 is one past the end.
    EXPECT_THROW(t.goTo(6), Error);
}

// An exclusive open shuts out every other open, shared ones included; shared readers allow each
// other but shut out an exclusive open.
TEST(Table, ExclusiveOpenRefusesASecondOpenAndReadOnlyRefusesWrites)
{
    TempRoot root;
    const auto path = candidates(root, 1);
    {
        Table t = Table::open(path);
        EXPECT_THAT([&] { Table::open(path); }, ::testing::ThrowsMessage<Error>(HasSubstr("in use")));
        // A different spelling of the name reaches the same file and so meets the same lock.
        EXPECT_THROW(Table::open(root / "cands.dbf", OpenMode::SharedReadOnly), Error);
    }
    Table reader = Table::open(root / "cands", OpenMode::SharedReadOnly);
    Table second = Table::open(path, OpenMode::SharedReadOnly);
    EXPECT_THROW(Table::open(path), Error);
    EXPECT_THROW(reader.append(), Error);
    EXPECT_THROW(reader.deleteRecord(), Error);
}

// Builds five rows and deletes the last, whose GRADSCHID is 7 like that of rows 1 and 3. Each
// count, selection and update must then give 2 matches for 7, not 3.
TEST(Table, BulkEditsAndQueriesWorkOnLiveRows)
{
    TempRoot root;
    const auto path = root / "EXAMS.DBF";
    Table::create(path, {FieldDef::numeric("EXAMID", 8), FieldDef::numeric("GRADSCHID", 8), FieldDef::character("GRADSCHNAM", 30),
                         FieldDef::logical("Selected"), FieldDef::numeric("TEMP", 4), FieldDef::numeric("FIRSTRESP", 4)});
    Table t = Table::open(path);
    // An empty optional leaves the number blank, which is what Value::blank() matches in row 2.
    const std::optional<double> schemes[] = {7, std::nullopt, 7, 8, 7};
    for (int i = 0; i < 5; ++i) {
        t.append();
        t.setNumber("EXAMID", i + 1);
        t.setNumber("GRADSCHID", schemes[i]);
        t.setNumber("FIRSTRESP", -i);
        t.post();
    }
    t.goTo(5);
    t.deleteRecord();

    EXPECT_EQ(t.countWhere("GRADSCHID", Value::number(7)), 2u);
    EXPECT_EQ(t.countWhere("GRADSCHID", Value::blank()), 1u);
    // Returns record numbers in file order. An integer value matches a numeric field, and the
    // field name ignores case.
    EXPECT_THAT(t.selectWhere("gradschid", Value::integer(7)), ElementsAre(1u, 3u));
    EXPECT_EQ(t.updateWhere("GRADSCHID", Value::number(7), "GRADSCHNAM", Value::text("Renamed")), 2u);
    t.setAll("Selected", Value::logical(true));
    EXPECT_EQ(t.countWhere("SELECTED", Value::logical(true)), 4u);
    t.copyField("FIRSTRESP", "TEMP");
    t.close();

    Table r = Table::open(path, OpenMode::SharedReadOnly);
    r.goTo(3);
    EXPECT_EQ(r.text("GRADSCHNAM"), "Renamed");
    // Row 3 was written with i = 2, so its FIRSTRESP of -2 is now in TEMP.
    EXPECT_EQ(r.number("TEMP"), -2.0);
    r.goTo(5);
    EXPECT_EQ(r.text("GRADSCHNAM"), "") << "deleted rows are left alone";
    EXPECT_FALSE(r.logical("Selected"));
}

// Deletes the odd rows of 40, leaving 20 that move up to new record numbers. Each memo has its own
// length, so a memo tied to the wrong row after the move would show.
TEST(Table, PackDropsDeletedRowsAndKeepsTheOtherMemos)
{
    TempRoot root;
    const auto path = candidates(root, 40);
    const auto memoBefore = std::filesystem::file_size(root / "CANDS.DBT");
    {
        Table t = Table::open(path);
        for (std::uint32_t r = 1; r <= 40; r += 2) {
            t.goTo(r);
            t.deleteRecord();
        }
        t.pack();
        EXPECT_EQ(t.recordCount(), 20u);
        ASSERT_TRUE(t.first());
        EXPECT_EQ(t.text("CandNo"), "2");
        // Still writable after the files were replaced.
        t.append();
        t.setText("CandNo", "41");
        t.setMemo("Responses", highBytes(141));
        t.post();
        t.close();
    }
    EXPECT_LT(std::filesystem::file_size(root / "CANDS.DBT"), memoBefore);
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    EXPECT_EQ(t.recordCount(), 21u);
    t.first();
    // The step also moves the table on, so after row "40" the loop ends standing on row 21, the
    // one appended after the pack.
    for (int expected = 2; expected <= 40; expected += 2, t.next()) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(t.text("CandNo"), std::to_string(expected));
        EXPECT_EQ(t.memo("Responses"), highBytes(100 + static_cast<std::size_t>(expected)));
    }
    EXPECT_EQ(t.text("CandNo"), "41");
    EXPECT_EQ(t.memo("Responses"), highBytes(141));
    EXPECT_FALSE(t.next());
}

// A memo that fits the blocks it already has is rewritten there, and a longer one goes to the end
// of the file.
TEST(Table, EditRewritesMemosInPlaceOrAppends)
{
    TempRoot root;
    const auto path = candidates(root, 2);
    Table t = Table::open(path);
    t.goTo(1);
    const auto size = std::filesystem::file_size(root / "CANDS.DBT");
    t.edit();
    t.setMemo("Responses", "short");
    t.post();
    // Five bytes replace 101, so the file need not grow.
    EXPECT_EQ(std::filesystem::file_size(root / "CANDS.DBT"), size);
    t.edit();
    // 5000 bytes need at least ten blocks. Written in place they would run over the memo of row 2,
    // which is checked below.
    t.setMemo("Responses", highBytes(5000));
    t.post();
    EXPECT_GT(std::filesystem::file_size(root / "CANDS.DBT"), size);
    EXPECT_EQ(t.memo("Responses"), highBytes(5000));
    t.goTo(2);
    EXPECT_EQ(t.memo("Responses"), highBytes(102));
    t.edit();
    t.setText("CandName", "changed");
    t.cancel();
    EXPECT_EQ(t.text("CandName"), "Name 2");
}

// Both calls are static and take a path, so they run while no Table is open on it. New fields go
// after the existing ones, blank in every row.
TEST(Table, AddAndDropColumnsKeepEveryRow)
{
    TempRoot root;
    const auto path = candidates(root, 30);
    Table::addFields(path, {FieldDef::character("USER1", 20), FieldDef::numeric("WLSCORE", 6, 2)});
    Table::dropFields(path, {"candname"});
    Table t = Table::open(path);
    EXPECT_FALSE(t.findField("CandName"));
    EXPECT_EQ(t.fields().back().name, "WLSCORE");
    int n = 1;
    for (bool ok = t.first(); ok; ok = t.next(), ++n) {
        EXPECT_EQ(t.text("CandNo"), std::to_string(n));
        EXPECT_EQ(t.memo("Responses"), highBytes(100 + static_cast<std::size_t>(n)));
        EXPECT_EQ(t.integer("Scanned"), n % 4);
        EXPECT_TRUE(t.isBlank("USER1"));
        EXPECT_EQ(t.number("WLSCORE"), std::nullopt);
    }
    // n starts at 1 and goes up after each row, so 31 means that 30 rows were seen.
    EXPECT_EQ(n, 31);
    // Closed so that the refusals below cannot come from the exclusive lock.
    t.close();
    EXPECT_THROW(Table::dropFields(path, {"NOPE"}), Error);
    // Differs from the existing CandNo in case alone, which still makes it a duplicate.
    EXPECT_THROW(Table::addFields(path, {FieldDef::character("candno", 5)}), Error);
}

// The .DBT file has to move with its table, since the rows would otherwise lose their memos.
TEST(Table, RenameTakesTheMemoAlongAndRefusesToOverwrite)
{
    TempRoot root;
    const auto path = candidates(root, 3);
    Table::rename(root / "cands.dbf", root / "NEW.DBF");
    EXPECT_FALSE(std::filesystem::exists(root / "CANDS.DBT"));
    EXPECT_TRUE(std::filesystem::exists(root / "NEW.DBT"));
    {
        Table t = Table::open(root / "new");
        t.goTo(3);
        EXPECT_EQ(t.memo("Responses"), highBytes(103));
    }
    // The old name is free again after the rename, so a second table can be made there and then
    // fail to take the place of NEW.DBF.
    candidates(root, 1);
    EXPECT_THROW(Table::rename(root / "CANDS.DBF", root / "NEW.DBF"), Error);
    EXPECT_TRUE(std::filesystem::exists(path));
}
