// The version block layout: golden bytes, round trip, damage, and the blocks
// the build links into the program and into this test.
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/ReplacementFile.h"
#include "platform/version/ElfSection.h"
#include "platform/version/OwnVersionBlock.h"
#include "platform/version/VersionBlock.h"
#include "support/BuildPath.h"
#include "support/TempRoot.h"
#include "support/VersionFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <functional>

using namespace km;
using namespace km::version;
using ::testing::Contains;

namespace {

// Builds a version block from fixture content and checks it from several sides: fixed offsets,
// strings read back, and damaged copies that must be refused. The same reading path, from section
// to block to strings, is then used on the block linked into this test and into the built program.
// The last tests feed small made-up ELF files to the section reader that finds such blocks.
std::vector<std::uint8_t> productBlock() { return writeVersionBlock(test::productVersionContent()); }

// Joins each little-endian byte pair and keeps the low eight bits, so it suits ASCII text only.
// The unit count includes the closing NUL, which is why the expected strings end in one.
std::string utf16At(const std::vector<std::uint8_t>& block, std::size_t at, std::size_t units)
{
    std::string text;
    for (std::size_t i = 0; i < units; ++i)
        text += static_cast<char>(block[at + 2 * i] | block[at + 2 * i + 1] << 8);
    return text;
}

std::vector<std::string> stringsOf(std::span<const std::uint8_t> section)
{
    // A section without a block gives an empty list, while a damaged block throws; the damage test
    // relies on that difference.
    const auto block = blockOfSection(section);
    if (!block)
        return {};
    return readVersionStrings(*block);
}

} // namespace

TEST(VersionBlock, WritesTheClassicLayoutAtItsFixedOffsets)
{
    const auto block = productBlock();
    const ByteReader in(block);
    EXPECT_EQ(in.u16le(kTotalLengthAt, "length"), block.size());
    EXPECT_EQ(in.u16le(2, "fixed info length"), kFixedInfoSize);
    EXPECT_EQ(utf16At(block, kRootKeyAt, 16), std::string("VS_VERSION_INFO") + '\0');
    EXPECT_EQ(in.u32le(kFixedInfoAt, "signature"), kFixedInfoSignature);
    EXPECT_EQ(in.u32le(kFixedInfoAt + 8, "file version high"), 0x00030000u);
    EXPECT_EQ(in.u32le(kFixedInfoAt + 12, "file version low"), (19u << 16) | 995u);
    EXPECT_EQ(in.u32le(kFixedInfoAt + 16, "product version high"), 0x00030000u);
    EXPECT_EQ(in.u32le(kFixedInfoAt + 20, "product version low"), 0u);
    EXPECT_EQ(utf16At(block, kFirstChildKeyAt, 15), std::string("StringFileInfo") + '\0');
    EXPECT_EQ(utf16At(block, kStringTableKeyAt, 9), std::string("080904B0") + '\0');
    // The first string: CompanyName, its value at the 4-byte boundary after the key.
    EXPECT_EQ(in.u16le(kFirstStringAt + 2, "value length"), 9); // "Tollvane" and its NUL
    EXPECT_EQ(utf16At(block, kFirstStringAt + 6, 12), std::string("CompanyName") + '\0');
    EXPECT_EQ(utf16At(block, kFirstStringAt + 32, 9), std::string("Tollvane") + '\0');
    // The header takes 6 bytes and the key 24, which makes 30, padded to 32 where the value
    // starts. The value's 9 units add 18, giving 50.
    EXPECT_EQ(in.u16le(kFirstStringAt, "string length"), 32 + 18);
    // The string table ends where the last string ends; VarFileInfo follows.
    const std::size_t tableEnd = kStringTableAt + in.u16le(kStringTableAt, "table length");
    EXPECT_EQ(in.u16le(kFirstChildAt, "StringFileInfo length"), tableEnd - kFirstChildAt);
    // The table's stated length leaves out the padding after it, so the end is rounded up to a
    // multiple of four before the next child's 6-byte header is skipped.
    EXPECT_EQ(utf16At(block, ((tableEnd + 3) & ~std::size_t(3)) + 6, 12), std::string("VarFileInfo") + '\0');
}

