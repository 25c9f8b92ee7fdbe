// The bytes written (dBase 7 layout at published offsets) and tables of other writers.
#include "LegacyBuilder.h"

#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;

namespace {

// Copies raw bytes unchanged, zero bytes included, so the result compares with padded fields and
// binary memos alike. Nothing here checks the range: the caller must keep at + count within the
// vector.
std::string textAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

} // namespace

// Offsets from the published dBase 7 description: 68-byte header with the
// language driver name at 32, 48-byte descriptors, records after 0x0D.
TEST(Format, WritesTheDbase7LayoutAtPublishedOffsets)
{
    TempRoot root;
    const auto path = root / "LEVEL7.DBF";
    // The order and widths of these fields fix each offset checked below. Adding, moving or
    // widening one means redoing the sums for header and record size and the field table.
    Table::create(path, {FieldDef::character("CandNo", 6), FieldDef::numeric("SCORE", 8, 2), FieldDef::logical("Selected"),
                         FieldDef::date("BORN"), FieldDef::integer("Scanned"), FieldDef::binary("Responses")});
    {
        Table t = Table::open(path);
        t.append();
        t.setText("CandNo", "A1");
        t.setNumber("SCORE", -12.5);
        t.setLogical("Selected", true);
        t.setDate("BORN", Date{std::chrono::year(2001), std::chrono::month(2), std::chrono::day(3)});
        t.setInteger("Scanned", 5);
        // The explicit length is needed because the third byte is zero: built from the bare
        // literal, the string would end after two bytes.
        t.setMemo("Responses", std::string("\x81\xFF\x00\x41", 4));
        t.post();
        t.close();
    }
    const auto b = readAll(path);
    const ByteReader in(b);
    EXPECT_EQ(b[0], 0x8C) << "dBase 7 with memo";
    // The header holds the date of the last update, which changes with the day of the run, so only
    // the month's range is checked.
    EXPECT_GE(b[2], 1);
    EXPECT_LE(b[2], 12);
    EXPECT_EQ(in.u32le(4, ""), 1u);
    // 68 + 288 + 1 = 357, the last byte being the 0x0D that ends the descriptors.
    const std::size_t headerSize = 68 + 6 * 48 + 1;
    EXPECT_EQ(in.u16le(8, ""), headerSize);
    // The leading 1 is the deletion flag in front of the fields; the total is 38 bytes.
    const std::size_t recordSize = 1 + 6 + 8 + 1 + 8 + 4 + 10;
    EXPECT_EQ(in.u16le(10, ""), recordSize);
    EXPECT_EQ(textAt(b, 32, 8), "DBWINUS0");
    const struct { const char* name; char type; int length; int decimals; } fields[] = {
        {"CandNo", 'C', 6, 0}, {"SCORE", 'N', 8, 2}, {"Selected", 'L', 1, 0},
        {"BORN", 'D', 8, 0}, {"Scanned", 'I', 4, 0}, {"Responses", 'B', 10, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(fields[i].name);
        const std::size_t at = 68 + 48 * i;
        const std::string name = fields[i].name;
        EXPECT_EQ(textAt(b, at, name.size()), name);
        // A zero byte must end the name, otherwise a longer name with the same beginning would
        // pass the check above.
        EXPECT_EQ(b[at + name.size()], 0);
        EXPECT_EQ(b[at + 32], fields[i].type);
        EXPECT_EQ(b[at + 33], fields[i].length);
        EXPECT_EQ(b[at + 34], fields[i].decimals);
    }
    EXPECT_EQ(b[68 + 6 * 48], 0x0D);
    // Field positions count from here: flag at 0, CandNo at 1, SCORE at 7, Selected at 15, BORN at
    // 16, Scanned at 24 and Responses at 28, which ends at 38.
    const std::size_t r = headerSize;
    EXPECT_EQ(b[r], ' ');
    EXPECT_EQ(textAt(b, r + 1, 6), "A1    ");
    // Numbers are right-aligned and keep all declared decimals: -12.5 with two decimals is six
    // characters, so two blanks lead.
    EXPECT_EQ(textAt(b, r + 7, 8), "  -12.50");
    EXPECT_EQ(b[r + 15], 'T');
    EXPECT_EQ(textAt(b, r + 16, 8), "20010203");
    // With the sign bit flipped, plain unsigned byte order is also numeric order: -1 is stored as
    // 0x7FFFFFFF, just below 0 as 0x80000000.
    EXPECT_EQ(in.u32be(r + 24, ""), 0x80000005u) << "big-endian, sign bit flipped";
    // The record holds only the memo's block number, as right-aligned digits. It is 1 because
    // block 0 is the memo file's own header.
    EXPECT_EQ(textAt(b, r + 28, 10), "         1");
    // 357 + 38 + 1 = 396, the extra byte being the 0x1A end mark.
    EXPECT_EQ(b.size(), headerSize + recordSize + 1);
    EXPECT_EQ(b.back(), 0x1A);

    const auto m = readAll(root / "LEVEL7.DBT");
    const ByteReader memo(m);
    EXPECT_EQ(memo.u32le(0, ""), 2u) << "next free block";
    EXPECT_EQ(memo.u16le(20, ""), 512u) << "block size";
    // Block 1 starts at 512. Its marker is the bytes FF FF 08 00, read here as one little-endian
    // number.
    EXPECT_EQ(memo.u32le(512, ""), 0x0008FFFFu);
    EXPECT_EQ(memo.u32le(516, ""), 12u) << "length counts the 8-byte block header";
    EXPECT_EQ(textAt(m, 520, 4), std::string("\x81\xFF\x00\x41", 4));
    // The 12 bytes in use are filled up to a whole block, so the file is two blocks of 512.
    EXPECT_EQ(m.size(), 1024u);
}

// Has Python's dbf module write the table, so the reader is checked against files this code did
// not produce. The rows pair real values with empty ones to keep a stored zero apart from a blank.
TEST(Format, ReadsADbase3TableWrittenByPythonDbf)
{
    const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    TempRoot root;
    const auto script = root.write("make.py",
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1], 'name C(12); score N(7,2); ok L; born D; notes M; count N(6,0)', dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Smith', -3.25, True, dbf.Date(1999, 12, 31), 'first memo\\r\\nline two', 0))\n"
        "t.append(('', None, False, None, '', None))\n"
        "t.append(('Jones', 100, None, dbf.Date(2024, 2, 29), 'x' * 1500, -42))\n"
        "t.close()\n");
    const auto table = root / "PY3.dbf";
    const std::string command = std::string(python) + " " + script.string() + " " + table.string() + " 2>/dev/null";
    // A missing interpreter or module makes the command fail, which skips the test instead of
    // failing it.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(table))
        GTEST_SKIP() << "python3 with the dbf module is not available";

    const auto before = readAll(table);
    Table t = Table::open(table, OpenMode::SharedReadOnly);
    EXPECT_EQ(t.level(), 3);
    ASSERT_EQ(t.recordCount(), 3u);
    t.first();
    EXPECT_EQ(t.text("NAME"), "Smith");
    EXPECT_EQ(t.number("SCORE"), -3.25);
    EXPECT_TRUE(t.logical("OK"));
    EXPECT_EQ(t.date("BORN"), (Date{std::chrono::year(1999), std::chrono::month(12), std::chrono::day(31)}));
    EXPECT_EQ(t.memo("NOTES"), "first memo\r\nline two");
    // A stored 0 must come back as 0, while the next row's blank COUNT has no value at all.
    EXPECT_EQ(t.number("COUNT"), 0.0);
    t.next();
    EXPECT_EQ(t.text("NAME"), "");
    EXPECT_EQ(t.number("SCORE"), std::nullopt);
    EXPECT_FALSE(t.logical("OK"));
    EXPECT_EQ(t.date("BORN"), std::nullopt);
    EXPECT_EQ(t.memo("NOTES"), "");
    EXPECT_EQ(t.number("COUNT"), std::nullopt);
    t.next();
    EXPECT_EQ(t.number("SCORE"), 100.0);
    // The script stored None here and False in the row before; isBlank is what shows that this
    // field was left unset.
    EXPECT_TRUE(t.isBlank("OK"));
    // The lower-case name also checks that fields are found whatever their case.
    EXPECT_EQ(t.memo("notes"), std::string(1500, 'x'));
    EXPECT_EQ(t.integer("COUNT"), -42);
    t.close();
    EXPECT_EQ(readAll(table), before) << "reading never writes";
}

