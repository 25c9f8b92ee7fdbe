// Rows read by number on several threads read as the cursor reads them,
// damaged memos included.
#include "LegacyBuilder.h"

#include "platform/Error.h"
#include "platform/dbase/RowReader.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;

namespace {

// What the cursor's getters read of a row, or the message they throw.
std::string cursorReads(const std::function<std::string()>& read)
{
    // A throw becomes text, so failure can be compared like a value: both sides must fail with the
    // same message, and one that throws where the other returns shows as a mismatch.
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// The same read made on a thread of its own, as a worker makes it.
std::string workerReads(const std::function<std::string()>& read)
{
    std::string result;
    // The catch has to sit inside the thread's own function: an exception that left it would end
    // the whole test program through std::terminate.
    std::thread worker([&] {
        try {
            result = read();
        } catch (const std::exception& e) {
            result = std::string("error: ") + e.what();
        }
    });
    // Only after the join is `result` complete and free to read here; the worker holds it by
    // reference.
    worker.join();
    return result;
}

std::string numberText(std::optional<double> n)
{
    // A blank stays distinct from zero: 0 gives "0.000000", no value gives "blank".
    return n ? std::to_string(*n) : "blank";
}

// Every row, deleted ones too, read by the cursor and by the reader from
// a worker thread: texts, numbers of each kind, logicals and memos.
void expectReaderReadsAsCursor(Table& t)
{
    // One reader serves all the rows below while the cursor moves on; it takes its record number
    // as an argument.
    const auto reader = RowReader::of(t);
    ASSERT_TRUE(reader);
    for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        t.goTo(r);
        for (std::size_t i = 0; i < t.fields().size(); ++i) {
            const auto& f = t.fields()[i];
            SCOPED_TRACE(f.name);
            const FieldHandle h{i};
            if (f.isMemo()) {
                // The cursor is read on this thread and only the reader goes to the worker, so the
                // table's position is never shared between threads.
                const auto expected = cursorReads([&] { return t.memo(h); });
                EXPECT_EQ(workerReads([&] {
                              const auto bytes = reader->memo(h, r);
                              // Copied by begin and end, so zero bytes within a memo stay part of
                              // the comparison.
                              return std::string(bytes.begin(), bytes.end());
                          }),
                          expected);
                continue;
            }
            // No text in place is no failure: the comparison is then skipped for that field.
            if (const auto text = reader->textInPlace(h, reader->row(r))) {
                EXPECT_EQ(std::string(*text), t.text(h));
            }
            if (f.type == FieldType::Logical) {
                EXPECT_EQ(reader->logical(h, r), t.logical(h));
            }
            // Both sides go through the error-to-text wrappers, so a number that can't be read
            // must give the same message from each.
            if (f.isInteger() || f.type == FieldType::Numeric || f.type == FieldType::Double) {
                EXPECT_EQ(workerReads([&] { return numberText(reader->number(h, r)); }),
                          cursorReads([&] { return numberText(t.number(h)); }));
            }
        }
    }
}

} // namespace

TEST(RowReader, ReadsEveryRowAsTheCursorDoes)
{
    TempRoot root;
    const auto path = root / "ROWS.DBF";
    Table::create(path, {FieldDef::character("CandNo", 10), FieldDef::numeric("Score", 6, 1),
                         FieldDef::logical("Selected"), FieldDef::integer("Scanned"), FieldDef::date("Born"),
                         FieldDef::binary("Responses"), FieldDef::memo("Notes")});
    Table t = Table::open(path);
    const struct {
        const char* candNo;
        std::optional<double> score;
        std::optional<bool> selected;
        const char* responses;
        bool deleted;
    } rows[] = {
        {"  A1", 1.5, true, "AB C", false},  // leading blanks kept, trailing ones trimmed
        {"", std::nullopt, std::nullopt, "", false},
        {"0123456789", -2, false, "\x80\xff", true},
        {"Z", 0, true, "", false},
    };
    for (const auto& row : rows) {
        t.append();
        t.setText("CandNo", row.candNo);
        t.setNumber("Score", row.score);
        // A row without a value leaves the field unset, so a blank logical is compared as well as
        // true and false.
        if (row.selected)
            t.setLogical("Selected", *row.selected);
        // The cast cuts toward zero: a score of 1.5 stores 1, and a blank score stores 0.
        t.setInteger("Scanned", row.score ? static_cast<std::int32_t>(*row.score) : 0);
        t.setMemo("Responses", row.responses);
        t.post();
        if (row.deleted)
            t.deleteRecord();
    }
    expectReaderReadsAsCursor(t);

    // A table of another writer: dBase III text memos, a number written as
    // asterisks, a malformed one, an empty memo pointer.
    std::vector<std::uint32_t> blocks;
    // Fills `blocks` with the starting block of each text, which the rows below need for their
    // memo pointers.
    const auto memo = km::test::legacyMemo3({"first", std::string(700, 'x')}, blocks);
    // Each value is as wide as its field (6, 4 and 10). The name with a zero byte inside gives its
    // length, as a plain literal would end at that byte.
    root.write("OLD3.DBF", km::test::legacyTable(0x83, {{"NAME", 'C', 6}, {"N", 'N', 4}, {"NOTES", 'M', 10}},
                                                 {{"ab    ", "  12", km::test::memoPointer(blocks[0])},
                                                  {"      ", "****", "          "},
                                                  {std::string("x\0    ", 6), "1x2 ", km::test::memoPointer(blocks[1])}}));
    root.write("OLD3.DBT", memo);
    Table old = Table::open(root / "OLD3.DBF", OpenMode::SharedReadOnly);
    expectReaderReadsAsCursor(old);
}