TEST(VersionBlock, ReadsBackEveryStringInOrder)
{
    auto content = test::productVersionContent();
    // The first character takes two UTF-8 bytes but one UTF-16 unit, the second four bytes and a
    // surrogate pair, so both conversions have to handle length changes.
    content.strings.emplace_back("Odd", "a\xC3\xA9\xF0\x9F\x98\x80"); // beyond ASCII and beyond 16 bits
    const auto lines = stringsOf(writeVersionBlock(content));
    ASSERT_EQ(lines.size(), content.strings.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], content.strings[i].first + "=" + content.strings[i].second);
}

TEST(VersionBlock, FixedVersionsComeFromDottedTexts)
{
    EXPECT_EQ(fixedVersion("3.0.19.995"), (std::array<std::uint16_t, 4> {3, 0, 19, 995}));
    EXPECT_EQ(fixedVersion("3.0"), (std::array<std::uint16_t, 4> {3, 0, 0, 0}));
    // A part that is not a number counts as 0 and does not stop the parts after it from being
    // read.
    EXPECT_EQ(fixedVersion("x.2"), (std::array<std::uint16_t, 4> {0, 2, 0, 0}));
}

TEST(VersionBlock, RefusesDamagedAndForeignBlocks)
{
    const auto good = productBlock();
    // The first string is 50 bytes long, as the layout test works out, so this cut falls exactly
    // between two strings.
    const std::size_t firstStringEnd = kFirstStringAt + 50;
    struct Damage {
        const char* part;
        std::function<std::vector<std::uint8_t>()> make;
    };
    auto patched = [&](std::size_t at, std::uint16_t value) {
        ByteWriter w(0);
        w.bytes(0, good);
        w.u16le(at, value);
        return w.take();
    };
    // With fixLength the first two bytes are rewritten to match the shortened size. Otherwise the
    // mismatch with the stated length would already be an error, and the checks further in would
    // not be reached.
    auto cut = [&](std::size_t size, bool fixLength) {
        auto bytes = std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        if (fixLength) {
            bytes[0] = static_cast<std::uint8_t>(size);
            bytes[1] = static_cast<std::uint8_t>(size >> 8);
        }
        return bytes;
    };
    const Damage damages[] = {
        {"shorter than the root key", [&] { return cut(20, false); }},
        {"cut before its stated length", [&] { return cut(good.size() - 1, false); }},
        {"stated length shorter than its root key", [&] { return patched(kTotalLengthAt, 10); }},
        {"cut inside the first child key", [&] { return cut(100, true); }},
        {"cut inside the string table", [&] { return cut(firstStringEnd, true); }},
        {"first child is VarFileInfo", [&] {
             auto bytes = good;
             const std::string key = "VarFileInfo";
             // Fifteen units cover the old key StringFileInfo and its NUL, so the shorter name is
             // filled up with zeros and no old letters remain.
             for (std::size_t i = 0; i < 15; ++i) {
                 bytes[kFirstChildKeyAt + 2 * i] = i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0;
                 bytes[kFirstChildKeyAt + 2 * i + 1] = 0;
             }
             return bytes;
         }},
        {"string table longer than the block", [&] { return patched(kStringTableAt, 0xFFF0); }},
        {"string of length 0", [&] { return patched(kFirstStringAt, 0); }},
        {"string longer than its table", [&] { return patched(kFirstStringAt, 0x7FF0); }},
        {"key without its NUL", [&] { return patched(kFirstStringAt, 8); }},
    };
    // A string length of 0 would keep a reader that steps by length on the same spot, and a length
    // of 8 leaves room for one key unit after the header, hence no NUL.
    for (const auto& d : damages) {
        SCOPED_TRACE(d.part);
        const auto bytes = d.make();
        try {
            stringsOf(bytes);
            ADD_FAILURE() << "no error";
        } catch (const VersionBlockError& e) {
            EXPECT_STREQ(e.what(), "Unrecognised version block");
        }
    }
}

