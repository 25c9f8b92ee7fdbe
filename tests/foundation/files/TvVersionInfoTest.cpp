// Version strings of a program file, damaged and missing blocks, and the
// splitting of dotted version texts.
#include "foundation/files/TvVersionInfo.h"
#include "platform/version/VersionBlock.h"
#include "support/TempRoot.h"
#include "support/VersionFixture.h"

#include <gtest/gtest.h>

using namespace km;

namespace {

std::vector<std::uint8_t> productBlock() { return version::writeVersionBlock(test::productVersionContent()); }

} // namespace

// Parts count from 0, and an index below 0 or past the last part gives an empty text. Asking for a
// number drops leading zeros, so "007" becomes "7", but "000" and "2b" come back as they are. The
// value 99999999999 does not fit in 32 bits and must still come back whole.
TEST(TvVersionInfo, SplitsDottedVersionTexts)
{
    const struct { const char* text; int index; bool asNumber; const char* expected; } rows[] = {
        {"3.0.19.995", 0, false, "3"},  {"3.0.19.995", 3, false, "995"}, {"3.0.19.995", 4, false, ""},
        {"3.0.19.995", -1, false, ""},  {"3.007.0", 1, true, "7"},      {"3.007.0", 1, false, "007"},
        {"3.0.1", 1, true, "0"},        {"3.000.1", 1, true, "000"},     {"3.2b.1", 1, true, "2b"},
        {"abc", 0, false, "abc"},       {"abc", 1, false, ""},           {"", 0, false, ""},
        {"3..5", 1, false, ""},         {"3.0.", 2, false, ""},          {"3.0.", 3, false, ""},
        {"3.99999999999.0", 1, true, "99999999999"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " #" + std::to_string(row.index));
        EXPECT_EQ(TTvVersionInfo::GetVersionPart(row.text, row.index, row.asNumber), row.expected);
    }
}

TEST(TvVersionInfo, AnswersTheKeysOfAProgramsBlock)
{
    test::TempRoot root;
    // The block is wrapped in an ELF file, so the whole way from file to section to keys is
    // tested.
    const auto file = root.write("Kestramark", test::elfWithVersionSection(productBlock()));
    const TTvVersionInfo info(file);
    ASSERT_TRUE(info.HasBlock());
    EXPECT_EQ(info.GetValue("ProductName"), "Kestramark");
    EXPECT_EQ(info.GetValue("Url"), "https://www.tollvane.com");
    EXPECT_EQ(info.GetValue("Email"), "support@tollvane.com");
    EXPECT_EQ(info.GetValue("Client"), "");
    EXPECT_EQ(info.GetValue("productname"), ""); // keys are case-sensitive
    // An unknown key in a block that was found gives an empty text. The "not available" text is
    // kept for files that have no block.
    EXPECT_EQ(info.GetValue("NoSuchKey"), "");
    // Each entry holds the key and its value joined by an equals sign.
    EXPECT_EQ(info.Keys().front(), "CompanyName=Tollvane");

    // The index is the kind passed to GetInfo. Slot 0 only fills the place, because kind 0 answers
    // with the file's path and is checked on its own.
    const char* const expected[] = {"",       "Tollvane", "Tollvane Kestramark 3.0", "3.0.19.995",
                                    "KM",     "Copyright (C) Tollvane. All rights reserved.", "",
                                    "Kestramark.exe", "Kestramark", "3.0", "Built for the tests"};
    EXPECT_EQ(info.GetInfo(0), file.string());
    for (int kind = 1; kind <= 10; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(info.GetInfo(kind), expected[kind]);
    }
    // Kinds outside 0 to 10 give an empty text and do not raise.
    EXPECT_EQ(info.GetInfo(11), "");
    EXPECT_EQ(info.GetInfo(-1), "");
}

TEST(TvVersionInfo, FilesWithoutABlockAnswerNotAvailable)
{
    test::TempRoot root;
    // In all these cases nothing is recognised as a version block, so loading succeeds and the
    // object answers with a fixed text. The last row has the section, but its 200 equal bytes
    // carry no root key, which counts as no block and not as a damaged one.
    const struct { const char* why; std::filesystem::path file; } rows[] = {
        {"text file", root.write("readme.txt", "Kestramark")},
        {"ELF file without the section", root.write("tool", test::elfWithSections({{".text", {0xC3}}}))},
        {"missing file", root / "missing"},
        {"section without the root key", root.write("odd", test::elfWithVersionSection(std::vector<std::uint8_t>(200, 1)))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const TTvVersionInfo info(row.file);
        EXPECT_FALSE(info.HasBlock());
        EXPECT_EQ(info.GetValue("ProductName"), kVersionNotAvailable);
        EXPECT_EQ(info.GetInfo(8), kVersionNotAvailable);
        // The path does not come from the block, so it is answered even for a file that does not
        // exist.
        EXPECT_EQ(info.GetInfo(0), row.file.string());
    }
}

TEST(TvVersionInfo, DamagedOrForeignBlocksRaise)
{
    test::TempRoot root;
    auto truncated = productBlock();
    // The cut keeps the start of the block, so it is still taken for a version block and raises
    // when its contents turn out to be incomplete.
    truncated.resize(140);
    auto foreign = productBlock();
    const std::string key = "VarFileInfo";
    // Each character is two bytes, low byte first. The 11 letters of the key are followed by four
    // zero characters, which overwrites all of the old name without moving anything behind it.
    for (std::size_t i = 0; i < 15; ++i) {
        foreign[version::kFirstChildKeyAt + 2 * i] = i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0;
        foreign[version::kFirstChildKeyAt + 2 * i + 1] = 0;
    }
    // The case name also serves as the name of the file written below.
    for (const auto& [why, block] : {std::pair {"truncated", truncated}, std::pair {"foreign", foreign}}) {
        SCOPED_TRACE(why);
        const auto file = root.write(why, test::elfWithVersionSection(block));
        try {
            // The constructor loads the file itself, so the error already comes from here and no
            // object is left to ask.
            TTvVersionInfo info(file);
            ADD_FAILURE() << "no error";
        } catch (const version::VersionBlockError& e) {
            EXPECT_STREQ(e.what(), "Unrecognised version block");
        }
        // A failed load leaves no block behind.
        TTvVersionInfo info(root.write("plain", "x"));
        // Here the object already exists when the load fails, so it has to stay usable and answer
        // like a file without a block.
        EXPECT_THROW(info.LoadFromFile(file), version::VersionBlockError);
        EXPECT_FALSE(info.HasBlock());
        EXPECT_EQ(info.GetValue("ProductName"), kVersionNotAvailable);
    }
}

TEST(TvVersionInfo, AProgramWithoutALinkedBlockNamesItsOwnFile)
{
    // This test program links no block of its own.
    const TTvVersionInfo own;
    EXPECT_FALSE(own.HasBlock());
    EXPECT_EQ(own.GetValue("ProductName"), kVersionNotAvailable);
    // With no file given the object describes the running program, whose path Linux gives through
    // this link.
    EXPECT_EQ(own.GetInfo(0), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(GetOSVersionLevel(), 11);
}
