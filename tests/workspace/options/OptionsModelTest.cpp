// The options dialog's rules: which pages the tree lists, the font sample,
// the certainty marks checked before anything is stored, the capture method
// in the reader settings file, and the save after OK.
#include "workspace/options/OptionsModel.h"

#include "model/reporting/ReportOptions.h"
#include "platform/ini/IniFile.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Pages are passed around as indexes into OptionsPages(); at() throws on an index outside that
// table.
std::vector<std::string> captionsOf(const std::vector<std::size_t>& pages)
{
    std::vector<std::string> captions;
    for (const auto page : pages)
        captions.emplace_back(OptionsPages().at(page).caption);
    return captions;
}

TEST(OptionsPages, ReaderPagesAreListedOnlyForTheOmrCaptureMethod)
{
    // The listing is compared in order, because the position in it is what FindOptionsPage
    // returns.
    EXPECT_THAT(captionsOf(ListedOptionsPages(1)),
                ElementsAre("Startup", "Exam Settings", "Capture", "Display", "Folders/Files", "Calculations",
                            "Reporting", "Certainty Marking", "Data Capture Method", "Scanner", "Communications"));
    // Methods 2 and 3 lose Scanner and Communications, so 11 pages become 9.
    for (const std::uint8_t method : {2, 3}) {
        const auto listed = ListedOptionsPages(method);
        EXPECT_EQ(listed.size(), 9u);
        // The search covers the listed pages, not the full table, so a page left out of the list
        // is not found.
        EXPECT_EQ(FindOptionsPage(listed, "Communications"), std::nullopt);
    }
    // Captions are matched without regard to case; counting from Startup at 0, Reporting is at 6.
    EXPECT_EQ(FindOptionsPage(ListedOptionsPages(1), "reporting"), 6u);
    EXPECT_EQ(std::string(OptionsPages().at(10).name), "tsCommunications");
}

TEST(OptionsPages, FontSampleNamesSizeAndStyles)
{
    EXPECT_EQ(FontSampleText({"Arial", 11, "", 0}), "11 pt. Arial");
    // The styles are kept as one string with a semicolon after each name; the sample shows them
    // separated by spaces.
    EXPECT_EQ(FontSampleText({"Times New Roman", 14, "Bold;Italic;", 0}), "14 pt. Times New Roman Bold Italic");
    // The delimiter is added when it is missing and not doubled when it is there, so the call can
    // be repeated on its own result.
    EXPECT_EQ(FolderWithDelimiter("/data/exams"), "/data/exams/");
    EXPECT_EQ(FolderWithDelimiter("/data/exams/"), "/data/exams/");
}

// Fills in the level count and the mark texts. The no-response boxes and scores keep their
// defaults until a test sets them, and array places not given are empty strings.
CertaintyMarkEdits editsOf(int levels, std::array<std::string, 5> correct, std::array<std::string, 5> wrong)
{
    CertaintyMarkEdits edits;
    edits.levels = levels;
    edits.correct = std::move(correct);
    edits.wrong = std::move(wrong);
    return edits;
}

TEST(CertaintyMarks, LevelsBeyondTheCountAreZeroAndTheTagsFollowTheCount)
{
    // With two levels the texts from the third place on are ignored and stored as 0, even though
    // "7" and "-5" are valid numbers. A leading plus sign is accepted, so "+2" becomes 2.
    auto edits = editsOf(2, {"1", "+2", "7", "8", "9"}, {"0", "-1", "-5", "-6", "-7"});
    edits.noResponse = true;
    edits.noResponseScore = "-3";
    edits.correctNoResponseScore = "junk, unchecked"; // its box is off
    const auto result = AssembleCertaintyMarks(edits);
    ASSERT_FALSE(result.problem);
    EXPECT_EQ(result.settings.LevelCount, 2);
    // The tags hold one digit per level, counted from 1, so two levels give "12".
    EXPECT_EQ(result.settings.LevelTags, "12");
    EXPECT_THAT(result.settings.CorrectMarks, ElementsAre(1, 2, 0, 0, 0));
    EXPECT_THAT(result.settings.WrongMarks, ElementsAre(0, -1, 0, 0, 0));
    EXPECT_EQ(result.settings.NoResponseScore, -3);
    EXPECT_EQ(result.settings.CorrectNoResponseScore, 0);
}

