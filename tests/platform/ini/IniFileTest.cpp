// The profile semantics of the INI layer, on disk and in memory.
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using km::ini::IniFile;
using km::ini::MemIniFile;
using km::test::readText;
using km::test::TempRoot;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const char* const kSample = "; kept comment\n"
                            "junk line without equals\n"
                            "[Startup]\n"
                            "  ReopenRecent =  1  \n"
                            "Name=\"quoted value\"\n"
                            "Single='x'\n"
                            "Half=\"open\n"
                            "reopenrecent=0\n"
                            "Hex1=$1F\n"
                            "Hex2=0x10\n"
                            "Neg=-42\n"
                            "Bad=12abc\n"
                            "Huge=99999999999\n"
                            "AllBits=$FFFFFFFF\n"
                            "Empty=\n"
                            "Float=2,5\n"
                            "\n"
                            "[startup]\n"
                            "Second=only in the duplicate\n"
                            "[Other]\n"
                            "A=1\n";

} // namespace

TEST(IniFile, ReadsWithProfileRules)
{
    const MemIniFile ini(kSample);
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"STARTUP", "reopenRECENT", "1"},      // case-blind, blanks trimmed, first occurrence wins
        {"Startup", "Name", "quoted value"},   // one pair of quotes stripped
        {"Startup", "Single", "x"},            //
        {"Startup", "Half", "\"open"},         // unmatched quote kept
        {"Startup", "Empty", ""},              // present but empty is not the default
        {"Startup", "Missing", "default"},     //
        {"Startup", "Second", "default"},      // a later duplicate section is not read
        {"Nowhere", "A", "default"},           //
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.readString(c.section, c.key, "default"), c.expected);
    }
    const struct {
        const char* key;
        std::int32_t expected;
    } integers[] = {{"Hex1", 31}, {"Hex2", 16}, {"Neg", -42}, {"Bad", 7}, {"Huge", 7},
                    {"AllBits", -1}, {"Empty", 7}, {"Missing", 7}, {"Name", 7}};
    for (const auto& c : integers) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.readInteger("Startup", c.key, 7), c.expected);
    }
    EXPECT_TRUE(ini.readBool("Startup", "Hex2", false));
    EXPECT_FALSE(ini.readBool("Other", "Missing", false));
    EXPECT_TRUE(ini.readBool("Other", "Missing", true));
    EXPECT_DOUBLE_EQ(ini.readFloat("Startup", "Float", 0), 2.5);
    EXPECT_THAT(ini.readSections(), ElementsAre("Startup", "Other"));
    EXPECT_THAT(ini.readSection("Other"), ElementsAre("A"));
    EXPECT_THAT(ini.readSectionValues("OTHER"), ElementsAre("A=1"));
    EXPECT_TRUE(ini.valueExists("other", "a"));
    EXPECT_FALSE(ini.valueExists("other", "b"));
}

TEST(IniFile, WritesInPlaceAppendsAndKeepsUnknownLines)
{
    MemIniFile ini("; comment\r\n[A]\r\nx=1\r\nweird line\r\n\r\n[B]\r\ny=2");
    ini.writeString("a", "X", "changed");   // replaced in place, spelling of the file kept
    ini.writeInteger("A", "z", -3);         // appended after the section's last line
    ini.writeBool("C", "flag", true);       // new section at the end
    ini.writeBool("C", "off", false);
    EXPECT_EQ(ini.text(), "; comment\r\n[A]\r\nx=changed\r\nweird line\r\nz=-3\r\n\r\n"
                          "[B]\r\ny=2\r\n\r\n[C]\r\nflag=1\r\noff=0\r\n");
    ini.deleteKey("A", "x");
    ini.eraseSection("b");
    EXPECT_EQ(ini.text(), "; comment\r\n[A]\r\nweird line\r\nz=-3\r\n\r\n[C]\r\nflag=1\r\noff=0\r\n");
    EXPECT_EQ(ini.readInteger("A", "z", 0), -3);
}

TEST(IniFile, LineBreaksInAWrittenValueDoNotPlantKeys)
{
    MemIniFile ini;
    ini.writeString("MRU List", "File1", "a.res\r\nFile2=planted");
    EXPECT_FALSE(ini.valueExists("MRU List", "File2"));
    EXPECT_EQ(ini.readString("MRU List", "File1", ""), "a.res  File2=planted");
}

TEST(IniFile, FloatsRoundTripWithADot)
{
    MemIniFile ini;
    ini.writeFloat("S", "f", 0.1);
    EXPECT_EQ(ini.readString("S", "f", ""), "0.1");
    EXPECT_DOUBLE_EQ(ini.readFloat("S", "f", 9), 0.1);
}

