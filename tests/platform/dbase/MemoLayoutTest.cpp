// A table and its memo file keep one memo layout through every operation,
// and a memo that does not fit its layout is damage, never garbage: wrong
// block sizes, missing block headers and dBase III memos cut short.
#include "LegacyBuilder.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::HasSubstr;

namespace {

// A binary memo of `length` bytes that differ by row.
std::string responses(std::size_t length, int row)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(0x80 + (i + std::size_t(row) * 13) % 0x7F);
    return bytes;
}

// A dBase 7 table of `rows` rows, each with a 2400-byte binary memo.
std::filesystem::path responseTable(const TempRoot& root, int rows)
{
    const auto path = root / "RESP.DBF";
    Table::create(path, {FieldDef::character("CandNo", 8), FieldDef::binary("Responses")});
    Table t = Table::open(path);
    for (int r = 0; r < rows; ++r) {
        t.append();
        t.setText("CandNo", std::to_string(r));
        t.setMemo("Responses", responses(2400, r));
        t.post();
    }
    return path;
}

// The memo texts of a dBase III memo file read as a dBase III reader would:
// from each pointed block up to 0x1A 0x1A, which must be there.
std::string dbase3Memo(const std::vector<std::uint8_t>& memo, std::uint32_t block)
{
    const auto begin = memo.begin() + static_cast<std::ptrdiff_t>(std::size_t(block) * 512);
    const std::uint8_t endMark[] = {0x1A, 0x1A};
    const auto end = std::search(begin, memo.end(), std::begin(endMark), std::end(endMark));
    EXPECT_NE(end, memo.end()) << "block " << block << " has its end mark";
    return std::string(begin, end);
}

std::uint32_t pointerOf(const std::vector<std::uint8_t>& table, std::uint32_t recordNo)
{
    // The table is dBase III (32-byte header and descriptors): the memo
    // pointer is the last field of the row, ten digits.
    const ByteReader in(table);
    const std::size_t headerSize = in.u16le(8, "");
    const std::size_t recordSize = in.u16le(10, "");
    const std::size_t at = headerSize + (recordNo - 1) * recordSize + recordSize - 10;
    const std::string digits(table.begin() + static_cast<std::ptrdiff_t>(at), table.begin() + static_cast<std::ptrdiff_t>(at + 10));
    return static_cast<std::uint32_t>(std::stoul(digits));
}

std::filesystem::path dbase3Table(const TempRoot& root)
{
    std::vector<std::uint32_t> blocks;
    const auto memo = km::test::legacyMemo3({"first note", std::string(700, 'x'), "third"}, blocks);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        rows.push_back({std::to_string(i + 1), km::test::memoPointer(blocks[i])});
    root.write("OLD3.DBT", memo);
    return root.write("OLD3.DBF", km::test::legacyTable(0x83, {{"NO", 'C', 4}, {"NOTES", 'M', 10}}, rows));
}

} // namespace

