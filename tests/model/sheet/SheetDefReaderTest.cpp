// Reading sheet definitions: keys and defaults, limits, the scrambled form.
#include "fixtures/ExamFixtures.h"
#include "model/sheet/SheetDefReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace km;
using namespace km::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Builds definition texts with a builder, parses them and compares the resulting TSheetDef field
// by field, or, through parseError, the message of the refusal. The builder starts from a
// definition that loads, so a test changes just the keys it is about. Later tests put plain or
// scrambled files into a temporary folder and load them by name, which adds file lookup and
// descrambling in front of the same parser. Two randomised tests compare the coded list with
// single key reads and feed the parser damaged lines. The last tests turn parsed sheets into
// registrations and labels.
std::string parseError(const SheetDefinitionBuilder& builder)
{
    // Only a FileFormatError counts as a refusal; an exception of another type escapes and fails
    // the calling test.
    try {
        (void)builder.sheet("BROKEN.sdn");
    } catch (const FileFormatError& e) {
        return e.what();
    }
    // An accepted definition gives this text, so the caller's substring check fails with a
    // readable message.
    return "no error";
}

} // namespace

TEST(SheetDefinition, PapersComeFromTheirSectionsOrFromTheDecodeFileSection)
{
    const auto single = SheetDefinitionBuilder().sheet();
    ASSERT_EQ(single.Info.Papers.size(), 1u);
    EXPECT_EQ(single.Info.PaperCount, 1);
    EXPECT_EQ(single.Info.Papers[0], paperSpec(1, 5, 100));

    // Paper 2 has 60 responses in 3 parts, which makes 20 questions numbered 51 to 70; that is why
    // paper 3 starts at 71.
    const auto three = SheetDefinitionBuilder()
                           .papers({{1, 5, 50, 1}, {0, 3, 60, 51}, {1, 4, 20, 71}})
                           .set("Paper2", "FirstPage", 2)
                           .set("Paper2", "NumPages", 3)
                           .sheet();
    ASSERT_EQ(three.Info.Papers.size(), 3u);
    EXPECT_EQ(three.Info.PaperCount, 3);
    EXPECT_EQ(three.Info.Papers[1].Parts, 3);
    EXPECT_EQ(three.Info.Papers[1].FirstNumber, 51);
    EXPECT_EQ(three.Info.Papers[1].FirstPage, 2);
    EXPECT_EQ(three.Info.Papers[1].NumPages, 3);
    EXPECT_EQ(three.Info.Papers[2].MaxResps, 20);
    // Only Paper2 was given a page, so this is the default.
    EXPECT_EQ(three.Info.Papers[2].FirstPage, 1);
}

TEST(SheetDefinition, SubTestPartsNumberTheirQuestionsOn)
{
    // Maths holds questions 1 to 20, so English starts at 21. Its 60 responses in 2 parts give its
    // 30 questions.
    const auto sheet = SheetDefinitionBuilder().subTests({{"Maths", 20, 1, 5, 20}, {"English", 30, 0, 2, 60}}).sheet();
    ASSERT_EQ(sheet.Info.SubTestParts.size(), 2u);
    EXPECT_EQ(sheet.Info.SubTestParts[0].Papers.at(0).FirstNumber, 1);
    EXPECT_EQ(sheet.Info.SubTestParts[1].Papers.at(0).FirstNumber, 21);
    EXPECT_EQ(sheet.Info.SubTestParts[1].LongDescription, "English");
    EXPECT_EQ(sheet.Info.SubTestParts[1].Papers.at(0).Parts, 2);

    // The count alone is enough to create a part: without a name of its own it is called after its
    // position.
    const auto unnamed = SheetDefinitionBuilder().set("Decode File", "SubTests", 1).sheet();
    EXPECT_EQ(unnamed.Info.SubTestParts.at(0).ShortDescription, "SubTest1");
}

