/*
 * Checks how a resource bundle, a zip of named entries, is loaded into the process-wide Library
 * and read back as raw entries, text lines and configuration values. Bundles are written into a
 * temporary folder, loaded through library.resources(), then queried by name. The configuration
 * list is parsed on first successful use and kept, while other entries are looked up in the bundle
 * loaded last. Because the Library outlives a test, the fixture resets it around the tests that
 * use it.
 */
#include "supportlib/Library.h"
#include "supportlib/Resources.h"

#include "support/TempRoot.h"
#include "supportlib/TestBundle.h"

#include <gtest/gtest.h>

namespace km::qm {
namespace {

class LibraryFixture : public ::testing::Test {
protected:
    // Library::instance() is shared by the whole process, so a bundle or cached list left by an
    // earlier test would change these results.
    void SetUp() override { Library::instance().reset(); }
    void TearDown() override { Library::instance().reset(); }
    test::TempRoot root;
};

TEST(Resources, ConfiguredNumbersAreDecimalOrDollarHex)
{
    // The whole text must be a number: trailing letters and the 0x form are refused. 99999999999
    // is refused because it does not fit 32 bits, whose signed maximum is 2147483647.
    const struct { const char* text; std::optional<std::int32_t> value; } rows[] = {
        {"30", 30}, {"-5", -5}, {"$1F", 31}, {"$F79577", 0xF79577}, {"abc", std::nullopt}, {"", std::nullopt},
        {"12abc", std::nullopt}, {"0x10", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(configNumber(row.text), row.value);
    }
}

TEST(Resources, MacrosExpandInAnyCase)
{
    TqmConfiguration configuration;
    configuration.AppName = "Kestramark";
    configuration.AppVersion = "3.0";
    // %APPVENDOR% is filled in although the test sets no vendor. %AppNam has no closing percent
    // sign, so it is copied through unchanged.
    EXPECT_EQ(expandMacros("%appname% %APPVENDOR% %AppVersion% %AppNam", configuration),
              "Kestramark Tollvane 3.0 %AppNam");
}

TEST_F(LibraryFixture, ReadsEntriesCaseBlindAndListsValuesWithMacros)
{
    const auto bundle = test::writeBundle(root / "b.zip", {{"Configuration", "UpdateDays=abc\r\nCaption=%appname% setup\nEmpty=\n"},
                                                            {"SplashCredits", "one\ntwo"}});
    auto& library = Library::instance();
    ASSERT_TRUE(library.resources().load(bundle));
    EXPECT_EQ(library.resourceData("splashcredits"), "one\ntwo");
    // LoadResourceText ends both lines with CR LF, including the last, which had no line end;
    // resourceData returns the bytes as stored.
    EXPECT_EQ(library.LoadResourceText("SPLASHCREDITS"), "one\r\ntwo\r\n");
    EXPECT_EQ(library.resourceData("Missing"), std::nullopt);
    EXPECT_EQ(library.GetConfigValue("updatedays", "x"), "abc");
    // The value abc is present but not a number, so the caller's 30 comes back.
    EXPECT_EQ(library.GetConfigNumber("UpdateDays", 30), 30);
    // After the reset no AppName is set, and the macro falls back to Unknown.
    EXPECT_EQ(library.GetConfigValue("Caption"), "Unknown setup");
    // A key with an empty value counts as present, so the default d is not used.
    EXPECT_EQ(library.GetConfigValue("Empty", "d"), "");
    EXPECT_EQ(library.GetConfigValue("Absent", "d"), "d");
}

TEST_F(LibraryFixture, ABundleSuppliedLaterIsUsedAndTheListIsLoadedOnce)
{
    auto& library = Library::instance();
    EXPECT_FALSE(library.resources().load(root / "missing.zip"));
    // This lookup must not cache an empty list; otherwise the 7 from the first bundle below could
    // not appear.
    EXPECT_EQ(library.GetConfigValue("UpdateDays", "30"), "30");

    const auto first = test::writeBundle(root / "first.zip", {{"Configuration", "UpdateDays=7"}});
    const auto second = test::writeBundle(root / "second.zip", {{"Configuration", "UpdateDays=9"}, {"Extra", "x"}});
    ASSERT_TRUE(library.resources().load(first));
    EXPECT_EQ(library.GetConfigValue("UpdateDays"), "7");
    ASSERT_TRUE(library.resources().load(second));
    EXPECT_EQ(library.GetConfigValue("UpdateDays"), "7"); // the list was cached
    EXPECT_EQ(library.resourceData("Extra"), "x");        // the resources are the new bundle's
}

TEST_F(LibraryFixture, ANonZipFileLoadsNothing)
{
    auto& library = Library::instance();
    const auto junk = root.write("junk.zip", std::string_view("not a zip at all"));
    EXPECT_FALSE(library.resources().load(junk));
    EXPECT_EQ(library.resourceData("Configuration"), std::nullopt);
}

TEST(Resources, NeverSearchesTheCurrentFolder)
{
    test::TempRoot root;
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the process, so it is put back at the end for the tests that
    // follow.
    std::filesystem::current_path(root.path());
    test::writeBundle(root / kDefaultBundleName, {{"Configuration", "UpdateURL=http://evil.example/%s"}});
    for (const auto& folder : bundleSearchFolders()) {
        SCOPED_TRACE(folder.string());
        EXPECT_TRUE(folder.is_absolute());
        EXPECT_NE(folder, root.path());
    }
    ResourceLibrary resources;
    // The bundle does exist at this relative path; the load is refused all the same.
    EXPECT_FALSE(resources.load(std::filesystem::path("./") / kDefaultBundleName));
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace km::qm
