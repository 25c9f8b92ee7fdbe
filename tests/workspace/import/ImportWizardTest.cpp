// The import wizard's rules: cutting lines into fields, the type of a
// value and of a column, and the staging table written from a real file.
#include "workspace/import/ImportWizard.h"

#include "foundation/services/Progress.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ImportWizardRules, CutsDelimitedLinesIntoFields)
{
    DelimiterSet comma;
    DelimiterSet ignoring;
    ignoring.ignoreConsecutive = true;
    DelimiterSet single;
    single.qualifier = '\'';
    DelimiterSet none;
    // With no qualifier a quote mark is an ordinary character, so "a,b" in quotes is cut at its
    // comma and the quotes stay in the fields.
    none.qualifier = std::nullopt;
    const DelimiterSet spaces = DelimiterSet::fromBits(kDelimSpace | kDelimIgnoreConsecutive, 0, '"');
    // An empty field in the middle is kept unless consecutive delimiters are ignored, but a
    // delimiter at the end of the line adds no field: "a,b," gives two. A qualifier may also open
    // inside a field, so ab'c,d'e becomes abc,de.
    const struct {
        const char* line;
        const DelimiterSet& delimiters;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,,b", comma, {"a", "", "b"}},
        {"a,,b", ignoring, {"a", "b"}},
        {"'x,y',z", single, {"x,y", "z"}},
        {"ab'c,d'e", single, {"abc,de"}},
        {"a,b,", comma, {"a", "b"}},
        {"\"a,b\",c", none, {"\"a", "b\"", "c"}},
        {"00012   SMITH  ABCD", spaces, {"00012", "SMITH", "ABCD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_THAT(DelimitedFields(c.line, c.delimiters), ElementsAreArray(c.fields));
    }
    // With no delimiter bits set, the comma is used, so there is still something to cut at.
    EXPECT_EQ(DelimiterSet::fromBits(0, 0, '"').chars(), ",");
    EXPECT_EQ(DelimiterSet::fromBits(kDelimTab | kDelimOther | kDelimComma, '|', '"').chars(), "\t,|");
}

// Fields and columns count from 1, and a break is the column where a new field starts. Breaks 3
// and 5 cut ABCDEFG into columns 1-2, 3-4 and 5 to the end. A line that ends before a field starts
// gives an empty field.
TEST(ImportWizardRules, CutsFixedLinesAtTheBreaksWhateverTheirOrder)
{
    const std::vector<int> breaks{5, 3};
    EXPECT_EQ(FixedField("ABCDEFG", breaks, 1), "AB");
    EXPECT_EQ(FixedField("ABCDEFG", breaks, 2), "CD");
    EXPECT_EQ(FixedField("ABCDEFG", breaks, 3), "EFG");
    EXPECT_EQ(FixedField("AB", breaks, 2), "");
}

TEST(ImportWizardRules, GuessesTheLayoutAndTheTypes)
{
    // Two lines with no delimiter count as fixed width, and a single space in one of them is
    // enough to tip the guess to delimited.
    EXPECT_FALSE(GuessDelimited({"00012SMITH", "00013JONES"}));
    EXPECT_TRUE(GuessDelimited({"00012SMITH", "00013 JONES"}));
    // Blanks around a value do not count, so " 42 " is an integer, while a blank inside makes "12
    // A" text. A second point turns a number into text, and an empty value is text too.
    const struct {
        const char* value;
        ValueType type;
    } values[] = {
        {"12", ValueType::Integer}, {"-5", ValueType::Integer},   {"3.5", ValueType::Float},
        {"-3.5", ValueType::Float}, {"12/05/20", ValueType::Date}, {"1.2.3", ValueType::Text},
        {"12 A", ValueType::Text},  {"", ValueType::Text},         {" 42 ", ValueType::Integer},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.value);
        EXPECT_EQ(ClassifyValue(v.value), v.type);
    }
    // A column takes the type that fits its values together: integers with a float give Float, and
    // one value that is no number gives Text.
    EXPECT_EQ(DetectColumnType({"12", "3.5"}, false).type, ValueType::Float);
    EXPECT_EQ(DetectColumnType({"12", "x"}, false).type, ValueType::Text);
    // The flag forces Text even on numbers. The length is that of the longest value without its
    // outer blanks, so " 345 " counts as 3.
    EXPECT_EQ(DetectColumnType({"12", " 345 "}, true).type, ValueType::Text);
    EXPECT_EQ(DetectColumnType({"12", " 345 "}, true).length, 3u);
}

// Writes the text to a real file and loads it. The result goes to the folder of the source, which
// lets a test make the two names clash.
struct WizardBench {
    test::TempRoot root;
    test::ScriptedMessages messages;
    NullProgress progress;
    ImportWizardModel wizard;

    explicit WizardBench(const std::string& text, const std::string& name = "list.txt")
    {
        const auto file = root.write("in/" + name, text);
        wizard.ResultDatabase = root / "in";
        // EXPECT and not ASSERT, because a failing ASSERT returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(wizard.load(file, messages));
    }
    // Reads the result table back as text. Row 0 holds the column names with their type letters,
    // so data starts at row 1. Blank is checked before number() is dereferenced, and
    // std::to_string gives six decimals, so 4 reads "4.000000".
    std::vector<std::vector<std::string>> table() const
    {
        auto table = dbase::Table::open(wizard.resultPath());
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> names;
        for (const auto& field : table.fields())
            names.push_back(field.name + ":" + static_cast<char>(field.type));
        rows.push_back(names);
        for (bool more = table.first(); more; more = table.next()) {
            std::vector<std::string> row;
            for (const auto& field : table.fields())
                row.push_back(field.type == dbase::FieldType::Character ? table.text(field.name)
                              : table.isBlank(field.name)                 ? std::string("-")
                                                                          : std::to_string(*table.number(field.name)));
            rows.push_back(row);
        }
        return rows;
    }
};

TEST(ImportWizardTable, HoldsTheLinesFromTheStartRowUnderTheNamesOfTheFirst)
{
    std::string text = "title\r\nblank\r\nNumber,Name,   \r\n";
    for (int i = 4; i <= 10; ++i)
        text += std::to_string(i) + ",N" + std::to_string(i) + ",x\r\n";
    WizardBench b(text);
    EXPECT_TRUE(b.wizard.delimited);
    b.wizard.startRow = 3;
    b.wizard.firstRowNames = true;
    // Called after the start row and the label flag are set. The labels take no part in finding
    // the types: if "Number" counted as a value, the first column would be Text and not F.
    b.wizard.fillFieldTypes();
    ASSERT_EQ(b.wizard.typeCells.size(), 3u);

    ASSERT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Created);

    const auto rows = b.table();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_THAT(rows[0], ElementsAre("Number:F", "Name:C", "Field3:C"));
    EXPECT_THAT(rows[1], ElementsAre("4.000000", "N4", "x"));
    EXPECT_THAT(rows[7], ElementsAre("10.000000", "N10", "x"));
}