TEST(SheetDefinition, LookupsByType)
{
    auto builder = SheetDefinitionBuilder().codedLookup("Centre", {"North", "South"}, {"N", "S"});
    // lastLookupSection() follows the newest lookup, so extra keys must be set before the next
    // lookup is added. Moving such a call down would change another lookup.
    builder.set(builder.lastLookupSection(), "Batch", 1).set(builder.lastLookupSection(), "Classify", 1);
    builder.lookup("Score", kLookupNumber).set(builder.lastLookupSection(), "Values", 500);
    // A coded lookup marked Numeric comes out as a number lookup, and Values then is its highest
    // value and no longer a count of texts.
    builder.lookup("Group", kLookupCoded)
        .set(builder.lastLookupSection(), "Numeric", "Y")
        .set(builder.lastLookupSection(), "Values", 7);
    builder.lookup("Born", kLookupDate).set(builder.lastLookupSection(), "Max Year", 2030);
    builder.lookup("Mail", kLookupText).set(builder.lastLookupSection(), "EMail", 1);
    builder.codedLookup("Long", {"A very long value text over twenty"});
    builder.codedLookup("Padded", {"One", "Two"}, {"\"  AB  \"", "\" C\""});
    const auto sheet = builder.sheet();
    const auto& lookups = sheet.Info.Lookups;
    ASSERT_EQ(lookups.size(), 7u);

    // Two fixed markers come first in both lists, so value n stands at index n + 1. DataLength is
    // the longest export value, here one character, and does not count the display texts.
    EXPECT_THAT(lookups[0].ValueTexts, ElementsAre("<<<<<<<<", ">>>>>>>>", "North", "South"));
    EXPECT_THAT(lookups[0].ExportValues, ElementsAre("<", ">", "N", "S"));
    EXPECT_EQ(lookups[0].DataLength, 1);
    EXPECT_EQ(lookups[0].Undefined, "?????");
    EXPECT_EQ(sheet.BatchField, 1);
    EXPECT_EQ(sheet.BatchValuesLength, 1); // the text "2"
    EXPECT_EQ(sheet.BatchLabel, "Centre");
    EXPECT_TRUE(sheet.HasClassify);

    // The data width of a number is the count of digits in its highest value: 500 needs 3, and 7
    // needs 1.
    EXPECT_EQ(lookups[1].MaxValue, 500);
    EXPECT_EQ(lookups[1].DataLength, 3);
    EXPECT_EQ(lookups[2].Type, kLookupNumber);
    EXPECT_EQ(lookups[2].DataLength, 1);
    // Only Max Year was set, so the first year is the default. The width of 10 does not depend on
    // the years.
    EXPECT_EQ(lookups[3].MinYear, 2000);
    EXPECT_EQ(lookups[3].MaxYear, 2030);
    EXPECT_EQ(lookups[3].DataLength, 10);
    EXPECT_EQ(lookups[4].MaxValue, 20);
    EXPECT_TRUE(lookups[4].EMail);
    EXPECT_TRUE(sheet.HasEMail);
    // Display texts are cut to 20; the export value keeps the whole text.
    EXPECT_EQ(lookups[5].ValueTexts[2], "A very long value te");
    // No export codes were given, so the export value is the value text itself, all 34 characters
    // of it, and the width follows that and not the 20 shown.
    EXPECT_EQ(lookups[5].DataLength, 34);
    // Stored as written; the blanks at their ends take no room in the data.
    EXPECT_THAT(lookups[6].ExportValues, ElementsAre("<", ">", "  AB  ", " C"));
    EXPECT_EQ(lookups[6].DataLength, 2);
}

TEST(SheetDefinition, DecodeFileSwitchesAndDefaults)
{
    // The builder's plain definition shows what absent keys give. A changed default in the reader
    // shows up here first.
    const auto plain = SheetDefinitionBuilder().sheet();
    EXPECT_EQ(plain.Info.CMLevels, 5);
    EXPECT_EQ(plain.Info.CMTags, "12345");
    EXPECT_EQ(plain.Info.CandNoLen, 12);
    EXPECT_EQ(plain.Info.CandNoMissingSymbols, " ");
    EXPECT_EQ(plain.Info.TrueChar, 'T');
    EXPECT_TRUE(plain.OMRSheet);
    EXPECT_TRUE(plain.AllowNonContig);
    EXPECT_FALSE(plain.CustomExport);
    EXPECT_EQ(plain.TestNumber.Description, "Test Number");
    EXPECT_EQ(plain.Subject.Description, "Subject");
    EXPECT_EQ(plain.ReportShortName, "Custom Report");

    // Many switches are set in one definition, among them pairs that contradict each other, to
    // show which key wins and how strictly each is read.
    const auto sheet = SheetDefinitionBuilder()
                           .papers({{1, 5, 100, 1}})
                           .set("Decode File", "CM", 1)
                           .set("Decode File", "CM Options", 3)
                           .set("Decode File", "OMRSheet", "y")
                           .set("Decode File", "Versions", "Y")
                           .set("Decode File", "TrueChar", "Yes")
                           .set("Decode File", "CandNoVarIgnore", "0000, \"99 99\",X")
                           .set("Decode File", "ExamPercent", 1)
                           .set("Custom", "AllowCustomExport", "Y")
                           .set("Export", "Custom", "N")
                           .set("Report", "Custom", "Y")
                           .set("Report", "Description", "Results List")
                           .set("Test Number", "Required", "1")
                           .set("Subject", "Required", "1")
                           .sheet();
    EXPECT_TRUE(sheet.Info.CM);
    // CM Options=3 keeps the first three of the default tags 12345.
    EXPECT_EQ(sheet.Info.CMTags, "123");
    // The key was set to a small y, and yet the switch, which is on by default, is now off.
    EXPECT_FALSE(sheet.OMRSheet);
    EXPECT_TRUE(sheet.Versions);
    // Only the first character of "Yes" is kept.
    EXPECT_EQ(sheet.Info.TrueChar, 'Y');
    // The quotes hold "99 99" together; without them the blank would split it into two items.
    EXPECT_THAT(sheet.Info.CandNoVarIgnore, ElementsAre("0000", "99 99", "X"));
    EXPECT_EQ(sheet.ExamPercent, 0); // Papers=1 and no sub-tests: not read
    // Without the papers() call the same key is taken, so the value is left out because of the
    // paper count and not because it is invalid.
    EXPECT_EQ(SheetDefinitionBuilder().set("Decode File", "ExamPercent", 1).sheet().ExamPercent, 1);
    // AllowCustomExport=Y in [Custom] outweighs Custom=N in [Export].
    EXPECT_TRUE(sheet.CustomExport);
    EXPECT_TRUE(sheet.CustomReport);
    EXPECT_EQ(sheet.ReportShortName, "Results List");
    EXPECT_FALSE(sheet.TestNumber.Required); // a Y/N key
    EXPECT_EQ(sheet.ExportDescription, "Custom Export");
    EXPECT_TRUE(sheet.Subject.Required);     // an integer key
}

