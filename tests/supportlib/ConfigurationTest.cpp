/*
 * Checks the error texts, the configuration read from a host program's version block, and the
 * registry key and data folder derived from a configuration. The tests of the block write a small
 * ELF file into a temporary root and let ReadVersionInfo fill a fresh TqmConfiguration from it.
 * The context tests set the fields by hand instead, and leave the vendor at its default where it
 * is not the point.
 */
#include "supportlib/Configuration.h"
#include "supportlib/Context.h"
#include "supportlib/ErrorCodes.h"

#include "support/TempRoot.h"
#include "support/VersionFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::qm {
namespace {

TEST(ErrorCodes, DescribesKnownAndUnknownCodes)
{
    EXPECT_EQ(ErrorDescription(34), "Error 34: Update error");
    EXPECT_EQ(ErrorDescription(35), "Error 35: Too many consequent errors while checking for updates");
    EXPECT_EQ(ErrorDescription(99), "Error 99: Unknown error");
    EXPECT_EQ(ErrorDescription(-1), "Error -1: Unknown error");
}

TEST(Configuration, MajorAndAppVersionsFollowTheDottedParts)
{
    // What follows the first dot becomes 0, so "3.2" gives "3.0". Text without a dot, or with
    // nothing before it, comes back unchanged.
    const struct { const char* in; const char* major; } majors[] = {{"3.2", "3.0"}, {"7", "7"}, {".5", ".5"}, {"3.0", "3.0"}, {"", ""}};
    for (const auto& m : majors) {
        SCOPED_TRACE(m.in);
        EXPECT_EQ(GetMajorVersion(m.in), m.major);
    }
    // The first two parts are kept, so "4.12.7" gives "4.12". Empty text or a missing first part
    // falls back to "1.0", where GetMajorVersion would return its input.
    EXPECT_EQ(appVersionOf("3.0.0.0"), "3.0");
    EXPECT_EQ(appVersionOf("4.12.7"), "4.12");
    EXPECT_EQ(appVersionOf(""), "1.0");
    EXPECT_EQ(appVersionOf(".9"), "1.0");
}

TEST(Configuration, ReadsTheHostsVersionBlockAndFindsKeysCaseBlind)
{
    test::TempRoot root;
    auto content = test::productVersionContent();
    // Only this value is pinned, so that AppVersion must come out as "3.0"; the other strings are
    // the fixture's.
    for (auto& [key, value] : content.strings)
        if (key == "ProductVersion")
            value = "3.0.0.0";
    const auto block = version::writeVersionBlock(content);
    const auto host = root.write("host", test::elfWithVersionSection(block));

    TqmConfiguration configuration;
    ReadVersionInfo(configuration, host);
    // An assertion that ends the test, because versionInfo is dereferenced below.
    ASSERT_TRUE(configuration.versionInfo.has_value());
    EXPECT_EQ(configuration.AppName, "Kestramark");
    EXPECT_EQ(configuration.Vendor, "Tollvane");
    EXPECT_EQ(configuration.AppVersion, "3.0");
    EXPECT_EQ(GetMajorVersion(configuration.AppVersion), "3.0");
    EXPECT_EQ(configuration.UpdateAppCode, "KM");
    // The lower-case key must find FileVersion, which is also the source of UpdateVersion. The
    // check that follows makes sure that the two are not merely both empty.
    EXPECT_EQ(versionValue(*configuration.versionInfo, "fileversion"), configuration.UpdateVersion);
    EXPECT_FALSE(configuration.UpdateVersion.empty());
    EXPECT_EQ(versionValue(*configuration.versionInfo, "NoSuchKey"), std::nullopt);
}

TEST(Configuration, AHostWithoutABlockKeepsTheDefaults)
{
    test::TempRoot root;
    // A well-formed ELF file without a version section, so the missing block is what is tested,
    // not an unreadable file.
    const auto host = root.write("plain", test::elfWithSections({{".text", {1, 2, 3}}}));
    TqmConfiguration configuration;
    ReadVersionInfo(configuration, host);
    EXPECT_FALSE(configuration.versionInfo.has_value());
    EXPECT_EQ(configuration.AppName, "Unknown");
    EXPECT_EQ(configuration.Vendor, "Tollvane");
    EXPECT_EQ(configuration.AppVersion, "1.0");
    EXPECT_TRUE(configuration.UpdateAppCode.empty());
    EXPECT_TRUE(configuration.UpdateVersion.empty());
}

TEST(Context, RegistryKeyReplacesReservedCharactersAnywhere)
{
    TqmConfiguration configuration;
    configuration.Vendor = "A:B";
    configuration.AppName = "Kestra<mark>?";
    configuration.AppVersion = "3.2";
    // Each reserved character becomes one underscore, so ">?" gives two. The version is cut to its
    // major form, 3.2 to 3.0, and the key ends in a backslash.
    EXPECT_EQ(GetRegistryKey(configuration), "Software\\A_B\\Quillmere\\Kestra_mark__\\3.0\\");
    // Two characters to look for but only one replacement: the text stays as it is.
    EXPECT_EQ(ReplaceChars("abc", "ab", "x"), "abc");
}

TEST(Context, DataFolderIsCreatedUnderTheCommonDataFolder)
{
    test::TempRoot root;
    TqmConfiguration configuration;
    configuration.AppName = "Kestramark";
    configuration.AppVersion = "3.0";
    // Vendor is not set, so the default has to appear in the path. The folder must lie under the
    // temporary root, away from the machine's own data.
    const auto folder = GetDataFolder(configuration, folders::systemFolderSource());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_THAT(folder.string(), ::testing::StartsWith(root.path().string()));
    EXPECT_THAT(folder.string(), ::testing::EndsWith("Tollvane/Kestramark/3.0/"));
}

} // namespace
} // namespace km::qm
