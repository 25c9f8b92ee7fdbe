// Reader and port settings: defaults, the file's key order, the refused save,
// the settings text, the read-only key-store fallback and the port list.
#include "capture/ComParams.h"
#include "capture/OMRParams.h"

#include "model/settings/OmrIniFile.h"
#include "platform/Error.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Loads and saves reader and port settings, mostly against files in a temporary folder. A load
// reads the settings file; where that is missing it turns to the machine key store, and with
// neither to the user one. The file and the user store may leave values out and get defaults, but
// a machine key without Tracks is an error. Saves go to the settings file after a check of write
// access. TOMRParams and TComParams share that file, each with its own section.
struct ReaderSettings : ::testing::Test {
    test::TempRoot root;
    ReaderSettingsSource source{root / "etc/tollomr.ini", root / "machine/KeyStore.ini", root / "user/KeyStore.ini"};
    test::ScriptedMessages messages;
};

TEST_F(ReaderSettings, MissingFileGivesDefaultsAndTheFirstSaveWritesKeysInOrder)
{
    ForgetOMRIniFileName();
    const auto current = ReaderSettingsSource::current();
    TOMRParams omr;
    omr.Load(current);
    EXPECT_EQ(omr.Model(), 0);
    EXPECT_EQ(omr.Config(), 1);
    EXPECT_EQ(omr.Tracks(), 40);
    EXPECT_EQ(omr.MinAdd(), 6);
    EXPECT_TRUE(omr.AutoStart());
    TComParams com;
    com.Load(current);
    EXPECT_TRUE(com.AutoDetectPort());
    EXPECT_EQ(com.Port(), "COM1");
    EXPECT_EQ(com.Baud(), 38400);
    // There is still no settings text, so the two loads gave their defaults without writing them.
    EXPECT_TRUE(omr.GetSettingsText(current).empty());

    omr.SetModel(kModelNcs);
    ASSERT_TRUE(omr.Save(current, messages));
    com.SetPortNo(3);
    ASSERT_TRUE(com.Save(current, messages));
    // SetPortNo(3) was the only change made, so the port's name follows its number.
    EXPECT_EQ(com.Port(), "COM3");

    EXPECT_EQ(current.file.parent_path().filename(), "Common");
    // Compared as a whole, which also fixes the key order, the CR LF line ends and the blank line
    // between the sections. Each Save wrote its own section, the reader's first and the port's
    // after it.
    EXPECT_EQ(test::readText(current.file),
              "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\nTracks=40\r\nClock Track=0\r\n"
              "Min. Dark=6\r\nMin. Diff=5\r\nMin. Add=6\r\nPrinter=0\r\nSwap Output=0\r\nAuto Start=1\r\n\r\n"
              "[Communications]\r\nAutoDetectPort=1\r\nPort=COM3\r\nPortNo=3\r\nBaud=38400\r\nParity=0\r\n"
              "DataBits=8\r\nStopBits=1\r\n");
    EXPECT_THAT(com.GetSettingsText(current),
                ElementsAre("[Communications]", "AutoDetectPort=1", "Port=COM3", "PortNo=3", "Baud=38400",
                            "Parity=0", "DataBits=8", "StopBits=1"));
}

// A value out of range falls back to the default of its own key, and the rest of the file still
// counts. Heads=300 gives 1, neither a clamped 255 nor the low byte 44; Min. Dark=-1 gives 6,
// while Min. Diff=9 is taken.
TEST_F(ReaderSettings, ReadsTheFileAndKeepsDefaultsForValuesOutOfRange)
{
    root.write("etc/tollomr.ini", "[Scanner]\nType=kendata xr5\nConfig=0\nHeads=300\nMin. Dark=-1\nMin. Diff=9\n"
                                  "Swap Output=1\n[Communications]\nPortNo=4\nBaud=9600\nDataBits=7\nParity=256\n");
    TOMRParams omr;
    omr.Load(source);
    EXPECT_EQ(omr.Model(), kModelXr5);
    EXPECT_EQ(omr.Config(), 0);
    EXPECT_EQ(omr.Heads(), 1);
    EXPECT_EQ(omr.MinDark(), 6);
    EXPECT_EQ(omr.MinDiff(), 9);
    EXPECT_TRUE(omr.SwapOutput());
    EXPECT_TRUE(omr.AutoStart()); // missing key
    TComParams com;
    com.Load(source);
    EXPECT_EQ(com.PortNo(), 4);
    EXPECT_EQ(com.Baud(), 9600);
    EXPECT_EQ(com.DataBits(), 7);
    EXPECT_EQ(com.Parity(), 0);

    root.write("etc/tollomr.ini", "[Scanner]\nType=Something else\n");
    // The object still holds the XR5 from the load before. An unknown name sets the model back to
    // 0 instead of leaving the old one.
    omr.Load(source);
    EXPECT_EQ(omr.Model(), 0);
}

TEST_F(ReaderSettings, SavingAnotherModelWritesNoConfigAndKeepsTheOneThere)
{
    root.write("etc/tollomr.ini", "[Scanner]\nType=None\nConfig=0\n");
    TOMRParams omr;
    omr.Load(source);
    omr.SetModel(kModelXr5);
    omr.SetConfig(1);
    // The object holds Config 1, yet the file's 0 must survive: this model's save leaves that key
    // alone, while the NCS save in the first test wrote it. Keys the file lacked are added.
    ASSERT_TRUE(omr.Save(source, messages));
    EXPECT_THAT(omr.GetSettingsText(source),
                ElementsAre("[Scanner]", "Type=Kendata XR5", "Config=0", "Heads=1", "Tracks=40", "Clock Track=0",
                            "Min. Dark=6", "Min. Diff=5", "Min. Add=6", "Printer=0", "Swap Output=0",
                            "Auto Start=1"));
}