TEST(SheetDefinition, ExportSectionCountsOnlyWithoutTheCustomSwitch)
{
    const auto exported = SheetDefinitionBuilder()
                              .set("Export", "Custom", "Y")
                              .set("Export", "Name", "OKTAV")
                              .set("Export", "Description", "Results File")
                              .sheet();
    EXPECT_TRUE(exported.CustomExport);
    EXPECT_EQ(exported.ExportName, "OKTAV");
    EXPECT_EQ(exported.ExportDescription, "Results File");
    // The switch wants exactly Y; "yes" does not turn it on.
    EXPECT_FALSE(SheetDefinitionBuilder().set("Export", "Custom", "yes").sheet().CustomExport);
}

TEST(SheetDefinition, ChecksumRules)
{
    const auto weighted = SheetDefinitionBuilder()
                              .set("Checksum", "Modulus", 11)
                              .set("Checksum", "Length", 6)
                              .set("Checksum", "Mults", "060504030201")
                              .set("Checksum", "Level", 2)
                              .sheet();
    EXPECT_EQ(weighted.Checksum.Modulus, 11);
    EXPECT_EQ(weighted.Checksum.Level, 2);
    // Each pair of characters is one weight: "06" gives 6, "05" gives 5, down to "01". The six
    // places without a pair stay 0.
    EXPECT_EQ(weighted.Checksum.Mults, (std::array<std::int16_t, 12>{6, 5, 4, 3, 2, 1}));

    // "07" gives 7 and " 3" gives 3; "xx" is no number and ends the list, so the valid pairs after
    // it are not taken.
    const auto stopped = SheetDefinitionBuilder().set("Checksum", "Mults", "07 3xx0102").sheet();
    EXPECT_EQ(stopped.Checksum.Mults, (std::array<std::int16_t, 12>{7, 3}));

    const auto custom = SheetDefinitionBuilder()
                            .set("Decode File", "CandNoLen", 7)
                            .set("Checksum", "Custom", "Y")
                            .set("Checksum", "Name", "BRAVEL")
                            .set("Checksum", "Modulus", 11)
                            .sheet();
    EXPECT_TRUE(custom.Checksum.Custom);
    EXPECT_EQ(custom.Checksum.Name, "BRAVEL");
    // No Length key was set for the rule, so its length is that of the candidate number.
    EXPECT_EQ(custom.Checksum.Length, 7);
    // A customer rule does not take the weighted rule's keys: the Modulus of 11 in the text is
    // left unread.
    EXPECT_EQ(custom.Checksum.Modulus, 0);
}

