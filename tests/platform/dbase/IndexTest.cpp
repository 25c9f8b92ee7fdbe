// The production index: tag order after changes, unique keys, seeks, rename,
// the file's structure, foreign index files and damaged ones.
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "support/LocaleGuard.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::HasSubstr;

namespace {

const std::vector<TagDef> kCandidateTags = {
    {"CandNo", "CandNo", true, true},
    {"CandName", "CandName", false, false},
    {"USER1", "USER1+CandName", false, false},
    {"USER2", "USER2+CandName", false, false},
};

std::filesystem::path candidateTable(const TempRoot& root, const std::string& name = "CANDS.DBF")
{
    const auto path = root / name;
    Table::create(path, {FieldDef::character("CandNo", 8), FieldDef::logical("Selected"), FieldDef::character("CandName", 12),
                         FieldDef::binary("Responses"), FieldDef::character("USER1", 4), FieldDef::character("USER2", 3)},
                  kCandidateTags);
    return path;
}

// Rows with these candidate numbers and nothing else, posted one by one.
void appendNumbers(Table& t, std::initializer_list<const char*> numbers)
{
    for (const char* no : numbers) {
        t.append();
        t.setText("CandNo", no);
        t.post();
    }
}

std::string pad(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

// The key of the current row for a tag, built from the fields as read.
std::string keyOf(const Table& t, const std::string& tag)
{
    if (tag == "CandNo")
        return pad(t.text("CandNo"), 8);
    if (tag == "CandName")
        return pad(t.text("CandName"), 12);
    const std::string user = tag == "USER1" ? pad(t.text("USER1"), 4) : pad(t.text("USER2"), 3);
    return user + pad(t.text("CandName"), 12);
}

// Every tag's forward and backward scan gives the keys of the live rows in
// std::sort order.
void expectTagOrder(Table& t)
{
    for (const TagDef& tag : kCandidateTags) {
        SCOPED_TRACE(tag.name);
        t.setNaturalOrder();
        std::vector<std::string> expected;
        std::vector<std::uint32_t> natural;
        for (bool ok = t.first(); ok; ok = t.next()) {
            expected.push_back(keyOf(t, tag.name));
            natural.push_back(t.recordNo());
        }
        EXPECT_EQ(t.liveRecordsInOrder(), natural);
        std::sort(expected.begin(), expected.end());
        t.setTag(tag.name);
        std::vector<std::string> forward;
        std::vector<std::uint32_t> walked;
        for (bool ok = t.first(); ok; ok = t.next()) {
            forward.push_back(keyOf(t, tag.name));
            walked.push_back(t.recordNo());
        }
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(t.liveRecordsInOrder(), walked) << "the order read at once is the walk's";
        std::vector<std::string> backward;
        for (bool ok = t.last(); ok; ok = t.prior())
            backward.push_back(keyOf(t, tag.name));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expected);
    }
    t.setNaturalOrder();
}

// Tag names and expressions are stored in capitals; a primary tag stays primary.
void expectSameTags(const std::vector<TagDef>& tags)
{
    ASSERT_EQ(tags.size(), kCandidateTags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_TRUE(sameNameCaseBlind(tags[i].name, kCandidateTags[i].name)) << tags[i].name;
        EXPECT_TRUE(sameNameCaseBlind(tags[i].expression, kCandidateTags[i].expression)) << tags[i].expression;
        EXPECT_EQ(tags[i].refusesDuplicates(), kCandidateTags[i].refusesDuplicates());
        EXPECT_EQ(tags[i].primary, kCandidateTags[i].primary);
    }
}

void overwrite(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(Index, ScansFollowKeyOrderAfterRandomChangesPackAndReopen)
{
    TempRoot root;
    const auto path = candidateTable(root);
    std::mt19937 random(77);
    const char* names[] = {"Smith", "Jones", "Brown", "Adams", "smith", "Zed", ""};
    const char* groups[] = {"A", "B", "", "AB", "b"};
    int nextNo = 1;
    {
        Table t = Table::open(path);
        for (int step = 0; step < 600; ++step) {
            const unsigned action = random() % 10;
            if (action < 6 || t.liveCount() == 0) {
                t.append();
                t.setText("CandNo", std::to_string(nextNo++));
                t.setText("CandName", names[random() % 7]);
                t.setText("USER1", groups[random() % 5]);
                t.setText("USER2", groups[random() % 5]);
                t.post();
            } else {
                t.goTo(1 + static_cast<std::uint32_t>(random() % t.recordCount()));
                if (t.isDeleted())
                    continue;
                if (action < 9) {
                    t.edit();
                    t.setText("CandName", names[random() % 7]);
                    t.setText("USER1", groups[random() % 5]);
                    t.post();
                } else {
                    t.deleteRecord();
                }
            }
        }
        expectTagOrder(t);
        t.pack();
        EXPECT_EQ(t.recordCount(), t.liveCount());
        expectTagOrder(t);
        t.close();
    }
    Table t = Table::open(path);
    expectSameTags(t.tags());
    expectTagOrder(t);
}

// A walk in tag order that changes the table between its steps: each step
// must go on from where the current row's key is now, whatever moved, was
// deleted or was added since the last one.
TEST(Index, StepsInTagOrderFollowChangesMadeBetweenThem)
{
    TempRoot root;
    const auto path = candidateTable(root);
    Table t = Table::open(path);
    std::mt19937 random(59);
    const char* names[] = {"Smith", "Jones", "Brown", "Adams", "Zed", ""};
    const char* groups[] = {"A", "B", "", "AB"};
    int nextNo = 1;
    const auto appendOne = [&] {
        t.append();
        t.setText("CandNo", std::to_string(nextNo++));
        t.setText("CandName", names[random() % 6]);
        t.setText("USER1", groups[random() % 4]);
        t.post();
    };
    for (int i = 0; i < 40; ++i)
        appendOne();

    // The neighbours of the row under the cursor, by brute force over the
    // live rows: (key, record) pairs are the tag's entries.
    using Entry = std::pair<std::string, std::uint32_t>;
    const auto neighbours = [&](const std::string& tag) {
        const std::uint32_t here = t.recordNo();
        const Entry cursor{keyOf(t, tag), here};
        std::optional<Entry> before, after;
        // Read by record number, which leaves the order and its walk alone.
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            t.goTo(r);
            if (t.isDeleted())
                continue;
            const Entry e{keyOf(t, tag), r};
            if (e < cursor && (!before || *before < e))
                before = e;
            if (cursor < e && (!after || e < *after))
                after = e;
        }
        t.goTo(here);
        return std::pair{before, after};
    };

    for (const char* tag : {"CandName", "USER1"}) {
        SCOPED_TRACE(tag);
        t.setTag(tag);
        ASSERT_TRUE(t.first());
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            const std::uint32_t here = t.recordNo();
            switch (random() % 7) {
            case 0: // the current row's key changes: it moves in the order
                if (!t.isDeleted()) {
                    t.edit();
                    t.setText("CandName", names[random() % 6]);
                    t.post();
                }
                break;
            case 1: // the current row goes: the walk goes on from its key
                if (!t.isDeleted() && t.liveCount() > 5)
                    t.deleteRecord();
                break;
            case 2: // a row joins anywhere in the order
                appendOne();
                t.goTo(here);
                break;
            case 3: // another row is looked at, as a grid's cell reads do
                t.goTo(1 + static_cast<std::uint32_t>(random() % t.recordCount()));
                t.goTo(here);
                break;
            case 4: // the order changes and comes back
                t.setNaturalOrder();
                t.setTag(tag);
                break;
            case 5: // the cursor is put on another row: the walk goes on from there
                t.goTo(1 + static_cast<std::uint32_t>(random() % t.recordCount()));
                break;
            default:
                break;
            }
            const auto [before, after] = neighbours(tag);
            const bool forward = random() % 4 != 0;
            const auto& wanted = forward ? after : before;
            EXPECT_EQ(forward ? t.next() : t.prior(), wanted.has_value());
            if (wanted)
                EXPECT_EQ(t.recordNo(), wanted->second);
            else
                ASSERT_TRUE(t.first());
        }
    }
}

