// The custom export's layouts and records: column widths and quoting, the
// stored layouts and record layout, and the bytes of delimited and
// fixed-length records.
#include "model/sheet/SheetDef.h"
#include "platform/ByteSink.h"
#include "platform/ini/IniFile.h"
#include "reports/exports/ExportLayouts.h"
#include "reports/exports/ExportRecordWriter.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// The defaults give a plain numbered column. A non-zero userField marks a column whose length and
// text flag count in place of those fixed by its number.
TFieldPlacement field(int fieldNo, int userField = 0, int length = 0, bool isText = false)
{
    TFieldPlacement column;
    column.FieldNo = fieldNo;
    column.UserField = userField;
    column.Length = length;
    column.IsText = isText;
    return column;
}

// Stands for the fields the sheet offers, numbered from 1 with captions F1, F2 and so on. Index i
// holds field number i + 1, which matters wherever a test picks a field by its index.
std::vector<TFieldPlacement> fieldList(int count)
{
    std::vector<TFieldPlacement> fields;
    for (int i = 1; i <= count; ++i) {
        fields.push_back(field(i));
        fields.back().Caption = "F" + std::to_string(i);
    }
    return fields;
}

// Plain columns take their width and quoting from the field number alone. The last two cases set a
// user field, and then the column's own length and text flag win: field 6 is 30 wide and text on
// its own, but 4 wide and not text as user field 3.
TEST(ExportLayouts, WidthAndQuotingRunByFieldNumber)
{
    struct Case {
        TFieldPlacement column;
        int width;
        bool text;
    };
    const Case cases[] = {
        {field(1), 12, false}, {field(2), 50, true}, {field(3), 8, false}, {field(5), 8, false},
        {field(6), 30, true}, {field(10), 30, true}, {field(12), 8, false},
        {field(7, 2, 15, true), 15, true}, {field(6, 3, 4, false), 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportFieldWidth(c.column), c.width) << c.column.FieldNo;
        EXPECT_EQ(ExportFieldIsText(c.column), c.text) << c.column.FieldNo;
    }
}

TEST(ExportLayouts, NoSettingsGiveNumberNameAndRawScoreSortedByNumber)
{
    // The section holds a sort order but no fields, so it counts as empty. Loading then falls back
    // to fields 1 to 3 of the eight offered, with their captions taken from the offered list, and
    // removes the section.
    ini::MemIniFile ini("[Export0]\nSortOrder=1\n");
    EXPECT_EQ(LoadExportLayoutNames(ini), std::vector<std::string>{"Last Used Layout"});
    const ExportLayout layout = LoadExportLayout(ini, 0, fieldList(8), nullptr, true);
    ASSERT_EQ(layout.Columns.size(), 3u);
    EXPECT_EQ(layout.Columns[2].FieldNo, 3);
    EXPECT_EQ(layout.Columns[1].Caption, "F2");
    EXPECT_EQ(layout.Decimals, 2);
    EXPECT_FALSE(ini.sectionExists("Export0")); // an empty layout's section is erased
}

TEST(ExportLayouts, SavedLayoutsReadBackAndUnknownFieldsAreDropped)
{
    ini::MemIniFile ini;
    TSheetDef sheet;
    TLookupSpec centre;
    centre.Type = kLookupText;
    centre.DataLength = 6;
    // The first lookup belongs to user field 1. The width of 6 and the text flag expected below
    // come from it, as the stored column itself carries neither.
    sheet.Info.Lookups.push_back(centre);
    ExportLayout layout;
    layout.SortOrder = 4;
    layout.Decimals = 0;
    // Field 20 is not among the eight fields offered on loading, so it drops out and the user
    // field moves from index 2 to index 1.
    layout.Columns = {field(2), field(20), field(5, 1)};
    layout.Columns[0].Width = 90;
    SaveExportLayout(ini, 2, layout);
    // The user field is stored under the column's index, and a plain column gets no User entry at
    // all.
    EXPECT_EQ(ini.readString("Export2", "User2", ""), "1");
    EXPECT_FALSE(ini.valueExists("Export2", "User0"));

    const ExportLayout back = LoadExportLayout(ini, 2, fieldList(8), &sheet, true);
    ASSERT_EQ(back.Columns.size(), 2u);
    EXPECT_EQ(back.Columns[0].Width, 90);
    EXPECT_EQ(back.SortOrder, 4);
    EXPECT_EQ(back.Decimals, 0);
    EXPECT_EQ(back.Columns[1].UserField, 1);
    EXPECT_EQ(ExportFieldWidth(back.Columns[1]), 6);
    EXPECT_TRUE(ExportFieldIsText(back.Columns[1]));
}

