// The multiple-index file as another dBase reader sees it: a checker written
// from the published layout (header, tag table as a binary search tree by
// name, tag header bytes, B-tree pages with their keys in order), run over
// the candidate table's index and over numeric, date, long-expression and
// 00-padded keys.
#include "LegacyBuilder.h"

#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::HasSubstr;

namespace {

// One tag as the published layout describes it.
struct CheckedTag {
    std::string name;
    std::uint8_t entryFormat = 0;    // tag table byte 15
    std::uint8_t keyFormat = 0;      // tag header byte 8
    char keyType = 0;
    std::uint16_t keyLength = 0;
    std::uint16_t secondaryType = 0; // tag header bytes 16-17
    std::uint8_t primaryMark = 0;    // tag header byte 20 (reserved in the layout)
    std::uint8_t uniqueFlag = 0;     // tag header byte 23
    std::string expression;
    std::vector<std::string> leafKeys;   // raw key bytes, in file order
    std::vector<std::uint32_t> leafRecords;
};

// A numeric key: byte 0 is 0x34 plus the digits before the point, byte 1 the
// digit count times 4 with bit 7 for negatives, then the digits two a byte.
double numericKey(std::string_view key)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(key[i]); };
    const int before = int(byte(0)) - 0x34;
    const int digits = (byte(1) & 0x7F) >> 2;
    double value = 0;
    for (int i = 0; i < digits; ++i) {
        const std::uint8_t b = byte(2 + std::size_t(i) / 2);
        value += double(i % 2 ? b & 0x0F : b >> 4) * std::pow(10.0, before - 1 - i);
    }
    return byte(1) & 0x80 ? -value : value;
}

double dateKey(std::string_view key)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 8; i-- > 0;)
        bits = bits << 8 | static_cast<std::uint8_t>(key[i]);
    return std::bit_cast<double>(bits);
}

// -1, 0 or 1 as the layout orders two keys of a tag.
int compareKeys(char type, std::string_view a, std::string_view b)
{
    if (type == 'C') {
        const int c = std::memcmp(a.data(), b.data(), a.size());
        return (c > 0) - (c < 0);
    }
    const double x = type == 'N' ? numericKey(a) : dateKey(a);
    const double y = type == 'N' ? numericKey(b) : dateKey(b);
    return (x > y) - (x < y);
}