TEST(Index, UniqueTagRefusesDuplicatesAndLeavesTheTableUnchanged)
{
    TempRoot root;
    const auto path = candidateTable(root);
    Table t = Table::open(path);
    appendNumbers(t, {"1", "2"});
    const auto before = readAll(path);
    t.append();
    t.setText("CandNo", "2");
    EXPECT_THAT([&] { t.post(); }, ::testing::ThrowsMessage<Error>(HasSubstr("Key violation")));
    t.cancel();
    t.goTo(1);
    t.edit();
    t.setText("CandNo", "2");
    EXPECT_THROW(t.post(), Error);
    t.cancel();
    EXPECT_THROW(t.setAll("CandNo", Value::text("9")), Error);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(t.recordCount(), 2u);
    t.setTag("CandNo");
    EXPECT_TRUE(t.seek("1"));
    EXPECT_TRUE(t.seek("2"));
    // A deleted row's key is free again; undeleting it then is refused.
    t.deleteRecord();
    t.append();
    t.setText("CandNo", "2");
    t.post();
    t.goTo(2);
    EXPECT_THROW(t.undelete(), Error);
    EXPECT_THROW(t.addTag({"NAMEU", "CandName", true, false}), Error) << "two blank names";
}

// A unique key held by two rows is refused at the open, whether the stored
// entries still match the rows (and so hold the key twice as well) or the
// tag is built from the rows again.
TEST(Index, AKeyTwiceInAUniqueTagIsRefusedAtTheOpen)
{
    using Bytes = std::vector<std::uint8_t>;
    for (const bool indexToo : {true, false}) {
        SCOPED_TRACE(indexToo ? "the stored entries hold the key twice" : "only the rows hold the key twice");
        TempRoot root;
        const auto path = candidateTable(root);
        {
            Table t = Table::open(path);
            appendNumbers(t, {"1", "2", "3"});
        }
        // The second row's number, and its entry (the second of the CandNo
        // leaf: a record number and an 8-byte key), become "1".
        Bytes table = readAll(path);
        const ByteReader header(table);
        const std::size_t secondRow = header.u16le(8, "") + header.u16le(10, "");
        ASSERT_EQ(table[secondRow + 1], '2');
        table[secondRow + 1] = '1';
        overwrite(path, table);
        if (indexToo) {
            Bytes index = readAll(root / "CANDS.MDX");
            const ByteReader in(index);
            const std::size_t leaf = std::size_t(in.u32le(std::size_t(in.u32le(544, "")) * 512, "")) * 512;
            const std::size_t secondKey = leaf + 8 + 12 + 4;
            ASSERT_EQ(index[secondKey], '2');
            index[secondKey] = '1';
            overwrite(root / "CANDS.MDX", index);
        }
        EXPECT_THAT([&] { Table::open(path); },
                    ::testing::ThrowsMessage<Error>(
                        ::testing::StrEq("Key violation: \"1\" is already in the unique index CANDNO of CANDS.DBF")));
    }
}

