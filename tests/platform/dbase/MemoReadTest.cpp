// Memos read back whole whatever their length (within one block, at a block
// edge, across several blocks, past the first read and the read-ahead), in
// both memo forms, and fresh after an edit in the same open table.
#include "LegacyBuilder.h"

#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace km;
using namespace km::dbase;
using km::test::TempRoot;

namespace {

// Block header 8 bytes, blocks of 512, a first read of 4096 bytes and a
// read-ahead of 256 KiB.
const std::vector<std::size_t> kLengths = {
    1,      // one byte in one block
    504,    // with its header, exactly one block
    505,    // one byte into a second block
    1528,   // exactly three blocks
    4088,   // exactly the first read
    4089,   // one byte past the first read
    20000,  // many blocks
    3,      // a short memo after a long one
    300000, // longer than the read-ahead window
    2,
};

// Bytes that differ by position and memo, so a memo cut short, run on into
// its neighbour or shifted by the block header is seen.
std::string pattern(std::size_t length, std::size_t seed)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(0x20 + (i * 31 + seed * 7) % 0x5F);
    return bytes;
}

} // namespace

TEST(MemoRead, Dbase7MemosOfEveryLengthReadBackWhole)
{
    TempRoot root;
    const auto path = root / "MEMOS.DBF";
    Table::create(path, {FieldDef::character("NAME", 10), FieldDef::binary("RESPONSES")});
    {
        Table t = Table::open(path);
        for (std::size_t k = 0; k < kLengths.size(); ++k) {
            t.append();
            t.setText("NAME", std::to_string(k));
            t.setMemo("RESPONSES", pattern(kLengths[k], k));
            t.post();
        }
    }
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    const FieldHandle responses = t.fieldHandle("Responses");
    std::size_t k = 0;
    for (bool more = t.first(); more; more = t.next(), ++k) {
        SCOPED_TRACE("memo of " + std::to_string(kLengths[k]) + " bytes");
        EXPECT_EQ(t.memo(responses), pattern(kLengths[k], k));
        EXPECT_EQ(t.memo("RESPONSES"), t.memo(responses));
    }
    EXPECT_EQ(k, kLengths.size());
}

// dBase III memos carry no length: the text runs to the end mark, which may
// sit exactly at a block edge or beyond the first read.
TEST(MemoRead, Dbase3TextMemosOfEveryLengthReadBackWhole)
{
    TempRoot root;
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < kLengths.size(); ++k)
        texts.push_back(pattern(kLengths[k], k));
    std::vector<std::uint32_t> blocks;
    const auto memo = km::test::legacyMemo3(texts, blocks);
    std::vector<std::vector<std::string>> rows;
    for (std::uint32_t block : blocks)
        rows.push_back({km::test::memoPointer(block)});
    root.write("OLD3.DBF", km::test::legacyTable(0x83, {{"NOTES", 'M', 10}}, rows));
    root.write("OLD3.DBT", memo);

    Table t = Table::open(root / "OLD3.DBF", OpenMode::SharedReadOnly);
    const FieldHandle notes = t.fieldHandle("notes");
    std::size_t k = 0;
    for (bool more = t.first(); more; more = t.next(), ++k) {
        SCOPED_TRACE("memo of " + std::to_string(kLengths[k]) + " bytes");
        EXPECT_EQ(t.memo(notes), pattern(kLengths[k], k));
    }
    EXPECT_EQ(k, kLengths.size());
}

// Reads are served from a window of the file read ahead; a memo rewritten in
// place, or one appended, must read back as written, not as the window held it.
TEST(MemoRead, EditsInTheOpenTableReadBackAsWritten)
{
    TempRoot root;
    const auto path = root / "EDITS.DBF";
    Table::create(path, {FieldDef::binary("RESPONSES")});
    Table t = Table::open(path);
    for (std::size_t k = 0; k < 6; ++k) {
        t.append();
        t.setMemo("RESPONSES", pattern(600, k));
        t.post();
    }
    const FieldHandle responses = t.fieldHandle("RESPONSES");
    const auto readAll = [&] {
        std::vector<std::string> memos;
        for (bool more = t.first(); more; more = t.next())
            memos.push_back(t.memo(responses));
        return memos;
    };
    auto expected = readAll();
    ASSERT_EQ(expected.size(), 6u);

    // The walk has left the last memos in the window: rewrite one there in
    // place and read it straight back, then one that moves to the end.
    t.goTo(6);
    t.edit();
    t.setMemo("RESPONSES", pattern(590, 30));   // fits its blocks: rewritten in place
    t.post();
    EXPECT_EQ(t.memo(responses), pattern(590, 30));
    expected[5] = pattern(590, 30);
    t.goTo(5);
    t.edit();
    t.setMemo("RESPONSES", pattern(3000, 50));  // does not fit: appended
    t.post();
    EXPECT_EQ(t.memo(responses), pattern(3000, 50));
    expected[4] = pattern(3000, 50);
    EXPECT_EQ(readAll(), expected);
}
