// Building tags from existing rows: every kind of key comes out in the order a
// byte-by-byte (or numeric) comparison gives, ties by record number.
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace km::dbase;
using km::test::TempRoot;

namespace {

// Character keys that share long stretches and differ only at the far end,
// across eight-byte boundaries, or in bytes above 0x7F (Latin-1 letters,
// which must sort after every ASCII letter, never before as signed chars would).
const char* const kNames[] = {
    "Candidate 0000000001a", "Candidate 0000000001b", "Candidate 00000000019", "Candidate 0000000001",
    "Candidat",              "Candidatf",             "\xC9" "cole",          "Zed",
    "zed",                   "",                      "\xFF",                 "Candidate 0000000001\xE9",
};
const char* const kCodes[] = {"A", "\xC0" "B", "", "AB", "B"};
const std::optional<double> kScores[] = {-1.5, 0.0, 2.25, std::nullopt, 1e6, -300.0, 0.125};
const std::optional<Date> kDates[] = {std::nullopt, Date{std::chrono::year(2024), std::chrono::month(1), std::chrono::day(2)},
                                      Date{std::chrono::year(1999), std::chrono::month(12), std::chrono::day(31)}};
const std::int32_t kRanks[] = {-5, 0, 7, 2147483647, -2147483647};

const std::vector<TagDef> kTags = {
    {"Name", "Name", false, false},   {"CodeName", "Code+Name", false, false}, {"Score", "Score", false, false},
    {"Taken", "Taken", false, false}, {"Rank", "Rank", false, false},
};

// Every kind of key column, Code and Name apart, a memo, and the tags over them.
void createWithMemos(const std::filesystem::path& path)
{
    Table::create(path, {FieldDef::character("Code", 3), FieldDef::integer("Rank"), FieldDef::character("Name", 21),
                         FieldDef::numeric("Score", 12, 3), FieldDef::date("Taken"), FieldDef::memo("Notes")},
                  kTags);
}

std::string padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

// What a tag orders by: a number (a blank one is the key 0, one of the
// zeros), or the key's bytes compared as unsigned; then the record number.
using OrderKey = std::tuple<double, std::basic_string<unsigned char>, std::uint32_t>;

OrderKey numberKey(std::optional<double> value, std::uint32_t recordNo)
{
    return {value.value_or(0), {}, recordNo};
}

OrderKey orderKey(const Table& t, const std::string& tag)
{
    const auto bytes = [](const std::string& s) { return std::basic_string<unsigned char>(s.begin(), s.end()); };
    if (tag == "Name")
        return {0, bytes(padded(t.text("Name"), 21)), t.recordNo()};
    if (tag == "CodeName")
        return {0, bytes(padded(t.text("Code"), 3) + padded(t.text("Name"), 21)), t.recordNo()};
    if (tag == "Score")
        return numberKey(t.number("Score"), t.recordNo());
    if (tag == "Taken") {
        const auto date = t.date("Taken");
        // Julian day numbers: every date lies above 0.
        return numberKey(date ? std::optional<double>(std::chrono::sys_days(*date).time_since_epoch().count() + 2440588.0)
                              : std::nullopt,
                         t.recordNo());
    }
    return numberKey(double(t.integer("Rank")), t.recordNo());
}

// An index file with its creation and update dates blanked, to compare two.
std::vector<std::uint8_t> withoutDates(std::vector<std::uint8_t> bytes)
{
    for (std::size_t at : {1, 2, 3, 44, 45, 46})
        if (at < bytes.size())
            bytes[at] = 0;
    return bytes;
}

void expectBuiltOrder(Table& t)
{
    for (const TagDef& tag : kTags) {
        SCOPED_TRACE(tag.name);
        t.setNaturalOrder();
        std::vector<OrderKey> expected;
        for (bool ok = t.first(); ok; ok = t.next())
            expected.push_back(orderKey(t, tag.name));
        std::sort(expected.begin(), expected.end());
        std::vector<std::uint32_t> expectedRows;
        for (const OrderKey& key : expected)
            expectedRows.push_back(std::get<2>(key));
        t.setTag(tag.name);
        std::vector<std::uint32_t> scannedRows;
        // Bounded: a misordered tag can lead the scan round in a circle.
        for (bool ok = t.first(); ok && scannedRows.size() <= expectedRows.size(); ok = t.next())
            scannedRows.push_back(t.recordNo());
        EXPECT_EQ(scannedRows, expectedRows);
    }
    t.setNaturalOrder();
}

} // namespace