// Rows added in falling key order each sort before every key held, the
// case a merge into a file of higher numbers makes: the index must find,
// refuse and order them at every step, and end as a build from the rows.
TEST(Index, KeysAddedBeforeAllOthersAreSeenAtOnceAndEndAsAFreshBuild)
{
    TempRoot root;
    std::filesystem::create_directories(root / "fresh");
    const auto path = candidateTable(root);
    const auto number = [](int n) { return std::to_string(900000 - n); };
    {
        Table t = Table::open(path);
        t.beginBatch();
        for (int n = 0; n < 400; ++n) {
            t.append();
            t.setText("CandNo", number(n));
            t.setText("CandName", n % 3 ? "Name" + std::to_string(400 - n) : "");
            t.setText("USER1", n % 2 ? "A" : "B");
            t.post();
            t.setTag("CandNo");
            ASSERT_TRUE(t.seek(number(n)));
            EXPECT_EQ(t.recordNo(), std::uint32_t(n + 1));
            const int older = n / 20 * 10; // a row no later step changes
            ASSERT_TRUE(t.seek(number(older)));
            EXPECT_EQ(t.recordNo(), std::uint32_t(older + 1));
            ASSERT_TRUE(t.seekNearest("0"));
            EXPECT_EQ(t.text("CandNo"), number(n)) << "the lowest key is the newest";
            t.setNaturalOrder();
            if (n % 50 == 49) {
                t.append();
                t.setText("CandNo", number(n - 1));
                EXPECT_THROW(t.post(), Error) << "a key added a moment ago is held";
                t.cancel();
            }
            if (n % 90 == 89) {
                t.goTo(std::uint32_t(n));
                t.edit();
                t.setText("CandNo", "E" + std::to_string(n));
                t.post();
                t.goTo(std::uint32_t(n - 5));
                t.deleteRecord();
            }
        }
        t.endBatch();
        expectTagOrder(t);
        t.close();
    }
    for (const char* file : {"CANDS.DBF", "CANDS.DBT"})
        std::filesystem::copy_file(root / file, root / "fresh" / file);
    {
        Table fresh = Table::open(root / "fresh" / "CANDS.DBF");
        for (const TagDef& tag : kCandidateTags)
            fresh.addTag(tag);
    }
    EXPECT_EQ(readAll(root / "CANDS.MDX"), readAll(root / "fresh" / "CANDS.MDX"));
}

TEST(Index, SeeksPaddedAndUnpaddedKeysAndNumbers)
{
    TempRoot root;
    const auto path = candidateTable(root);
    Table t = Table::open(path);
    for (const char* no : {"10", "2", "300"}) {
        t.append();
        t.setText("CandNo", no);
        t.setText("CandName", std::string("N") + no);
        t.post();
    }
    t.setTag("candno");
    EXPECT_TRUE(sameNameCaseBlind(t.currentTag().value_or(""), "CandNo"));
    EXPECT_TRUE(t.seek("2"));
    EXPECT_EQ(t.text("CandName"), "N2");
    EXPECT_TRUE(t.seek("10      "));
    EXPECT_EQ(t.text("CandName"), "N10");
    const auto at = t.recordNo();
    EXPECT_FALSE(t.seek("1"));
    EXPECT_EQ(t.recordNo(), at) << "a failed seek leaves the cursor";
    EXPECT_FALSE(t.seek("123456789"));
    EXPECT_TRUE(t.seekNearest("25"));
    EXPECT_EQ(t.text("CandNo"), "300");
    EXPECT_FALSE(t.seekNearest("4"));
    EXPECT_TRUE(t.eof());
    t.close();

    const auto exams = root / "EXAMS.DBF";
    Table::create(exams, {FieldDef::numeric("EXAMID", 8), FieldDef::numeric("PARENT", 8), FieldDef::character("EXAMNAME", 40)},
                  {{"EXAMID", "EXAMID", true, false}, {"PARENT", "PARENT", false, false}});
    Table e = Table::open(exams);
    const double ids[] = {500, -3, 12, 7};
    for (double id : ids) {
        e.append();
        e.setNumber("EXAMID", id);
        e.setNumber("PARENT", id == 500 ? 0 : 500);
        e.post();
    }
    e.setTag("EXAMID");
    EXPECT_TRUE(e.seek(12.0));
    EXPECT_EQ(e.number("EXAMID"), 12.0);
    EXPECT_TRUE(e.seek("-3"));
    std::vector<double> order;
    for (bool ok = e.first(); ok; ok = e.next())
        order.push_back(*e.number("EXAMID"));
    EXPECT_EQ(order, (std::vector<double>{-3, 7, 12, 500}));
    e.setTag("PARENT");
    ASSERT_TRUE(e.seek(500.0));
    int children = 0;
    for (bool ok = true; ok && e.number("PARENT") == 500.0; ok = e.next())
        ++children;
    EXPECT_EQ(children, 3);
}

