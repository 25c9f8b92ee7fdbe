// EXAMS.DBF and GRADSCHM.DBF: creation with their exact descriptors and tags,
// upgrades of older layouts without losing a value, repair of upgrades cut
// short, and damaged tables left as they were.
#include "model/exam/ExamStyleTables.h"

#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/dbase/LegacyBuilder.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::HasSubstr;

namespace {

// Puts the exam tables into a given state (missing, older, cut short or damaged), runs
// UpgradeExamTables() and compares what is on disk. Column layouts are read from the raw header
// bytes and not through Table, so that check does not rest on the class that wrote them; tags and
// values are read through Table. One opening creates the tables and the next moves the response
// columns, which is why several tests open twice, often with two known rows filled in between.
struct Descriptor {
    std::string name;
    char type;
    int length;
    int decimals;
    bool operator==(const Descriptor&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Descriptor& d)
{
    return out << d.name << ' ' << d.type << '(' << d.length << ',' << d.decimals << ')';
}

// The field descriptors of a dBase 7 table read straight from its bytes at
// the published offsets: a 68-byte header, 48-byte descriptors ended by 0x0D.
std::vector<Descriptor> level7Descriptors(const std::filesystem::path& table)
{
    const auto bytes = readAll(table);
    // The low three bits of the first byte hold the version, 4 for dBase 7.
    EXPECT_EQ(bytes.at(0) & 0x07, 4) << "dBase 7";
    const ByteReader in(bytes);
    const std::size_t headerSize = in.u16le(8, "header size");
    std::vector<Descriptor> fields;
    // Stops at the 0x0D terminator, or at the end of the header if there is none.
    for (std::size_t at = 68; at + 48 < headerSize && bytes[at] != 0x0D; at += 48) {
        std::string name(reinterpret_cast<const char*>(&bytes[at]), 32);
        // Names are padded with zero bytes to 32; a name that fills all 32 has no zero to cut at.
        name.resize(name.find('\0') == std::string::npos ? 32 : name.find('\0'));
        fields.push_back({name, static_cast<char>(bytes[at + 32]), bytes[at + 33], bytes[at + 34]});
    }
    return fields;
}

// The order matters as well as the widths: this is what creation writes, with the response columns
// seventh and eighth.
const std::vector<Descriptor> kCreatedLayout = {
    {"EXAMID", 'N', 8, 0},     {"PARENT", 'N', 8, 0},      {"EXAMNAME", 'C', 40, 0},   {"PAPERNO", 'N', 3, 0},
    {"DECODEFILE", 'C', 20, 0}, {"SUBHEADING", 'C', 30, 0}, {"FIRSTRESP", 'N', 4, 0},   {"QTYRESPS", 'N', 4, 0},
    {"WSCORE", 'N', 6, 2},     {"GRADSCHID", 'N', 8, 0},   {"GRADSCHNAM", 'C', 30, 0}, {"QUESTIONS", 'C', 250, 0},
    {"WLSCORE", 'N', 6, 2},    {"FIRSTQUEST", 'N', 4, 0},  {"QTYQUESTS", 'N', 4, 0},   {"PCSTYLE", 'N', 4, 0}};

// After the first opening the two response columns sit at the end.
std::vector<Descriptor> currentLayout()
{
    std::vector<Descriptor> fields;
    for (const auto& d : kCreatedLayout)
        if (d.name != "FIRSTRESP" && d.name != "QTYRESPS")
            fields.push_back(d);
    fields.push_back({"FIRSTRESP", 'N', 4, 0});
    fields.push_back({"QTYRESPS", 'N', 4, 0});
    return fields;
}

// The suffix lets one list compare both the tag names and which of them refuse duplicates.
std::vector<std::string> tagNames(const std::filesystem::path& table)
{
    const Table t = Table::open(table, OpenMode::SharedReadOnly);
    std::vector<std::string> names;
    for (const auto& tag : t.tags())
        names.push_back(tag.name + (tag.unique ? " unique" : ""));
    return names;
}

// Right-aligned text as a dBase numeric column stores it, so 75.5 at width 6 with 2 decimals
// becomes a space and 75.50.
std::string numberText(double value, int width, int decimals = 0)
{
    char text[32];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    return text;
}

// Two rows with a value in every column of the created layout.
void fillTwoRows(const std::filesystem::path& table)
{
    Table t = Table::open(table);
    for (int i = 0; i < 2; ++i) {
        t.append();
        // Row 1001 hangs under 1000 and has -1 as its first response, so a negative number goes
        // through the upgrades too.
        t.setNumber("EXAMID", 1000 + i);
        t.setNumber("PARENT", i == 0 ? 0 : 1000);
        t.setText("EXAMNAME", i == 0 ? "Biology" : "Biology - Paper 1");
        t.setNumber("PAPERNO", i);
        t.setText("DECODEFILE", "BIO.dec");
        t.setText("SUBHEADING", "Bio");
        t.setNumber("FIRSTRESP", i == 0 ? 1 : -1);
        t.setNumber("QTYRESPS", 60 + i);
        // 80.5 here and 10.25 below have exact binary values, so the check can compare them for
        // equality.
        t.setNumber("WSCORE", 80.5);
        t.setNumber("GRADSCHID", 77);
        t.setText("GRADSCHNAM", "Pass/Fail");
        t.setText("QUESTIONS", "\xAB\xFF\xAA");
        t.setNumber("WLSCORE", 10.25);
        t.setNumber("FIRSTQUEST", 5);
        t.setNumber("QTYQUESTS", 55);
        t.setNumber("PCSTYLE", 2);
        t.post();
    }
    t.close();
}

void expectTwoRowsIntact(const std::filesystem::path& table)
{
    Table t = Table::open(table, OpenMode::SharedReadOnly);
    ASSERT_EQ(t.liveCount(), 2u);
    // The loop expects the rows in the order fillTwoRows() appended them, hence record order and
    // not a tag.
    t.setNaturalOrder();
    t.first();
    for (int i = 0; i < 2; ++i, t.next()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.number("EXAMID"), 1000 + i);
        EXPECT_EQ(t.number("PARENT"), i == 0 ? 0 : 1000);
        EXPECT_EQ(t.number("PAPERNO"), i);
        EXPECT_EQ(t.number("FIRSTRESP"), i == 0 ? 1 : -1);
        EXPECT_EQ(t.number("QTYRESPS"), 60 + i);
        EXPECT_EQ(t.number("WSCORE"), 80.5);
        EXPECT_EQ(t.text("QUESTIONS"), "\xAB\xFF\xAA");
        EXPECT_EQ(t.number("WLSCORE"), 10.25);
        EXPECT_EQ(t.number("QTYQUESTS"), 55);
        EXPECT_EQ(t.number("PCSTYLE"), 2);
    }
}

} // namespace