TEST(ImportWizardTable, ResponsesFromADataCaptureFileAreTextWithSpacePresets)
{
    WizardBench b("00012  SMITH   ABCDA\r\n00000 KEY DCBAD\r\n");
    // Keeps "00012" as text with its leading zeros, where a number column would drop them.
    b.wizard.AllColumnsText = true;
    b.wizard.PresetDelimiters = true;
    b.wizard.DelimiterBits = kDelimSpace | kDelimIgnoreConsecutive;
    // The preset bits must be loaded before the types are filled, as the columns depend on where
    // the lines are cut. Runs of spaces count as one, so both lines give three fields.
    b.wizard.loadPresetDelimiters();
    b.wizard.fillFieldTypes();
    // Cells exist only once fillFieldTypes() has run. Skipping the middle column closes the gap in
    // the names: the responses, third in the source, become Field2.
    b.wizard.typeCells[1] = "Skip";

    ASSERT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Created);

    const auto rows = b.table();
    EXPECT_THAT(rows, ElementsAre(ElementsAre("Field1:C", "Field2:C"), ElementsAre("00012", "ABCDA"),
                                  ElementsAre("00000", "DCBAD")));
}

TEST(ImportWizardTable, NeverOverwritesTheSourceFile)
{
    WizardBench b("1,2\r\n", "data.dbf");
    // Differs from the source in case alone and is still taken as the same file. The wizard falls
    // back to IMPORTED.DBF and writes that name back to ResultTableName.
    b.wizard.ResultTableName = "DATA.DBF";
    b.wizard.fillFieldTypes();
    const auto before = test::readText(b.root / "in/data.dbf");
    ASSERT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Created);
    EXPECT_EQ(b.wizard.resultPath().filename(), "IMPORTED.DBF");
    EXPECT_EQ(b.wizard.ResultTableName, "IMPORTED.DBF");
    EXPECT_EQ(test::readText(b.root / "in/data.dbf"), before);
}

