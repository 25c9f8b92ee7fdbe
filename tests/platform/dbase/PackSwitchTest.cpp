// A pack switches the table and its memo file together: a crash between any
// two of its renames is finished or undone at the next open with no row lost,
// and a failure part way leaves the old pair byte-identical.
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableRewrite.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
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
