// The candidate import over real tables: a source table of rows, the
// response file's candidate table, and what the operator is asked.
#include "workspace/import/CandidateImport.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/Progress.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/dbase/LegacyBuilder.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "model/resfile/CandidateTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Row = std::vector<std::string>; // Number, Name, Group

// Holds one candidate table for the length of a test. The constructor makes MATHS.DBF once, while
// import() builds IMPORTED.DBF anew at every call, so a second import in the same test meets the
// candidates the first one wrote.
struct ImportTables {
    test::TempRoot root;
    test::ScriptedMessages messages;
    NullProgress progress;
    TSheetDef sheet;
    TSystemRec settings;
    CandidateImportChoice choice;

    ImportTables()
    {
        // The Group lookup gets a length of 5, which "G1" fits and the seven characters of
        // "G123456" do not.
        sheet = test::SheetDefinitionBuilder().lookup("Group", 4).set("Lookup1", "Length", 5).sheet();
        // Has to be set before the table is created from the sheet. It also sets the padding, so
        // "42" is stored as "000042".
        sheet.Info.CandNoLen = 6;
        CreateCandidateTable(root / "MATHS.DBF", sheet);
        choice.numberField = "NUMBER";
        choice.nameField = "NAME";
        // mappingLines and mappingFields run in parallel: the entry at an index names the target
        // column before the backslash, and the entry at the same index in mappingFields names the
        // source field that fills it. A test that adds a line must add a field too.
        choice.mappingLines = {"USER1\\Group"};
        choice.mappingFields = {"GROUP"};
    }
    dbase::Table source(const std::vector<Row>& rows)
    {
        const auto path = root / "IMPORTED.DBF";
        // NUMBER is 40 wide so that the 33-character number of the refusal test reaches the import
        // uncut.
        dbase::Table::create(path, {dbase::FieldDef::character("NUMBER", 40), dbase::FieldDef::character("NAME", 20),
                                    dbase::FieldDef::character("GROUP", 10)});
        auto table = dbase::Table::open(path);
        for (const auto& row : rows) {
            table.append();
            table.setText("NUMBER", row.at(0));
            table.setText("NAME", row.at(1));
            table.setText("GROUP", row.at(2));
            table.post();
        }
        return table;
    }
    // The sheet, settings and choice are read at the time of the call, so a test may change them
    // after construction. The columns of MATHS.DBF stay as the constructor made them.
    CandidateImportResult import(const std::vector<Row>& rows)
    {
        auto from = source(rows);
        auto target = dbase::Table::open(root / "MATHS.DBF");
        const auto result = ImportCandidateRows(from, target, choice, sheet, settings, 12, messages, progress);
        target.close();
        return result;
    }
    // CandNo|CandName|USER1|Scanned of every row, in file order.
    std::vector<std::string> stored()
    {
        // Opens the file afresh, so the rows compared are those that reached the disk. text()
        // gives values without their padding: "A42" is read back, not "A42   ".
        auto table = dbase::Table::open(root / "MATHS.DBF");
        std::vector<std::string> rows;
        // An empty table ends the loop at first(), which gives the empty list that the declined
        // warning limit expects.
        for (bool more = table.first(); more; more = table.next())
            rows.push_back(table.text("CandNo") + "|" + table.text("CandName") + "|" + table.text("USER1") + "|"
                           + std::to_string(table.integer("Scanned")));
        return rows;
    }
};

// Digits are filled with zeros on the left up to CandNoLen, and a number with a letter in it is
// filled with blanks on the right. One already longer than CandNoLen comes back uncut. With
// CandNoVariable set, digits get trailing blanks as well.
TEST(CandidateNumbers, AreNormalisedByTheSheetsNumberKind)
{
    TSheetDef sheet;
    sheet.Info.CandNoLen = 6;
    EXPECT_EQ(NormaliseCandidateNumber("42", sheet), "000042");
    EXPECT_EQ(NormaliseCandidateNumber("A42", sheet), "A42   ");
    EXPECT_EQ(NormaliseCandidateNumber("1234567", sheet), "1234567");
    sheet.Info.CandNoVariable = true;
    EXPECT_EQ(NormaliseCandidateNumber("42", sheet), "42    ");
    EXPECT_TRUE(HasNoSignificantChar("  00 0"));
    EXPECT_FALSE(HasNoSignificantChar("0a"));
}

