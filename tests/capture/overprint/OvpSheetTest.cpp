/*
 * Checks how an overprint sheet is found in an ini file by its description, read, validated and
 * copied. Sections are numbered from 0 and searched in order; the matching one is read over the
 * values the sheet already holds, and the result is validated afterwards. A missing key therefore
 * keeps the earlier value, and a failed load can still have changed the sheet. Validation problems
 * reach the user through one scripted message box, while a sheet or file that isn't found only
 * returns false.
 */
#include "capture/overprint/OvpSheet.h"

#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {
using test::ScriptedMessages;
using test::TempRoot;

// A usable geometry section; tests append or override keys after it.
const char* const kGoodKeys = "Paper Size=1\nMark Style=1\nPrimary Track=10\nPrimary Top=100\nPrimary Left=700\n"
                              "Secondary Distance=20\nTertiary Across=12\nTertiary Down=1000\n";

TEST(OverprintSheet, SearchEndsAtTheFirstSectionWithoutDescription)
{
    const ini::MemIniFile file("[Sheet Align Overprint 0]\nDescription=A\n"
                               "[Sheet Align Overprint 1]\nPaper Size=2\n"
                               "[Sheet Align Overprint 2]\nDescription=C\n" +
                               std::string(kGoodKeys));
    ScriptedMessages messages;
    TOverprintSheet sheet;
    // Section 1 has no description, so the search stops there and doesn't reach C in section 2. No
    // message is scripted, because a name that isn't found is reported by the return value alone.
    EXPECT_FALSE(sheet.LoadFromIni(file, "C", messages));
    EXPECT_EQ(sheet.PaperSize, TPaperSize::psA4); // nothing changed

    // An empty name matches section 1 and reads it over the current values.
    messages.expect(MessageType::Error, "Invalid overprint settings");
    EXPECT_FALSE(sheet.LoadFromIni(file, "", messages));
    // The load failed, yet the paper size read from the section stays in the sheet: validation
    // runs after the values are stored and doesn't roll them back.
    EXPECT_EQ(sheet.PaperSize, TPaperSize::psA5);
    EXPECT_EQ(sheet.SheetWidth, 827);   // no "Sheet Width": the value before
    EXPECT_EQ(sheet.SheetLength, 1169);
    EXPECT_EQ(sheet.TracksPI, 5);
}

TEST(OverprintSheet, ReadsEveryKeyOfTheMatchingSection)
{
    // Section 0 has a description that doesn't match, so the search goes on to section 1. Only a
    // section without a description ends it.
    const ini::MemIniFile file("[Sheet Align Overprint 0]\nDescription=Other\n"
                               "[Sheet Align Overprint 1]\nDescription=Exam Sheet\n" +
                               std::string(kGoodKeys) +
                               "Sheet Width=800\nClock Track Right=0\nUse Line Pitch=1\nPrimary Line=3\n"
                               "Line Pitch Per Inch=6\nFontName=Times New Roman\nFontSize=14\nFontStyle0=1\n"
                               "FontStyle3=1\nFontColor=255\nText Across=30\nText Down=40\n"
                               "Overprint Text=Align me\nPrimary Text=Corner\nSecondary Across=0\n");
    ScriptedMessages messages;
    TOverprintSheet sheet;
    ASSERT_TRUE(sheet.LoadFromIni(file, "Exam Sheet", messages));
    // A width that isn't zero is taken as given. The length has no key here, so it keeps the 1169
    // the sheet started with.
    EXPECT_EQ(sheet.SheetWidth, 800);
    EXPECT_EQ(sheet.SheetLength, 1169);
    EXPECT_FALSE(sheet.CTrackRight);
    EXPECT_TRUE(sheet.UseLPitch);
    EXPECT_EQ(sheet.LPitchPI, 6);
    EXPECT_FALSE(sheet.SecondaryAcross);
    EXPECT_EQ(sheet.TextFont.Name, "Times New Roman");
    EXPECT_EQ(sheet.TextFont.Size, 14);
    // FontStyle0 sets bold and FontStyle3 strike-out; the styles between them have no key, and
    // italic stays off.
    EXPECT_TRUE(sheet.TextFont.Bold);
    EXPECT_FALSE(sheet.TextFont.Italic);
    EXPECT_TRUE(sheet.TextFont.StrikeOut);
    EXPECT_EQ(sheet.TextFont.Color, 255);
    EXPECT_EQ(sheet.OverpText, "Align me");
    EXPECT_EQ(sheet.PrimaryText, "Corner");
    EXPECT_EQ(sheet.SecondaryText, "");

    TOverprintSheet copy;
    copy.Assign(sheet);
    // The font is compared as a whole, so a font property that Assign leaves out would show here
    // once it differs from the default.
    EXPECT_EQ(copy.TextFont, sheet.TextFont);
    EXPECT_EQ(copy.PrimaryLine, 3);
}

