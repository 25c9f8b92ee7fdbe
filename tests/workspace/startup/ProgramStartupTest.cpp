// Start-up in a temporary root: its order, its three early ends, the repair
// chord and the first-run data.
#include "workspace/startup/ProgramStartup.h"

#include "foundation/files/TvPaths.h"
#include "support/HeldKeys.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using test::readText;

// Relative to the test root, with a slash at the end so that a file name can be joined on as plain
// text.
const char* const kDataFolder = "CommonAppData/Tollvane/Kestramark/All Versions/";

// Holds the test doubles for one start. The tests read what support recorded after the run, so a
// Ports object has to outlive the start-up built from it.
struct Ports {
    test::ScriptedMessages messages;
    test::ScriptedPicker picker;
    test::HeldKeys keys;
    test::RecordingSupport support;
    std::filesystem::path shipped;
    StartupPorts get() { return {messages, picker, keys, support, shipped}; }
};

// A shipped-data folder with a tips file and one sheet definition.
std::filesystem::path shippedData(const test::TempRoot& root)
{
    // What lies under common goes to the data folder, subfolders included; what lies under sheets
    // goes to the database folder.
    root.write("shipped/common/kmtips.tpf", "Shipped tip\r\n");
    root.write("shipped/common/help/index.html", "<html></html>");
    root.write("shipped/sheets/KM100.sdn", "[Decode File]\r\nShortDescription=KM100\r\n");
    return root / "shipped";
}

TEST(ProgramStartup, FirstStartAsksForTheAgreementShowsTheSplashAndSeedsTheData)
{
    test::MacroRoot root;
    Ports ports;
    ports.shipped = shippedData(root);
    ProgramStartup startup(ports.get());
    ASSERT_EQ(startup.run({"kestramark"}), StartupResult::Run);
    // ElementsAre fixes the order and the number of calls: the agreement comes before the splash,
    // and support is asked for nothing else.
    EXPECT_THAT(ports.support.calls, ElementsAre("ShowLicenseAgreement LicenseAgreement 1", "ShowSplashAbout 0 1"));
    EXPECT_EQ(readText(root / kDataFolder / "kmtips.tpf"), "Shipped tip\r\n");
    EXPECT_TRUE(std::filesystem::exists(root / kDataFolder / "help/index.html"));
    // The database folder is taken from the settings after the run, as the start-up itself decides
    // where it is.
    EXPECT_TRUE(std::filesystem::exists(startup.settings().DatabaseFolder / "KM100.sdn"));
}

TEST(ProgramStartup, ASecondStartLeavesTheUsersOwnFilesAlone)
{
    test::MacroRoot root;
    Ports ports;
    ports.shipped = shippedData(root);
    // The user's file differs from the shipped one in case alone. On a file system that tells case
    // apart, a plain existence test would miss it and copy a second file.
    root.write(std::string(kDataFolder) + "KMTIPS.TPF", "My own tip\r\n");
    ProgramStartup(ports.get()).run({"kestramark"});
    EXPECT_FALSE(std::filesystem::exists(root / kDataFolder / "kmtips.tpf")) << "no second spelling beside it";
    EXPECT_EQ(readText(root / kDataFolder / "KMTIPS.TPF"), "My own tip\r\n");
}

TEST(ProgramStartup, EarlyEndsSaveNothingAndShowNoSplash)
{
    const char* const settingsFile = "CommonAppData/Tollvane/Kestramark/All Versions/Kestramark.ini";
    {
        SCOPED_TRACE("agreement declined");
        test::MacroRoot root;
        Ports ports;
        // In this double a result of 1 means the user declined. The start has to stop there,
        // before the splash and before a settings file is written.
        ports.support.agreementResult = 1;
        EXPECT_EQ(ProgramStartup(ports.get()).run({"kestramark"}), StartupResult::AgreementDeclined);
        EXPECT_THAT(ports.support.calls, ElementsAre("ShowLicenseAgreement LicenseAgreement 1"));
        EXPECT_FALSE(std::filesystem::exists(root / settingsFile));
    }
    {
        SCOPED_TRACE("another copy running");
        test::MacroRoot root;
        Ports first;
        // A named object, so that the first copy is still alive while the second one starts; a
        // temporary would be destroyed at the end of its statement. Both share one root.
        ProgramStartup running(first.get());
        ASSERT_EQ(running.run({"kestramark"}), StartupResult::Run);
        Ports second;
        second.messages.expect(MessageType::Custom, "The program is already running.");
        EXPECT_EQ(ProgramStartup(second.get()).run({"kestramark"}), StartupResult::AlreadyRunning);
        // The running copy is noticed before the agreement or the splash would be shown.
        EXPECT_TRUE(second.support.calls.empty());
    }
    {
        SCOPED_TRACE("data folder prompt cancelled");
        test::MacroRoot root;
        // The definitions file names a database folder that does not exist, so the start has to
        // warn and ask for another.
        root.write(std::string(kDataFolder) + "Kestramark.def", "[Folder]\r\nDatabase=/nowhere/at/all/\r\n");
        Ports ports;
        ports.messages.expect(MessageType::Warning, "Please select a valid Kestramark database folder.");
        EXPECT_EQ(ProgramStartup(ports.get()).run({"kestramark"}), StartupResult::FolderCancelled);
        // The folder is settled before the agreement, so a cancelled prompt shows neither window.
        EXPECT_TRUE(ports.support.calls.empty());
        EXPECT_FALSE(std::filesystem::exists(root / settingsFile));
    }
}

TEST(ProgramStartup, CtrlAndShiftHeldAtTheSettingsTurnOnRepairMode)
{
    test::MacroRoot root;
    Ports ports;
    // Repair mode is a chord, so both keys are held before run() is called.
    ports.keys.ctrl = ports.keys.shift = true;
    ProgramStartup startup(ports.get());
    ASSERT_EQ(startup.run({"kestramark"}), StartupResult::Run);
    EXPECT_TRUE(startup.settings().RepairMode);
}

TEST(ProgramStartup, ProgramFileVersionIsTakenOnlyWhenTheLibraryHasIt)
{
    test::RecordingSupport support;
    // The string is overwritten in place, so filling it beforehand shows that the version from the
    // library really replaced it.
    std::string text = "unchanged";
    GetProgramFileVersion(support, text);
    EXPECT_EQ(text, "3.0.19.995");
}

} // namespace
} // namespace km