TEST(ExportLayoutEditor, ConfirmingALaterLayoutAlsoMakesItTheLastUsed)
{
    ini::MemIniFile ini;
    SaveExportLayoutNames(ini, {"Last Used Layout", "Short", "Long"});
    ExportLayout stored;
    // Layout 2 starts with two columns while layout 0 has nothing stored, so the size of the bar
    // tells which of them is loaded.
    stored.Columns = {field(1), field(3)};
    SaveExportLayout(ini, 2, stored);
    ExportLayoutEditor editor(ini, fieldList(10), nullptr, "No", "Name", false, true);
    editor.InitDialog();
    EXPECT_EQ(editor.bar().size(), 3u); // layout 0: the defaults
    editor.ChangeLayout(2);
    ASSERT_EQ(editor.bar().size(), 2u);
    // The argument is an index into the offered fields and not a field number. Index 4 is field 5,
    // which is what FieldNo2 holds after confirming.
    EXPECT_TRUE(editor.AddField(4));
    EXPECT_FALSE(editor.AddField(4)); // already on the bar
    editor.SetDecimals(3);
    editor.CheckSortOrder(2);
    editor.Confirm();
    // Both sections must hold the edited bar: the two stored columns plus the added one, with the
    // new decimals and sort order.
    for (const char* section : {"Export2", "Export0"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(ini.readInteger(section, "FieldCount", 0), 3);
        EXPECT_EQ(ini.readInteger(section, "FieldNo2", 0), 5);
        EXPECT_EQ(ini.readInteger(section, "Decimals", 0), 3);
        EXPECT_EQ(ini.readInteger(section, "SortOrder", 0), 2);
    }
}

TEST(ExportLayoutEditor, DeletingALayoutMovesTheLaterOnesDownAndKeepsTheBar)
{
    ini::MemIniFile ini;
    SaveExportLayoutNames(ini, {"Last Used Layout", "One", "Two", "Three"});
    for (int n = 0; n < 4; ++n) {
        ExportLayout stored;
        // The second column identifies each layout: layouts 0 to 3 hold fields 3, 4, 5 and 6
        // there. After layout 1 is deleted, field 5 must be found in section 1 and field 6 in
        // section 2.
        stored.Columns = {field(1), field(n + 3)};
        SaveExportLayout(ini, n, stored);
    }
    ExportLayoutEditor editor(ini, fieldList(10), nullptr, "No", "Name", false, true);
    editor.InitDialog();
    editor.ChangeLayout(1);
    // Leaves field 4 alone on the bar without confirming. The deletion has to carry this unsaved
    // state, and not the stored pair of fields 1 and 4, into layout 0.
    editor.DeleteColumn(0); // what the bar shows when the layout goes
    editor.Delete();
    EXPECT_EQ(editor.names(), (std::vector<std::string>{"Last Used Layout", "Two", "Three"}));
    EXPECT_EQ(ini.readInteger("Exports", "Count", 0), 3);
    EXPECT_EQ(ini.readInteger("Export1", "FieldNo1", 0), 5);
    EXPECT_EQ(ini.readInteger("Export2", "FieldNo1", 0), 6);
    // The last section has moved down to Export2, so its old place must not remain as a layout
    // beyond the count.
    EXPECT_FALSE(ini.sectionExists("Export3"));
    EXPECT_EQ(editor.currentLayout(), 0);
    EXPECT_EQ(ini.readInteger("Export0", "FieldCount", 0), 1);
    EXPECT_EQ(ini.readInteger("Export0", "FieldNo0", 0), 4);
}

TEST(ExportLayouts, RecordLayoutKeepsOtherCharactersOnlyWithOther)
{
    ini::MemIniFile ini;
    ExportRecordLayout layout;
    // Choice 1 is the tab, so the character given beside it is not stored. Choice 3 is "Other",
    // which is why the tilde survives the round trip.
    layout.Separator = 1;
    layout.SepChar = "|";
    layout.Delimiter = 3;
    layout.DelimChar = "~";
    layout.FieldNames = true;
    SaveRecordLayout(ini, layout);
    EXPECT_FALSE(ini.valueExists("Export Record", "Sep Char"));
    const ExportRecordLayout back = LoadRecordLayout(ini);
    EXPECT_EQ(back.fieldDelimiter(";"), "\t");
    EXPECT_EQ(back.stringDelimiter(), "~");
    EXPECT_TRUE(back.FieldNames);

    ExportRecordLayout defaults = LoadRecordLayout(ini::MemIniFile());
    // The argument is the separator used while nothing is chosen. An empty "Other" below does not
    // use it: it falls back to a comma although a semicolon is passed.
    EXPECT_EQ(defaults.fieldDelimiter(";"), ";");
    EXPECT_EQ(defaults.stringDelimiter(), "\"");
    // An "Other" left empty never runs the fields together.
    defaults.Separator = 3;
    defaults.SepChar.clear();
    defaults.Delimiter = 3;
    defaults.DelimChar.clear();
    EXPECT_EQ(defaults.fieldDelimiter(";"), ",");
    EXPECT_EQ(defaults.stringDelimiter(), "\"");
}

// Writes one record through the real writer and returns its bytes, line end included. Width and
// quoting come from the column as in an export, so the cases depend on both functions tested
// above. The line sink is flushed before the bytes are taken.
std::string record(bool fixed, const std::string& sep, const std::string& quote,
    const std::vector<std::pair<std::string, TFieldPlacement>>& values)
{
    MemorySink sink;
    ExportLineSink lines(sink);
    ExportRecordWriter writer(lines, fixed, sep, quote);
    for (const auto& [value, column] : values)
        writer.appendField(value, ExportFieldIsText(column), ExportFieldWidth(column));
    writer.endRecord();
    lines.flush();
    return std::string(sink.bytes().begin(), sink.bytes().end());
}

TEST(ExportLayouts, DelimitedRecordsQuoteOnlyWhatWouldBreakTheRecord)
{
    struct Case {
        const char* name;
        std::string sep;
        std::string quote;
        std::vector<std::pair<std::string, TFieldPlacement>> values;
        std::string bytes;
    };
    // Quoting depends on the value and not on the column type: a number holding the separator is
    // quoted, while a name with a comma in a tab-separated record is not. A delimiter inside a
    // value is doubled, and its presence alone forces quotes. Each line break character becomes
    // one space. With a delimiter of two stars, "**a****" gets four stars before the a and eight
    // after it, then two more at each end, making six and ten.
    const Case cases[] = {
        {"comma in name", ",", "\"", {{"12", field(1)}, {"Smith, J", field(2)}, {"7.50", field(3)}},
            "12,\"Smith, J\",7.50\r\n"},
        {"single quote", ",", "\"", {{"12", field(1)}, {"O'Neil", field(2)}}, "12,O'Neil\r\n"},
        {"tab", "\t", "\"", {{"1,2", field(1)}, {"A, B", field(2)}, {"x\ty", field(2)}},
            "1,2\tA, B\t\"x\ty\"\r\n"},
        {"quote doubled", ",", "\"", {{"Say \"hi\"", field(2)}, {"a,\"b\"", field(2)}},
            "\"Say \"\"hi\"\"\",\"a,\"\"b\"\"\"\r\n"},
        {"number with delimiter", ",", "\"", {{"1,2", field(1)}, {"N", field(2)}}, "\"1,2\",N\r\n"},
        {"line breaks", ",", "\"", {{"A\r\nB", field(2)}, {"3", field(3)}}, "A  B,3\r\n"},
        {"no string delimiter", ",", "", {{"A,B", field(2)}}, "A,B\r\n"},
        {"two-character quote at the ends and side by side", ",", "**", {{"**a****", field(2)}, {"x,y", field(2)}},
            "******a**********,**x,y**\r\n"},
        {"empty values", ";", "'", {{"", field(1)}, {"", field(2)}, {"", field(3)}}, ";;\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record(false, c.sep, c.quote, c.values), c.bytes) << c.name;
}

TEST(ExportLayouts, FixedRecordsPadToTheWidthAndKeepLongerValuesWhole)
{
    // Sixty characters exceed the name's width of 50. The value is kept whole, so the field after
    // it starts ten places later than usual.
    const std::string longName(60, 'N');
    EXPECT_EQ(record(true, ",", "\"", {{"123", field(1)}, {longName, field(2)}, {"5.00", field(3)}}),
        "123         " + longName + "5.00    \r\n");
    // Separator and quotes are passed but not used in a fixed record: "A,B" is padded to its own
    // length of 5 without quotes, and an empty value still fills its 30 places.
    EXPECT_EQ(record(true, ",", "\"", {{"A,B", field(4, 1, 5, true)}, {"", field(6)}}),
        "A,B  " + std::string(30, ' ') + "\r\n");
}

} // namespace
} // namespace km::test
