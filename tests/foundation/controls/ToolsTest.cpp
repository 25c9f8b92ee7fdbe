// The text, number and buffer routines.
#include "foundation/controls/Tools.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace km {
namespace {

// Checks helpers for text, numbers, fixed character buffers and stored font styles, chiefly at
// their edges: empty text, negative counts, exact limits and buffers that are too short. Literals
// go straight in, and the expected values show the conventions callers meet, for instance that
// padding never shortens a text that is already long enough.
TEST(Tools, TextRoutines)
{
    EXPECT_EQ(TrimStr(" \t\x01 a b \r\n"), "a b");
    EXPECT_EQ(TrimStr("\xA0x\xA0"), "\xA0x\xA0"); // bytes above 127 are not blanks
    EXPECT_EQ(TrimLeftStr("  a  "), "a  ");
    EXPECT_EQ(RepeatChar('x', 3), "xxx");
    EXPECT_EQ(RepeatChar('x', -2), "");
    EXPECT_EQ(Spaces(2), "  ");
    EXPECT_EQ(PadZeros("123", 5), "00123");
    EXPECT_EQ(PadZeros("123", 2), "123");
    EXPECT_EQ(PadRightChar("ab", 4, '.'), "ab..");
    EXPECT_EQ(PadRightChar("abcde", 4, '.'), "abcde");
    EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
    EXPECT_EQ(ReplaceChar("a-b-c", '-', '+'), "a+b+c");
    EXPECT_EQ(ReplaceChar("a-b", '-', '-'), "a-b");
    // Clearing the top bit turns 0xC1 into 0x41, which is 'A'; a plain 'A' has no such bit to
    // lose.
    EXPECT_EQ(StripResponseFlag('\xC1'), 'A');
    EXPECT_EQ(StripResponseFlag('A'), 'A');
}

TEST(Tools, NumberRoutines)
{
    EXPECT_EQ(MinInt(3, -2), -2);
    EXPECT_TRUE(IsInRange(5, 1, 5));
    EXPECT_FALSE(IsInRange(0, 1, 5));

    struct IntCase {
        const char* text;
        bool ok;
    };
    // A blank may lead but not trail. A dollar sign starts a hexadecimal number, so $1F is 31 and
    // falls outside 1 to 5.
    for (const auto& c : std::vector<IntCase>{{"", false}, {"5", true}, {"6", false}, {" 3", true}, {"3 ", false},
                                              {"$4", true}, {"$1F", false}, {"-3", false}, {"x", false}}) {
        EXPECT_EQ(IsIntStrInRange(c.text, 1, 5), c.ok) << '"' << c.text << '"';
    }
    EXPECT_TRUE(IsIntStrInRange("-3", -5, 0));

    struct FloatCase {
        const char* text;
        bool ok;
    };
    // The decimal separator is a point, at least one digit is needed, and an exponent letter must
    // be followed by digits.
    for (const auto& c : std::vector<FloatCase>{
             {"1.5", true}, {"1,5", false}, {"1e3", true}, {".", false}, {"-.5", true}, {"1e", false}, {"", false}}) {
        EXPECT_EQ(IsFloatStr(c.text), c.ok) << '"' << c.text << '"';
    }

    float a = 0.1f;
    AddToSingle(a, 0.2f);
    EXPECT_EQ(a, 0.1f + 0.2f);
    EXPECT_EQ(MaxSingle(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(MinSingle(1.0f, 2.0f), 1.0f);
    const std::array<float, 3> values{-3.0f, 7.5f, 2.0f};
    EXPECT_EQ(MaxOfSingles(values), 7.5f);
    const std::array<float, 1> veryLow{-2e9f};
    // The result has a floor of -1e9: the only value, -2e9, lies below it, so the floor is
    // returned.
    EXPECT_EQ(MaxOfSingles(veryLow), -1e9f);
}

TEST(Tools, CharBuffersAreNeverWrittenPastTheirEnd)
{
    // One guard byte after each buffer proves nothing is written past it.
    std::array<char, 6> buffer{};
    buffer.fill('#');
    StrToCharArray("abcde", std::span(buffer.data(), 5), 4); // MaxLen + 1 characters of text
    // The length is given explicitly, since a comparison of C strings would stop at the zero and
    // miss the guard byte.
    EXPECT_EQ(std::string(buffer.data(), 6), std::string("abcd\0#", 6));

    buffer.fill('#');
    // The buffer's size wins over MaxLen: four bytes hold three characters and the closing zero.
    StrToCharArray("abcdefgh", std::span(buffer.data(), 4), 10); // a buffer shorter than MaxLen + 1
    EXPECT_EQ(std::string(buffer.data(), 6), std::string("abc\0##", 6));

    buffer.fill('#');
    // A short text has the rest of its buffer cleared, not just one closing zero written.
    StrToCharArray("ab", std::span(buffer.data(), 5), 4);
    EXPECT_EQ(std::string(buffer.data(), 6), std::string("ab\0\0\0#", 6));

    std::array<char, 5> responses{};
    responses.fill('#');
    // A closing zero follows the fill only where there is room: three in four bytes get one, four
    // in four do not.
    FillCharBuffer(std::span(responses.data(), 4), 3, ' ');
    EXPECT_EQ(std::string(responses.data(), 5), std::string("   \0#", 5));
    responses.fill('#');
    FillCharBuffer(std::span(responses.data(), 4), 4, ' ');
    EXPECT_EQ(std::string(responses.data(), 5), std::string("    #", 5));

    const char stored[] = {'a', '\0', 'b'};
    EXPECT_EQ(CharArrayToStr(stored, 3), std::string("a\0b", 3));
    // The count is cut to the array's three bytes, and a zero inside does not end the text.
    EXPECT_EQ(CharArrayToStr(stored, 9), std::string("a\0b", 3));
    EXPECT_EQ(CharArrayToStr(stored, 0), "");
}

TEST(Tools, FontStylesRoundTripInTheStoredForm)
{
    EXPECT_EQ(FontStylesToStr(fsBold | fsStrikeOut), "Bold;Strikeout;");
    EXPECT_EQ(FontStylesToStr(fsItalic | fsUnderline | fsBold | fsStrikeOut), "Bold;Underline;Italic;Strikeout;");
    EXPECT_EQ(FontStylesToStr(0), "");
    EXPECT_EQ(StrToFontStyles("Bold;Strikeout;"), TFontStyles(fsBold | fsStrikeOut));
    EXPECT_EQ(StrToFontStyles("xItalicx bold"), TFontStyles(fsItalic)); // words found anywhere, case kept
}

} // namespace
} // namespace km