// The block size changed from 512 to 256: every memo pointer lands inside
// another memo. Reads stop with an error naming the memo file at once, and a
// pack refuses to run, leaving both files as they were. Block sizes no dBase
// writes stop the open.
TEST(MemoLayout, AWrongBlockSizeIsDamageAndAPackLeavesTheFilesAlone)
{
    const struct {
        std::uint16_t blockSize;
        const char* message;
    } cases[] = {
        {256, "does not start with a memo block header"},
        {1024, "of RESP.DBT does not start with a memo block header"},
        {100, "block size of 100 bytes"},
        {0, "block size of 0 bytes"},
        {65472, "block size of 65472 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockSize);
        TempRoot root;
        const auto path = responseTable(root, 40);
        auto memo = readAll(root / "RESP.DBT");
        memo[20] = static_cast<std::uint8_t>(c.blockSize);
        memo[21] = static_cast<std::uint8_t>(c.blockSize >> 8);
        root.write("RESP.DBT", memo);
        const auto table = readAll(path);
        const auto readMemos = [&] {
            Table t = Table::open(path, OpenMode::SharedReadOnly);
            for (bool ok = t.first(); ok; ok = t.next())
                t.memo("Responses");
        };
        EXPECT_THAT(readMemos, ::testing::ThrowsMessage<FileFormatError>(HasSubstr(c.message)));
        EXPECT_THAT(readMemos, ::testing::ThrowsMessage<FileFormatError>(HasSubstr("RESP.DBT")));
        EXPECT_THROW(Table::open(path).pack(), FileFormatError);
        EXPECT_EQ(readAll(path), table);
        EXPECT_EQ(readAll(root / "RESP.DBT"), memo);
    }
}

// A block that does not start with the dBase IV/7 block header is not read
// as a dBase III memo up to the next 0x1A; the pack stops over it.
TEST(MemoLayout, AMissingBlockHeaderIsDamage)
{
    TempRoot root;
    const auto path = responseTable(root, 3);
    auto memo = readAll(root / "RESP.DBT");
    const std::size_t second = 512 * 6;   // 2400 bytes and the header take five blocks
    ASSERT_EQ(memo[second], 0xFF);
    memo[second] = 'x';
    root.write("RESP.DBT", memo);
    Table t = Table::open(path);
    EXPECT_EQ(t.memo("Responses"), responses(2400, 0));
    t.next();
    EXPECT_THAT([&] { t.memo("Responses"); },
                ::testing::ThrowsMessage<FileFormatError>(HasSubstr("memo block 6 of RESP.DBT does not start")));
    EXPECT_THROW(t.pack(), FileFormatError);
    t.close();
    EXPECT_EQ(readAll(root / "RESP.DBT"), memo);
}

// A dBase III memo without its end mark before the end of the file is cut
// short: damage, not a memo.
TEST(MemoLayout, ADbase3MemoCutShortIsDamage)
{
    TempRoot root;
    const auto path = dbase3Table(root);
    auto memo = readAll(root / "OLD3.DBT");
    memo.resize(512 * 4 + 3);   // the last memo (block 4) loses its end mark
    root.write("OLD3.DBT", memo);
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    EXPECT_EQ(t.memo("NOTES"), "first note");
    t.goTo(3);
    EXPECT_THAT([&] { t.memo("NOTES"); },
                ::testing::ThrowsMessage<FileFormatError>(HasSubstr("OLD3.DBT runs to the end of the file without its end mark")));
}

// A dBase III table keeps dBase III memos through edits, appends and a pack;
// a column change makes it dBase 7 and converts its memo file with it.
TEST(MemoLayout, ADbase3TableKeepsOneMemoLayoutThroughEveryChange)
{
    TempRoot root;
    const auto path = dbase3Table(root);
    {
        Table t = Table::open(path);
        t.goTo(2);
        t.edit();
        t.setMemo("NOTES", "edited");
        t.post();
        t.append();
        t.setText("NO", "4");
        t.setMemo("NOTES", "appended");
        t.post();
        t.goTo(1);
        t.edit();
        t.setMemo("NOTES", "a \x1A inside");
        EXPECT_THROW(t.post(), Error) << "no room for 0x1A in dBase III text";
        t.cancel();
        t.deleteRecord();
    }
    const auto expectDbase3 = [&](const std::vector<std::string>& notes) {
        const auto table = readAll(path);
        const auto memo = readAll(root / "OLD3.DBT");
        EXPECT_EQ(table[0], 0x83);
        Table t = Table::open(path, OpenMode::SharedReadOnly);
        std::vector<std::string> read;
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            t.goTo(r);
            if (t.isDeleted())
                continue;
            const std::uint32_t block = pointerOf(table, r);
            EXPECT_EQ(dbase3Memo(memo, block), t.memo("NOTES"));
            EXPECT_NE(memo[std::size_t(block) * 512], 0xFF) << "no dBase IV block header";
            read.push_back(t.memo("NOTES"));
        }
        EXPECT_EQ(read, notes);
        EXPECT_EQ(ByteReader(memo).u32le(0, "") * 512u, memo.size()) << "next free block";
    };
    expectDbase3({"edited", "third", "appended"});
    {
        Table t = Table::open(path);
        t.pack();
    }
    expectDbase3({"edited", "third", "appended"});

    Table::addFields(path, {FieldDef::character("USER1", 4)});
    const auto table = readAll(path);
    const auto memo = readAll(root / "OLD3.DBT");
    EXPECT_EQ(table[0], 0x8C);
    EXPECT_EQ(ByteReader(memo).u16le(20, ""), 512u) << "dBase 7 memo block size";
    Table t = Table::open(path);
    std::vector<std::string> read;
    for (bool ok = t.first(); ok; ok = t.next())
        read.push_back(t.memo("NOTES"));
    EXPECT_EQ(read, (std::vector<std::string>{"edited", "third", "appended"}));
    t.goTo(1);
    t.edit();
    t.setMemo("NOTES", std::string("binary \x1A\x00\xFF", 10));
    t.post();
    EXPECT_EQ(t.memo("NOTES"), std::string("binary \x1A\x00\xFF", 10));
}