TEST(IniFile, EveryWriteIsOnDiskAndSeenByOtherObjects)
{
    TempRoot root;
    const auto path = root / "shared.ini";
    IniFile first(path);
    IniFile second(path);
    EXPECT_EQ(first.readString("S", "k", "none"), "none"); // a missing file reads as empty
    EXPECT_FALSE(std::filesystem::exists(path));            // and is not created by a read
    first.writeString("S", "k", "one");
    EXPECT_EQ(readText(path), "[S]\r\nk=one\r\n");
    EXPECT_EQ(second.readString("S", "k", ""), "one");
    second.writeString("S", "j", "two"); // edits the text as written by `first`
    EXPECT_EQ(first.readString("S", "j", ""), "two");
    first.writeString("S", "k", "three");
    EXPECT_EQ(readText(path), "[S]\r\nk=three\r\nj=two\r\n");

    // A batch of changes reaches the disk as one write.
    first.apply([](km::ini::CustomIniFile& ini) {
        ini.writeString("S", "k", "four");
        ini.eraseSection("S");
        ini.writeInteger("T", "n", 5);
    });
    EXPECT_EQ(readText(path), "[T]\r\nn=5\r\n");
    EXPECT_EQ(second.readInteger("T", "n", 0), 5);

    // A change made by another process (here: directly on disk) is noticed.
    root.write("shared.ini", "[S]\nk=outside\n");
    EXPECT_EQ(first.readString("S", "k", ""), "outside");
    EXPECT_EQ(first.readString("S", "j", "gone"), "gone");
}

TEST(IniFile, FailedWriteNamesTheFileAndLeavesItWhole)
{
    TempRoot root;
    // No folder to put the file in: the folder is never created.
    const auto blocker = root.write("plain-file", "x");
    IniFile nowhere(blocker / "settings.ini");
    try {
        nowhere.writeString("S", "k", "v");
        FAIL() << "the write should have failed";
    } catch (const km::FileIoError& e) {
        EXPECT_THAT(e.what(), HasSubstr((blocker / "settings.ini").string()));
    }

    // A write cut short by the file-size limit leaves the old text in place.
    const auto path = root.write("settings.ini", "[S]\r\nk=old\r\n");
    IniFile ini(path);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(ini.writeString("S", "k", std::string(200, 'n')), km::FileIoError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readText(path), "[S]\r\nk=old\r\n");
    EXPECT_EQ(ini.readString("S", "k", ""), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 2); // no temporary left
}

