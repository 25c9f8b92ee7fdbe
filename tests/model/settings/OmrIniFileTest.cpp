// Finding tollomr.ini and the capture method it names.
#include "model/settings/OmrIniFile.h"
#include "foundation/files/TvPathFunctions.h"
#include "support/MacroRoot.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km;
using km::test::readText;
using km::test::TempRoot;

using km::test::MacroRoot;

TEST(OmrIniFile, NoFileAnywhereMeansTheCompanyCommonFolderAndTheReader)
{
    MacroRoot root;
    // The found name is kept for the whole process, so it must be dropped before the test and
    // again after it; otherwise a path in another test's temporary tree would be returned.
    ForgetOMRIniFileName();
    EXPECT_EQ(GetOMRIniFileName(), root / "CommonAppData/Tollvane/Common/tollomr.ini");
    EXPECT_EQ(CaptureDevice(), 1);
    ForgetOMRIniFileName();
}

TEST(OmrIniFile, AnOlderCopyIsCopiedIntoPlaceAndTheNameIsKept)
{
    MacroRoot root;
    ForgetOMRIniFileName();
    const auto older = root.write("AppData/Tollvane/tollomr.ini", "[Capture]\r\nDevice=2\r\n");
    const auto target = root / "CommonAppData/Tollvane/Common/tollomr.ini";
    EXPECT_EQ(GetOMRIniFileName(), target);
    EXPECT_EQ(readText(target), readText(older));
    EXPECT_EQ(CaptureDevice(), 2);

    // Kept for the process: a new search would now pick another folder.
    std::filesystem::remove_all(root / "CommonAppData/Tollvane/Common");
    // A plain file now occupies the folder's path, so the folder cannot be made again. The kept
    // name is still returned, and a search after forgetting it falls back to the parent folder.
    root.write("CommonAppData/Tollvane/Common", "in the way");
    EXPECT_EQ(GetOMRIniFileName(), target);
    ForgetOMRIniFileName();
    EXPECT_EQ(GetOMRIniFileName(), root / "CommonAppData/Tollvane/tollomr.ini");
    ForgetOMRIniFileName();
}

TEST(OmrIniFile, AMissingOrBadDeviceKeyMeansTheReader)
{
    // A missing key and a value that is not a number both give 1, while a number too large is held
    // to 255.
    const struct {
        const char* text;
        int device;
    } cases[] = {{"[Capture]\r\n", 1}, {"[Capture]\r\nDevice=three\r\n", 1}, {"[Capture]\r\nDevice=3\r\n", 3},
                 {"[Capture]\r\nDevice=999\r\n", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MacroRoot root;
        // Each case has its own temporary tree, so the name kept from the previous case would
        // point into the wrong one.
        ForgetOMRIniFileName();
        root.write("CommonAppData/Tollvane/Common/tollomr.ini", c.text);
        EXPECT_EQ(CaptureDevice(), c.device);
    }
    ForgetOMRIniFileName();
}