// The primary mark of the candidate-number tag is kept in the index file, so
// it survives close and reopen, a pack and a column change; a unique tag that
// is not primary stays so.
TEST(Index, ThePrimaryMarkSurvivesReopenPackAndColumnChanges)
{
    TempRoot root;
    const auto path = candidateTable(root);
    {
        Table t = Table::open(path);
        t.addTag({"Selected", "Selected", true, false});
        t.append();
        t.setText("CandNo", "1");
        t.post();
    }
    const auto primaryOf = [&] {
        Table t = Table::open(path, OpenMode::SharedReadOnly);
        std::vector<std::pair<bool, bool>> marks;
        for (const TagDef& tag : t.tags())
            marks.emplace_back(tag.unique, tag.primary);
        return marks;
    };
    const std::vector<std::pair<bool, bool>> expected = {{true, true},   {false, false}, {false, false},
                                                         {false, false}, {true, false}};
    EXPECT_EQ(primaryOf(), expected);
    {
        Table t = Table::open(path);
        t.pack();
    }
    EXPECT_EQ(primaryOf(), expected);
    Table::addFields(path, {FieldDef::character("USER3", 4)});
    EXPECT_EQ(primaryOf(), expected);
}

// A numeric key given as text is a stored number whatever the process locale
// says: "1.5" under a comma-decimal locale is one and a half, and text with
// junk after the number finds nothing.
TEST(Index, NumericSeekReadsStoredNumbersUnderACommaDecimalLocaleAndRefusesJunk)
{
    TempRoot root;
    const auto path = root / "MARKS.DBF";
    Table::create(path, {FieldDef::numeric("MARK", 8, 2)}, {{"MARK", "MARK", false, false}});
    Table t = Table::open(path);
    for (double mark : {12.0, 1.0, 1.5}) {
        t.append();
        t.setNumber("MARK", mark);
        t.post();
    }
    t.setTag("MARK");
    km::test::LocaleGuard german("de_DE.UTF-8", "de_DE", "UTF-8");
    if (!german.active())
        GTEST_SKIP() << "no comma-decimal locale can be made here";
    const struct {
        const char* key;
        std::optional<double> found;
    } seeks[] = {{"1.5", 1.5}, {" 12 ", 12.0}, {"1.5e0", 1.5}, {"12abc", std::nullopt}, {"1,5", std::nullopt},
                 {"", std::nullopt},   {"inf", std::nullopt}};
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(t.seek(s.key), s.found.has_value());
        if (s.found) {
            EXPECT_EQ(t.number("MARK"), s.found);
        }
    }
}

TEST(Index, RenameKeepsTagsWorkingAndRenamesTheTableInsideTheIndex)
{
    TempRoot root;
    const auto path = candidateTable(root);
    {
        Table t = Table::open(path);
        t.append();
        t.setText("CandNo", "7");
        t.post();
    }
    Table::rename(path, root / "RENAMED.DBF");
    ASSERT_TRUE(std::filesystem::exists(root / "RENAMED.MDX"));
    const auto mdx = readAll(root / "RENAMED.MDX");
    EXPECT_EQ(std::string(mdx.begin() + 4, mdx.begin() + 12), std::string("RENAMED\0", 8));
    Table t = Table::open(root / "renamed");
    t.setTag("CandNo");
    EXPECT_TRUE(t.seek("7"));
    t.append();
    t.setText("CandNo", "7");
    EXPECT_THROW(t.post(), Error);
}