TEST(SheetDefinition, CheckDigitWeightsAreWholeTwoCharacterPairs)
{
    using Weights = std::array<std::int16_t, 12>;
    // Odd lengths test that a pair is never made from a single character: "32767" gives 32 and 76
    // and drops the 7, and "5" gives nothing. The last case has 13 pairs for 12 places, so its 13
    // is dropped.
    const struct {
        const char* mults;
        Weights expected;
    } cases[] = {
        {"08070605040302011", {8, 7, 6, 5, 4, 3, 2, 1}}, // the lone last "1" is no ninth weight
        {"32767", {32, 76}},
        {"5", {}},
        {"", {}},
        {"09 8", {9, 8}}, // a blank may lead a pair
        {"07 3xx0102", {7, 3}},
        {"01020304050607080910111213", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    // The whole array is compared, so the places after the last pair are also checked to be 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mults);
        EXPECT_EQ(SheetDefinitionBuilder().set("Checksum", "Mults", c.mults).sheet().Checksum.Mults, c.expected);
    }
}

TEST(SheetDefinition, ValidationAndOverprintGeometry)
{
    const auto sheet = SheetDefinitionBuilder()
                           .set("Validation", "FieldName", "Exam")
                           .set("Validation", "FieldLength", 4)
                           .set("Validation", "FieldStart", 60000)
                           .set("Validation", "BasedOnTestNo", 1)
                           .set("Validation", "CandName", 1)
                           .set("Cand No", "Overprint", 1)
                           .set("Cand No", "Top", "1.25")
                           .set("Cand No", "RowPitch", 2)
                           .set("Cand Name", "Top", "9")
                           .set("Import", "FieldName", "CandNo")
                           .set("Import", "FieldLength", 8)
                           .set("Import", "BasedOnTestNo", 1)
                           .sheet();
    EXPECT_EQ(sheet.ImportRule, (SheetImportRule{"CandNo", 8, true}));
    EXPECT_EQ(sheet.Validation.FieldLength, 4);
    // 60000 is above 32767, the highest signed 16-bit number, and has to arrive unchanged. A
    // narrower signed field would turn it negative.
    EXPECT_EQ(sheet.Validation.FieldStart, 60000);
    EXPECT_TRUE(sheet.Validation.BasedOnTestNo);
    EXPECT_TRUE(sheet.ValidateCandName);
    EXPECT_TRUE(sheet.Info.CandNoGeometry.Overprint);
    EXPECT_FLOAT_EQ(sheet.Info.CandNoGeometry.Top, 1.25f);
    EXPECT_FLOAT_EQ(sheet.Info.CandNoGeometry.RowPitch, 2);
    // The section names no side, so this is the default.
    EXPECT_EQ(sheet.Info.CandNoGeometry.Side, 1);
    EXPECT_FLOAT_EQ(sheet.Info.CandNameGeometry.Top, 0); // read only when overprinted
    // One overprinted field is enough to set the flag for the whole sheet; here that is the
    // candidate number.
    EXPECT_TRUE(sheet.HasOverprint);
    EXPECT_THAT(sheet.DefinitionText, HasSubstr("[Cand No]"));
}

TEST(SheetDefinition, RefusesValuesOutsideTheirWidthAndCountsBeyondTheModel)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* fragment;
    };
    // A row changes one key of a definition that otherwise loads, so the refusal can only come
    // from that key. Several values lie one step beyond a limit: 17 where 16 is the most, 2401
    // where 2400 is, and 256 where a byte ends at 255. A reader that cut a value down to its
    // field's width would accept some of them with a wrong number.
    const Case cases[] = {
        {"Decode File", "Questions", "40000", "[Decode File] Questions=40000"},
        {"Decode File", "Questions", "2401", "[Decode File] Questions=2401"},
        {"Decode File", "TrueChar", "\"\"", "[Decode File] TrueChar is empty"},
        {"Decode File", "CandNoLen", "256", "[Decode File] CandNoLen=256"},
        {"Decode File", "CM Options", "6", "[Decode File] CM Options=6"},
        {"Decode File", "CM Options", "0", "[Decode File] CM Options=0"},
        {"Decode File", "Papers", "17", "[Decode File] Papers=17 names more papers"},
        {"Decode File", "SubTests", "17", "[Decode File] SubTests=17 names more sub-tests"},
        {"Decode File", "MaxResps", "2401", "[Decode File] MaxResps=2401"},
        {"Decode File", "MaxResps", "-5", "[Decode File] MaxResps=-5"},
        {"Decode File", "Parts", "27", "[Decode File] Parts=27"},
        {"Fields", "NumberLookups", "17", "[Fields] NumberLookups=17 names more user fields"},
        {"Validation", "FieldStart", "70000", "[Validation] FieldStart=70000"},
        {"Checksum", "Level", "-1", "[Checksum] Level=-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        // The message has to name the section, key and value as well as the file, so that the
        // faulty line can be found from the text alone.
        const auto message = parseError(SheetDefinitionBuilder().set(c.section, c.key, c.value));
        EXPECT_THAT(message, HasSubstr(c.fragment));
        EXPECT_THAT(message, HasSubstr("BROKEN.sdn"));
    }

    auto lookup = SheetDefinitionBuilder().lookup("Wide", kLookupCoded);
    lookup.set(lookup.lastLookupSection(), "BufferLen", 300);
    EXPECT_THAT(parseError(lookup), HasSubstr("[Lookup1] BufferLen=300"));
    // The bad key of the step before must be removed first; otherwise there would be two faults
    // and the message might name the earlier one.
    lookup.remove(lookup.lastLookupSection(), "BufferLen").set(lookup.lastLookupSection(), "Version", 17);
    EXPECT_THAT(parseError(lookup), HasSubstr("[Lookup1] Version=17"));
    lookup.remove(lookup.lastLookupSection(), "Version").set(lookup.lastLookupSection(), "PaperNo", -1);
    EXPECT_THAT(parseError(lookup), HasSubstr("[Lookup1] PaperNo=-1"));
    auto text = SheetDefinitionBuilder().lookup("Notes", kLookupText);
    text.set(text.lastLookupSection(), "Length", 255);
    EXPECT_THAT(parseError(text), HasSubstr("[Lookup1] Length=255")) << "wider than a table column";

    // Neither paper is too large on its own, but 2000 + 401 = 2401 exceeds the limit for the
    // sheet. Questions=100 stays below its own limit, so the refusal comes from the sum.
    const auto tooMany =
        SheetDefinitionBuilder().papers({{1, 5, 2000, 1}, {1, 5, 401, 2001}}).set("Decode File", "Questions", 100);
    EXPECT_THAT(parseError(tooMany), HasSubstr("2401 response positions"));

    // A rule with a length and a level but no modulus cannot be computed, so it is refused on
    // loading and not at the first candidate number.
    const auto noModulus = SheetDefinitionBuilder().set("Checksum", "Length", 6).set("Checksum", "Level", 1);
    EXPECT_THAT(parseError(noModulus), HasSubstr("[Checksum] Modulus is 0"));
}