// dBase IV: version 0x8B and memo blocks that carry their length, so binary
// bytes (0x1A included) pass.
TEST(Format, ReadsADbase4TableWithBinaryMemos)
{
    TempRoot root;
    std::string binary;
    // Every second byte is 0x1A, the mark that ends a dBase III memo. A reader stopping there
    // would return one byte of the 2400.
    for (int i = 0; i < 2400; ++i)
        binary.push_back(static_cast<char>(i % 2 ? 0x1A : 0x80 + i % 128));
    std::vector<std::uint32_t> blocks;
    // This call fills blocks with the number of each memo's first block, so it must run before the
    // table is built from those numbers.
    const auto memo = km::test::legacyMemo({"text memo", binary}, blocks);
    const auto table = km::test::legacyTable(0x8B, {{"CANDNO", 'C', 8}, {"AMOUNT", 'F', 10, 3}, {"NOTES", 'M', 10}},
        {{"0001", "    -1.500", km::test::memoPointer(blocks[0])}, {"0002", "          ", km::test::memoPointer(blocks[1])}});
    const auto path = root.write("OLD4.DBF", table);
    root.write("old4.dbt", memo);

    // The files were written as OLD4.DBF and old4.dbt, so both must be found whatever the case of
    // their names.
    Table t = Table::open(root / "old4.dbf");
    EXPECT_EQ(t.level(), 3);
    t.first();
    EXPECT_EQ(t.text("CANDNO"), "0001");
    EXPECT_EQ(t.number("AMOUNT"), -1.5);
    EXPECT_EQ(t.memo("NOTES"), "text memo");
    t.next();
    EXPECT_EQ(t.number("AMOUNT"), std::nullopt);
    EXPECT_EQ(t.memo("NOTES"), binary);
    // Still editable in its own layout.
    t.edit();
    t.setMemo("NOTES", "changed");
    t.post();
    t.close();
    Table again = Table::open(path, OpenMode::SharedReadOnly);
    again.goTo(2);
    EXPECT_EQ(again.memo("NOTES"), "changed");
    again.goTo(1);
    // The other row's memo must survive the rewrite of its neighbour.
    EXPECT_EQ(again.memo("NOTES"), "text memo");
}