TEST_F(ReaderSettings, RefusedWriteAccessTellsTheOperatorAndLeavesTheFile)
{
    const auto file = root.write("etc/tollomr.ini", "[Scanner]\nType=DRS CD & OMR\n");
    // Read before the saves, so a write made ahead of the access check would show up as changed
    // bytes.
    const auto before = test::readAll(file);
    // Passed in place of the default check, so the refusal does not depend on the rights of the
    // user who runs the test.
    const WriteAccess refused = [](const std::filesystem::path&) { return false; };
    messages.expect(MessageType::Error,
                    "Cannot save OMR settings.\r\nYou do not have write access to the file " + file.string());
    messages.expect(MessageType::Error,
                    "Cannot save communications settings.\r\nYou do not have write access to the file " +
                        file.string());
    TOMRParams omr;
    omr.SetMinDark(9);
    EXPECT_FALSE(omr.Save(source, messages, refused));
    TComParams com;
    EXPECT_FALSE(com.Save(source, messages, refused));
    EXPECT_EQ(test::readAll(file), before);
}

TEST_F(ReaderSettings, WithoutAFileTheKeyStoreIsReadMachineKeyFirst)
{
    // The machine key names its values differently from the file: the model is under Scanner and
    // not Type, and PortNo holds the port's name. Port() therefore becomes COM5, while PortNo()
    // keeps its default of 1.
    root.write("machine/KeyStore.ini",
               "[Software\\Tollvane\\OMR\\Scanner]\nScanner=DRS CD & OMR\nHeads=2\nTracks=48\nClock Track=1\n"
               "Min. Dark=7\nMin. Diff=4\nMin. Add=3\nPrinter=1\nSwap Output=0\nAuto Start=0\n"
               "[Software\\Tollvane\\OMR\\Communications]\nPortNo=COM5\nBaud=9600\nParity=2\nDataBits=7\n"
               "StopBits=2\n");
    TOMRParams omr;
    omr.Load(source);
    EXPECT_EQ(omr.Model(), kModelDrs);
    EXPECT_EQ(omr.Config(), 1);
    EXPECT_EQ(omr.Heads(), 2);
    EXPECT_EQ(omr.MinAdd(), 3);
    EXPECT_TRUE(omr.Printer());
    EXPECT_FALSE(omr.AutoStart());
    TComParams com;
    com.Load(source);
    EXPECT_EQ(com.Port(), "COM5");
    EXPECT_EQ(com.PortNo(), 1);
    EXPECT_EQ(com.Baud(), 9600);
    EXPECT_EQ(com.StopBits(), 2);
    EXPECT_FALSE(std::filesystem::exists(source.file)); // nothing is written by a load

    // Tracks is now absent and, unlike in the file or the user key, no default takes its place:
    // the load throws an Error that names the value.
    root.write("machine/KeyStore.ini", "[Software\\Tollvane\\OMR\\Scanner]\nScanner=DRS CD & OMR\nHeads=2\n");
    EXPECT_THAT([&] { omr.Load(source); }, ::testing::ThrowsMessage<km::Error>(HasSubstr("\"Tracks\"")));
}

TEST_F(ReaderSettings, WithoutFileOrMachineKeyTheUserKeyIsReadWithDefaults)
{
    // The user key has the file's names, Type and Port. Port=COM2 sets the name alone; the number
    // is not worked out from it and stays at 1.
    root.write("user/KeyStore.ini", "[Software\\Tollvane\\OMR\\Scanner]\nType=Axiome AXM 900\nMin. Dark=8\n"
                                    "[Software\\Tollvane\\OMR\\Communications]\nPort=COM2\nBaud=4800\n");
    TOMRParams omr;
    omr.Load(source);
    EXPECT_EQ(omr.Model(), kModelAxiome);
    EXPECT_EQ(omr.MinDark(), 8);
    EXPECT_EQ(omr.Tracks(), 40);
    EXPECT_TRUE(omr.AutoStart());
    TComParams com;
    com.Load(source);
    EXPECT_EQ(com.Port(), "COM2");
    EXPECT_EQ(com.Baud(), 4800);
    EXPECT_EQ(com.PortNo(), 1);
}

TEST_F(ReaderSettings, ListsPortsAsTextAndChecksTheConfiguredOne)
{
    const serial::PortMap ports({{1, "/dev/a"}, {2, "/dev/b"}, {10, "/dev/c"}}, {});
    // Sorted as text, where COM10 comes before COM2 because the characters are compared one by
    // one. Each entry carries its number too, so it need not be parsed back out of the name.
    EXPECT_EQ(ListSerialPorts(ports),
              (std::vector<SerialPortEntry>{{"COM1", 1}, {"COM10", 10}, {"COM2", 2}}));
    EXPECT_EQ(ListBaudRates(), (std::vector<int>{2400, 4800, 9600, 19200, 38400}));
    root.write("etc/tollomr.ini", "[Communications]\nPortNo=3\n");
    // The file gives just the number, and that is looked up among the ports: 3 is not in the map,
    // 10 is.
    EXPECT_FALSE(IsConfiguredPortPresent(source, ports));
    root.write("etc/tollomr.ini", "[Communications]\nPortNo=10\n");
    EXPECT_TRUE(IsConfiguredPortPresent(source, ports));
}

} // namespace
} // namespace km