TEST(SheetDefinition, AFailedParseLeavesTheSheetAsItWas)
{
    // The sheet is filled first and copied before the failing parse. With an empty sheet, a parser
    // that wrote fields as it went could go unnoticed.
    auto sheet = SheetDefinitionBuilder().sheet("KEEP.sdn");
    const auto before = sheet;
    EXPECT_THROW(ParseSheetDefinition(sheet, "[Decode File]\nQuestions=99999\n", "KEEP.sdn"), FileFormatError);
    EXPECT_EQ(sheet, before);
}

TEST(SheetDefinition, SplitsCommaText)
{
    // An empty text gives no items, while a comma at the very end gives one empty item more. A run
    // of blanks separates like a comma, also when it stands next to one. Inside quotes, blanks and
    // commas are ordinary characters and a doubled quote stands for one.
    EXPECT_THAT(SplitCommaText(""), ElementsAre());
    EXPECT_THAT(SplitCommaText("a,b"), ElementsAre("a", "b"));
    EXPECT_THAT(SplitCommaText(" a  b ,c"), ElementsAre("a", "b", "c"));
    EXPECT_THAT(SplitCommaText("\"x, \"\"y\"\"\",z,"), ElementsAre("x, \"y\"", "z", ""));
}

// A definition file on disk and its scrambled form.
class SheetDefinitionFiles : public ::testing::Test {
protected:
    // Must stay declared before data, which is built from it: members are initialised in the order
    // of their declaration.
    TempRoot root;
    std::filesystem::path data = root / "data";

    // Writes the two header descriptions, then one record per line: a length byte in the clear,
    // followed by the characters XORed with the key. Line ends are not stored. A line may have at
    // most 255 characters, because its length has to fit into one byte.
    static std::vector<std::uint8_t> scrambled(const std::string& text, std::uint8_t key)
    {
        ByteWriter out(kSdfRecordsAt);
        out.shortString(kSdfShortDescriptionAt, "TEST", kSdfShortDescriptionCapacity);
        out.shortString(kSdfLongDescriptionAt, "Header description", kSdfLongDescriptionCapacity);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find("\r\n", start);
            // The last line may lack its line end; it then runs to the end of the text. The start
            // moves two past that, which ends the loop.
            if (end == std::string::npos)
                end = text.size();
            const auto line = text.substr(start, end - start);
            out.appendU8(static_cast<std::uint8_t>(line.size()));
            for (const char c : line)
                out.appendU8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ key));
            start = end + 2;
        }
        return out.take();
    }

    // XOR undoes itself, so the same key restores the text: 'A' is 0x41, 0x41 ^ 0x5A = 0x1B, and
    // 0x1B ^ 0x5A = 0x41. The key is captured by value, so the function stays valid after this
    // call returns.
    static SdfDescrambler xorWith(std::uint8_t key)
    {
        return [key](std::span<const std::uint8_t> record) {
            std::string line;
            for (const auto b : record)
                line += static_cast<char>(b ^ key);
            return line;
        };
    }
};

TEST_F(SheetDefinitionFiles, LoadsThePlainDefinitionWhateverItsCase)
{
    const auto text = SheetDefinitionBuilder().papers({{1, 5, 40, 1}, {1, 5, 40, 41}}).text();
    // The name on disk differs in case from the one asked for, and the sheet keeps the name it was
    // asked by.
    root.write("data/Test.SDN", text);
    TSheetDef sheet("TEST.sdn");
    ASSERT_TRUE(LoadSheetDefinition(sheet, data));
    EXPECT_EQ(sheet.FileName, "TEST.sdn");
    EXPECT_EQ(sheet.Info.Papers.size(), 2u);
    EXPECT_EQ(sheet.DefinitionText, text); // read once, as it is
}