// Checks the whole file against the layout (failing the test where it
// departs) and gives its tags in tag table order.
std::vector<CheckedTag> checkIndexFile(const std::vector<std::uint8_t>& b, std::string_view tableName)
{
    const ByteReader in(b);
    std::vector<CheckedTag> tags;
    EXPECT_EQ(b.size() % 512, 0u);
    EXPECT_EQ(b[0], 2) << "version";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), tableName);
    EXPECT_EQ(in.u16le(20, ""), 2u) << "pages per block";
    EXPECT_EQ(in.u16le(22, ""), 1024u) << "block size";
    EXPECT_EQ(b[24], 1) << "production index";
    EXPECT_EQ(b[25], 48) << "tag table entries";
    EXPECT_EQ(b[26], 32) << "tag entry size";
    EXPECT_EQ(std::uint64_t(in.u32le(32, "")) * 512, b.size()) << "pages in the file";
    const std::size_t count = in.u16le(28, "");
    if (count == 0)
        return tags;

    // The tag table is a binary search tree by name rooted at entry 1: each
    // entry is reached once, the in-order walk is sorted, parents agree.
    std::vector<std::string> names;
    for (std::size_t t = 0; t < count; ++t)
        names.push_back(std::string(reinterpret_cast<const char*>(&b[544 + 32 * t + 4])));
    EXPECT_EQ(b[544 + 18], 0) << "the root has no parent";
    std::vector<int> seen(count, 0);
    std::vector<std::string> inOrder;
    std::function<void(std::size_t, std::size_t, int)> walkTree = [&](std::size_t entry, std::size_t parent, int depth) {
        ASSERT_GE(entry, 1u);
        ASSERT_LE(entry, count);
        ASSERT_LT(depth, 50);
        const std::size_t at = 544 + 32 * (entry - 1);
        ++seen[entry - 1];
        EXPECT_EQ(b[at + 18], parent) << names[entry - 1] << ": parent link";
        if (b[at + 16])
            walkTree(b[at + 16], entry, depth + 1);
        inOrder.push_back(names[entry - 1]);
        if (b[at + 17])
            walkTree(b[at + 17], entry, depth + 1);
    };
    walkTree(1, 0, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(count)) << "every entry once";
    EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end())) << "tag tree order by name";

    for (std::size_t t = 0; t < count; ++t) {
        CheckedTag tag;
        const std::size_t entry = 544 + 32 * t;
        tag.name = names[t];
        SCOPED_TRACE(tag.name);
        tag.entryFormat = b[entry + 15];
        EXPECT_EQ(b[entry + 19], 0x02);
        const std::size_t head = std::size_t(in.u32le(entry, "")) * 512;
        EXPECT_LE(head + 1024, b.size());
        if (head + 1024 > b.size())
            return tags;
        tag.keyFormat = b[head + 8];
        tag.keyType = static_cast<char>(b[head + 9]);
        EXPECT_EQ(static_cast<char>(b[entry + 20]), tag.keyType) << "key type in the tag table";
        tag.keyLength = in.u16le(head + 12, "");
        tag.secondaryType = in.u16le(head + 16, "");
        tag.primaryMark = b[head + 20];
        tag.uniqueFlag = b[head + 23];
        EXPECT_EQ(tag.uniqueFlag, (tag.keyFormat & 0x40) ? 0x01 : 0x00)
            << "unique flag byte agrees with the key format";
        tag.expression = std::string(reinterpret_cast<const char*>(&b[head + 24]));
        const std::size_t item = in.u16le(head + 18, "");
        const std::size_t perBlock = in.u16le(head + 14, "");
        EXPECT_EQ(item % 4, 0u);
        EXPECT_GE(item, tag.keyLength + 4u);
        EXPECT_LE(8 + perBlock * item + 4, 1024u) << "keys per block and a branch's last pointer fit a block";
        if (tag.keyType != 'C') {
            EXPECT_EQ(tag.keyLength, tag.keyType == 'N' ? 12u : 8u);
        }

        // The B-tree: every leaf at one depth, keys in order in every page,
        // a branch key no less than the keys below it on the left and no
        // greater than those on the right, leaves chained left to right.
        const auto keyAt = [&](std::size_t page, std::size_t i) {
            return std::string_view(reinterpret_cast<const char*>(&b[page * 512 + 8 + i * item + 4]), tag.keyLength);
        };
        std::vector<std::uint32_t> leafPages;
        int leafDepth = -1;
        std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t page, int depth) {
            ASSERT_LT(depth, 10);
            const std::size_t at = std::size_t(page) * 512;
            ASSERT_LE(at + 1024, b.size());
            const std::uint32_t keys = in.u32le(at, "");
            ASSERT_LE(keys, perBlock);
            for (std::uint32_t i = 1; i < keys; ++i)
                EXPECT_LE(compareKeys(tag.keyType, keyAt(page, i - 1), keyAt(page, i)), 0) << "key order in page " << page;
            const bool leaf = in.u32le(at + 8 + keys * item, "") == 0;
            if (leaf) {
                if (leafDepth < 0)
                    leafDepth = depth;
                EXPECT_EQ(depth, leafDepth) << "every leaf at one depth";
                leafPages.push_back(page);
                for (std::uint32_t i = 0; i < keys; ++i) {
                    tag.leafKeys.emplace_back(keyAt(page, i));
                    tag.leafRecords.push_back(in.u32le(at + 8 + i * item, ""));
                }
                return;
            }
            for (std::uint32_t i = 0; i <= keys; ++i) {
                const std::size_t firstLeafKey = tag.leafKeys.size();
                walk(in.u32le(at + 8 + i * item, ""), depth + 1);
                for (std::size_t k = firstLeafKey; k < tag.leafKeys.size(); ++k) {
                    if (i < keys) {
                        EXPECT_LE(compareKeys(tag.keyType, tag.leafKeys[k], keyAt(page, i)), 0) << "branch key";
                    }
                    if (i > 0) {
                        EXPECT_GE(compareKeys(tag.keyType, tag.leafKeys[k], keyAt(page, i - 1)), 0) << "branch key";
                    }
                }
            }
        };
        walk(in.u32le(head, "root"), 0);
        for (std::size_t i = 1; i < tag.leafKeys.size(); ++i) {
            const int order = compareKeys(tag.keyType, tag.leafKeys[i - 1], tag.leafKeys[i]);
            EXPECT_LE(order, 0) << "key order across pages";
            if (order == 0) {
                EXPECT_LT(tag.leafRecords[i - 1], tag.leafRecords[i]) << "equal keys in record order";
            }
        }
        for (std::size_t i = 1; i < leafPages.size(); ++i)
            EXPECT_EQ(in.u32le(std::size_t(leafPages[i]) * 512 + 4, ""), leafPages[i - 1]) << "leaf chain";
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::vector<std::uint32_t> scan(Table& t, std::string_view tag)
{
    t.setTag(tag);
    std::vector<std::uint32_t> rows;
    for (bool ok = t.first(); ok; ok = t.next())
        rows.push_back(t.recordNo());
    t.setNaturalOrder();
    return rows;
}

} // namespace

