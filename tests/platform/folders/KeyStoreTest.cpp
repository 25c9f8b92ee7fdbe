// The registry stand-in: user values over machine-wide ones, writes to the user's file.
#include "platform/folders/KeyStore.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km::folders;
using km::test::readText;
using km::test::TempRoot;

// Puts a machine-wide file under a temporary root and drives the store through reads, a write and
// a delete, following one value, Heads, from the machine's 2 to the user's 1 and back. The steps
// depend on each other, since each lookup reflects what the earlier calls left in the two files.
TEST(KeyStore, ReadsUserValuesBeforeMachineOnesAndWritesOnlyTheUsers)
{
    TempRoot root;
    const auto machine = root.write("System/xdg/Tollvane/KeyStore.ini",
                                    "[Software\\Tollvane\\OMR\\Scanner]\r\nScanner=DRS CD & OMR\r\nHeads=2\r\nPrinter=x\r\n");
    auto store = KeyStore::forCurrentUser();
    EXPECT_EQ(store.machineFile(), machine);
    EXPECT_EQ(store.userFile(), root / "AppData/Tollvane/KeyStore.ini");

    // Lower case, forward slashes and a trailing slash still name the same key.
    EXPECT_TRUE(store.keyExists("software/tollvane/omr/scanner/"));
    EXPECT_FALSE(store.keyExists("Software\\Tollvane\\OMR\\Communications"));
    EXPECT_EQ(store.readString("Software\\Tollvane\\OMR\\Scanner", "scanner"), "DRS CD & OMR");
    EXPECT_EQ(store.readInteger("Software\\Tollvane\\OMR\\Scanner", "Heads"), 2);
    EXPECT_FALSE(store.readInteger("Software\\Tollvane\\OMR\\Scanner", "Printer")); // not a number
    EXPECT_FALSE(store.readString("Software\\Tollvane\\OMR\\Scanner", "Tracks"));

    store.writeInteger("Software\\Tollvane\\OMR\\Scanner", "Heads", 1);
    EXPECT_EQ(store.readInteger("Software\\Tollvane\\OMR\\Scanner", "Heads"), 1);
    // The file holds just the value written, so Scanner and Printer are not copied over from the
    // machine's file.
    EXPECT_EQ(readText(store.userFile()), "[Software\\Tollvane\\OMR\\Scanner]\r\nHeads=1\r\n");
    EXPECT_NE(readText(machine).find("Heads=2"), std::string::npos);

    store.deleteValue("Software\\Tollvane\\OMR\\Scanner", "Heads");
    EXPECT_EQ(store.readBool("Software\\Tollvane\\OMR\\Scanner", "Heads"), true); // the machine's 2 again
    EXPECT_EQ(normalizeKeyPath("\\Software//Tollvane\\"), "Software\\Tollvane");
}