// Structure from the published description of the multiple-index file:
// header, tag table, tag headers and B-tree pages down to the leaves.
TEST(Index, WritesAStructurallyValidMultipleIndexFile)
{
    TempRoot root;
    const auto path = candidateTable(root);
    std::map<std::string, std::uint32_t> live;
    {
        Table t = Table::open(path);
        for (int i = 0; i < 400; ++i) {
            t.append();
            t.setText("CandNo", std::to_string(1000 + i * 7 % 400));
            t.setText("CandName", "Name" + std::to_string(i % 13));
            t.post();
        }
        t.goTo(5);
        t.deleteRecord();
        t.close();
    }
    const auto b = readAll(root / "CANDS.MDX");
    const ByteReader in(b);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 9), "CANDS");
    EXPECT_EQ(in.u16le(20, ""), 2u);
    EXPECT_EQ(in.u16le(22, ""), 1024u);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 48);
    EXPECT_EQ(b[26], 32);
    ASSERT_EQ(in.u16le(28, ""), 4u);
    EXPECT_EQ(std::uint64_t(in.u32le(32, "")) * 512, b.size());
    const char* expressions[] = {"CANDNO", "CANDNAME", "USER1+CANDNAME", "USER2+CANDNAME"};
    const std::size_t keyLengths[] = {8, 12, 16, 15};
    for (std::size_t tag = 0; tag < 4; ++tag) {
        SCOPED_TRACE(expressions[tag]);
        const std::size_t entry = 544 + 32 * tag;
        const std::uint32_t headerPage = in.u32le(entry, "");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[entry + 4])), upperName(kCandidateTags[tag].name));
        EXPECT_EQ(b[entry + 20], 'C');
        const std::size_t head = std::size_t(headerPage) * 512;
        ASSERT_LT(head + 124, b.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[head + 24])), expressions[tag]);
        EXPECT_EQ(b[head + 9], 'C');
        EXPECT_EQ(in.u16le(head + 12, ""), keyLengths[tag]);
        const std::size_t item = in.u16le(head + 18, "");
        EXPECT_EQ(item % 4, 0u);
        EXPECT_GE(item, keyLengths[tag] + 4);
        EXPECT_EQ(b[head + 23], tag == 0 ? 0x01 : 0x00);

        // Walk the tree: every leaf at one depth, keys in order, each live row once.
        std::vector<std::pair<std::string, std::uint32_t>> leaves;
        std::vector<std::uint32_t> leafPages;
        std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t page, int depth) {
            ASSERT_LT(depth, 10);
            const std::size_t at = std::size_t(page) * 512;
            ASSERT_LE(at + 1024, b.size());
            const std::uint32_t count = in.u32le(at, "");
            ASSERT_LE(8 + count * item + 4, 1024u);
            const bool leaf = in.u32le(at + 8 + count * item, "") == 0;
            if (leaf) {
                leafPages.push_back(page);
                for (std::uint32_t i = 0; i < count; ++i)
                    leaves.emplace_back(std::string(b.begin() + static_cast<std::ptrdiff_t>(at + 8 + i * item + 4),
                                                    b.begin() + static_cast<std::ptrdiff_t>(at + 8 + i * item + 4 + keyLengths[tag])),
                                        in.u32le(at + 8 + i * item, ""));
                return;
            }
            for (std::uint32_t i = 0; i <= count; ++i)
                walk(in.u32le(at + 8 + i * item, ""), depth + 1);
        };
        walk(in.u32le(head, "root"), 0);
        EXPECT_EQ(leaves.size(), 399u);
        EXPECT_TRUE(std::is_sorted(leaves.begin(), leaves.end()));
        EXPECT_GT(leafPages.size(), 1u) << "the tree has branch pages";
        for (std::size_t i = 1; i < leafPages.size(); ++i)
            EXPECT_EQ(in.u32le(std::size_t(leafPages[i]) * 512 + 4, ""), leafPages[i - 1]) << "leaf chain";
        for (const auto& [key, recordNo] : leaves) {
            EXPECT_GE(recordNo, 1u);
            EXPECT_LE(recordNo, 400u);
            EXPECT_NE(recordNo, 5u);
        }
    }
}

namespace {

// An index file as another writer might lay it out: header, tag table and
// tag headers only, with B-tree pages that point nowhere.
std::vector<std::uint8_t> foreignIndex()
{
    ByteWriter w(4 * 512);
    w.u8(0, 2);
    w.text(4, "OTHER", 16);
    w.u16le(20, 2);
    w.u16le(22, 1024);
    w.u8(24, 1);
    w.u8(25, 48);
    w.u8(26, 32);
    w.u16le(28, 2);
    const struct { const char* name; const char* expression; std::uint8_t format; std::uint32_t page; } tags[] = {
        {"EXAMID", "EXAMID", 0x40, 4}, {"NAMEPAR", "EXAMNAME + PARENT_NM", 0x00, 6}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t entry = 544 + 32 * i;
        w.u32le(entry, tags[i].page);
        w.text(entry + 4, tags[i].name, 11);
        w.u8(entry + 19, 0x02);
        w.u8(entry + 20, 'C');
        const std::size_t head = tags[i].page * 512;
        w.u32le(head, 9999);   // root page far outside the file
        w.u8(head + 8, tags[i].format);
        w.u8(head + 9, 'C');
        w.text(head + 24, tags[i].expression, 100);
    }
    w.u8(8 * 512 - 1, 0);
    w.u32le(32, 8);
    return w.take();
}

} // namespace

TEST(Index, ReadsTagDefinitionsOfAnotherWriterAndRebuildsThem)
{
    TempRoot root;
    const auto path = root / "OTHER.DBF";
    Table::create(path, {FieldDef::character("EXAMID", 6), FieldDef::character("EXAMNAME", 10), FieldDef::character("PARENT_NM", 4)});
    {
        Table t = Table::open(path);
        for (const char* id : {"3", "1", "2"}) {
            t.append();
            t.setText("EXAMID", id);
            t.setText("EXAMNAME", std::string("E") + id);
            t.post();
        }
    }
    auto table = readAll(path);
    table[28] = 1;   // the header names a production index
    overwrite(path, table);
    const auto mdx = root.write("other.mdx", foreignIndex());

    const auto tags = readTagDefinitions(mdx);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], (TagDef{"EXAMID", "EXAMID", true, false}));
    EXPECT_EQ(tags[1], (TagDef{"NAMEPAR", "EXAMNAME + PARENT_NM", false, false}));

    Table t = Table::open(path, OpenMode::SharedReadOnly);
    t.setTag("EXAMID");
    std::vector<std::string> order;
    for (bool ok = t.first(); ok; ok = t.next())
        order.push_back(t.text("EXAMID"));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3"}));
    t.close();
    EXPECT_EQ(readAll(path), table);
    EXPECT_EQ(readAll(mdx), foreignIndex()) << "a read-only open writes nothing";
}