// The candidate table with its usual tags (the primary candidate number,
// the name, and USER fields joined with the name), written in an order that
// is not the order of the names.
TEST(MdxStructure, CandidateTableIndexFollowsThePublishedLayout)
{
    TempRoot root;
    const auto path = root / "CANDS.DBF";
    const std::vector<TagDef> tags = {
        {"CandNo", "CandNo", true, true},       {"CandName", "CandName", false, false},
        {"USER3", "USER3+CandName", false, false}, {"USER1", "USER1+CandName", false, false},
        {"USER2", "USER2+CandName", false, false},
    };
    Table::create(path, {FieldDef::character("CandNo", 10), FieldDef::logical("Selected"),
                         FieldDef::character("CandName", 30), FieldDef::binary("Responses"),
                         FieldDef::character("USER1", 20), FieldDef::character("USER2", 20),
                         FieldDef::character("USER3", 20)},
                  tags);
    {
        Table t = Table::open(path);
        for (int i = 0; i < 700; ++i) {
            t.append();
            t.setText("CandNo", std::to_string(100000 + i * 37 % 700));
            t.setText("CandName", "Name " + std::to_string(i % 97));
            t.setText("USER1", std::string(1, static_cast<char>('A' + i % 5)));
            t.setText("USER3", i % 3 ? "\xC9" "cole" : "");
            t.post();
        }
        t.goTo(9);
        t.deleteRecord();
    }
    const auto checked = checkIndexFile(readAll(root / "CANDS.MDX"), "CANDS");
    ASSERT_EQ(checked.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const CheckedTag& tag = checked[i];
        SCOPED_TRACE(tag.name);
        EXPECT_EQ(tag.name, upperName(tags[i].name));
        EXPECT_EQ(tag.expression, upperName(tags[i].expression));
        const bool field = tags[i].expression.find('+') == std::string::npos;
        EXPECT_EQ(tag.entryFormat, field ? 0x10 : 0x00) << "key format: a field or an expression";
        EXPECT_EQ(tag.keyFormat, (field ? 0x10 : 0x00) | (i == 0 ? 0x40 : 0x00));
        EXPECT_EQ(tag.uniqueFlag, i == 0 ? 0x01 : 0x00) << "the unique flag byte as other readers expect it";
        EXPECT_EQ(tag.primaryMark, i == 0 ? 0x01 : 0x00) << "the primary mark in a reserved byte";
        EXPECT_EQ(tag.keyType, 'C');
        EXPECT_EQ(tag.secondaryType, 0u);
        EXPECT_EQ(tag.leafKeys.size(), 699u);
        EXPECT_EQ(std::count(tag.leafRecords.begin(), tag.leafRecords.end(), 9u), 0) << "deleted row left out";
    }
}

