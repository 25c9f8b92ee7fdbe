// The Windows-1252 <-> UTF-8 codec of the Qt boundary.
#include "foundation/Codec.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lossy);
        EXPECT_EQ(utf8ToCp1252(row.utf8), row.lossy);
        EXPECT_EQ(utf8ToCp1252Exact(row.utf8), std::nullopt);
    }
}