TEST(ExamStyleTables, CreatesBothTablesWithTheirExactDescriptorsAndTags)
{
    TempRoot root;
    UpgradeExamTables(root.path());

    EXPECT_EQ(level7Descriptors(root / "EXAMS.DBF"), kCreatedLayout);
    EXPECT_EQ(tagNames(root / "EXAMS.DBF"), (std::vector<std::string>{"EXAMID unique", "EXAMNAME", "PARENT"}));
    // GSVALUES is a memo: the 10 wide column refers to text kept in GRADSCHM.DBT, which therefore
    // has to exist too.
    const std::vector<Descriptor> schemes = {{"GSID", 'N', 8, 0}, {"GSNAME", 'C', 30, 0}, {"GSSELECTOR", 'N', 1, 0},
                                             {"GSTYPE", 'N', 1, 0}, {"GSVALUES", 'M', 10, 0}};
    EXPECT_EQ(level7Descriptors(root / "GRADSCHM.DBF"), schemes);
    EXPECT_TRUE(std::filesystem::exists(root / "GRADSCHM.DBT"));
    EXPECT_EQ(tagNames(root / "GRADSCHM.DBF"), (std::vector<std::string>{"GSID unique", "GSNAME"}));
    EXPECT_FALSE(std::filesystem::exists(root / "EXAMSNEW.DBF")) << "the scratch table is renamed into place";
}

TEST(ExamStyleTables, TheNextOpeningMovesTheResponseColumnsToTheEndWithValuesIntact)
{
    TempRoot root;
    UpgradeExamTables(root.path());
    fillTwoRows(root / "EXAMS.DBF");

    // The first call made the created layout; this one finds the table there and moves the two
    // columns.
    UpgradeExamTables(root.path());
    EXPECT_EQ(level7Descriptors(root / "EXAMS.DBF"), currentLayout());
    expectTwoRowsIntact(root / "EXAMS.DBF");
    EXPECT_EQ(tagNames(root / "EXAMS.DBF"), (std::vector<std::string>{"EXAMID unique", "EXAMNAME", "PARENT"}));

    const auto settled = readAll(root / "EXAMS.DBF");
    // A third opening finds the columns already at the end and must not move them again.
    UpgradeExamTables(root.path());
    EXPECT_EQ(level7Descriptors(root / "EXAMS.DBF"), currentLayout()) << "later openings leave the layout";
    expectTwoRowsIntact(root / "EXAMS.DBF");
}