TEST(Index, DamagedIndexFilesNeverCrashTheOpenNorTouchTheTable)
{
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool readable;   // the tag definitions survive: the open rebuilds
    } damages[] = {
        {"last B-tree pages cut off", [](auto& b) { b.resize(b.size() - 700); }, true},
        {"bad root and page pointers", [](auto& b) { for (std::size_t p = 4; p * 512 + 8 <= b.size(); p += 2) { b[p * 512] = 0xFF; b[p * 512 + 1] = 0xFF; b[p * 512 + 2] = 0xFF; b[p * 512 + 3] = 0x7F; } }, true},
        {"cut inside the tag table", [](auto& b) { b.resize(560); }, false},
        {"cut before the tag table", [](auto& b) { b.resize(100); }, false},
        {"tag header outside the file", [](auto& b) { b[544] = 0xF0; b[545] = 0xFF; }, false},
        {"tag count beyond the table", [](auto& b) { b[28] = 200; }, false},
        {"empty", [](auto& b) { b.clear(); }, false},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        TempRoot root;
        const auto path = candidateTable(root);
        {
            Table t = Table::open(path);
            appendNumbers(t, {"5", "4", "6"});
        }
        auto mdx = readAll(root / "CANDS.MDX");
        d.damage(mdx);
        overwrite(root / "CANDS.MDX", mdx);
        const auto table = readAll(path);
        if (d.readable) {
            Table t = Table::open(path);
            t.setTag("CandNo");
            ASSERT_TRUE(t.first());
            EXPECT_EQ(t.text("CandNo"), "4");
            t.pack();   // what every open of a response file does: the index file is written again
            t.close();
            EXPECT_NO_THROW(readTagDefinitions(root / "CANDS.MDX"));
            Table again = Table::open(path, OpenMode::SharedReadOnly);
            expectSameTags(again.tags());
        } else {
            EXPECT_THAT([&] { Table::open(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr("CANDS.MDX")));
            EXPECT_EQ(readAll(path), table);
        }
    }
}