// dBase 7 tools give an ID column the autoincrement type and may add
// timestamps, doubles and OLE objects: such a table reads field by field, as
// numbers where the field holds one and as text the way a character field
// reads, with tags on those fields in the order of their values.
TEST(Format, ReadsEveryDbase7TypeOfOtherTools)
{
    using km::test::level7Double;
    using km::test::level7Long;
    using km::test::level7Timestamp;
    TempRoot root;
    std::vector<std::uint32_t> blocks;
    const std::string picture("\x01\x05\x00\x00OLE\x1A\xFF", 9);
    root.write("IDS.DBT", km::test::legacyMemo({picture}, blocks));
    const std::string noTime(8, '\0');
    // The first timestamp is a Julian day and milliseconds since midnight: 49530250 is 13:45:30
    // and 250 ms, and the text drops the fraction. Eight zero bytes stand for a blank timestamp or
    // double.
    const auto path = root.write(
        "IDS.DBF",
        km::test::level7Table({{"ID", '+', 4}, {"NAME", 'C', 10}, {"TAKEN", '@', 8}, {"MARK", 'O', 8},
                               {"PHOTO", 'G', 10}, {"COUNT", 'I', 4}},
                              {{level7Long(1), "SMITH", level7Timestamp(2460000, 49530250), level7Double(12.5),
                                km::test::memoPointer(blocks[0]), level7Long(-7)},
                               {level7Long(2), "JONES", noTime, level7Double(-0.75), "", level7Long(0)},
                               {level7Long(3), "BROWN", level7Timestamp(2451545, 0), std::string(8, '\0'), "",
                                level7Long(2147483647)}},
                              true));
    const auto before = readAll(path);
    {
        // The scope ends this reader before the bytes are compared and the table is opened again
        // for writing.
        Table t = Table::open(path, OpenMode::SharedReadOnly);
        EXPECT_EQ(t.level(), 7);
        ASSERT_EQ(t.fields().size(), 6u);
        EXPECT_EQ(t.fields()[0].type, FieldType::Autoincrement);
        EXPECT_EQ(t.fields()[4].type, FieldType::Ole);
        t.first();
        EXPECT_EQ(t.text("ID"), "1");
        EXPECT_EQ(t.integer("ID"), 1);
        EXPECT_EQ(t.text("TAKEN"), "20230224 13:45:30");
        EXPECT_EQ(t.text("MARK"), "12.5");
        EXPECT_EQ(t.number("MARK"), 12.5);
        EXPECT_EQ(t.memo("PHOTO"), picture);
        EXPECT_EQ(t.text("COUNT"), "-7");
        t.next();
        EXPECT_EQ(t.text("ID"), "2");
        EXPECT_TRUE(t.isBlank("TAKEN"));
        EXPECT_EQ(t.text("TAKEN"), "");
        EXPECT_EQ(t.text("MARK"), "-0.75");
        EXPECT_EQ(t.memo("PHOTO"), "");
        EXPECT_TRUE(t.isBlank("PHOTO"));
        t.next();
        EXPECT_EQ(t.text("TAKEN"), "20000101 00:00:00") << "Julian day 2451545";
        EXPECT_EQ(t.number("MARK"), std::nullopt);
        EXPECT_EQ(t.text("COUNT"), "2147483647");
        EXPECT_EQ(t.countWhere("ID", Value::integer(3)), 1u);
        EXPECT_EQ(t.countWhere("MARK", Value::number(-0.75)), 1u);
    }
    EXPECT_EQ(readAll(path), before) << "reading never writes";

    // Tags on them follow the values: a blank is the key 0.
    {
        Table t = Table::open(path);
        t.addTag({"ID", "ID", true, false});
        t.addTag({"TAKEN", "TAKEN", false, false});
        t.addTag({"MARK", "MARK", false, false});
        const auto order = [&](const char* tag) {
            t.setTag(tag);
            std::vector<std::uint32_t> rows;
            for (bool ok = t.first(); ok; ok = t.next())
                rows.push_back(t.recordNo());
            return rows;
        };
        EXPECT_EQ(order("ID"), (std::vector<std::uint32_t>{1, 2, 3}));
        // Row 2 is blank and so has key 0, before the Julian days 2451545 of row 3 and 2460000 of
        // row 1.
        EXPECT_EQ(order("TAKEN"), (std::vector<std::uint32_t>{2, 3, 1}));
        // Here the blank falls in the middle: -0.75 in row 2, then 0 for row 3, then 12.5 in row
        // 1.
        EXPECT_EQ(order("MARK"), (std::vector<std::uint32_t>{2, 3, 1}));
        t.setTag("ID");
        ASSERT_TRUE(t.seek(2.0));
        EXPECT_EQ(t.text("NAME"), "JONES");
    }

    // This layer reads those types but makes none.
    EXPECT_THROW(Table::create(root / "NEW.DBF", {FieldDef{"ID", FieldType::Autoincrement, 4, 0, 0}}), Error);
    // The refusal must leave no partly made table behind.
    EXPECT_FALSE(std::filesystem::exists(root / "NEW.DBF"));
}