// An EXAMS.DBF of an older release (dBase III, no PAPERNO, WLSCORE, PCSTYLE,
// FIRSTQUEST or QTYQUESTS; QUESTIONS 200 wide) built byte by byte.
TEST(ExamStyleTables, UpgradesAnOlderLayoutBuiltByteByByteWithEveryValueIntact)
{
    TempRoot root;
    const std::string oldQuestions = "\xAB\xAE\xFF";
    // The name is in lower case while the table is opened as EXAMS.DBF further down, so it has to
    // be found whatever its case.
    root.write("exams.dbf",
               km::test::legacyTable(0x03,
                                     {{"EXAMID", 'N', 8}, {"PARENT", 'N', 8}, {"EXAMNAME", 'C', 40}, {"DECODEFILE", 'C', 20},
                                      {"SUBHEADING", 'C', 30}, {"FIRSTRESP", 'N', 4}, {"QTYRESPS", 'N', 4},
                                      {"WSCORE", 'N', 6, 2}, {"GRADSCHID", 'N', 8}, {"GRADSCHNAM", 'C', 30},
                                      {"QUESTIONS", 'C', 200}},
                                     {{numberText(11, 8), numberText(0, 8), "Chemistry", "CHEM.dec", "Chem", numberText(1, 4),
                                       numberText(90, 4), numberText(75.5, 6, 2), numberText(5, 8), "Letters", oldQuestions},
                                      {numberText(12, 8), numberText(11, 8), "Chemistry - Part A", "CHEM.dec", "",
                                       numberText(-1, 4), numberText(30, 4), numberText(100, 6, 2), "", "", oldQuestions}}));

    UpgradeExamTables(root.path());

    // The missing columns come after the old ones, and QUESTIONS ends up behind PAPERNO because it
    // is made anew at 250. The response columns stay sixth and seventh here; they are not moved to
    // the end as in the created layout.
    std::vector<Descriptor> expected = {
        {"EXAMID", 'N', 8, 0},     {"PARENT", 'N', 8, 0},      {"EXAMNAME", 'C', 40, 0},  {"DECODEFILE", 'C', 20, 0},
        {"SUBHEADING", 'C', 30, 0}, {"FIRSTRESP", 'N', 4, 0},   {"QTYRESPS", 'N', 4, 0},   {"WSCORE", 'N', 6, 2},
        {"GRADSCHID", 'N', 8, 0},  {"GRADSCHNAM", 'C', 30, 0}, {"PAPERNO", 'N', 3, 0},    {"QUESTIONS", 'C', 250, 0},
        {"WLSCORE", 'N', 6, 2},    {"PCSTYLE", 'N', 4, 0},     {"FIRSTQUEST", 'N', 4, 0}, {"QTYQUESTS", 'N', 4, 0}};
    EXPECT_EQ(level7Descriptors(root / "exams.dbf"), expected);
    // This tells the two spellings apart only where file names are case sensitive.
    EXPECT_FALSE(std::filesystem::exists(root / "EXAMS.DBF")) << "the table keeps its own spelling";

    Table t = Table::open(root / "EXAMS.DBF", OpenMode::SharedReadOnly);
    EXPECT_EQ(t.tags().size(), 3u);
    t.setTag("EXAMID");
    ASSERT_TRUE(t.seek(11.0));
    EXPECT_EQ(t.number("PARENT"), 0);
    EXPECT_EQ(t.text("EXAMNAME"), "Chemistry");
    EXPECT_EQ(t.text("DECODEFILE"), "CHEM.dec");
    EXPECT_EQ(t.text("SUBHEADING"), "Chem");
    EXPECT_EQ(t.number("FIRSTRESP"), 1);
    EXPECT_EQ(t.number("QTYRESPS"), 90);
    EXPECT_EQ(t.number("WSCORE"), 75.5);
    EXPECT_EQ(t.number("GRADSCHID"), 5);
    EXPECT_EQ(t.text("GRADSCHNAM"), "Letters");
    // QUESTIONS is in this list although the old rows had text in it: the wider column starts
    // blank, and the old choices are not carried over.
    for (const char* added : {"PAPERNO", "WLSCORE", "PCSTYLE", "FIRSTQUEST", "QTYQUESTS", "QUESTIONS"})
        EXPECT_TRUE(t.isBlank(added)) << added;
    ASSERT_TRUE(t.seek(12.0));
    EXPECT_EQ(t.number("PARENT"), 11);
    EXPECT_EQ(t.number("FIRSTRESP"), -1);
    EXPECT_EQ(t.number("QTYRESPS"), 30);
    EXPECT_TRUE(t.isBlank("GRADSCHID")) << "no grade scheme stays blank, not 0";
}