// A blank number or date is the key 0, in the file and in the tag's scan
// alike: it ranks with the zeros, after the negatives, in record order.
TEST(MdxStructure, NumericAndDateKeysAreWrittenInTheOrderTheyHold)
{
    TempRoot root;
    const auto path = root / "SCORES.DBF";
    Table::create(path, {FieldDef::numeric("Score", 6, 2), FieldDef::date("Taken")},
                  {{"Score", "Score", false, false}, {"Taken", "Taken", false, false}});
    const std::optional<double> scores[] = {std::nullopt, -1.0, 2.5, 0.0, std::nullopt, -0.5};
    const std::optional<Date> dates[] = {Date{std::chrono::year(2024), std::chrono::month(3), std::chrono::day(1)},
                                         std::nullopt, Date{std::chrono::year(1999), std::chrono::month(1), std::chrono::day(9)},
                                         std::nullopt, Date{std::chrono::year(2001), std::chrono::month(5), std::chrono::day(5)},
                                         Date{std::chrono::year(1999), std::chrono::month(1), std::chrono::day(9)}};
    {
        Table t = Table::open(path);
        for (std::size_t i = 0; i < std::size(scores); ++i) {
            t.append();
            t.setNumber("Score", scores[i]);
            t.setDate("Taken", dates[i]);
            t.post();
        }
    }
    const auto checked = checkIndexFile(readAll(root / "SCORES.MDX"), "SCORES");
    ASSERT_EQ(checked.size(), 2u);
    std::vector<double> values;
    for (const std::string& key : checked[0].leafKeys)
        values.push_back(numericKey(key));
    EXPECT_EQ(values, (std::vector<double>{-1.0, -0.5, 0, 0, 0, 2.5}));
    EXPECT_EQ(checked[0].leafRecords, (std::vector<std::uint32_t>{2, 6, 1, 4, 5, 3}));
    EXPECT_EQ(checked[1].leafRecords, (std::vector<std::uint32_t>{2, 4, 3, 6, 5, 1})) << "blank dates first";
    EXPECT_EQ(checked[0].keyFormat, 0x10);
    EXPECT_EQ(checked[0].secondaryType, 0u);
    EXPECT_EQ(checked[1].keyType, 'D');
    EXPECT_EQ(checked[1].secondaryType, 1u) << "dBase IV secondary key type of a date tag";
    EXPECT_EQ(dateKey(checked[1].leafKeys.back()), 2460371.0) << "Julian day of 1 March 2024";

    Table t = Table::open(path, OpenMode::SharedReadOnly);
    EXPECT_EQ(scan(t, "Score"), checked[0].leafRecords) << "the tag's order is the file's";
    EXPECT_EQ(scan(t, "Taken"), checked[1].leafRecords);
    t.setTag("Score");
    ASSERT_TRUE(t.seek("0"));
    EXPECT_EQ(t.recordNo(), 1u) << "a blank key is 0: the first of the zeros in record order";
    EXPECT_FALSE(t.number("Score").has_value()) << "while the field itself stays blank";
}