TEST_F(SheetDefinitionFiles, ReadsTheScrambledFormInMemoryOnly)
{
    const auto text = SheetDefinitionBuilder().codedLookup("Centre", {"North"}).text();
    root.write("data/TEST.sdf", scrambled(text, 0x5A));
    TSheetDef fromSdf("TEST.sdn");
    ASSERT_TRUE(LoadSheetDefinition(fromSdf, data, xorWith(0x5A)));
    // The same text is parsed directly as the yardstick, so a difference between the two sheets
    // can only come from the file route.
    TSheetDef fromText("TEST.sdn");
    ParseSheetDefinition(fromText, text, "TEST.sdn");
    fromText.DefinitionText = fromSdf.DefinitionText; // line endings are the reader's own
    EXPECT_EQ(fromSdf, fromText);
    EXPECT_EQ(fromSdf.Info.LongDescription, "Test Sheet"); // the text wins over the header

    // The second file descrambles well but is refused for its 40 papers, so the folder is also
    // checked after a failed load.
    root.write("data/BAD.sdf", scrambled("[Decode File]\r\nPapers=40\r\n", 0x5A));
    TSheetDef bad("BAD.sdn");
    EXPECT_THROW(LoadSheetDefinition(bad, data, xorWith(0x5A)), FileFormatError);

    // If the reader wrote the readable text to disk, a third name would appear here.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no promised order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("BAD.sdf", "TEST.sdf"));
}

TEST_F(SheetDefinitionFiles, AMissingDefinitionIsNoError)
{
    // A missing file is reported by the return value; exceptions are left for definitions that are
    // there but cannot be used.
    TSheetDef sheet("NONE.sdn");
    EXPECT_FALSE(LoadSheetDefinition(sheet, data));
}

TEST_F(SheetDefinitionFiles, NamesNeverLeaveTheDataFolder)
{
    // The file really exists one folder up, so the first name would load if the path were simply
    // followed. A throw is expected, not false, which would mean "not found". The backslash must
    // count as a separator too, even where the file system takes it as a plain character.
    root.write("outside.sdn", SheetDefinitionBuilder().text());
    for (const char* name : {"../outside.sdn", "sub/x.sdn", "..\\outside.sdn", "", ".."}) {
        SCOPED_TRACE(name);
        TSheetDef sheet(name);
        EXPECT_THROW(LoadSheetDefinition(sheet, data), km::Error);
    }
}

TEST(SdfFile, RefusesAHeaderOrRecordCutShort)
{
    // One byte less than the header needs, the longest input that must still be refused as a short
    // header.
    std::vector<std::uint8_t> bytes(kSdfRecordsAt - 1, 0);
    try {
        (void)ReadSdfFile(bytes, "CUT.sdf");
        ADD_FAILURE() << "a short header was read";
    } catch (const FileFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the sheet definition header"));
    }
    // The header is now complete. The first record is whole, with length 2 and "AB"; the second
    // announces 5 characters but has one, so reading must stop at that record and not run past the
    // buffer.
    bytes.resize(kSdfRecordsAt, 0);
    bytes.push_back(2);
    bytes.push_back('A');
    bytes.push_back('B');
    bytes.push_back(5);
    bytes.push_back('C');
    try {
        (void)ReadSdfFile(bytes, "CUT.sdf");
        ADD_FAILURE() << "a cut record was read";
    } catch (const FileFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the record at offset 118"));
        EXPECT_THAT(e.what(), HasSubstr("CUT.sdf"));
    }
    // Here the length byte claims more than its field can hold. Trusting it would take bytes of
    // the following fields into the description.
    bytes[kSdfShortDescriptionAt] = 200; // length beyond the field is clamped
    // Cuts the damaged second record off again and leaves the header and "AB".
    bytes.resize(kSdfRecordsAt + 3);
    const auto contents = ReadSdfFile(bytes, "OK.sdf");
    EXPECT_EQ(contents.ShortDescription.size(), kSdfShortDescriptionCapacity);
    EXPECT_THAT(contents.Lines, ElementsAre("AB"));
}

