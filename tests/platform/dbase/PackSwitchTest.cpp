// A pack switches the table and its memo file together: a crash between any
// two of its renames is finished or undone at the next open with no row lost,
// and a failure part way leaves the old pair byte-identical.
#include "LegacyBuilder.h"

#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableRewrite.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;

namespace {

const char* const kSteps[] = {"staged", "memo aside", "memo in", "table in"};

// Forty rows with memos of different lengths, every third one deleted, so
// the pack moves every memo.
std::filesystem::path packableTable(const TempRoot& root)
{
    const auto path = root / "RESP.DBF";
    Table::create(path, {FieldDef::character("CandNo", 8), FieldDef::binary("Responses")},
                  {{"CandNo", "CandNo", true, true}});
    Table t = Table::open(path);
    for (int r = 0; r < 40; ++r) {
        t.append();
        t.setText("CandNo", std::to_string(r));
        t.setMemo("Responses", std::string(100 + 37 * std::size_t(r), static_cast<char>(0x80 + r)));
        t.post();
    }
    for (std::uint32_t r = 1; r <= 40; r += 3) {
        t.goTo(r);
        t.deleteRecord();
    }
    return path;
}

std::vector<std::pair<std::string, std::string>> liveRows(const std::filesystem::path& path)
{
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    std::vector<std::pair<std::string, std::string>> rows;
    for (bool ok = t.first(); ok; ok = t.next())
        rows.emplace_back(t.text("CandNo"), t.memo("Responses"));
    return rows;
}

// Every field of every live row, memos included, whatever the table's fields.
std::vector<std::vector<std::string>> allRows(const std::filesystem::path& path)
{
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    std::vector<std::vector<std::string>> rows;
    for (bool ok = t.first(); ok; ok = t.next()) {
        rows.emplace_back();
        for (const FieldDef& f : t.fields())
            rows.back().push_back(f.isMemo() ? t.memo(f.name) : t.text(f.name));
    }
    return rows;
}

std::filesystem::path level7Pair(const TempRoot& root)
{
    // An empty memo, one that fills its blocks exactly and one longer than
    // any buffer a reader would hold, among ordinary ones.
    const std::size_t lengths[] = {2400, 0, 504, std::size_t(3) << 20, 2400, 1, 77};
    const auto path = root / "RESP.DBF";
    Table::create(path, {FieldDef::character("CandNo", 8), FieldDef::binary("Responses")});
    Table t = Table::open(path);
    for (std::size_t r = 0; r < std::size(lengths); ++r) {
        t.append();
        t.setText("CandNo", std::to_string(r));
        t.setMemo("Responses", std::string(lengths[r], static_cast<char>(0x80 + r)));
        t.post();
    }
    t.deleteRecord();
    t.pack();
    return path;
}

std::filesystem::path level3Pair(const TempRoot& root)
{
    std::vector<std::uint32_t> blocks;
    // The second text is longer than a reader takes at one jump.
    const auto memo = km::test::legacyMemo3({"first note", std::string(5000, 'x'), "third"}, blocks);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        rows.push_back({std::to_string(i + 1), km::test::memoPointer(blocks[i])});
    root.write("RESP.DBT", memo);
    return root.write("RESP.DBF", km::test::legacyTable(0x83, {{"NO", 'C', 4}, {"NOTES", 'M', 10}}, rows));
}

// The 10-byte memo pointer of row `r` (from 1) of a table with one
// character field before its memo field.
std::span<std::uint8_t> pointerOf(std::vector<std::uint8_t>& table, std::size_t r, std::size_t before)
{
    const ByteReader in(table);
    const std::size_t at = in.u16le(8, "header size") + (r - 1) * in.u16le(10, "record size") + 1 + before;
    return std::span(table).subspan(at, 10);
}

std::vector<std::string> fileNames(const TempRoot& root)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PackSwitch, ACrashBetweenAnyTwoRenamesIsRecoveredAtTheNextOpenWithNoRowLost)
{
    // Also with the memo file spelt in small letters, as another writer may
    // leave it: recovery finds it by the table's name.
    for (const bool smallMemoName : {false, true})
    for (const char* stop : kSteps) {
        SCOPED_TRACE(stop + std::string(smallMemoName ? ", resp.dbt" : ""));
        TempRoot root;
        const auto path = packableTable(root);
        if (smallMemoName)
            std::filesystem::rename(root / "RESP.DBT", root / "resp.dbt");
        const auto expected = liveRows(path);
        ASSERT_EQ(expected.size(), 26u);
        const auto pairNames = fileNames(root);

        // The pack runs in a child process that dies at the step: no
        // destructor, no rollback, as after a power cut.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                Table t = Table::open(path);
                packTable(t, [&](std::string_view step) {
                    if (step == stop)
                        ::_exit(0);
                });
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child stopped at the step";
        EXPECT_NE(fileNames(root), pairNames) << "the crash left the switch part way";

        EXPECT_EQ(liveRows(path), expected);
        EXPECT_EQ(fileNames(root).size(), 3u) << "nothing left beside the pair";
        {
            Table t = Table::open(path);
            t.pack();
            EXPECT_EQ(t.recordCount(), 26u);
            t.setTag("CandNo");
            ASSERT_TRUE(t.seek("38"));
            EXPECT_EQ(t.memo("Responses"), std::string(100 + 37 * 38, static_cast<char>(0x80 + 38)));
        }
        EXPECT_EQ(liveRows(path), expected);
    }
}

