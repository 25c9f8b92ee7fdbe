// Writability probes: true and false where they should be, and nothing changed.
#include "foundation/files/TvPaths.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace km;
using km::test::readText;
using km::test::TempRoot;

namespace {

std::size_t entriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(TvPathsWritable, ProbesAnswerWithoutChangingWhatTheyTest)
{
    TempRoot root;
    // CI runs as root, where permissions do not stop a write: a path under a
    // regular file is what cannot be written.
    const auto blocker = root.write("blocker", "x");
    const auto ini = root.write("data/settings.ini", "[Test]\r\nTest=mine\r\n");
    const auto userTemp = root.write("data/temp.tmp", "the user's own");
    ::chmod(ini.c_str(), 0444);

    EXPECT_TRUE(IsDirWritable(root / "data"));
    EXPECT_TRUE(IsDirWritable(root / "DATA")); // found case-blind
    EXPECT_FALSE(IsDirWritable(root / "missing"));
    EXPECT_FALSE(IsDirWritable(blocker / "sub"));
    EXPECT_FALSE(IsDirWritable(blocker));

    EXPECT_TRUE(IsFileWritable(ini));
    EXPECT_TRUE(IsFileWritable(root / "data/new.txt"));
    EXPECT_FALSE(IsFileWritable(blocker / "new.txt"));
    EXPECT_FALSE(IsFileWritable(root / "data"));

    EXPECT_TRUE(IsIniWritable(ini, false));
    EXPECT_TRUE(CanWriteIniFile(ini));
    EXPECT_FALSE(IsIniWritable(blocker / "x.ini", true));

    // Nothing tested was changed: the section [Test], the user's temp.tmp,
    // the file's permissions; and no scratch file is left behind.
    EXPECT_EQ(readText(ini), "[Test]\r\nTest=mine\r\n");
    EXPECT_EQ(readText(userTemp), "the user's own");
    struct stat st {};
    ::stat(ini.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(entriesIn(root / "data"), 2u);
}

TEST(TvPathsWritable, AMissingSettingsFileIsMadeOnlyWhenAskedFor)
{
    TempRoot root;
    const auto file = root / "Kestramark.ini";
    EXPECT_FALSE(IsIniWritable(file, false));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(IsIniWritable(file, true));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}