// The coded list is read in one walk over its section: whatever the order,
// letter case, quotes, duplicates, gaps and near-miss names of its keys, and
// a second section of the same name, it must hold what a read of each key
// ("Value<n>", "Export Value<n>") gives.
TEST(SheetDefinition, CodedListReadInOneWalkAgreesWithKeyReads)
{
    // Among these are near misses that must not count: Value01, Value+4 and "Value 5" are not
    // Value1, Value4 and Value5. Repeated keys test which of them wins, and since their order
    // changes in each round, neither the first nor the last is favoured.
    const std::vector<std::string> keys = {
        "Value1=North", " value2 = \"South\"", "VALUE3='x'", "Value1=dup", "Value01=zero", "Value+4=plus",
        "Value4=", "Export Value2=S", "export VALUE2=dup", "Export Value03=z", "Value 5=blank", "Value6",
        "Value7=A very long value text over twenty", "Value99999=far", "Value10=past the count", "Value8=last",
        "Export Value8=L8", "Export Value7=", "Value-1=minus", "Value9 =\"open", "; Value5=comment",
        "Value\t5=tab", "Export  Value6=two blanks", "ExportValue6=none", "Export Value9=\t'q'\t",
        "Value5==twice", "Value3= ' x ' ", "Export Value4=\"E4\"  ", "Value123456=six digits", "Value32768=over",
        "Value2\t=tab first", "Export Value1 =E1", "Value9=\"", "Export Value5=",
        // The section's other keys, read apart from the list.
        "Label=Centre", "label = \"' Centre '\"", "LABEL=\"", "Undefined= \"x\" y \"", "UNDEFINED='\"q\"'",
        "Required = 1 ", "Visible=$1", "visible=0"};
    // A fixed seed makes the rounds repeatable on one standard library. std::shuffle may order the
    // keys differently in another, so the logged text is the surer way to repeat a failure.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        auto picked = keys;
        std::shuffle(picked.begin(), picked.end(), random);
        // Keeps between one key and all of them, so gaps in the list occur as well.
        picked.resize(1 + random() % picked.size());
        // Values=9 puts Value10 and the higher numbers beyond the count. With the two markers the
        // list must have 9 + 2 = 11 entries, whichever keys are present.
        std::string text = "[Fields]\r\nNumberLookups=1\r\n[Lookup1]\r\nType=1\r\nValues=9\r\n";
        for (const auto& line : picked)
            text += line + "\r\n";
        // Every third round adds a section of the same name in other letter case, whose Value5
        // competes with the first section's keys.
        if (round % 3 == 0)
            text += "[LOOKUP1]\r\nValue5=second section\r\n";
        SCOPED_TRACE(text);
        TSheetDef sheet("WALK.sdn");
        ParseSheetDefinition(sheet, text, "WALK.sdn");
        // The reference reads the same text key by key, so the expected values need not be worked
        // out for each order of the lines.
        const ini::MemIniFile ini(text);
        const auto& list = sheet.Info.Lookups.at(0);
        // The sizes are asserted before the loop uses fixed indexes; otherwise a short list would
        // be read past its end.
        ASSERT_EQ(list.ValueTexts.size(), 11u);
        ASSERT_EQ(list.ExportValues.size(), 11u);
        EXPECT_EQ(list.Label, ini.readString("Lookup1", "Label", ""));
        EXPECT_EQ(list.Undefined, ini.readString("Lookup1", "Undefined", "?????"));
        EXPECT_EQ(list.Required, ini.readBool("Lookup1", "Required", false));
        EXPECT_EQ(list.Visible, ini.readBool("Lookup1", "Visible", false));
        for (int n = 1; n <= 9; ++n) {
            const auto value = ini.readString("Lookup1", "Value" + std::to_string(n), "????");
            EXPECT_EQ(list.ValueTexts[static_cast<std::size_t>(n) + 1], value.substr(0, 20)) << n;
            EXPECT_EQ(list.ExportValues[static_cast<std::size_t>(n) + 1],
                      ini.readString("Lookup1", "Export Value" + std::to_string(n), value))
                << n;
        }
    }
}