// Of five rows, two are written. The row with an empty number is dropped with no message scripted
// for it, while "0000" and the 33 sevens each bring a warning. Refusing a row does not stop the
// import, so completed stays true.
TEST(CandidateImport, WritesTheKeptRowsAndRefusesNumbersThatMarkNoCandidate)
{
    ImportTables t;
    t.messages.expect(MessageType::Warning, "Candidate number '0000'\r\nNOBODY is not allowed", mrOk)
        .expect(MessageType::Warning, "Candidate number '" + std::string(33, '7') + "'", mrOk);
    const auto result = t.import({{"42", "SMITH", "G1"},
                                  {"", "BLANK", "G2"},
                                  {"0000", "NOBODY", "G3"},
                                  {std::string(33, '7'), "LONG", "G4"},
                                  {"A42", "JONES", "G5"}});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.written, 2);
    EXPECT_THAT(t.stored(), ElementsAre("000042|SMITH|G1|1", "A42|JONES|G5|1"));
    EXPECT_TRUE(t.messages.allShown());
}

// The rows replaced come from the same import: "1" and "2" are new at first, then turn up again
// with other names. A number written moments ago thus counts as on file just like an older one.
TEST(CandidateImport, AsksBeforeReplacingACandidateOnFile)
{
    // No is asked again for the second duplicate, hence two answers, whereas All is asked once and
    // covers "2" as well. Cancel ends the run with completed false, but the rows already written
    // stay.
    const struct {
        const char* name;
        std::vector<int> answers;
        bool completed;
        std::vector<std::string> stored;
    } cases[] = {
        {"No keeps it", {mrNo, mrNo}, true, {"000001|A|G1|1", "000002|B|G2|1"}},
        {"All replaces it and every later one", {mrAll}, true, {"000001|C|G3|1", "000002|D|G4|1"}},
        {"Cancel keeps what was written", {mrCancel}, false, {"000001|A|G1|1", "000002|B|G2|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportTables t;
        for (const int answer : c.answers)
            t.messages.expect(MessageType::Warning, "already exists.\r\n\r\nOverwrite?", answer);
        const auto result = t.import({{"1", "A", "G1"}, {"2", "B", "G2"}, {"1", "C", "G3"}, {"2", "D", "G4"}});
        EXPECT_EQ(result.completed, c.completed);
        EXPECT_THAT(t.stored(), ElementsAreArray(c.stored));
        EXPECT_EQ(t.messages.shown().at(0).help, 22001);
    }
}

TEST(CandidateImport, AMappingLeftOutEmptiesTheColumnOfACandidateOnFile)
{
    ImportTables t;
    ASSERT_TRUE(t.import({{"1", "A", "G1"}}).completed);
    // The mapping line for USER1 stays and just its source is taken away. Replacing the candidate
    // then writes USER1 empty, so the "G1" of the first import is lost and the "G9" of the second
    // is never used.
    t.choice.mappingFields = {std::string(kNotImported)};
    t.messages.expect(MessageType::Warning, "Overwrite?", mrYes);
    ASSERT_TRUE(t.import({{"1", "A", "G9"}}).completed);
    EXPECT_THAT(t.stored(), ElementsAre("000001|A||1"));
}

// A row whose number is nothing but zeros is the key here: its responses come back in keyRowValue
// and it is not stored, where an ordinary import warns about such a number. Scanned ends as 0
// instead of 1.
TEST(CandidateImport, ResponsesModeMarksCandidatesAnsweredAndKeepsTheKeyRow)
{
    ImportTables t;
    t.choice.responsesMode = true;
    t.choice.mappingLines = {"USER1\\Group", "Responses\\Responses"};
    // The source field GROUP now feeds Responses, and USER1 has no source, so it is stored empty.
    t.choice.mappingFields = {std::string(kNotImported), "GROUP"};
    const auto result = t.import({{"000", "KEY", "ABCDA"}, {"7", "SMITH", "BBBBB"}});
    EXPECT_EQ(result.keyRowValue, "ABCDA");
    EXPECT_THAT(t.stored(), ElementsAre("000007|SMITH||0"));
    // Responses is a memo, which stored() does not list, so it is read here from the first record.
    auto table = dbase::Table::open(t.root / "MATHS.DBF");
    table.first();
    EXPECT_EQ(table.memo("Responses"), "BBBBB");
}

// Declining the limit refuses the whole import. The other two cases drop one row, keep the other
// and still complete.
TEST(CandidateImport, RefusesBeforeWritingAnything)
{
    {
        SCOPED_TRACE("the warning limit declined");
        ImportTables t;
        // Two rows against a limit of 1 bring the question before the first row is written, so
        // answering No leaves the table empty.
        t.settings.CandsWarning = 1;
        t.messages.expect(MessageType::Warning, "Completing this action will mean over 1 candidates in the file", mrNo);
        EXPECT_FALSE(t.import({{"1", "A", "G1"}, {"2", "B", "G2"}}).completed);
        EXPECT_TRUE(t.stored().empty());
    }
    {
        SCOPED_TRACE("a value too long for its column");
        ImportTables t;
        t.messages.expect(MessageType::Warning, "has a Group too long for its column", mrOk);
        EXPECT_TRUE(t.import({{"1", "A", "G123456"}, {"2", "B", "G2"}}).completed);
        EXPECT_THAT(t.stored(), ElementsAre("000002|B|G2|1"));
    }
    {
        SCOPED_TRACE("rows of another exam");
        ImportTables t;
        // Under this rule the row with "01" in Group is left out and the one with "00x" is kept,
        // with no message scripted.
        t.sheet.ImportRule = {"Group", 2, true};
        t.sheet.TestNumber.Length = 4;
        EXPECT_TRUE(t.import({{"1", "A", "00x"}, {"2", "B", "01"}}).completed);
        EXPECT_THAT(t.stored(), ElementsAre("000001|A|00x|1"));
    }
}

// A list another dBase 7 tool made, its candidate numbers in an
// autoincrement column and a score as a double: the values come in as the
// text they stand for.
TEST(CandidateImport, ReadsTheBinaryFieldsOfADbase7ListAsText)
{
    ImportTables t;
    // The cells are raw bytes as wide as their fields: 4 for the autoincrement number, 8 for the
    // double and 8 for the timestamp. SEEN is not named in the choice, so neither its timestamp
    // nor its zero bytes show in the result.
    const auto path = t.root.write(
        "PUPILS.DBF",
        test::level7Table({{"NUMBER", '+', 4}, {"NAME", 'C', 20}, {"GROUP", 'O', 8}, {"SEEN", '@', 8}},
                          {{test::level7Long(42), "SMITH", test::level7Double(12.5),
                            test::level7Timestamp(2460000, 0)},
                           {test::level7Long(7), "JONES", test::level7Double(-3), std::string(8, '\0')}}));
    auto source = dbase::Table::open(path, dbase::OpenMode::SharedReadOnly);
    {
        // The block closes the target before stored() opens the same file, as import() does with
        // close().
        auto target = dbase::Table::open(t.root / "MATHS.DBF");
        const auto result = ImportCandidateRows(source, target, t.choice, t.sheet, t.settings, 12, t.messages,
                                                t.progress);
        EXPECT_EQ(result.written, 2);
    }
    // The number 42 gets the same zero padding as typed text, and the doubles come in without
    // needless decimals: 12.5 as "12.5", -3 as "-3".
    EXPECT_THAT(t.stored(), ElementsAre("000042|SMITH|12.5|1", "000007|JONES|-3|1"));
    EXPECT_TRUE(t.messages.allShown());
}

} // namespace
} // namespace km
