// Memos read back whole whatever their length: within one block, at a block
// edge, across several blocks and past the first read, in both memo forms.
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

// Block header 8 bytes, blocks of 512, the first read 4096 bytes.
const std::vector<std::size_t> kLengths = {
    1,      // one byte in one block
    504,    // with its header, exactly one block
    505,    // one byte into a second block
    1528,   // exactly three blocks
    4088,   // exactly the first read
    4089,   // one byte past the first read
    20000,  // many blocks
    3,      // a short memo after a long one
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
    std::vector<std::uint8_t> memo(512, 0);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t k = 0; k < kLengths.size(); ++k) {
        const std::size_t block = memo.size() / 512;
        const std::string n = std::to_string(block);
        rows.push_back({std::string(10 - n.size(), ' ') + n});
        const std::string text = pattern(kLengths[k], k) + "\x1A\x1A";
        memo.insert(memo.end(), text.begin(), text.end());
        memo.resize((memo.size() + 511) / 512 * 512, 0);
    }
    const std::uint32_t nextFree = static_cast<std::uint32_t>(memo.size() / 512);
    for (int i = 0; i < 4; ++i)
        memo[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(nextFree >> (8 * i));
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