TEST(IniFile, DamagedTextReadsAndWritesBackWithoutLosingLines)
{
    TempRoot root;
    std::string junk = "[S]\nk=1\n";
    const std::string binary("\x00\x01\xff\xfe binary", 11);
    junk += binary + "\n";
    junk += "long=" + std::string(100000, 'L') + "\n";
    junk += "[T]\nlast=no final break";
    const auto path = root.write("damaged.ini", junk);
    IniFile ini(path);
    EXPECT_EQ(ini.readString("S", "long", "").size(), 100000u);
    EXPECT_EQ(ini.readString("T", "last", ""), "no final break");
    ini.writeString("S", "k", "2");
    const auto text = readText(path);
    EXPECT_NE(text.find(binary + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("long=" + std::string(100000, 'L') + "\r\n"), std::string::npos);
    EXPECT_THAT(text, HasSubstr("[T]\r\nlast=no final break\r\n"));
    EXPECT_EQ(ini.readString("S", "k", ""), "2");
}

TEST(IniFile, LinesEndAtCrLfLfOrALoneCrAndAreWrittenWithCrLf)
{
    const struct {
        const char* what;
        const char* text;
        const char* written; // after k is set to "2"
    } cases[] = {
        {"CR LF", "[S]\r\nj=0\r\nk=1\r\n", "[S]\r\nj=0\r\nk=2\r\n"},
        {"LF", "[S]\nj=0\nk=1\n", "[S]\r\nj=0\r\nk=2\r\n"},
        {"lone CR", "[S]\rj=0\rk=1\r", "[S]\r\nj=0\r\nk=2\r\n"},
        {"mixed, no final break", "[S]\rj=0\r\nk=1", "[S]\r\nj=0\r\nk=2\r\n"},
        {"CR CR LF is two breaks", "[S]\r\r\nj=0\nk=1\r\n", "[S]\r\n\r\nj=0\r\nk=2\r\n"},
        {"section header ended by CR", "x=9\r[S]\rk=1\r\n[T]\rk=3", "x=9\r\n[S]\r\nk=2\r\n[T]\r\nk=3\r\n"},
    };
    // Each text also after a comment of every length up to two of the
    // blocks line breaks are looked for in, so every break falls at every
    // place of a block and CR LF pairs straddle the blocks' edges.
    for (const auto& c : cases)
        for (std::size_t pad = 0; pad <= 66; ++pad) {
            SCOPED_TRACE(std::string(c.what) + ", after a comment of " + std::to_string(pad));
            const std::string comment = pad == 0 ? std::string() : ";" + std::string(pad - 1, '-') + "\n";
            MemIniFile ini(comment + c.text);
            EXPECT_EQ(ini.readString("S", "k", "default"), "1");
            EXPECT_THAT(ini.readSection("S"), testing::Contains("k"));
            ini.writeString("S", "k", "2");
            const std::string written = pad == 0 ? std::string() : ";" + std::string(pad - 1, '-') + "\r\n";
            EXPECT_EQ(ini.text(), written + c.written);
        }
}

TEST(IniFile, CallerNamesAreTrimmedInEveryLookup)
{
    MemIniFile ini;
    ini.writeString(" App", "key", "v");
    ini.writeString(" App", "\tkey ", "w"); // replaces, does not add a second [App]
    EXPECT_EQ(ini.text(), "[App]\r\nkey=w\r\n");
    const struct {
        const char* section;
        const char* key;
    } names[] = {{" App", "key"}, {"App ", " key"}, {"\tapp\t", "KEY "}, {" APP ", "\tKey\t"}};
    for (const auto& n : names) {
        SCOPED_TRACE(std::string("[") + n.section + "] " + n.key);
        EXPECT_EQ(ini.readString(n.section, n.key, "default"), "w");
        EXPECT_EQ(ini.readInteger(n.section, n.key, 7), 7);
        EXPECT_TRUE(ini.valueExists(n.section, n.key));
        EXPECT_TRUE(ini.sectionExists(n.section));
        EXPECT_THAT(ini.readSection(n.section), ElementsAre("key"));
        EXPECT_THAT(ini.readSectionValues(n.section), ElementsAre("key=w"));
    }
    ini.writeString("App", "other", "x");
    ini.deleteKey(" app ", " KEY");
    EXPECT_EQ(ini.text(), "[App]\r\nother=x\r\n");
    ini.eraseSection("\tApp ");
    EXPECT_EQ(ini.text(), "");
}

TEST(IniFile, EditsKeepTheFirstOccurrenceRule)
{
    // Removing the first of two keys or sections of one name lets the second
    // be read; a key added after a delete is found at once.
    MemIniFile ini("[S]\r\nk=1\r\nK=2\r\n[s]\r\nlater=3\r\n[T]\r\nt=4\r\n");
    ini.deleteKey("S", "k");
    EXPECT_EQ(ini.readString("S", "k", ""), "2");
    EXPECT_EQ(ini.readString("S", "later", "none"), "none");
    ini.eraseSection("S");
    EXPECT_EQ(ini.readString("S", "later", ""), "3");
    EXPECT_THAT(ini.readSections(), ElementsAre("s", "T"));
    ini.writeString("T", "u", "5");
    ini.writeString("N", "n", "6");
    EXPECT_EQ(ini.readString("T", "t", ""), "4");
    EXPECT_EQ(ini.readString("T", "u", ""), "5");
    EXPECT_EQ(ini.readString("n", "N", ""), "6");
    EXPECT_EQ(ini.text(), "[s]\r\nlater=3\r\n[T]\r\nt=4\r\nu=5\r\n\r\n[N]\r\nn=6\r\n");
}

TEST(IniFile, ManyKeysAreEachFoundAfterReadsAndWrites)
{
    std::string text = "[Big]\n";
    for (int i = 1; i <= 5000; ++i)
        text += "Value" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    MemIniFile ini(text);
    for (int i = 1; i <= 5000; i += 7)
        ini.writeString("big", "value" + std::to_string(i), "w" + std::to_string(i));
    for (int i = 5001; i <= 6000; ++i)
        ini.writeString("Big", "Value" + std::to_string(i), "n" + std::to_string(i));
    for (int i = 1; i <= 6000; ++i) {
        const std::string expected = i > 5000 ? "n" + std::to_string(i) : (i - 1) % 7 == 0 ? "w" + std::to_string(i) : "v" + std::to_string(i);
        ASSERT_EQ(ini.readString("Big", "VALUE" + std::to_string(i), ""), expected) << i;
    }
    EXPECT_EQ(ini.readSection("Big").size(), 6000u);
}

TEST(IniFile, KeysEndAtTheFirstEqualsSignWhateverTheirLength)
{
    // The sign is looked for sixteen bytes at a time: names of every length
    // end on either side of those stretches, and a line without it of any
    // length holds no key.
    std::string text = "[S]\n";
    for (std::size_t n = 1; n <= 40; ++n) {
        text += std::string(n, 'j') + " no sign\n";
        text += "K" + std::string(n - 1, 'x') + "=v=" + std::to_string(n) + "\n";
    }
    const MemIniFile ini(text);
    for (std::size_t n = 1; n <= 40; ++n)
        EXPECT_EQ(ini.readString("S", "K" + std::string(n - 1, 'x'), ""), "v=" + std::to_string(n)) << n;
    EXPECT_EQ(ini.readSection("S").size(), 40u);
}