// Blank text, a sign without digits, a double sign and a number too large for an int are all
// refused. The edit is named by its one-based place: the blank at index 1 of the correct marks is
// edtCorrect2. Blanks beyond the level count are no problem.
TEST(CertaintyMarks, AMarkThatIsNoWholeNumberNamesItsEdit)
{
    const struct {
        CertaintyMarkEdits edits;
        const char* control;
    } rows[] = {
        {editsOf(3, {"1", "", "3", "", ""}, {"0", "-1", "-2", "", ""}), "edtCorrect2"},
        {editsOf(3, {"1", "2", "3", "", ""}, {"0", "-1", "-", "", ""}), "edtWrong3"},
        {editsOf(2, {"1", "2", "", "", ""}, {"+-", "0", "", "", ""}), "edtWrong1"},
        {editsOf(2, {"99999999999", "2", "", "", ""}, {"0", "0", "", "", ""}), "edtCorrect1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        const auto result = AssembleCertaintyMarks(row.edits);
        // Has to be an ASSERT, since the lines below dereference the problem.
        ASSERT_TRUE(result.problem);
        EXPECT_EQ(result.problem->control, row.control);
        EXPECT_THAT(result.problem->message, HasSubstr("is not a valid integer value"));
    }
    auto scores = editsOf(2, {"1", "2", "", "", ""}, {"0", "0", "", "", ""});
    // Turning the box on makes its score count, and the untouched default is refused. With the box
    // off, even junk passes in the test above.
    scores.correctNoResponse = true;
    EXPECT_EQ(AssembleCertaintyMarks(scores).problem->control, "edtCorrectNoResponse");
}

TEST(CertaintyMarks, DefaultsAreThreeLevels)
{
    // Starting from five levels with blank marks shows that the count is reset too, and that the
    // unused fourth and fifth edits are filled with "0", not left empty.
    const auto edits = DefaultCertaintyMarkEdits(editsOf(5, {}, {}));
    EXPECT_EQ(edits.levels, 3);
    EXPECT_THAT(edits.correct, ElementsAre("1", "2", "3", "0", "0"));
    EXPECT_THAT(edits.wrong, ElementsAre("0", "-1", "-2", "0", "0"));
}

TEST(CaptureMethodSettings, MissingKeysGiveTheReaderAndTheImportFolderAndWritesKeepTheRest)
{
    test::TempRoot root;
    const auto file = root / "Common/tollomr.ini";
    // No file exists here. Reading still succeeds: method 1, and the given import folder for both
    // capture folders.
    const auto absent = ReadCaptureMethodSettings(file, "/imports/");
    EXPECT_EQ(absent.method, 1);
    EXPECT_EQ(absent.ocrFolder, "/imports/");
    EXPECT_EQ(absent.webexFolder, "/imports/");

    // Here one key of the three is present; it has to be taken while the others still fall back to
    // their defaults.
    root.write("Common/tollomr.ini", "[Scanner]\r\nType=DRS CD & OMR\r\n\r\n[OCR]\r\nFolder=/ocr/\r\n");
    auto read = ReadCaptureMethodSettings(file, "/imports/");
    EXPECT_EQ(read.ocrFolder, "/ocr/");
    read.method = 2;
    read.webexFolder = "/vue/";
    WriteCaptureMethodSettings(file, read);
    // A new IniFile is read from the path, so the checks see what was saved and not values held in
    // memory. The scanner type was not part of the write and has to survive it.
    const ini::IniFile omr(file);
    EXPECT_EQ(omr.readInteger("Capture", "Device", 0), 2);
    EXPECT_EQ(omr.readString("Webex", "Folder", ""), "/vue/");
    EXPECT_EQ(omr.readString("Scanner", "Type", ""), "DRS CD & OMR");
}

// Settings whose database folder was just chosen, as OK hands them over.
struct SaveOptionsSettings : ::testing::Test {
    test::MacroRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    SaveOptionsSettings()
    {
        sys.DefinitionsFile = root / "Kestramark.def";
        sys.Upgraded = true;
        sys.DatabaseFolder = FolderWithDelimiter(root / "new data");
        std::filesystem::create_directories(sys.DatabaseFolder);
        // The settings path still points at another folder than the database, and that difference
        // is what the save has to settle.
        sys.SettingsFile = root / "old/Kestramark.ini";
    }
};

TEST_F(SaveOptionsSettings, TheSettingsFileFollowsAChangedDatabaseFolder)
{
    sys.CandNoLabel = "Student Number";
    TReportOptions itemAnalysis;
    itemAnalysis.StandardDeviation = true;
    // The km:: is needed: inside a TEST_F body the plain name finds the fixture class, which hides
    // the function.
    ASSERT_TRUE(km::SaveOptionsSettings(sys, itemAnalysis, {3, "/ocr/", "/vue/"}, root / "tollomr.ini", messages));
    // The save changes the path in sys itself, so the caller goes on with the file beside the new
    // database.
    EXPECT_EQ(sys.SettingsFile.parent_path(), root / "new data");
    const ini::IniFile settings(sys.SettingsFile);
    EXPECT_EQ(settings.readString("Display", "CandNoLabel", ""), "Student Number");
    EXPECT_TRUE(settings.sectionExists("ItemAnalysis"));
    // In memory the folder ends in the delimiter FolderWithDelimiter added, but the definitions
    // file has to hold it with a backslash at the end.
    EXPECT_EQ(ini::IniFile(sys.DefinitionsFile).readString("Folder", "Database", "").back(), '\\');
    EXPECT_EQ(ini::IniFile(root / "tollomr.ini").readInteger("Capture", "Device", 0), 3);
}

TEST_F(SaveOptionsSettings, AFileThatCannotBeWrittenIsReportedNotTakenAsSaved)
{
    // A folder where the reader settings file should be: no write can succeed.
    std::filesystem::create_directories(root / "tollomr.ini");
    // The scripted message has to name the file that failed, and the false result tells the caller
    // that not everything was saved.
    messages.expect(MessageType::Error, "tollomr.ini", mrOk);
    EXPECT_FALSE(km::SaveOptionsSettings(sys, TReportOptions{}, {}, root / "tollomr.ini", messages));
}

} // namespace
} // namespace km