// A blank score and a score of 0 are equal keys: they go in record order,
// before and after a pack, in the file and in the scan, whichever of them
// comes first.
TEST(MdxStructure, BlankAndZeroNumbersAreEqualKeysInRecordOrder)
{
    for (const bool blankFirst : {false, true}) {
        SCOPED_TRACE(blankFirst ? "blank in row 1" : "0 in row 1");
        TempRoot root;
        const auto path = root / "SCORES.DBF";
        Table::create(path, {FieldDef::numeric("SCORE", 5, 1)}, {{"SCORE", "SCORE", false, false}});
        {
            Table t = Table::open(path);
            for (const std::optional<double> score : {std::optional<double>(-3.0), std::optional<double>(0.0),
                                                      std::optional<double>()}) {
                t.append();
                t.setNumber("SCORE", score);
                t.post();
            }
            if (blankFirst) {
                t.goTo(2);
                t.edit();
                t.setNumber("SCORE", std::nullopt);
                t.post();
                t.goTo(3);
                t.edit();
                t.setNumber("SCORE", 0.0);
                t.post();
            }
            EXPECT_EQ(scan(t, "SCORE"), (std::vector<std::uint32_t>{1, 2, 3}));
        }
        const auto before = checkIndexFile(readAll(root / "SCORES.MDX"), "SCORES");
        EXPECT_EQ(before.at(0).leafRecords, (std::vector<std::uint32_t>{1, 2, 3}));
        {
            Table t = Table::open(path);
            t.goTo(1);
            t.deleteRecord();
            t.pack();
            EXPECT_EQ(scan(t, "SCORE"), (std::vector<std::uint32_t>{1, 2}));
        }
        const auto after = checkIndexFile(readAll(root / "SCORES.MDX"), "SCORES");
        EXPECT_EQ(after.at(0).leafRecords, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(numericKey(after.at(0).leafKeys.at(0)), 0.0);
        EXPECT_EQ(numericKey(after.at(0).leafKeys.at(1)), 0.0);
    }
}

// An index another writer made, with the zeros in record order and the
// unique flag byte as 0x01 (or as 0x40, as files written here before have
// it), reads back as the same tags and scans in the same order.
TEST(MdxStructure, ForeignUniqueFlagsAndZeroKeysReadAsWritten)
{
    TempRoot root;
    const auto path = root / "IDS.DBF";
    Table::create(path, {FieldDef::numeric("ID", 6, 0), FieldDef::numeric("SCORE", 5, 1)},
                  {{"ID", "ID", true, false}, {"SCORE", "SCORE", false, false}});
    {
        Table t = Table::open(path);
        for (int id : {7, 8}) {
            t.append();
            t.setNumber("ID", id);
            t.setNumber("SCORE", id == 7 ? std::optional<double>(0.0) : std::nullopt);
            t.post();
        }
    }
    const auto written = readAll(root / "IDS.MDX");
    const auto checked = checkIndexFile(written, "IDS");
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].uniqueFlag, 0x01);
    EXPECT_EQ(checked[1].leafRecords, (std::vector<std::uint32_t>{1, 2}));
    for (const std::uint8_t flag : {std::uint8_t{0x01}, std::uint8_t{0x40}}) {
        auto foreign = written;
        const std::size_t head = std::size_t(ByteReader(foreign).u32le(544, "")) * 512;
        foreign[head + 8] = 0x10;   // the unique bit of the key format left out
        foreign[head + 23] = flag;
        root.write("IDS.MDX", foreign);
        const auto tags = readTagDefinitions(root / "IDS.MDX");
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_TRUE(tags[0].unique) << int{flag};
        EXPECT_FALSE(tags[1].unique);
        Table t = Table::open(path, OpenMode::SharedReadOnly);
        EXPECT_EQ(scan(t, "SCORE"), (std::vector<std::uint32_t>{1, 2}));
    }
}