TEST(PackSwitch, AFailureBeforeTheTableSwitchLeavesTheOldPairByteIdentical)
{
    for (const char* stop : {"staged", "memo aside", "memo in"}) {
        SCOPED_TRACE(stop);
        TempRoot root;
        const auto path = packableTable(root);
        const auto table = readAll(path);
        const auto memo = readAll(root / "RESP.DBT");
        {
            Table t = Table::open(path);
            EXPECT_THROW(packTable(t, [&](std::string_view step) {
                if (step == stop)
                    throw FileIoError(path, "rename", EIO);
            }),
                         FileIoError);
        }
        EXPECT_EQ(readAll(path), table);
        EXPECT_EQ(readAll(root / "RESP.DBT"), memo);
        EXPECT_EQ(fileNames(root), (std::vector<std::string>{"RESP.DBF", "RESP.DBT", "RESP.MDX"}));
    }
}

// Every open of a response file packs: a pair with nothing to drop or move
// is left as it is (the same files, not written again), and one with a
// memo left behind by an edit is still compacted.
TEST(PackSwitch, APackWithNothingToDropOrMoveLeavesThePairInPlace)
{
    TempRoot root;
    const auto path = packableTable(root);
    const auto memoPath = root / "RESP.DBT";
    const auto inode = [](const std::filesystem::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    {
        Table t = Table::open(path);
        t.pack(); // drops the deleted rows: written anew
    }
    const auto expected = liveRows(path);
    const auto memo = readAll(memoPath);
    const auto memoInode = inode(memoPath);
    const auto tableInode = inode(path);
    {
        Table t = Table::open(path);
        t.pack();
        t.setTag("CandNo");
        ASSERT_TRUE(t.seek("38"));
    }
    EXPECT_EQ(inode(memoPath), memoInode);
    EXPECT_EQ(inode(path), tableInode);
    EXPECT_EQ(readAll(memoPath), memo);
    EXPECT_EQ(liveRows(path), expected);

    {
        Table t = Table::open(path);
        ASSERT_TRUE(t.first());
        t.edit();
        t.setMemo("Responses", std::string(5000, 'Z')); // too long for its blocks: moves to the end
        t.post();
        t.pack();
    }
    EXPECT_NE(inode(memoPath), memoInode);
    EXPECT_EQ(liveRows(path).front().second, std::string(5000, 'Z'));
    EXPECT_EQ(liveRows(path).size(), expected.size());
}

// A pack with nothing to drop writes the pair again exactly when its memo
// file differs in any byte from the one the pack would write (or the rows'
// memo pointers from the ones it would set); what it writes is then its own
// packed form, which the next pack leaves in place, and every row keeps its
// memo either way.
TEST(PackSwitch, APackWithNothingToDropRewritesAPairExactlyWhenItIsNotAsPacked)
{
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char* what;
        std::function<std::filesystem::path(const TempRoot&)> make;
        std::function<void(Bytes& table, Bytes& memo)> change;
        bool rewritten;
    } cases[] = {
        {"as packed", level7Pair, [](Bytes&, Bytes&) {}, false},
        {"a byte in the padding after a memo", level7Pair, [](Bytes&, Bytes& m) { m[512 * 6 - 1] = 1; }, true},
        {"a byte in the padding of the last memo", level7Pair, [](Bytes&, Bytes& m) { m.back() = 1; }, true},
        {"a spare block at the end", level7Pair, [](Bytes&, Bytes& m) { m.resize(m.size() + 512); }, true},
        {"the next free block off by one", level7Pair, [](Bytes&, Bytes& m) { ++m[0]; }, true},
        {"a stray byte in the header block", level7Pair, [](Bytes&, Bytes& m) { m[100] = 'x'; }, true},
        {"two rows' memos swapped", level7Pair,
         [](Bytes& t, Bytes&) { std::swap_ranges(pointerOf(t, 1, 8).begin(), pointerOf(t, 1, 8).end(), pointerOf(t, 5, 8).begin()); },
         true},
        {"a pointer written with leading zeros", level7Pair,
         [](Bytes& t, Bytes&) {
             auto p = pointerOf(t, 1, 8);
             std::replace(p.begin(), p.end(), std::uint8_t(' '), std::uint8_t('0'));
         },
         true},
        {"dBase III as packed", level3Pair, [](Bytes&, Bytes&) {}, false},
        {"dBase III text ended by one 0x1A", level3Pair, [](Bytes&, Bytes& m) { m[512 + 11] = 'y'; }, true},
        {"dBase III padding", level3Pair, [](Bytes&, Bytes& m) { m[1023] = 1; }, true},
    };
    const auto inode = [](const std::filesystem::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        const auto path = c.make(root);
        const auto memoPath = root / "RESP.DBT";
        auto table = readAll(path);
        auto memo = readAll(memoPath);
        c.change(table, memo);
        root.write("RESP.DBF", table);
        root.write("RESP.DBT", memo);
        const auto expected = allRows(path);
        const auto before = inode(memoPath);
        Table::open(path).pack();
        EXPECT_EQ(inode(memoPath) != before, c.rewritten);
        if (!c.rewritten) {
            EXPECT_EQ(readAll(memoPath), memo);
        }
        EXPECT_EQ(allRows(path), expected);

        const auto packed = readAll(memoPath);
        const auto packedInode = inode(memoPath);
        Table::open(path).pack();
        EXPECT_EQ(inode(memoPath), packedInode);
        EXPECT_EQ(readAll(memoPath), packed);
        EXPECT_EQ(allRows(path), expected);
    }
}