// The same kind of table from another writer (python3-dbf, dBase III), with
// the response columns seventh and eighth at the old width of 3.
TEST(ExamStyleTables, UpgradesAnOlderTableWrittenByAnotherProgram)
{
    const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    TempRoot root;
    const auto script = root.write("make.py",
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1], 'EXAMID N(8,0); PARENT N(8,0); EXAMNAME C(40); PAPERNO N(3,0); "
        "DECODEFILE C(20); SUBHEADING C(30); FIRSTRESP N(3,0); QTYRESPS N(3,0); WSCORE N(6,2)', dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append((21, 0, 'Physics', 0, 'PHYS.dec', 'Phys', 1, 100, 50.0))\n"
        "t.append((22, 21, 'Physics - Paper 2', 2, 'PHYS.dec', '', 61, 40, 100.0))\n"
        "t.append((23, 22, 'Optics', 0, 'PHYS.dec', '', -1, 0, 100.0))\n"
        "t.close()\n");
    const auto table = root / "EXAMS.DBF";
    const std::string command = std::string(python) + " " + script.string() + " " + table.string() + " 2>/dev/null";
    // Without Python or its dbf module the script fails and the test is skipped, not failed. The
    // second condition covers a run that ended well but left no table.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(table))
        GTEST_SKIP() << "python3 with the dbf module is not available";

    UpgradeExamTables(root.path());
    const auto fields = level7Descriptors(table);
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[fields.size() - 2], (Descriptor{"FIRSTRESP", 'N', 4, 0}));
    EXPECT_EQ(fields.back(), (Descriptor{"QTYRESPS", 'N', 4, 0}));

    Table t = Table::open(table, OpenMode::SharedReadOnly);
    t.setTag("EXAMID");
    // Widening from 3 to 4 digits has to keep 100, which fills the old width, and -1.
    const struct { double id; double first; double count; double paper; } rows[] = {
        {21, 1, 100, 0}, {22, 61, 40, 2}, {23, -1, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(t.seek(r.id));
        EXPECT_EQ(t.number("FIRSTRESP"), r.first);
        EXPECT_EQ(t.number("QTYRESPS"), r.count);
        EXPECT_EQ(t.number("PAPERNO"), r.paper);
    }
}

// The move of a response column takes six steps, each atomic on its own. Cut
// after any of them, the next opening finishes it and every value survives.
TEST(ExamStyleTables, FinishesAResponseColumnMoveCutShortAtAnyStep)
{
    using Step = std::function<void(const std::filesystem::path&, const char*)>;
    // Opens and closes the table around the copy, so the step leaves a finished file, as a program
    // ended at that point would.
    const auto copy = [](const std::filesystem::path& table, const char* from, const char* to) {
        Table t = Table::open(table);
        t.copyField(from, to);
        t.close();
    };
    // TEMP holds the values while the column is dropped and added again at the end. After step 3
    // they exist only in TEMP; after step 4 the column is back but blank, so its presence does not
    // prove that the copy was made. The sixth step, dropping TEMP, is left to the opening under
    // test.
    const std::vector<Step> steps = {
        [](const auto& table, const char*) { Table::addFields(table, {FieldDef::numeric("TEMP", 4, 0)}); },
        [&](const auto& table, const char* column) { copy(table, column, "TEMP"); },
        [](const auto& table, const char* column) { Table::dropFields(table, {column}); },
        [](const auto& table, const char* column) { Table::addFields(table, {FieldDef::numeric(column, 4, 0)}); },
        [&](const auto& table, const char* column) { copy(table, "TEMP", column); },
    };
    for (const char* column : {"FIRSTRESP", "QTYRESPS"})
        for (std::size_t done = 1; done <= steps.size(); ++done) {
            SCOPED_TRACE(std::string(column) + " after step " + std::to_string(done));
            TempRoot root;
            UpgradeExamTables(root.path());
            fillTwoRows(root / "EXAMS.DBF");
            if (std::string(column) == "QTYRESPS") {
                // The FIRSTRESP move completed before the cut.
                for (const auto& step : steps)
                    step(root / "EXAMS.DBF", "FIRSTRESP");
                // The sixth step done by hand: TEMP has to be gone before the QTYRESPS move adds
                // it again.
                Table::dropFields(root / "EXAMS.DBF", {"TEMP"});
            }
            for (std::size_t i = 0; i < done; ++i)
                steps[i](root / "EXAMS.DBF", column);

            UpgradeExamTables(root.path());
            EXPECT_EQ(level7Descriptors(root / "EXAMS.DBF"), currentLayout());
            expectTwoRowsIntact(root / "EXAMS.DBF");
        }
}

