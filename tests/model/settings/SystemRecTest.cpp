// The settings record with its definitions and settings files, in a temporary tree.
#include "foundation/services/FolderPicker.h"
#include "foundation/services/KeyState.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/MacroRoot.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

using namespace km;
using km::ini::IniFile;
using km::ini::MemIniFile;
using km::test::readText;
using km::test::ScriptedMessages;
using km::test::TempRoot;

using km::test::MacroRoot;
using testing::ElementsAre;

namespace {

// Relative to the temporary root. The trailing slash matters because file names are appended to it
// directly as text in several tests.
const char* const kDataFolder = "CommonAppData/Tollvane/Kestramark/All Versions/";

// Hands out the scripted answers in order and records each caption. Once the answers run out it
// returns nullopt, which is how a cancelled dialog looks to the caller, so a test without answers
// tests cancelling.
class ScriptedPicker final : public FolderPicker {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<std::string> captions;
    std::optional<std::filesystem::path> selectDirectory(std::string_view caption, const std::filesystem::path&) override
    {
        captions.emplace_back(caption);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Both keys are up unless a test sets them, so an ordinary start is the default.
class HeldKeys final : public KeyState {
public:
    bool ctrl = false;
    bool shift = false;
    bool ctrlDown() const override { return ctrl; }
    bool shiftDown() const override { return shift; }
};

struct Startup {
    ScriptedMessages messages;
    ScriptedPicker picker;
    HeldKeys keys;
    SettingsServices services() { return {messages, picker, keys}; }
};

} // namespace

TEST(SystemRec, FirstStartPutsBothFilesInTheCommonDataFolder)
{
    MacroRoot root;
    Startup start;
    TSystemRec sys;
    // InitSystemRec settles the folders and the two file names; LoadSettings comes after it
    // because it works from the settings file named here.
    ASSERT_EQ(InitSystemRec(sys, {"kestramark"}, start.services()), StartupOutcome::Continue);
    EXPECT_EQ(sys.DefaultDataFolder, root / kDataFolder);
    EXPECT_EQ(sys.DatabaseFolder, root / kDataFolder);
    EXPECT_EQ(sys.DefinitionsFile, root / kDataFolder / "Kestramark.def");
    EXPECT_EQ(sys.SettingsFile, root / kDataFolder / "Kestramark.ini");
    EXPECT_TRUE(sys.Upgraded);

    // Both keys held while the settings load switch on RepairMode. They are set after
    // InitSystemRec, so it is LoadSettings that has to look at them.
    start.keys.ctrl = start.keys.shift = true;
    LoadSettings(sys, start.services());
    EXPECT_TRUE(sys.RepairMode);
    EXPECT_EQ(sys.ResponseFolder, root / "Documents/Kestramark/My Exams/");
    EXPECT_TRUE(std::filesystem::is_directory(sys.ResponseFolder));
    SaveSettings(sys);
    SaveDatabaseFolder(sys);

    const IniFile settings(sys.SettingsFile);
    // Folders are stored with a macro for the system part and with backslashes, whatever separator
    // the running platform uses. The macro stands for the folder including its final separator, so
    // none follows it.
    EXPECT_EQ(settings.readString("Folder", "Response Files", ""), "%MyDocuments%Kestramark\\My Exams\\");
    const IniFile definitions(sys.DefinitionsFile);
    EXPECT_EQ(definitions.readString("Folder", "Database", ""), "%CommonAppData%Tollvane\\Kestramark\\All Versions\\");
    EXPECT_EQ(definitions.readString("Folder", "Upgraded", ""), "1");
}

TEST(SystemRec, AnEmptySettingsFileGivesEveryDefaultAndSavesThemBack)
{
    TSystemRec sys;
    // Set before reading, because the response folder falls back to this value when the file names
    // none, as checked further down.
    sys.DefaultResponseFolder = "/data/My Exams/";
    ReadSettingsKeys(sys, MemIniFile(""));
    MemIniFile saved;
    WriteSettingsKeys(sys, saved);
    // The keys expected after saving pure defaults, as the text found in the file: switches appear
    // as 0 or 1 and numbers in decimal.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"Startup", "UseShortNames", "0"}, {"Startup", "ReopenRecent", "1"}, {"Startup", "SingleClickCand", "1"},
        {"Startup", "ShowTipAtStart", "0"}, {"Startup", "CandListOrder", "0"}, {"Startup", "QueryOnExit", "0"},
        {"Startup", "AllowTestQns", "1"}, {"Startup", "IncludeTestQns", "1"},
        {"Exam", "CheckCorrectAnswers", "0"}, {"Exam", "NegativeScoring", "0"}, {"Exam", "NegativeZero", "0"},
        {"Exam", "AllowNegativePercent", "1"}, {"Exam", "DisableFirst", "1"},
        {"Capture", "StopOnError", "1"}, {"Capture", "StopOnMissing", "0"}, {"Capture", "StopOnBlank", "1"},
        {"Capture", "AutoOverwrite", "0"}, {"Capture", "ShowScanSummary", "1"}, {"Capture", "RejectCandNoErrors", "0"},
        {"Capture", "FirstMissing", "0"}, {"Capture", "PercentMissing", "0"}, {"Capture", "CandsWarning", "0"},
        {"Display", "CandNoLabel", "Candidate Number"}, {"Display", "CandNameLabel", "Candidate Name"},
        {"Display", "ErrorColour", "255"}, {"Display", "AuditColour", "16711680"}, {"Display", "QuickSearchMode", "0"},
        {"Display", "QuickSearchText", ""}, {"Display", "QuickSearchExactMatch", "0"},
        {"Display", "ShowResponsesAfterSearch", "1"}, {"Display", "QuickSearchBackward", "0"},
        {"Display", "QuickSearchSelected", "0"}, {"Display", "Test No", "Exam Number"},
        {"Files/Dirs", "UserExtension", "csv"}, {"Files/Dirs", "ExportExtension", "csv"},
        {"Files/Dirs", "ForceExpExt", "0"}, {"Files/Dirs", "ForceImport", "0"}, {"Files/Dirs", "ParentDir", ""},
        {"Files/Dirs", "UseParentDir", "0"},
        {"Reporting", "Header", "Tollvane Kestramark Report"}, {"Reporting", "HeaderFont", "Arial"},
        {"Reporting", "HeaderSize", "12"}, {"Reporting", "HeaderStyle", ""}, {"Reporting", "HeaderColour", "0"},
        {"Reporting", "BodyFont", "Arial"}, {"Reporting", "BodySize", "11"}, {"Reporting", "BodyStyle", ""},
        {"Reporting", "BodyColour", "0"}, {"Reporting", "ReportFooter", "1"}, {"Reporting", "OpenReportFiles", "0"},
        {"Certainty Marking", "Count", "3"}, {"Certainty Marking", "Correct0", "1"}, {"Certainty Marking", "Correct1", "2"},
        {"Certainty Marking", "Correct2", "3"}, {"Certainty Marking", "Wrong0", "0"}, {"Certainty Marking", "Wrong1", "-1"},
        {"Certainty Marking", "Wrong2", "-2"}, {"Certainty Marking", "Show Raw", "0"},
        {"Certainty Marking", "No Response", "0"}, {"Certainty Marking", "Correct No Response", "0"},
        {"Certainty Marking", "Max Incorrect", "10"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        // Existence is checked first because some defaults are empty text; reading a missing key
        // with the fallback "" would look the same.
        ASSERT_TRUE(saved.valueExists(k.section, k.key));
        EXPECT_EQ(saved.readString(k.section, k.key, ""), k.value);
    }
    // Read-only labels and switched-off scores are never written.
    for (const char* key : {"Test Date", "Subject"})
        EXPECT_FALSE(saved.valueExists("Display", key));
    // The score is left out because No Response is 0, and Correct3 because three levels use the
    // numbers 0 to 2.
    EXPECT_FALSE(saved.valueExists("Certainty Marking", "No Response Score"));
    EXPECT_FALSE(saved.valueExists("Certainty Marking", "Correct3"));
    // The two labels that are not saved still get their defaults on reading.
    EXPECT_EQ(sys.TestDateLabel, "Exam Date");
    EXPECT_EQ(sys.SubjectLabel, "Subject");
    EXPECT_EQ(sys.ResponseFolder, "/data/My Exams/");

    // Save, load, save again: the same text.
    TSystemRec again;
    // Comparing whole texts also covers keys missing from the table above: any value that reads
    // back differently from how it was written changes the second text.
    ReadSettingsKeys(again, saved);
    MemIniFile savedAgain;
    WriteSettingsKeys(again, savedAgain);
    EXPECT_EQ(savedAgain.text(), saved.text());
}

TEST(SystemRec, ChangedSettingsSurviveSaveAndLoad)
{
    TSystemRec sys;
    // Loads the defaults first, so the record is complete and the changes below are the only
    // differences from a fresh one.
    ReadSettingsKeys(sys, MemIniFile(""));
    sys.UseShortNames = true;
    sys.CandListOrder = 2;
    sys.PercentMissing = 40;
    sys.QuickSearchText = "Smith";
    sys.HeaderFont = {"Liberation Serif", 14, "Bold;Italic;", 255};
    // The score is written only together with this switch, so both must be set for the comparison
    // of the whole certainty settings to hold.
    sys.CertaintyMarkSettings.NoResponse = true;
    sys.CertaintyMarkSettings.NoResponseScore = -1;
    sys.MRUList = {"a.res", "b.res"};
    MemIniFile saved;
    WriteSettingsKeys(sys, saved);

    TSystemRec loaded;
    ReadSettingsKeys(loaded, saved);
    EXPECT_TRUE(loaded.UseShortNames);
    EXPECT_EQ(loaded.CandListOrder, 2);
    EXPECT_EQ(loaded.PercentMissing, 40);
    EXPECT_EQ(loaded.QuickSearchText, "Smith");
    EXPECT_EQ(loaded.HeaderFont, sys.HeaderFont);
    EXPECT_EQ(loaded.CertaintyMarkSettings, sys.CertaintyMarkSettings);
    EXPECT_EQ(loaded.MRUList, sys.MRUList);
}

// Values outside a field's range are moved to its nearest end rather than cut to its width.
// Cutting would turn 256 into 0 in eight bits and 70000 into 4464 in sixteen.
TEST(SystemRec, NarrowFieldsAreHeldToTheirRange)
{
    TSystemRec sys;
    ReadSettingsKeys(sys, MemIniFile("[Capture]\r\nPercentMissing=300\r\nFirstMissing=-4\r\n"
                                     "[Display]\r\nQuickSearchMode=256\r\n[Startup]\r\nCandListOrder=70000\r\n"));
    EXPECT_EQ(sys.PercentMissing, 255);
    EXPECT_EQ(sys.FirstMissing, 0);
    EXPECT_EQ(sys.QuickSearchMode, 255);
    EXPECT_EQ(sys.CandListOrder, 32767);
}

TEST(SystemRec, CertaintyLevelsFollowTheCountHeldToTwoToFive)
{
    // Counts below 2 become 2 and counts above 5 become 5. Text that is not a number gives the
    // default of 3 levels, hence the tags 123.
    const struct {
        const char* count;
        const char* tags;
    } cases[] = {{"2", "12"}, {"5", "12345"}, {"9", "12345"}, {"0", "12"}, {"-3", "12"}, {"x", "123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        TCertaintyMarkSettings cm;
        ReadCertaintyMarkSettings(cm, MemIniFile(std::string("[Certainty Marking]\r\nCount=") + c.count
                                                 + "\r\nCorrect1=7\r\nCorrect2=8\r\n"));
        EXPECT_EQ(cm.LevelTags, c.tags);
        // There is one tag character per level, so the count and the tags must change together.
        EXPECT_EQ(cm.LevelCount, static_cast<int>(cm.LevelTags.size()));
        EXPECT_EQ(cm.CorrectMarks[1], 7);
        EXPECT_EQ(cm.CorrectMarks[2], cm.LevelCount > 2 ? 8 : 3); // unread at count 2: its default
    }

    // Saving two levels leaves a stale key of a higher level as it is.
    MemIniFile ini("[Certainty Marking]\r\nCorrect3=9\r\n");
    TCertaintyMarkSettings two;
    two.LevelCount = 2;
    WriteCertaintyMarkSettings(two, ini);
    EXPECT_EQ(ini.readString("Certainty Marking", "Correct3", ""), "9");
    // Two levels write the numbers 0 and 1, so no key for number 2 may appear.
    EXPECT_FALSE(ini.valueExists("Certainty Marking", "Correct2"));
}

TEST(SystemRec, FileListsKeepFiveAndTheirNumbers)
{
    TSystemRec sys;
    // One more than the five that are saved; the sixth is dropped from the end, which is the
    // oldest entry since new files are added at the front.
    sys.OpenedList = {"1.res", "2.res", "3.res", "4.res", "5.res", "6.res"};
    // The empty entry in the middle tests numbering: it gets no key, yet c.res is still saved as
    // File3 and not moved up to File2.
    sys.MRUList = {"a.res", "", "c.res"};
    // An old fourth entry that must be gone after saving a shorter list. This differs from the
    // certainty levels, where a key beyond the count is left in place.
    MemIniFile ini("[MRU List]\r\nFile4=stale.res\r\n");
    WriteSettingsKeys(sys, ini);
    EXPECT_THAT(ini.readSectionValues("Opened List"),
                ElementsAre("File1=1.res", "File2=2.res", "File3=3.res", "File4=4.res", "File5=5.res"));
    EXPECT_THAT(ini.readSectionValues("MRU List"), ElementsAre("File1=a.res", "File3=c.res"));

    TSystemRec loaded;
    ReadSettingsKeys(loaded, ini);
    // Loading skips the missing File2 and closes the gap, so the list comes back with two entries.
    EXPECT_THAT(loaded.MRUList, ElementsAre("a.res", "c.res"));
    EXPECT_EQ(loaded.OpenedList.size(), 5u);
}

TEST(SystemRec, AMissingDatabaseFolderIsAskedForAndCancellingEndsTheProgram)
{
    MacroRoot root;
    // The definitions file exists but names a folder that does not, which is what brings up the
    // warning and the folder dialog.
    root.write(std::string(kDataFolder) + "Kestramark.def", "[Folder]\r\nDatabase=/nowhere/at/all/\r\n");
    Startup start;
    start.messages.expect(MessageType::Warning, "Please select a valid Kestramark database folder. By default it is \"");
    TSystemRec sys;
    // The picker has no scripted answers, so the dialog counts as cancelled and the start ends
    // there. The single caption shows that the user is not asked a second time after cancelling.
    EXPECT_EQ(InitSystemRec(sys, {"kestramark"}, start.services()), StartupOutcome::EndProgram);
    EXPECT_THAT(start.picker.captions, ElementsAre("Select a directory"));
}

TEST(SystemRec, AChosenDatabaseFolderIsStoredAsChosen)
{
    MacroRoot root;
    const auto def = root.write(std::string(kDataFolder) + "Kestramark.def", "[Folder]\r\nDatabase=/nowhere/at/all/\r\n");
    std::filesystem::create_directories(root / "MyData");
    Startup start;
    // Two warnings are expected because the first folder picked does not exist either: the
    // question is repeated until a valid folder is chosen or the dialog is cancelled.
    start.messages.expect(MessageType::Warning, "database folder");
    start.messages.expect(MessageType::Warning, "database folder");
    start.picker.answers = {root / "also-missing", root / "MyData"};
    TSystemRec sys;
    ASSERT_EQ(InitSystemRec(sys, {"kestramark"}, start.services()), StartupOutcome::Continue);
    // The picked path had no final separator; the stored folder gets one, so that file names can
    // be appended to it.
    EXPECT_EQ(sys.DatabaseFolder, root / "MyData/");
    EXPECT_TRUE(sys.Upgraded);
    // Read from the file itself, since the choice has to be on disk for the next start to find it.
    const auto stored = IniFile(def).readString("Folder", "Database", "");
    EXPECT_EQ(stored.find('%'), std::string::npos); // without path macros
    EXPECT_NE(stored.find("MyData"), std::string::npos);
    // The settings file goes with the (upgraded) database folder.
    EXPECT_EQ(sys.SettingsFile, root / "MyData/Kestramark.ini");
}

TEST(SystemRec, DataFilesMoveOutOfTheProgramFolderOnce)
{
    MacroRoot root;
    const std::string old = "ProgramFiles/Tollvane/Kestramark/Data/";
    // Points the database at the old folder inside the program folder, the condition under which
    // the data files are moved.
    root.write(std::string(kDataFolder) + "Kestramark.def", "[Folder]\r\nDatabase=" + (root / old).string() + "\r\n");
    // Letter case is mixed on purpose: names and extensions must be recognised in either case even
    // where the file system tells them apart.
    root.write(old + "EXAMS.DBF", "old exams");
    root.write(old + "exams.mdx", "old index");
    root.write(old + "gradschm.dbf", "old grades");
    root.write(old + "sheet.dec", "decode");
    root.write(old + "Sheet.SDN", "definition");
    root.write(old + "other.txt", "not data");
    // A newer table already in the data folder is never replaced by the old one.
    root.write(std::string(kDataFolder) + "exams.dbf", "newer exams");

    Startup start;
    TSystemRec sys;
    ASSERT_EQ(InitSystemRec(sys, {"kestramark"}, start.services()), StartupOutcome::Continue);
    // InitSystemRec only notices that the move is still to be done; the copying happens in
    // LoadSettings, so the two calls must come in this order.
    EXPECT_FALSE(sys.Upgraded);
    LoadSettings(sys, start.services());

    const auto data = root / kDataFolder;
    EXPECT_EQ(sys.DatabaseFolder, data);
    EXPECT_EQ(readText(data / "exams.dbf"), "newer exams");
    // EXAMS.DBF counts as the same table as the exams.dbf already there. A second copy differing
    // in letter case would leave two versions of one table side by side.
    EXPECT_FALSE(std::filesystem::exists(data / "EXAMS.DBF"));
    EXPECT_EQ(readText(data / "exams.mdx"), "old index");
    EXPECT_EQ(readText(data / "gradschm.dbf"), "old grades");
    EXPECT_TRUE(std::filesystem::exists(data / "sheet.dec"));
    EXPECT_TRUE(std::filesystem::exists(data / "Sheet.SDN"));
    // Files of other kinds in the old folder are not taken along.
    EXPECT_FALSE(std::filesystem::exists(data / "other.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / old / "EXAMS.DBF")); // nothing deleted at the source

    const IniFile definitions(sys.DefinitionsFile);
    // The mark and the new folder are both written to the definitions file, so the next start goes
    // straight to the new folder and does not copy again.
    EXPECT_EQ(definitions.readString("Folder", "Upgraded", ""), "1");
    EXPECT_EQ(definitions.readString("Folder", "Database", ""), "%CommonAppData%Tollvane\\Kestramark\\All Versions\\");
}

TEST(SystemRec, AFailedMigrationCopyWarnsNamingTheFolder)
{
    MacroRoot root;
    const std::string responses = "ProgramFiles/Tollvane/Kestramark/Responses/";
    // Upgraded=0 states that the move is still due, and no database folder is named, so this test
    // concerns the response files alone.
    root.write(std::string(kDataFolder) + "Kestramark.def", "[Folder]\r\nUpgraded=0\r\n");
    root.write(std::string(kDataFolder) + "Kestramark.ini", "[Folder]\r\nResponse Files=" + (root / responses).string() + "\r\n");
    root.write(responses + "maths.res", "x");
    // The default response folder cannot be made: a file is in its way.
    root.write("Documents/Kestramark/My Exams", "in the way");

    Startup start;
    // The warning has to contain the source folder, which tells the user where the files that were
    // not copied still are.
    start.messages.expect(MessageType::Warning, (root / responses).string());
    TSystemRec sys;
    ASSERT_EQ(InitSystemRec(sys, {"kestramark"}, start.services()), StartupOutcome::Continue);
    LoadSettings(sys, start.services());
    // After a failed copy the setting keeps pointing at the old folder, so maths.res can still be
    // found.
    EXPECT_EQ(sys.ResponseFolder, root / responses); // unchanged
    // The record counts as upgraded even though this copy failed.
    EXPECT_TRUE(sys.Upgraded);
}
