/*
 * Calls the library's exported functions as a host program would and checks their return codes,
 * the texts they hand back and what they change in the configuration of the shared Library
 * instance. The fixture resets that instance around each test, so a setter can be the very first
 * call that a fresh library sees.
 */
#include "supportlib/Quillmere.h"

#include "supportlib/Library.h"

#include "FormsFixture.h"

#include <gtest/gtest.h>

namespace km::qm::test {
namespace {

using ExportsTest = FormsFixture;

void customAction(void*) {}

TEST_F(ExportsTest, VersionTextsComeFromTheHostsBlockCaseBlind)
{
    const char* text = nullptr;
    EXPECT_EQ(GetVersionText("fileversion", &text), 0);
    EXPECT_STREQ(text, "3.0.19.995");
    EXPECT_EQ(GetVersionText("NoSuchKey", &text), 5);
    // A null output pointer is accepted, and the return code alone then tells that the key exists.
    EXPECT_EQ(GetVersionText("InternalName", nullptr), 0);
}

TEST_F(ExportsTest, ASetterCalledFirstSeesTheDefaultsAndTheVersionBlock)
{
    EXPECT_EQ(SetAppName("Other"), 0);
    const auto& configuration = Library::instance().configuration();
    EXPECT_EQ(configuration.AppName, "Other");
    EXPECT_EQ(configuration.AppVersion, "3.0");
    EXPECT_EQ(configuration.Vendor, "Tollvane");
    EXPECT_EQ(configuration.UpdateAppCode, "KM");
    EXPECT_EQ(configuration.UpdateVersion, "3.0.19.995");
    EXPECT_EQ(SetSplashCopyright(nullptr), 0);
    EXPECT_EQ(configuration.SplashCopyright, "");
}

TEST_F(ExportsTest, NoButtonCallbackRestoresTheCreditsDialog)
{
    EXPECT_EQ(SetSplashButtonCallback(&customAction), 0);
    EXPECT_EQ(Library::instance().configuration().SplashButtonAction, &customAction);
    EXPECT_EQ(SetSplashButtonCallback(nullptr), 0);
    EXPECT_EQ(Library::instance().configuration().SplashButtonAction, nullptr);
}

TEST_F(ExportsTest, TheLastErrorOutlivesLaterSuccesses)
{
    EXPECT_EQ(ShowLicenseAgreement("", -1), 6);
    const char* text = nullptr;
    // Neither this success nor the 1 from HideSplashAbout replaces the stored error, so
    // GetLastError still names the ShowLicenseAgreement call that failed first.
    EXPECT_EQ(SetVendor("Tollvane"), 0);
    EXPECT_EQ(GetErrorDescription(0, &text), 0);
    EXPECT_STREQ(text, "Error 0: No error");
    EXPECT_EQ(HideSplashAbout(0), 1);
    EXPECT_EQ(GetLastError(&text), 0);
    EXPECT_STREQ(text, "ShowLicenseAgreement: Range check error");
}

TEST_F(ExportsTest, NoBundleMeansNoAgreementAndNoUpdateAddress)
{
    // Nothing here writes none.zip, so the load finds no archive.
    Library::instance().resources().load(root / "none.zip");
    EXPECT_EQ(ShowLicenseAgreement("LicenseAgreement", 1), 10);
    EXPECT_EQ(CheckForUpdates(0, 0, 0), 11);
}

} // namespace
} // namespace km::qm::test
