// File sizes, folder copy and emptiness, path joining, the temp folder and
// deleting by mask.
#include "foundation/files/FileUtils.h"

#include "foundation/controls/DBTools.h"
#include "platform/Error.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace km {
namespace {

namespace fs = std::filesystem;

// Where both sides bring a separator one is dropped, and where neither does one is added. An empty
// side gives back the other unchanged, so "" with "b" stays the relative "b" and does not become
// "/b".
TEST(FileUtils, JoinPathKeepsOneSeparator)
{
    EXPECT_EQ(JoinPath("C:\\a\\", "\\b"), "C:\\a\\b");
    EXPECT_EQ(JoinPath("/home/a/", "/b"), "/home/a/b");
    EXPECT_EQ(JoinPath("/home/a", "b"), "/home/a/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(JoinPath("a", ""), "a");
}

TEST(FileUtils, SizesAndEmptinessOfWhatIsOnDisk)
{
    test::TempRoot root;
    root.write("dir/Data.RES", std::string_view("12345"));
    EXPECT_EQ(GetFileSize64(root / "dir/Data.RES"), 5);
    // The file is stored as Data.RES, so this lookup and the mask below must both ignore letter
    // case.
    EXPECT_EQ(GetFileSize64(root / "dir/data.res"), 5);
    EXPECT_EQ(GetFileSize64(root / "dir/*.res"), 5);
    // A missing file and a missing folder both give 0 instead of raising, so a caller cannot tell
    // them from an empty file by the size.
    EXPECT_EQ(GetFileSize64(root / "dir/none.res"), 0);
    EXPECT_EQ(GetFileSize64(root / "nowhere/x"), 0);

    EXPECT_FALSE(IsFolderEmpty(root / "dir"));
    // A missing folder answers false just like a filled one, so false does not prove that the
    // folder exists.
    EXPECT_FALSE(IsFolderEmpty(root / "missing"));
    fs::create_directory(root / "empty");
    EXPECT_TRUE(IsFolderEmpty(root / "empty"));
}

TEST(FileUtils, ShellCopyFolderCopiesIntoAnExistingFolderAsASubFolder)
{
    test::TempRoot root;
    root.write("src/a.txt", std::string_view("a"));
    root.write("src/sub/b.txt", std::string_view("b"));
    // The target does not exist yet, so it takes the place of src itself: sub/b.txt lands directly
    // below copy.
    ASSERT_TRUE(ShellCopyFolder(root / "src", root / "copy"));
    EXPECT_EQ(test::readText(root / "copy/sub/b.txt"), "b");
    fs::create_directory(root / "into");
    // The trailing separator on the source must not lose the name "src", which becomes the
    // sub-folder here.
    ASSERT_TRUE(ShellCopyFolder(root / "src/", root / "into"));
    EXPECT_EQ(test::readText(root / "into/src/a.txt"), "a");
    EXPECT_FALSE(ShellCopyFolder(root / "missing", root / "other"));
}

TEST(FileUtils, TheTempFolderIsTheOnlyKind)
{
    test::TempRoot root;
    const std::string temp = GetFolderOfKind(1);
    EXPECT_EQ(temp, GetLongTempPath());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_EQ(temp.rfind(root.path().string(), 0), 0u); // below the test root
    // The message is checked as well as the type, hence the try block; FAIL catches the case where
    // nothing is thrown.
    try {
        GetFolderOfKind(2);
        FAIL() << "kind 2 accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Not supported");
    }
    std::string longPath;
    EXPECT_TRUE(GetLongFileName(root.path().string(), longPath));
    EXPECT_EQ(longPath, root.path().string());
    EXPECT_FALSE(GetLongFileName((root / "missing").string(), longPath));
    EXPECT_EQ(ParseDisplayPath("/a/b"), "/a/b/");
    EXPECT_EQ(ParseDisplayPath("/a/b/"), "/a/b/");
}

TEST(DeleteFiles, DeletesMatchingFilesOfOneFolderOnly)
{
    test::TempRoot root;
    root.write("work/a.MFT", std::string_view("x"));
    root.write("work/b.mft", std::string_view("x"));
    root.write("work/keep.txt", std::string_view("x"));
    // This folder's own name matches the mask, yet it and the file inside must both survive.
    root.write("work/sub.mft/inner.mft", std::string_view("x"));
    DeleteFiles((root / "work/*.mft").string(), true);
    EXPECT_FALSE(fs::exists(root / "work/a.MFT"));
    EXPECT_FALSE(fs::exists(root / "work/b.mft"));
    EXPECT_TRUE(fs::exists(root / "work/keep.txt"));
    EXPECT_TRUE(fs::exists(root / "work/sub.mft/inner.mft")); // no recursion
    EXPECT_TRUE(fs::exists(root / "work"));                   // not empty: stays

    DeleteFiles((root / "work/*.*").string(), false);
    EXPECT_TRUE(fs::exists(root / "work"));
    // This folder would keep work from being empty, and the last call removes work only once
    // nothing is left in it.
    fs::remove_all(root / "work/sub.mft");
    DeleteFiles((root / "work/*.*").string(), true);
    EXPECT_FALSE(fs::exists(root / "work"));

    // A mask without a folder part deletes nothing.
    root.write("x.tmp", std::string_view("x"));
    DeleteFiles("*.tmp", false);
    DeleteFiles("/*.tmp", false);
    EXPECT_TRUE(fs::exists(root / "x.tmp"));
}

} // namespace
} // namespace km