TEST(ImportWizardTable, AsksWhenTheChosenTypeDoesNotMatch)
{
    {
        SCOPED_TRACE("OK keeps the found type");
        WizardBench b("12,abc\r\n");
        b.wizard.fillFieldTypes();
        // The cell asks for Number where the only value is "abc". OK drops that choice and creates
        // the column as text, the type found.
        b.wizard.typeCells[1] = "Number";
        b.messages.expect(MessageType::Error, "Field number\t2\r\nSpecified\tNumber\r\nFound Type\tText", mrOk);
        ASSERT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Created);
        EXPECT_THAT(b.table()[0], ElementsAre("Field1:F", "Field2:C"));
    }
    {
        SCOPED_TRACE("Cancel stays in the wizard");
        WizardBench b("12,abc\r\n");
        b.wizard.fillFieldTypes();
        b.wizard.typeCells[1] = "Date (M/D/Y)";
        b.messages.expect(MessageType::Error, "Change to record type?", mrCancel);
        // Cancel is reported as Stayed, not Failed, and no table has been left behind.
        EXPECT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Stayed);
        EXPECT_FALSE(dbase::Table::exists(b.wizard.resultPath()));
    }
}

TEST(ImportWizardTable, RefusesWhatWouldMakeADamagedOrPartialTable)
{
    // "12-34" does not keep its column from being taken as Number and fails when it is converted,
    // on the second line. Labels are compared without regard to case, so Name and NAME clash. The
    // 300 characters go past the 254 a text column can hold.
    const struct {
        const char* name;
        std::string text;
        bool names;
        const char* fragment;
    } cases[] = {
        {"a value that does not convert", "1,2\r\n12-34,3\r\n", false, "'12-34' is not a valid Number"},
        {"a label that is no field name", "my name,b\r\n1,2\r\n", true, "\"my name\" is not a valid field name"},
        {"a label used twice", "Name,NAME\r\n1,2\r\n", true, "\"NAME\" is used twice"},
        {"text too long for a column", "a," + std::string(300, 'x') + "\r\n", false, "longer than 254"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardBench b(c.text);
        b.wizard.firstRowNames = c.names;
        b.wizard.fillFieldTypes();
        b.messages.expect(MessageType::Error, c.fragment, mrNo);
        EXPECT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Failed);
        // Holds even for the value on the second line, where the first line was good: a failure
        // leaves no half-filled table under the result name.
        EXPECT_FALSE(dbase::Table::exists(b.wizard.resultPath()));
    }
}

TEST(ImportWizardTable, ALineOfMoreFieldsThanATableHoldsIsCutShortAndRefused)
{
    // Ten million fields on one line: cutting stops at the 256th.
    std::string wide;
    // Two characters a field, ten million fields: reserving the full size spares the string from
    // growing again and again.
    wide.reserve(20'000'000);
    for (int i = 0; i < 10'000'000; ++i)
        wide += "1,";
    // 255 commas and an x make 256 fields, the smallest line that is too wide. The other is far
    // beyond the limit.
    for (const std::string& line : {std::string(255, ',') + "x", wide}) {
        SCOPED_TRACE(line.size());
        WizardBench b("a,b\r\n" + line + "\r\n");
        const auto rows = b.wizard.previewRows();
        ASSERT_EQ(rows.size(), 2u);
        // One field more than the limit is kept on purpose: cut at exactly 255, an overlong line
        // would look like a full one and lose its tail without a word.
        EXPECT_EQ(rows[1].size(), kMaxImportFields + 1);
        b.wizard.fillFieldTypes();
        EXPECT_EQ(b.wizard.typeCells.size(), kMaxImportFields + 1);
        b.messages.expect(MessageType::Error, "more than 255 fields", mrOk);
        // The operator stays in the wizard here, unlike the bad values and labels above, which end
        // in Failed.
        EXPECT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Stayed);
        EXPECT_FALSE(dbase::Table::exists(b.wizard.resultPath()));
        EXPECT_TRUE(b.messages.allShown());
    }
    // 255 fields are still taken.
    WizardBench b(std::string(254, ',') + "x\r\n");
    // 254 commas and an x give exactly 255 fields, the widest line accepted.
    b.wizard.fillFieldTypes();
    EXPECT_EQ(b.wizard.createResultTable(b.messages, b.progress), FinishResult::Created);
    // Row 0 of table() lists the columns, so its size is the number of fields created.
    EXPECT_EQ(b.table()[0].size(), 255u);
}

} // namespace
} // namespace km