TEST(RowReader, DamagedMemoGivesTheCursorsMessageOnAWorkerThread)
{
    // A 700-byte memo with its 8-byte header takes two 512-byte blocks, so after the header block
    // the memos start at blocks 1, 3 and 5. Each damage hits block 3, the memo of record 2: cut
    // off at its first byte, its header's second byte cleared, or its length raised by 0x7F0000.
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        const char* message;
    } damages[] = {
        {"block past the end", [](auto& b) { b.resize(512 * 3); }, "past the end of DAMAGED.DBT"},
        {"block header", [](auto& b) { b[512 * 3 + 1] = 0x00; }, "memo block 3 of DAMAGED.DBT does not start"},
        {"length past the end", [](auto& b) { b[512 * 3 + 6] = 0x7F; }, "runs past the end"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        TempRoot root;
        const auto path = root / "DAMAGED.DBF";
        Table::create(path, {FieldDef::binary("Responses")});
        {
            // The scope closes the table before its memo file is read, changed and written back
            // below.
            Table t = Table::open(path);
            for (int i = 0; i < 3; ++i) {
                t.append();
                t.setMemo("Responses", std::string(700, static_cast<char>('a' + i)));
                t.post();
            }
        }
        auto bytes = readAll(root / "DAMAGED.DBT");
        d.apply(bytes);
        root.write("DAMAGED.DBT", bytes);
        Table t = Table::open(path, OpenMode::SharedReadOnly);
        t.goTo(2);
        const auto expected = cursorReads([&] { return t.memo(FieldHandle{0}); });
        EXPECT_THAT(expected, ::testing::HasSubstr(d.message));
        EXPECT_THAT(expected, ::testing::HasSubstr("of record 2"));
        t.goTo(1);   // the reader never reads at the cursor
        const auto reader = RowReader::of(t);
        ASSERT_TRUE(reader);
        // If the reader did not throw, the empty string would differ from the expected error text.
        EXPECT_EQ(workerReads([&] {
                      reader->memo(FieldHandle{0}, 2);
                      return std::string();
                  }),
                  expected);
        EXPECT_EQ(readAll(root / "DAMAGED.DBT"), bytes);
    }
}

TEST(RowReader, NoneWhileAnEditOrABatchIsOpen)
{
    TempRoot root;
    const auto path = root / "EDIT.DBF";
    Table::create(path, {FieldDef::character("CandNo", 10)});
    Table t = Table::open(path);
    t.append();
    // An append that is not yet posted already counts as an open edit.
    EXPECT_FALSE(RowReader::of(t));
    t.post();
    EXPECT_TRUE(RowReader::of(t));
    t.beginBatch();
    t.append();
    t.setText("CandNo", "1");
    t.post();
    // The row is posted, but the batch still holds the reader back until it ends.
    EXPECT_FALSE(RowReader::of(t));
    t.endBatch();
    const auto reader = RowReader::of(t);
    ASSERT_TRUE(reader);
    // Row 1 is the blank one posted first, so the text is in row 2, and row 3 is one past the end.
    EXPECT_EQ(reader->textInPlace(FieldHandle{0}, reader->row(2)), std::optional<std::string_view>("1"));
    EXPECT_THROW(reader->row(3), Error);
}

// Pages let go are read again from the file: a view kept across the
// release still reads the memo.
TEST(RowReader, MemoViewsOutliveTheirPagesBeingLetGo)
{
    TempRoot root;
    const auto path = root / "LONG.DBF";
    Table::create(path, {FieldDef::binary("Responses")});
    Table t = Table::open(path);
    std::string memo(20000, '\0');
    // The values repeat every 251 bytes, which does not divide the 512-byte block, so bytes taken
    // from a neighbouring block would show.
    for (std::size_t i = 0; i < memo.size(); ++i)
        memo[i] = static_cast<char>(i * 7 % 251);
    for (int k = 0; k < 2; ++k) {
        t.append();
        t.setMemo("Responses", memo);
        t.post();
    }
    const auto reader = RowReader::of(t);
    ASSERT_TRUE(reader);
    const auto first = reader->memo(FieldHandle{0}, 1);
    const auto second = reader->memo(FieldHandle{0}, 2);
    // The range runs from the first memo's start to the second's end, with the padding and block
    // header between them. This relies on the second memo lying after the first, as they were
    // appended.
    reader->releaseMemoBytes(first.data(), second.data() + second.size());
    EXPECT_EQ(std::string(first.begin(), first.end()), memo);
    EXPECT_EQ(std::string(second.begin(), second.end()), memo);
}
