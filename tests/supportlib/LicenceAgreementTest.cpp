/*
 * Runs the licence agreement against a scripted dialog, a key store and a small resource bundle.
 * Execute looks for a recorded acceptance, shows the text if there is none, and records the answer
 * when the options ask for it. The tests read the outcome from the result code, the texts the
 * dialog was given and the values in the key store. The library is a single shared instance, so
 * the fixture resets it before and after each test.
 */
#include "supportlib/LicenceAgreement.h"

#include "supportlib/ErrorCodes.h"

#include "support/TempRoot.h"
#include "supportlib/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::qm {
namespace {

// Answers at once with accept and keeps each text it was given, so the size of shown tells how
// often the user would have been asked.
class AnsweringDialog final : public AgreementDialog {
public:
    bool run(const std::string& agreement, std::int32_t options) override
    {
        shown.push_back(agreement);
        lastOptions = options;
        return accept;
    }
    bool accept = true;
    std::vector<std::string> shown;
    std::int32_t lastOptions = -1;
};

class AgreementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& library = Library::instance();
        library.reset();
        library.configuration().AppName = "Kestramark";
        library.configuration().AppVersion = "3.0";
        // The first text is the one an empty resource name leads to; the second is reached by name
        // only.
        library.resources().load(test::writeBundle(root / "bundle.zip", {{"LicenseAgreement", "{\\rtf1 As is.\\par}"},
                                                                           {"EULA2", "Second agreement"}}));
    }
    void TearDown() override { Library::instance().reset(); }

    // Builds a new agreement for each call, so whatever a second run remembers must come from the
    // key store.
    std::int32_t run(std::string_view resource, std::int32_t options)
    {
        TqmLicenceAgreement agreement(Library::instance(), keys, dialog);
        return agreement.Execute(resource, options);
    }

    // Must match the key the library derives from the name and version set in SetUp and the
    // default vendor.
    static constexpr char kKey[] = "Software\\Tollvane\\Quillmere\\Kestramark\\3.0\\";
    // Members are built in this order, so the temporary root is in place before the key store is
    // opened.
    test::TempRoot root;
    folders::KeyStore keys = folders::KeyStore::forCurrentUser();
    AnsweringDialog dialog;
};

TEST_F(AgreementTest, ARecordedAcceptanceSkipsTheDialog)
{
    keys.writeInteger(kKey, "LicenseAccepted", 1);
    EXPECT_EQ(run("LicenseAgreement", 1), qmNoError);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(AgreementTest, AZeroValueShowsTheDialogAndAcceptanceRecordsOne)
{
    // A value that exists but is 0 does not count as accepted. After the acceptance it is 1, and
    // the second run adds no dialog.
    keys.writeInteger(kKey, "LicenseAccepted", 0);
    EXPECT_EQ(run("LicenseAgreement", 1), qmNoError);
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], "{\\rtf1 As is.\\par}");
    EXPECT_EQ(keys.readInteger(kKey, "LicenseAccepted"), 1);
    EXPECT_EQ(run("LicenseAgreement", 1), qmNoError);
    EXPECT_EQ(dialog.shown.size(), 1u);
}

TEST_F(AgreementTest, NamedValueCarriesTheResourceName)
{
    // With options 3 the resource name is added to the value's name, so EULA2 is recorded as
    // LicenseAcceptedEULA2 and the plain value stays absent.
    EXPECT_EQ(run("EULA2", 3), qmNoError);
    EXPECT_EQ(dialog.shown.back(), "Second agreement");
    EXPECT_EQ(keys.readInteger(kKey, "LicenseAcceptedEULA2"), 1);
    EXPECT_FALSE(keys.valueExists(kKey, "LicenseAccepted"));

    // An empty name shows the default text and adds nothing to the value's name, even with options
    // 3.
    EXPECT_EQ(run("", 3), qmNoError);
    EXPECT_EQ(dialog.shown.back(), "{\\rtf1 As is.\\par}");
    EXPECT_EQ(keys.readInteger(kKey, "LicenseAccepted"), 1);
}

TEST_F(AgreementTest, WithoutRememberTheDialogShowsEveryTimeAndNothingIsWritten)
{
    EXPECT_EQ(run("", 0), qmNoError);
    EXPECT_EQ(run("", 0), qmNoError);
    EXPECT_EQ(dialog.shown.size(), 2u);
    // Not even the file of the key store is created.
    EXPECT_FALSE(std::filesystem::exists(keys.userFile()));
}

TEST_F(AgreementTest, DecliningGivesOneAndRecordsNothing)
{
    dialog.accept = false;
    EXPECT_EQ(run("", 1), qmCancelled);
    EXPECT_FALSE(keys.valueExists(kKey, "LicenseAccepted"));
}

TEST_F(AgreementTest, AMissingTextGivesTenWithoutADialog)
{
    EXPECT_EQ(run("NoSuchText", 1), qmResourceError);
    // Loading a bundle that does not exist leaves no texts at all, so the default one is missing
    // too.
    Library::instance().resources().unload();
    Library::instance().resources().load(root / "none.zip");
    EXPECT_EQ(run("", 1), qmResourceError);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(AgreementTest, AnAcceptanceThatCannotBeRecordedStillAccepts)
{
    // The key store's folder is a file: the write fails whoever runs the test.
    const auto blocked = root.write("blocked", std::string_view("a file, not a folder"));
    folders::KeyStore broken(blocked / "KeyStore.ini", root / "machine.ini");
    // Built by hand because run() would use the fixture's working key store.
    TqmLicenceAgreement agreement(Library::instance(), broken, dialog);
    EXPECT_EQ(agreement.Execute("", 1), qmNoError);
    // The result reports success, so the failed write shows only in the last error, under the
    // export's name.
    EXPECT_THAT(Library::instance().lastError(), ::testing::StartsWith("ShowLicenseAgreement: "));
    EXPECT_FALSE(agreement.IsAccepted()); // shown again next time
}

} // namespace
} // namespace km::qm
