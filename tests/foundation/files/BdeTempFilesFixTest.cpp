// The engine's private temp folder.
#include "foundation/files/BdeTempFilesFix.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace km {
namespace {

namespace fs = std::filesystem;

// Checks that the engine's temp folder is a real directory open to its user alone, and that
// another name is found when the usual one is taken. This helper uses lstat, so a symbolic link
// shows up as a link and not as the folder behind it; the directory checks on its result depend on
// that.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

TEST(TBdeTempFilesManager, MakesAFolderOnlyTheUserCanReach)
{
    test::TempRoot root;
    const TBdeTempFilesManager manager(root / "tmp", "Kestramark");
    EXPECT_EQ(manager.Directory, (root / "tmp/Kestramark-BDE").string());
    EXPECT_TRUE(S_ISDIR(modeOf(manager.Directory)));
    EXPECT_EQ(modeOf(manager.Directory) & 0777, 0700u);

    // An existing folder of ours that others could enter is closed.
    ::chmod(manager.Directory.c_str(), 0777);
    const TBdeTempFilesManager again(root / "tmp", "Kestramark");
    EXPECT_EQ(again.Directory, manager.Directory);
    EXPECT_EQ(modeOf(again.Directory) & 0777, 0700u);
}

TEST(TBdeTempFilesManager, NeverUsesALinkOrFilePlantedUnderItsName)
{
    test::TempRoot root;
    fs::create_directories(root / "tmp");
    fs::create_directory(root / "attacker");
    fs::create_directory_symlink(root / "attacker", root / "tmp/Kestramark-BDE");
    root.write("tmp/Other-BDE", std::string_view("a file"));
    // One name is taken by a link and the other by a plain file. Both must lead to a new folder
    // whose name goes on after "-BDE-".
    for (const char* program : {"Kestramark", "Other"}) {
        const TBdeTempFilesManager manager(root / "tmp", program);
        const std::string prefix = (root / "tmp").string() + "/" + program + "-BDE-";
        EXPECT_EQ(manager.Directory.rfind(prefix, 0), 0u) << manager.Directory;
        EXPECT_TRUE(S_ISDIR(modeOf(manager.Directory)));
        EXPECT_EQ(modeOf(manager.Directory) & 0777, 0700u);
    }
}

TEST(TBdeTempFilesManager, FallsBackToNothingWhenNoFolderCanBeMade)
{
    test::TempRoot root;
    // A plain file stands where the parent folder should be, so nothing can be created below it,
    // whatever rights the test runs with.
    const auto blocker = root.write("plain", std::string_view("x"));
    const TBdeTempFilesManager manager(blocker / "tmp", "Kestramark");
    EXPECT_EQ(manager.Directory, "");
}

TEST(TBdeTempFilesManager, TheProcessInstanceLivesInTheProgramsTempFolder)
{
    test::TempRoot root;
    // The root is set up before this call, because the folder is expected below it.
    const std::string dir = BdeTempFilesManager().Directory;
    EXPECT_NE(dir.find("-BDE"), std::string::npos) << dir;
    EXPECT_EQ(dir.rfind(root.path().string(), 0), 0u) << dir;
}

} // namespace
} // namespace km
