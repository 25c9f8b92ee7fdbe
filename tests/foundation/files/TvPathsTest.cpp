// Product folders under the root override and the settings-file search.
#include "foundation/files/TvPaths.h"
#include "foundation/files/TvPathFunctions.h"
#include "support/MacroRoot.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km;
using km::test::readText;
using km::test::TempRoot;

using km::test::MacroRoot;

// The expected folders are spelled from the same version texts the code under test uses, so the
// cases hold whatever those texts are.
TEST(TvPaths, ProductFoldersAreMadeUnderTheirMacroFolders)
{
    // Every expected path is built on this root, so it has to stand before the first folder call
    // is made.
    MacroRoot root;
    // This test program has no version block of its own, so the version
    // macros give their stand-in text; the folder shapes are what counts.
    const std::string company = TextDecode("%CompanyName%");
    const std::string product = TextDecode("%ProductName%");
    const std::string version = TextDecode("%ProductVersion%");
    const std::string major = TextDecode("%MajorVersion%");
    // The folder functions run while this array is being filled, so all the folders have been
    // asked for before the loop looks at the disk. For the application data folders true gives
    // "All Versions" and false the version text. For the documents folder true adds nothing to the
    // product name, and false adds a space and the major version.
    const struct {
        std::filesystem::path folder;
        std::string expected;
    } cases[] = {
        {GetCommonAppDataFolder(true), "CommonAppData/" + company + "/" + product + "/All Versions/"},
        {GetCommonAppDataFolder(false), "CommonAppData/" + company + "/" + product + "/" + version + "/"},
        {GetCompanyCommonFolder(), "CommonAppData/" + company + "/Common/"},
        {GetCompanyCommonAppDataFolder("Sub"), "CommonAppData/" + company + "/Sub/"},
        {GetCompanyAppDataFolder(), "AppData/" + company + "/"},
        {GetLocalAppDataFolder(true, "Logs"), "LocalAppData/" + company + "/" + product + "/All Versions/Logs/"},
        {GetMyDocumentsFolder(true, "My Exams"), "Documents/" + product + "/My Exams/"},
        {GetMyDocumentsFolder(false), "Documents/" + product + " " + major + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.folder, root / c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    }
    EXPECT_EQ(GetBugReportFileName(), root / ("Documents/" + product + "/bugreport.txt"));
    EXPECT_EQ(GetProductName(), product);
}

TEST(TvPaths, FindFileTakesTheFirstWritableFolder)
{
    MacroRoot root;
    // A regular file cannot hold a folder, so creating anything below it fails whatever the user's
    // permissions are.
    const auto blocker = root.write("blocker", "a file, so nothing can be made under it");
    const std::vector<std::string> folders{(blocker / "first").string(), (root / "second").string()};
    // Neither folder exists yet. "first" cannot be made under the blocker, so the answer moves on
    // to "second", and the path is given although no such file is there.
    EXPECT_EQ(FindFile({"Kestramark.ini"}, folders, kFindFileFirstWritable), root / "second/Kestramark.ini");
    // No folder writable: the last one's candidate.
    EXPECT_EQ(FindFile({"Kestramark.ini"}, {(blocker / "a").string(), (blocker / "b").string()}, kFindFileFirstWritable),
              blocker / "b/Kestramark.ini");
    // Without a name there is no candidate to build, so the answer is an empty path even though
    // the folders are given.
    EXPECT_TRUE(FindFile({}, folders, 3).empty());
}

TEST(TvPaths, FindFileCopiesAnOlderFileIntoPlaceOnlyWhenAsked)
{
    MacroRoot root;
    // The name on disk is in capitals while the search asks for "kmwin.ini", so the match has to
    // be case-blind and the answer has to keep the spelling on disk.
    const auto older = root.write("third/KMWIN.INI", "[Startup]\r\nReopenRecent=0\r\n");
    const std::vector<std::string> folders{(root / "first").string(), (root / "second").string(), (root / "third").string()};
    const std::vector<std::string> names{"Kestramark.ini", "kmwin.ini"};

    // With no flags the search only reports where a file already is, here the second name in the
    // third folder.
    EXPECT_EQ(FindFile(names, folders, 0), older);
    EXPECT_FALSE(std::filesystem::exists(root / "first/Kestramark.ini"));

    // The copy takes the first name in the first folder, so third/KMWIN.INI becomes
    // first/Kestramark.ini with the same contents.
    EXPECT_EQ(FindFile(names, folders, kFindFileCopy), root / "first/Kestramark.ini");
    EXPECT_EQ(readText(root / "first/Kestramark.ini"), readText(older));
    // Now the target exists and is the answer; the older file is left alone.
    EXPECT_EQ(FindFile(names, folders, kFindFileCopy), root / "first/Kestramark.ini");
}

TEST(TvPaths, FindFileNeverCopiesAFileOntoItselfInOtherCase)
{
    MacroRoot root;
    const auto existing = root.write("first/KESTRAMARK.INI", "[A]\r\nx=1\r\n");
    // Both entries lead to the one folder on disk when names are matched case-blind, so the file
    // found and the place to copy it to are the same file.
    const std::vector<std::string> folders{(root / "first").string(), (root / "FIRST").string()};
    EXPECT_EQ(FindFile({"Kestramark.ini"}, folders, 3), existing);
    // A single entry shows that no second file in the other spelling was made beside the existing
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "first"), {}), 1);
    EXPECT_EQ(readText(existing), "[A]\r\nx=1\r\n");
}