TEST(ExamStyleTables, GivesBackTagsALostIndexHeld)
{
    TempRoot root;
    UpgradeExamTables(root.path());
    fillTwoRows(root / "EXAMS.DBF");
    // The tags live in EXAMS.MDX and not in the table, so removing it loses the tags but no rows.
    std::filesystem::remove(root / "EXAMS.MDX");
    UpgradeExamTables(root.path());
    EXPECT_EQ(tagNames(root / "EXAMS.DBF"), (std::vector<std::string>{"EXAMID unique", "EXAMNAME", "PARENT"}));
}

TEST(ExamStyleTables, ReportsADamagedTableByNameAndLeavesItAlone)
{
    // Each case overwrites one byte: the version at 0, the low byte of the record count at 4,
    // where 0xFF claims 255 records for the two stored, or the low byte of the header size at 8.
    const struct { const char* table; std::size_t at; std::uint8_t value; } damages[] = {
        {"EXAMS.DBF", 0, 0x00},            // not a table version
        {"EXAMS.DBF", 4, 0xFF},            // more records than the file holds
        {"GRADSCHM.DBF", 8, 0x01},         // header size too small
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(std::string(d.table) + " at " + std::to_string(d.at));
        TempRoot root;
        UpgradeExamTables(root.path());
        fillTwoRows(root / "EXAMS.DBF");
        auto bytes = readAll(root / d.table);
        bytes[d.at] = d.value;
        root.write(d.table, bytes);
        // Read after the damage, so the last comparison shows that the failed opening changed
        // nothing.
        const auto before = readAll(root / d.table);
        try {
            UpgradeExamTables(root.path());
            // Reached only when no exception came; one of another type would leave the test and
            // fail it as well.
            ADD_FAILURE() << "no error";
        } catch (const FileFormatError& e) {
            EXPECT_THAT(e.what(), HasSubstr(d.table));
        }
        EXPECT_EQ(readAll(root / d.table), before);
    }
}

TEST(ExamStyleTables, SkipsThePackOfATableInUse)
{
    TempRoot root;
    UpgradeExamTables(root.path());
    // The second opening moves the response columns, so the third has no layout change left to
    // make while the table is in use.
    UpgradeExamTables(root.path());
    // Kept in a variable so that the table stays open during the call below. Packing rewrites a
    // table and needs it alone, so the upgrade has to leave GRADSCHM.DBF unpacked and go on
    // without an error.
    const Table reader = Table::open(root / "GRADSCHM.DBF", OpenMode::SharedReadOnly);
    EXPECT_NO_THROW(UpgradeExamTables(root.path()));
}

TEST(ExamStyleTables, ACreationCutShortLeavesNoTableAndIsDoneAgain)
{
    TempRoot root;
    // Leftovers of a creation that stopped before the rename: EXAMS.DBF is missing, and the
    // scratch files cannot be read as tables. The opening has to start over and replace them, not
    // complete them.
    root.write("EXAMSNEW.DBF", std::string("half a table"));
    root.write("EXAMSNEW.MDX", std::string("half an index"));
    UpgradeExamTables(root.path());
    EXPECT_EQ(level7Descriptors(root / "EXAMS.DBF"), kCreatedLayout);
    EXPECT_EQ(tagNames(root / "EXAMS.DBF").size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(root / "EXAMSNEW.DBF"));
    EXPECT_FALSE(std::filesystem::exists(root / "EXAMSNEW.MDX"));
}