// An expression longer than the old 99-character field is stored whole and
// the table opens again; one longer than the format holds is refused when the
// tag is made, leaving the files as they were.
TEST(MdxStructure, LongKeyExpressionsAreStoredWholeOrRefusedAtCreation)
{
    TempRoot root;
    const auto path = root / "LONG.DBF";
    const std::string a(31, 'A'), b(31, 'B'), c(31, 'C'), d(31, 'D');
    Table::create(path, {FieldDef::character(a, 4), FieldDef::character(b, 4), FieldDef::character(c, 4),
                         FieldDef::character(d, 4)});
    const std::string expression = a + "+" + b + "+" + c + "+" + d;   // 127 characters
    {
        Table t = Table::open(path);
        for (const char* value : {"z", "y", "x"}) {
            t.append();
            t.setText(a, value);
            t.post();
        }
        t.addTag({"JOINED", expression, false, false});
    }
    const auto checked = checkIndexFile(readAll(root / "LONG.MDX"), "LONG");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].expression, expression);
    {
        Table t = Table::open(path);
        EXPECT_EQ(scan(t, "JOINED"), (std::vector<std::uint32_t>{3, 2, 1}));
    }

    const auto mdxBefore = readAll(root / "LONG.MDX");
    const std::string tooLong = expression + "+" + expression + "+" + a;   // 287 characters
    {
        Table t = Table::open(path);
        EXPECT_THAT([&] { t.addTag({"TOOLONG", tooLong, false, false}); },
                    ::testing::ThrowsMessage<Error>(HasSubstr("at most 220 characters")));
    }
    EXPECT_EQ(readAll(root / "LONG.MDX"), mdxBefore);
    {
        Table t = Table::open(path);
        EXPECT_EQ(t.tags().size(), 1u);
    }

    // Another writer's longer expression, within the tag header's first page,
    // is read and written back whole.
    auto foreign = mdxBefore;
    const std::size_t head = std::size_t(ByteReader(foreign).u32le(544, "")) * 512;
    std::copy(tooLong.begin(), tooLong.end(), foreign.begin() + static_cast<std::ptrdiff_t>(head + 24));
    root.write("LONG.MDX", foreign);
    {
        Table t = Table::open(path);
        ASSERT_EQ(t.tags().size(), 1u);
        EXPECT_EQ(t.tags()[0].expression, tooLong);
        t.pack();
    }
    EXPECT_EQ(checkIndexFile(readAll(root / "LONG.MDX"), "LONG").at(0).expression, tooLong);
}

// A character key another writer padded with 00 reads as its text; the index
// treats those bytes as the blanks they stand for, in building, in the file,
// in rows changed later and in a seek.
TEST(MdxStructure, CharacterKeysPaddedWithZeroBytesIndexAndSeekAsBlankPadded)
{
    TempRoot root;
    const auto table = km::test::legacyTable(0x03, {{"CODE", 'C', 6}, {"NAME", 'C', 4}},
                                             {{std::string("AB\0\0\0\0", 6), "one"}, {"AB!", "two"},
                                              {std::string("A\0\0\0\0\0", 6), "thr"}});
    const auto path = root.write("PADDED.DBF", table);
    {
        Table t = Table::open(path);
        EXPECT_EQ(t.text("CODE"), "AB");
        t.addTag({"CODE", "CODE", false, false});
        t.addTag({"CODENAME", "CODE+NAME", false, false});
        t.setTag("CODE");
        ASSERT_TRUE(t.seek("AB"));
        EXPECT_EQ(t.recordNo(), 1u);
        EXPECT_EQ(scan(t, "CODE"), (std::vector<std::uint32_t>{3, 1, 2}));
        t.setTag("CODENAME");
        ASSERT_TRUE(t.seek("AB    one"));
        EXPECT_EQ(t.recordNo(), 1u);
        t.goTo(2);   // an edit leaves the padded rows where they are
        t.edit();
        t.setText("NAME", "TWO");
        t.post();
        t.setTag("CODE");
        ASSERT_TRUE(t.seek("A"));
        EXPECT_EQ(t.recordNo(), 3u);
    }
    const auto checked = checkIndexFile(readAll(root / "PADDED.MDX"), "PADDED");
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].leafKeys, (std::vector<std::string>{"A     ", "AB    ", "AB!   "}));
    EXPECT_EQ(checked[1].leafKeys[1], "AB    one ");
}