TEST(IndexBuild, OrdersEveryKindOfKeyWhenBuiltFromRowsReopenedAndPacked)
{
    TempRoot root;
    const auto path = root / "MIXED.DBF";
    // Code and Name apart in the row, so the joined key is read from two places.
    Table::create(path, {FieldDef::character("Code", 3), FieldDef::integer("Rank"), FieldDef::character("Name", 21),
                         FieldDef::numeric("Score", 12, 3), FieldDef::date("Taken")});
    std::mt19937 random(11);
    {
        Table t = Table::open(path);
        for (int row = 0; row < 300; ++row) {
            t.append();
            t.setText("Code", kCodes[random() % std::size(kCodes)]);
            t.setText("Name", kNames[random() % std::size(kNames)]);
            t.setNumber("Score", kScores[random() % std::size(kScores)]);
            t.setDate("Taken", kDates[random() % std::size(kDates)]);
            t.setInteger("Rank", kRanks[random() % std::size(kRanks)]);
            t.post();
        }
        for (std::uint32_t r = 3; r <= t.recordCount(); r += 7) {
            t.goTo(r);
            t.deleteRecord();
        }
        for (const TagDef& tag : kTags)
            t.addTag(tag);   // built over rows already there, deleted ones left out
        expectBuiltOrder(t);
        t.close();
    }
    Table t = Table::open(path);   // every tag built again from its definition
    expectBuiltOrder(t);
    t.pack();
    expectBuiltOrder(t);
}

// Opening a response file packs it, usually with nothing to drop: the tags
// built at the open are kept, yet follow the edits made since, and a damaged
// index file is written again.
TEST(IndexBuild, PackWithNothingToDropKeepsTagsCurrentAndRewritesTheIndex)
{
    TempRoot root;
    const auto path = root / "MIXED.DBF";
    const auto mdx = root / "MIXED.MDX";
    createWithMemos(path);
    std::mt19937 random(5);
    {
        Table t = Table::open(path);
        for (int row = 0; row < 120; ++row) {
            t.append();
            t.setText("Name", kNames[random() % std::size(kNames)]);
            t.setNumber("Score", kScores[random() % std::size(kScores)]);
            t.setMemo("Notes", std::string(row % 3 ? 0 : 600, 'n'));
            t.post();
        }
        for (std::uint32_t r = 1; r <= t.recordCount(); r += 4) {
            t.goTo(r);
            t.edit();
            t.setText("Code", kCodes[random() % std::size(kCodes)]);
            t.setText("Name", kNames[random() % std::size(kNames)]);
            t.setMemo("Notes", "");   // the memo file shrinks at the pack
            t.post();
        }
        for (std::uint32_t r = 2; r <= t.recordCount(); r += 4) {
            t.goTo(r);
            t.deleteRecord();
            t.undelete();   // deleted and back: nothing left to drop
        }
        t.pack();
        expectBuiltOrder(t);
    }

    std::filesystem::resize_file(mdx, std::filesystem::file_size(mdx) - 700);   // last B-tree pages cut off
    {
        Table t = Table::open(path);   // rebuilt from the tag definitions
        t.pack();
    }
    const auto packed = withoutDates(km::test::readAll(mdx));
    {
        Table t = Table::open(path);
        expectBuiltOrder(t);
        t.addTag({"Spare", "Name", false, false});
        t.deleteTag("Spare");          // written again from this open's build
    }
    EXPECT_EQ(packed, withoutDates(km::test::readAll(mdx)));
}

// Every open of a response file packs, and the pack's index is most often the
// one already on disk: that file is left alone (its dates included), while an
// index whose bytes differ anywhere else, at the same size, is written again.
TEST(IndexBuild, APackLeavesAnIndexThatHoldsTheSameKeysUntouched)
{
    TempRoot root;
    const auto path = root / "KEPT.DBF";
    const auto mdx = root / "KEPT.MDX";
    createWithMemos(path);
    {
        Table t = Table::open(path);
        for (int row = 0; row < 300; ++row) {
            t.append();
            t.setText("Name", kNames[row % std::size(kNames)]);
            t.setNumber("Score", kScores[row % std::size(kScores)]);
            t.setMemo("Notes", std::string(row % 3 ? 40 : 0, 'n'));
            t.post();
        }
    }
    const auto written = km::test::readAll(mdx);
    const auto patch = [&](std::size_t at, std::uint8_t value) {
        std::fstream file(mdx, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(static_cast<char>(value));
    };
    const auto packed = [&] {
        Table t = Table::open(path);
        t.pack();
    };
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(0, ::stat(mdx.c_str(), &st));
        return st.st_ino;
    };

    const auto before = inode();
    patch(1, 99); // an older creation date
    packed();
    EXPECT_EQ(before, inode());
    auto kept = written;
    kept[1] = 99;
    EXPECT_EQ(kept, km::test::readAll(mdx)) << "nothing in the index changed: the file stays as it was";

    patch(written.size() - 600, static_cast<std::uint8_t>(written[written.size() - 600] ^ 0x20)); // a stale key
    packed();
    EXPECT_NE(before, inode());
    EXPECT_EQ(withoutDates(written), withoutDates(km::test::readAll(mdx)));
}