TEST(VersionBlock, ASectionWithoutTheRootKeyHoldsNoBlock)
{
    auto bytes = productBlock();
    // A wrong root key means there is no block at all, which is reported as an empty result and
    // not as an error.
    bytes[kRootKeyAt] = 'X';
    EXPECT_EQ(blockOfSection(bytes), std::nullopt);
}

TEST(VersionBlock, ThisTestProgramCarriesTheProductsBlock)
{
    const auto section = ownVersionSection();
    ASSERT_FALSE(section.empty());
    const auto lines = stringsOf(section);
    EXPECT_THAT(lines, Contains("ProductName=Kestramark"));
    EXPECT_THAT(lines, Contains("CompanyName=Tollvane"));
    EXPECT_THAT(lines, Contains("InternalName=KM"));
    // The same bytes are found by reading the program file's section.
    const auto fromFile = readElfSection("/proc/self/exe", kSectionName);
    ASSERT_TRUE(fromFile);
    EXPECT_TRUE(std::equal(section.begin(), section.end(), fromFile->begin(), fromFile->end()));
}

TEST(VersionBlock, TheBuiltProgramCarriesItsBlock)
{
    const auto program = test::buildPath(KM_PROGRAM_FILE);
    // The program may not have been built along with the tests, so its absence skips the test and
    // does not fail it.
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built in this tree: " << program;
    const auto section = readElfSection(program, kSectionName);
    ASSERT_TRUE(section) << program;
    const auto lines = stringsOf(*section);
    EXPECT_THAT(lines, Contains("ProductName=Kestramark"));
    EXPECT_THAT(lines, Contains("FileVersion=3.0.19.995"));
    EXPECT_THAT(lines, Contains("ProductVersion=3.0"));
    EXPECT_THAT(lines, Contains("FileDescription=Tollvane Kestramark 3.0"));
    // A string with an empty value is still listed, with nothing after the equals sign.
    EXPECT_THAT(lines, Contains("Client="));
}

TEST(ElfSection, FindsANamedSectionAndNothingInOtherFiles)
{
    test::TempRoot root;
    const std::vector<std::uint8_t> payload {1, 2, 3, 4, 5};
    const auto elf = test::elfWithSections({{".text", {0xC3}}, {"km_version", payload}, {"other", {9}}});
    const auto file = root.write("module", elf);
    EXPECT_EQ(readElfSection(file, "km_version"), payload);
    // The third argument caps how many bytes are returned, here the first two of five.
    EXPECT_EQ(readElfSection(file, "km_version", 2), (std::vector<std::uint8_t> {1, 2}));
    EXPECT_EQ(readElfSection(file, "missing"), std::nullopt);
    EXPECT_EQ(readElfSection(root.write("text.txt", "not an ELF file at all, but long enough for a header......."), "km_version"),
              std::nullopt);
    EXPECT_EQ(readElfSection(root / "no such file", "km_version"), std::nullopt);
    EXPECT_EQ(readElfSection(root.path(), "km_version"), std::nullopt); // a folder
}

TEST(ElfSection, DamagedHeadersFindNothingAndNeverReadOutside)
{
    test::TempRoot root;
    const auto good = test::elfWithSections({{"km_version", {1, 2, 3}}});
    // Each row overwrites one byte of the ELF header, and a keep of 0 leaves the size alone. The
    // two cut rows write 0x7F at offset 0, where an ELF file has that value anyway, so only the
    // shortening does damage. A 64-bit header is 64 bytes long, so 40 ends inside it.
    const struct { const char* part; std::size_t at; std::uint8_t value; std::size_t keep; } damages[] = {
        {"section table offset", 0x28, 0xFF, 0},
        {"section count", 0x3C, 0xFF, 0},
        {"names index", 0x3E, 0x09, 0},
        {"class", 4, 1, 0},
        {"byte order", 5, 2, 0},
        {"cut in the section table", 0, 0x7F, 200},
        {"cut in the header", 0, 0x7F, 40},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.part);
        auto bytes = good;
        bytes[d.at] = d.value;
        if (d.keep)
            bytes.resize(d.keep);
        // The result must be empty without an exception, since one thrown here would end the test
        // before the remaining rows.
        EXPECT_EQ(readElfSection(root.write("module", bytes), "km_version"), std::nullopt);
    }
}