TEST(OverprintSheet, ValidationListsEveryFailureInOneBox)
{
    struct Case {
        // These keys are placed ahead of the usable ones, where the first occurrence wins: "Mark
        // Style=0" hides the later "Mark Style=1".
        const char* keys;
        // Expected messages stand in the order of the checks, not of the keys: the mark height
        // comes before the primary position although its key is last. Paper size 9 and mark style
        // 7 are out of range and count as null, and with tracks switched off zero track values
        // pass.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Mark Style=0\nOMR Mark Width=0\nSecondary Distance=0\n",
         {"Align mark style is null", "OMR mark width is zero", "Secondary position is invalid"}},
        // A custom paper takes the table's 0 and fails on both dimensions.
        {"Paper Size=3\nSheet Width=0\nSheet Length=0\n", {"Sheet width is zero", "Sheet length is zero"}},
        {"Paper Size=0\n", {"Paper size is null"}},
        {"Paper Size=9\nMark Style=7\n", {"Paper size is null", "Align mark style is null"}},
        {"Tracks Per Inch=0\nPrimary Track=0\n", {"Tracks per inch is zero", "Primary track is zero"}},
        {"Use Tracks=0\nTracks Per Inch=0\nPrimary Track=0\n", {}},
        {"Use Line Pitch=1\n", {"Primary line is zero"}},
        {"Primary Left=0\nTertiary Down=0\nOMR Mark Height=0\n",
         {"OMR mark height is zero", "Primary position is invalid", "Tertiary position is invalid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Later keys of a section lose to earlier ones, so the case goes first.
        const ini::MemIniFile file("[Sheet Align Overprint 0]\nDescription=S\n" + std::string(c.keys) + kGoodKeys);
        ScriptedMessages messages;
        // The box text is a heading, a blank line and one line per failure, each ending in a line
        // break, so the whole text can be compared.
        std::string expected = "Invalid overprint settings\n\n";
        for (const auto& line : c.lines)
            expected += line + "\n";
        if (!c.lines.empty())
            messages.expect(MessageType::Error, "Invalid overprint settings");
        TOverprintSheet sheet;
        EXPECT_EQ(sheet.LoadFromIni(file, "S", messages), c.lines.empty());
        if (!c.lines.empty()) {
            // One box must carry the complete list, however many checks failed.
            ASSERT_EQ(messages.shown().size(), 1u);
            EXPECT_EQ(messages.shown()[0].text, expected);
        }
    }
}

TEST(OverprintSheet, SheetWidthZeroTakesThePaperTable)
{
    // The substr call drops the "Paper Size=1" line from the front of the usable keys, leaving
    // size 2 as the one paper size in the section.
    const ini::MemIniFile file("[Sheet Align Overprint 0]\nDescription=S\nPaper Size=2\nSheet Width=0\n" +
                               std::string(kGoodKeys).substr(std::string("Paper Size=1\n").size()));
    ScriptedMessages messages;
    TOverprintSheet sheet;
    // A value unlike the table's shows that an explicit zero replaces the old width instead of
    // keeping it, as a missing key would.
    sheet.SheetWidth = 123;
    ASSERT_TRUE(sheet.LoadFromIni(file, "S", messages));
    EXPECT_EQ(sheet.SheetWidth, 583);
    // The length has no key, so it isn't taken from the table: the width of the smaller paper ends
    // up with the sheet's initial length.
    EXPECT_EQ(sheet.SheetLength, 1169);
}

TEST(OverprintSheet, FileNamesAndMissingFile)
{
    TempRoot root;
    const std::filesystem::path program = root / "bin/kestramark";
    TOverprintSheet sheet;
    // With no name set, the program's own name is used with .ini. A bare name is looked for beside
    // the program, and a full path with an extension is left as it is.
    EXPECT_EQ(sheet.IniFileName(program), root / "bin/kestramark.ini");
    sheet.SheetIniFile = "sheets";
    EXPECT_EQ(sheet.IniFileName(program), root / "bin/sheets.ini");
    sheet.SheetIniFile = (root / "defs/exam.sdn").string();
    EXPECT_EQ(sheet.IniFileName(program), root / "defs/exam.sdn");

    ScriptedMessages messages;
    // This overload takes the program path and derives the file name from it. A missing file gives
    // false without a message box.
    EXPECT_FALSE(sheet.LoadFromIni(program, "Anything", messages));
    root.write("defs/exam.sdn", "[Sheet Align Overprint 0]\nDescription=Exam\n" + std::string(kGoodKeys));
    EXPECT_TRUE(sheet.LoadFromIni(program, "Exam", messages));
    EXPECT_EQ(sheet.PrimaryLeft, 700);
}

} // namespace
} // namespace km