// An open takes a tag's entries from the index file only when they are the
// live rows' keys, each row once, in order. An index that fell behind its
// table (changed by another program, or by a crash before the index was
// written) or whose entries were damaged is built again, and the walks in
// tag order show the rows as they are.
TEST(Index, AnIndexThatNoLongerMatchesItsTableIsBuiltAgainAtOpen)
{
    using Bytes = std::vector<std::uint8_t>;
    // The first leaf of the CandNo tag (a single leaf: the root).
    const auto firstLeaf = [](const Bytes& b) {
        const ByteReader in(b);
        return std::size_t(in.u32le(std::size_t(in.u32le(544, "")) * 512, "")) * 512;
    };
    const std::size_t item = 12;   // record number and an 8-byte key
    const struct {
        const char* what;
        std::function<void(Table&)> change;   // made after the index was kept aside
        std::function<void(Bytes&)> damage;   // or done to the kept index
    } cases[] = {
        {"rows appended", [](Table& t) {
             for (const char* no : {"0", "9"}) {
                 t.append();
                 t.setText("CandNo", no);
                 t.setText("CandName", std::string("New ") + no);
                 t.post();
             }
         }, {}},
        {"keys edited in place", [](Table& t) {
             t.goTo(1);
             t.edit();
             t.setText("CandNo", "7");
             t.setText("CandName", "Aaron");
             t.setText("USER1", "Z");
             t.post();
         }, {}},
        {"a row deleted", [](Table& t) { t.goTo(3); t.deleteRecord(); }, {}},
        {"a deleted row taken back", [](Table& t) { t.goTo(4); t.undelete(); }, {}},
        {"two entries swapped", {}, [&](Bytes& b) {
             const std::size_t at = firstLeaf(b) + 8;
             std::swap_ranges(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + item),
                              b.begin() + std::ptrdiff_t(at + item));
         }},
        {"an entry naming a row past the end", {}, [&](Bytes& b) { b[firstLeaf(b) + 8 + item] = 40; }},
        {"an entry naming another row", {}, [&](Bytes& b) { b[firstLeaf(b) + 8 + item] = b[firstLeaf(b) + 8]; }},
        {"the leaf's count cut", {}, [&](Bytes& b) { b[firstLeaf(b)] = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        const auto path = candidateTable(root);
        {
            Table t = Table::open(path);
            const char* rows[][3] = {{"5", "Zed", "B"}, {"3", "Brown", "A"}, {"8", "Adams", "B"}, {"1", "Jones", "A"}};
            for (const auto& row : rows) {
                t.append();
                t.setText("CandNo", row[0]);
                t.setText("CandName", row[1]);
                t.setText("USER1", row[2]);
                t.post();
            }
            t.goTo(4);
            t.deleteRecord();
        }
        Bytes kept = readAll(root / "CANDS.MDX");
        if (c.change) {
            Table t = Table::open(path);
            c.change(t);
        }
        if (c.damage)
            c.damage(kept);
        overwrite(root / "CANDS.MDX", kept);
        Table t = Table::open(path);
        expectTagOrder(t);
        t.setTag("CandNo");
        EXPECT_TRUE(t.seek("3"));
        EXPECT_EQ(t.text("CandName"), "Brown");
    }
}

// A tag that refuses no key is only made when first used (ordered by, or
// written at close): from the file while that still matches the rows, else
// from the rows. Either way the changes made before then are in it.
TEST(Index, TagsMadeWhenFirstUsedHoldTheChangesMadeBeforeThen)
{
    TempRoot root;
    const auto path = candidateTable(root);
    const auto change = [](Table& t, const char* name) {
        t.goTo(2);
        t.edit();
        t.setText("CandName", name);
        t.setText("USER1", "Z");
        t.post();
        t.goTo(3);
        if (t.isDeleted())
            t.undelete();
        else
            t.deleteRecord();
        t.append();
        t.setText("CandNo", std::to_string(t.recordCount() + 1));
        t.setText("CandName", name);
        t.post();
    };
    {
        Table t = Table::open(path);
        for (const char* name : {"Zed", "Brown", "Adams", "Jones", "Brown", "Cole"}) {
            t.append();
            t.setText("CandNo", std::to_string(t.recordCount() + 1));
            t.setText("CandName", name);
            t.setText("USER1", std::string(name).substr(0, 1));
            t.post();
        }
    }
    {
        Table t = Table::open(path);
        change(t, "Aaron");   // no tag used before the close writes the index
    }
    {
        Table t = Table::open(path);
        expectTagOrder(t);
        t.close();
    }
    Table t = Table::open(path);
    t.setTag("CandNo");
    change(t, "Young");       // the other tags are first used after this
    expectTagOrder(t);
}

// Some writers pad character fields with 00 bytes, and their index holds the
// key as the row holds it. A build keys such a row with blanks, as the text
// reads; a stored entry with the 00 bytes is not what a build gives, so the
// tag is built again and a seek by the text finds the row.
TEST(Index, StoredKeysPaddedWithZerosAreNotTakenAsTheBuildsKeys)
{
    TempRoot root;
    const auto path = candidateTable(root);
    {
        Table t = Table::open(path);
        for (const char* name : {"Zed", "Brown", "Adams"}) {
            t.append();
            t.setText("CandNo", std::to_string(t.recordCount() + 1));
            t.setText("CandName", name);
            t.post();
        }
    }
    // Both files as the other writer leaves them: "Brown" padded with 00.
    const std::string blanks = pad("Brown", 12);
    const std::string zeros = std::string("Brown") + std::string(7, '\0');
    for (const char* file : {"CANDS.DBF", "CANDS.MDX"}) {
        std::vector<std::uint8_t> bytes = readAll(root / file);
        std::size_t replaced = 0;
        for (auto at = std::search(bytes.begin(), bytes.end(), blanks.begin(), blanks.end()); at != bytes.end();
             at = std::search(at, bytes.end(), blanks.begin(), blanks.end())) {
            at = std::copy(zeros.begin(), zeros.end(), at);
            ++replaced;
        }
        ASSERT_GT(replaced, 0u) << file;
        overwrite(root / file, bytes);
    }
    Table t = Table::open(path);
    for (const char* tag : {"CandName", "USER1"}) {
        SCOPED_TRACE(tag);
        t.setTag(tag);
        std::vector<std::string> names;
        for (bool ok = t.first(); ok; ok = t.next())
            names.push_back(t.text("CandName"));
        EXPECT_EQ(names, (std::vector<std::string>{"Adams", "Brown", "Zed"}));
    }
    t.setTag("CandName");
    EXPECT_TRUE(t.seek("Brown"));
    EXPECT_EQ(t.text("CandNo"), "2");
}

// The 00 bytes may fall anywhere in a key: in its first eight bytes only (a
// number of one character in an 8-byte field), or only past them (a long
// name). Either way the stored entry is not the build's, and the tag is
// built from the rows.
TEST(Index, KeysPaddedWithZerosAnywhereInTheKeyAreBuiltAgain)
{
    const struct {
        const char* tag;
        const char* field;
        std::size_t width;
        const char* value;
    } cases[] = {
        {"CandNo", "CandNo", 8, "2"},
        {"CandName", "CandName", 12, "Brownings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        TempRoot root;
        const auto path = candidateTable(root);
        {
            Table t = Table::open(path);
            const char* rows[][2] = {{"1", "Zed"}, {"2", "Brownings"}, {"3", "Adams"}};
            for (const auto& row : rows) {
                t.append();
                t.setText("CandNo", row[0]);
                t.setText("CandName", row[1]);
                t.post();
            }
        }
        const std::string blanks = pad(c.value, c.width);
        std::string zeros = c.value;
        zeros.resize(c.width, '\0');
        for (const char* file : {"CANDS.DBF", "CANDS.MDX"}) {
            std::vector<std::uint8_t> bytes = readAll(root / file);
            const auto at = std::search(bytes.begin(), bytes.end(), blanks.begin(), blanks.end());
            ASSERT_NE(at, bytes.end()) << file;
            std::copy(zeros.begin(), zeros.end(), at);
            overwrite(root / file, bytes);
        }
        Table t = Table::open(path);
        t.setTag(c.tag);
        EXPECT_TRUE(t.seek(c.value));
        EXPECT_EQ(t.text(c.field), c.value);
        expectTagOrder(t);
    }
}

// Whatever another program did to the rows, and whatever bytes of the index
// file were damaged, an open that succeeds walks every tag as the plain rule
// orders the live rows: by key, equal keys by record number.
TEST(Index, RandomChangesBehindTheIndexsBackNeverGiveAWrongOrder)
{
    TempRoot root;
    const auto path = candidateTable(root);
    std::mt19937 rng(59);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const char* names[] = {"Adams", "Brown", "Cole", "Zed", "Young", "Brown", "adams"};
    {
        Table t = Table::open(path);
        for (int i = 0; i < 300; ++i) {
            t.append();
            t.setText("CandNo", std::to_string(1000 + (i * 7919) % 3000));
            t.setText("CandName", names[pick(0, 6)]);
            t.setText("USER1", std::string(1, char('A' + pick(0, 3))));
            t.setText("USER2", std::string(1, char('A' + pick(0, 2))));
            t.post();
            if (pick(1, 10) == 1)
                t.deleteRecord();
        }
    }
    const auto goodTags = Table::open(path, OpenMode::SharedReadOnly).tags();
    const auto good = readAll(path);
    const auto goodIndex = readAll(root / "CANDS.MDX");
    const auto fields = Table::fieldsOf(path);
    const auto fieldAt = [&](std::string_view name) {
        return *std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == name; });
    };
    const std::size_t headerSize = good[8] | std::size_t(good[9]) << 8;
    const std::size_t rowSize = good[10] | std::size_t(good[11]) << 8;
    int checked = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto rows = good;
        auto index = goodIndex;
        if (round % 2 == 0) {
            // Rows changed on disk: names and groups rewritten, rows deleted
            // and taken back.
            for (int n = pick(1, 4); n > 0; --n) {
                const std::size_t row = headerSize + std::size_t(pick(0, 299)) * rowSize;
                switch (pick(0, 2)) {
                case 0: {
                    const std::string name = pad(names[pick(0, 6)], 12);
                    std::copy(name.begin(), name.end(), rows.begin() + std::ptrdiff_t(row + fieldAt("CandName").offset));
                    break;
                }
                case 1:
                    rows[row + fieldAt("USER1").offset] = std::uint8_t('A' + pick(0, 3));
                    break;
                default:
                    rows[row] = rows[row] == '*' ? ' ' : '*';
                }
            }
        } else {
            // Bytes of the index file damaged, past its header.
            for (int n = pick(1, 3); n > 0; --n)
                index[std::size_t(pick(1024, int(index.size()) - 1))] ^= std::uint8_t(1 << pick(0, 7));
        }
        overwrite(path, rows);
        overwrite(root / "CANDS.MDX", index);
        std::optional<Table> opened;
        try {
            opened.emplace(Table::open(path));
        } catch (const Error&) {
            continue;   // a tag table damaged past reading: refused, as it should be
        }
        Table& t = *opened;
        if (t.tags() != goodTags)
            continue;   // a definition damaged into another: nothing to compare with
        ++checked;
        for (const TagDef& tag : kCandidateTags) {
            SCOPED_TRACE(tag.name);
            t.setNaturalOrder();
            std::vector<std::pair<std::string, std::uint32_t>> keyed;
            for (bool ok = t.first(); ok; ok = t.next())
                keyed.emplace_back(keyOf(t, tag.name), t.recordNo());
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::uint32_t> expected;
            for (const auto& [key, record] : keyed)
                expected.push_back(record);
            t.setTag(tag.name);
            std::vector<std::uint32_t> walked;
            for (bool ok = t.first(); ok; ok = t.next())
                walked.push_back(t.recordNo());
            EXPECT_EQ(walked, expected);
            EXPECT_EQ(t.liveRecordsInOrder(), expected);
            if (!expected.empty()) {
                t.goTo(expected.back());
                const std::string key = keyOf(t, tag.name);
                ASSERT_TRUE(t.seek(key));
                EXPECT_EQ(keyOf(t, tag.name), key);
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(checked, 40);
}

// A tag made when first used reads the index file again then: whatever the
// file has become since the open (gone, cut short, an older copy), the tag
// holds the rows as they are.
TEST(Index, ATagMadeLaterTrustsNothingTheFileBecameSinceTheOpen)
{
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&, const std::vector<std::uint8_t>&)> change;
    } cases[] = {
        {"removed", [](const auto& mdx, const auto&) { std::filesystem::remove(mdx); }},
        {"cut short", [](const auto& mdx, const auto&) { std::filesystem::resize_file(mdx, 100); }},
        {"an older copy", [](const auto& mdx, const auto& older) { overwrite(mdx, older); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        const auto path = candidateTable(root);
        {
            Table t = Table::open(path);
            for (const char* name : {"Zed", "Brown", "Adams"}) {
                t.append();
                t.setText("CandNo", std::to_string(t.recordCount() + 1));
                t.setText("CandName", name);
                t.setText("USER1", "B");
                t.post();
            }
        }
        const auto older = readAll(root / "CANDS.MDX");
        {
            Table t = Table::open(path);
            t.goTo(1);
            t.edit();
            t.setText("CandName", "Aaron");
            t.setText("USER1", "A");
            t.post();
        }
        Table t = Table::open(path);
        c.change(root / "CANDS.MDX", older);
        expectTagOrder(t);
        t.setTag("CandName");
        ASSERT_TRUE(t.first());
        EXPECT_EQ(t.text("CandName"), "Aaron");
    }
}
