// The one Windows-1252 <-> UTF-8 codec of the program.
#include "platform/Codec.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>

using namespace km;

namespace {
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }
}

TEST(Codec, ConvertsWindows1252ToUtf8AndBack)
{
    const struct { std::string stored; std::string utf8; } rows[] = {
        {"", ""},
        {"Plain ASCII 123\r\n", "Plain ASCII 123\r\n"},
        {bytes({0x80}), "\xE2\x82\xAC"},                       // euro sign
        {bytes({0x93, 'x', 0x94}), "\xE2\x80\x9Cx\xE2\x80\x9D"}, // curly double quotes
        {bytes({0x8A, 0x9F}), "\xC5\xA0\xC5\xB8"},             // S caron, Y diaeresis
        {bytes({'M', 0xFC, 'l', 'l', 'e', 'r'}), "M\xC3\xBCller"},
        {bytes({0xA0, 0xE9, 0xFF}), "\xC2\xA0\xC3\xA9\xC3\xBF"},
        {bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}, // undefined bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.utf8);
        EXPECT_EQ(cp1252ToUtf8(row.stored), row.utf8);
        EXPECT_EQ(utf8ToCp1252(row.utf8), row.stored);
        EXPECT_EQ(utf8ToCp1252Exact(row.utf8), row.stored);
    }
}

TEST(Codec, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    // A long text crosses the converter's buffer boundaries.
    std::string longText;
    for (int i = 0; i < 2000; ++i)
        longText += all;
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(longText)), longText);
}

TEST(Codec, CharactersWithoutAByteBecomeQuestionMarksOrRefuse)
{
    const struct { std::string utf8; std::string lossy; } rows[] = {
        {"\xE2\x86\x92", "?"},                        // rightwards arrow
        {"a\xF0\x9F\x98\x80z", "a?z"},                // emoji
        {"\xC4\x8D\xC3\xA9", "?\xE9"},                // c caron, e acute
        {"\xC2\x80", "?"},                            // U+0080 (the euro byte stands for U+20AC)
        {"bad \xFF byte", "bad ? byte"},              // not UTF-8
        {"cut \xE2\x82", "cut ??"},                   // a sequence cut short
        {"\xED\xA0\x80", "?"},                        // a UTF-16 surrogate
        {"\xE0\x82\xAC", "?"},                        // an overlong form of U+00AC
        {"\xF4\x90\x80\x80", "?"},                    // beyond U+10FFFF
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lossy);
        EXPECT_EQ(utf8ToCp1252(row.utf8), row.lossy);
        EXPECT_EQ(utf8ToCp1252Exact(row.utf8), std::nullopt);
    }
}

// An independent reader agrees: glibc's code page gives the same characters
// for every byte it defines; it refuses just the five that round-trip.
TEST(Codec, AgreesWithTheSystemsCodePageOnEveryDefinedByte)
{
    std::unique_ptr<std::remove_pointer_t<iconv_t>, int (*)(iconv_t)> glibc(iconv_open("UTF-8", "WINDOWS-1252"),
        iconv_close);
    ASSERT_NE(glibc.get(), reinterpret_cast<iconv_t>(-1));
    int refused = 0;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char in = char(byte);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(glibc.get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(glibc.get(), &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1)) {
            ++refused;
            EXPECT_EQ(cp1252ToUnicode(std::uint8_t(byte)), char32_t(byte)); // stands for itself
            continue;
        }
        EXPECT_EQ(cp1252ToUtf8(std::string(1, in)), std::string(out, sizeof out - outLeft));
        std::string utf8;
        appendUtf8(utf8, cp1252ToUnicode(std::uint8_t(byte)));
        EXPECT_EQ(utf8, std::string(out, sizeof out - outLeft));
    }
    EXPECT_EQ(refused, 5);
}

TEST(Codec, WritesEveryCodePointLengthAsUtf8)
{
    const struct { char32_t code; std::string utf8; } rows[] = {
        {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& row : rows) {
        std::string out;
        appendUtf8(out, row.code);
        EXPECT_EQ(out, row.utf8);
    }
}
