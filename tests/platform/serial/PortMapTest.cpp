// COMn numbers: the [Ports] lines first, then the enumerated devices.
#include "platform/serial/PortMap.h"

#include "platform/ini/IniFile.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km::serial {
namespace {

// Fills a temporary folder with plain files named like devices, then checks the enumeration, the
// port map built from it and the parsing of COM names. The families come as ttyS, ttyUSB, ttyACM,
// each sorted by number, so ttyS2 precedes ttyS10.
TEST(PortMap, EnumeratesTheFamiliesInOrderAndNumbersFromOne)
{
    test::TempRoot root;
    for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyACM1", "ttyUSB0", "ttySx", "tty5", "null"})
        root.write(std::filesystem::path("dev") / name, "");
    const auto dev = root / "dev";
    EXPECT_EQ(enumerateSerialDevices(dev),
              (std::vector<std::filesystem::path>{dev / "ttyS0", dev / "ttyS2", dev / "ttyS10", dev / "ttyUSB0",
                                                  dev / "ttyACM1"}));

    const ini::MemIniFile settings("[Ports]\nCOM2=/dev/pts/7\ncom9=/dev/ttyUSB4\nLPT1=/dev/lp0\nCOMx=/dev/x\n");
    // The five devices take 1 to 5 by position. The COM2 line replaces ttyS2 without moving the
    // others, so ttyS10 stays at 3, and COM9 is added beyond them. LPT1 and COMx give no port.
    const auto map = PortMap::discover(&settings, dev);
    EXPECT_EQ(map.devicePath(1), dev / "ttyS0");
    EXPECT_EQ(map.devicePath(2), std::filesystem::path("/dev/pts/7"));
    EXPECT_EQ(map.devicePath(3), dev / "ttyS10");
    EXPECT_EQ(map.devicePath(9), std::filesystem::path("/dev/ttyUSB4"));
    EXPECT_EQ(map.devicePath(6), std::nullopt);
    EXPECT_EQ(map.devicePath(0), std::nullopt);
    EXPECT_EQ(map.portNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 9}));
}

TEST(PortMap, ParsesComNames)
{
    // Numbers start at 1, and anything but digits after COM spoils the name.
    const struct {
        const char* text;
        std::optional<int> number;
    } rows[] = {{"COM1", 1}, {"com12", 12}, {"COM0", std::nullopt}, {"COM", std::nullopt},
                {"COM1a", std::nullopt}, {"LPT1", std::nullopt}, {"COM-1", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseComName(row.text), row.number);
    }
}

} // namespace
} // namespace km::serial