// Definitions from outside may be anything: mutated lines of a full
// definition must load or be refused with an error, never crash or hang.
TEST(SheetDefinition, MutatedDefinitionsNeverCrashTheReader)
{
    // The starting text has papers, a sub-test, lookups, a checksum, overprint and validation
    // keys, so that damage reaches many branches of the parser.
    auto builder = SheetDefinitionBuilder()
                       .papers({{1, 5, 50, 1}, {0, 3, 60, 51}})
                       .subTests({{"A", 10, 1, 4, 10}})
                       .codedLookup("Centre", {"North", "South"}, {"N", "S"})
                       .set("Checksum", "Modulus", 11)
                       .set("Checksum", "Length", 6)
                       .set("Checksum", "Mults", "060504030201")
                       .set("Cand No", "Overprint", 1)
                       .set("Validation", "MinValue", 1);
    builder.lookup("Mail", kLookupText).set(builder.lastLookupSection(), "EMail", 1);
    const auto text = builder.text();
    std::vector<std::string> lines;
    // Relies on a line end after the last line too: without it find would give npos, end + 2 would
    // wrap to 1 and the loop would start over.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }

    std::mt19937 random(20240611);
    // Mixes broken syntax with numbers on both sides of the limits, such as 16 and 17, and
    // 2147483648, which is one more than a signed 32-bit number holds. The forms $ and 0x try
    // hexadecimal input.
    const std::vector<std::string> junk = {"", "=", "[", "]", "-1", "99999", "2147483648", "$7FFFFFFF", "0x10",
                                           "\"", "Y", "\xff\x80", "16", "17", "2400", "0"};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        auto mutated = lines;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            auto& line = mutated[random() % mutated.size()];
            switch (random() % 5) {
            // Keeps the key and replaces its value. In a line without "=", find gives npos, adding
            // 1 makes 0, and the whole line becomes junk.
            case 0: line = line.substr(0, line.find('=') + 1) + junk[random() % junk.size()]; break;
            // Cuts the line at a random place. The + 1 permits the position at its end, which
            // changes nothing, and avoids a remainder by 0 for an empty line.
            case 1: line.erase(random() % (line.size() + 1)); break;
            case 2: line.insert(random() % (line.size() + 1), junk[random() % junk.size()]); break;
            // Overwrites the line with a copy of another, which makes duplicate keys and sections
            // and loses the old line.
            case 3: line = mutated[random() % mutated.size()]; break;
            default:
                // An empty line has no character to replace, and its size of 0 cannot be a
                // divisor.
                if (!line.empty())
                    line[random() % line.size()] = static_cast<char>(random() % 256);
            }
        }
        std::string mutatedText;
        for (const auto& line : mutated)
            mutatedText += line + "\r\n";
        TSheetDef sheet("FUZZ.sdn");
        // Both outcomes are fine, but a definition that loads must keep to the limits of 16. Only
        // km::Error is caught, so an exception of the standard library, such as out_of_range,
        // fails the test.
        try {
            ParseSheetDefinition(sheet, mutatedText, "FUZZ.sdn");
            ++loaded;
            EXPECT_LE(sheet.Info.Papers.size(), 16u);
            EXPECT_LE(sheet.Info.SubTestParts.size(), 16u);
            EXPECT_LE(sheet.Info.Lookups.size(), 16u);
        } catch (const km::Error&) {
        }
    }
    // If every round were refused, the limits above would never have been checked.
    EXPECT_GT(loaded, 0);
}

TEST(SheetRegistration, DescribesEachPaperOrPartOfTheSheet)
{
    auto papers = std::make_unique<TSheetDef>(
        SheetDefinitionBuilder().papers({{1, 5, 50, 1}, {0, 3, 60, 51}}).set("Decode File", "OMRSheet", "N").sheet());
    // The sheet moves into the registration, which owns it from here on; papers is empty
    // afterwards and must not be used.
    const auto entry = MakeSheetRegistration("EXAM2P.sd", std::move(papers), true);
    EXPECT_EQ(entry.Description, "TEST");
    EXPECT_EQ(entry.DecodeFile, "EXAM2P.sdf");
    EXPECT_EQ(entry.PaperCount, 2);
    EXPECT_EQ(entry.PaperResponses[1], 60);
    // The first paper has as many questions as responses. The second divides its 60 responses by 3
    // parts and gets 20.
    EXPECT_EQ(entry.PaperQuestions[0], 50);
    EXPECT_EQ(entry.PaperQuestions[1], 20);
    ASSERT_NE(entry.SheetDef, nullptr);

    auto parts = std::make_unique<TSheetDef>(
        SheetDefinitionBuilder().subTests({{"A", 10, 1, 4, 10}, {"B", 5, 0, 2, 10}}).sheet());
    const auto partsEntry = MakeSheetRegistration("PARTS.sd", std::move(parts), false);
    EXPECT_EQ(partsEntry.Description, "Test Sheet");
    EXPECT_EQ(partsEntry.DecodeFile, "PARTS.dec");
    // With sub-tests the same arrays hold one entry per part and not per paper. Index 1 is part B:
    // 10 responses in 2 parts make 5 questions.
    EXPECT_EQ(partsEntry.PaperResponses[1], 10);
    EXPECT_EQ(partsEntry.PaperQuestions[1], 5);
    EXPECT_FALSE(HasMultiPaperSubTests(partsEntry.SheetDef->Info)); // one paper besides its parts
}

TEST(SheetRegistration, FieldLabelsFallBackToTheSettings)
{
    auto sheet = SheetDefinitionBuilder().set("Subject", "Description", "Module").sheet();
    // The sheet does carry the description "Module", but with no length for the field the caller's
    // text is used.
    EXPECT_EQ(SheetSubjectLabel(sheet, "Subject"), "Subject");
    EXPECT_EQ(SheetTestNumberLabel(sheet, "Exam No"), "Exam No");
    // Setting the lengths on the parsed sheet changes nothing else, so the switch of labels below
    // comes from the length alone. The test number then shows its default description, as none was
    // set.
    sheet.Subject.Length = 8;
    sheet.TestNumber.Length = 4;
    EXPECT_EQ(SheetSubjectLabel(sheet, "Subject"), "Module");
    EXPECT_EQ(SheetTestNumberLabel(sheet, "Exam No"), "Test Number");
}
