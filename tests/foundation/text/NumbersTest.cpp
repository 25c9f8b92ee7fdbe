// Stored number texts, the classic general format and half-to-even rounding.
#include "foundation/text/Numbers.h"
#include "platform/Error.h"
#include "support/LocaleGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace km;

TEST(Numbers, RoundsHalvesToTheEvenNeighbour)
{
    // 0.49999999999999994 is the largest double below one half; adding 0.5 to it and taking the
    // floor would give 1. 4503599627370497 is 2^52 + 1, where doubles are a whole unit apart, so
    // adding 0.5 would move it to the next even number. For -0.5 a negative zero passes too, since
    // it compares equal to 0.
    const struct { double value; double expected; } rows[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {-3.5, -4},
        {2.4999999, 2}, {2.5000001, 3}, {-2.6, -3}, {7, 7}, {0.49999999999999994, 0}, {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(roundHalfEven(row.value), row.expected);
    }
    EXPECT_EQ(roundToInt(2.5), 2);
    // Doubles near 1e15 are 0.125 apart, so this half is exact and goes to the even neighbour,
    // -1e15.
    EXPECT_EQ(roundToInt(-1e15 - 0.5), -1000000000000000);
    EXPECT_THROW(roundToInt(std::nan("")), Error);
    // 1e19 lies outside the signed 64-bit range, whose limit is about 9.22e18. It has to raise an
    // error, as a plain cast of such a value is undefined.
    EXPECT_THROW(roundToInt(1e19), Error);
    EXPECT_THROW(roundToInt(-1e19), Error);
}

TEST(Numbers, GeneralFormatWithFiveSignificantDigits)
{
    // The form is chosen after rounding: 99999.5 becomes 100000, which needs six digits, so it is
    // written 1E5, while 12345 still fits in five. On the small side 0.0001 stays plain and
    // 0.00001 turns to an exponent. Trailing zeros go, so 9.99996 gives 10, and negative zero
    // loses its sign.
    const struct { double value; const char* expected; } rows[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {100, "100"},
        {-1.5, "-1.5"},
        {12345, "12345"},
        {123456, "1.2346E5"},
        {99999.5, "1E5"},
        {1234.56, "1234.6"},
        {0.125, "0.125"},
        {0.123456, "0.12346"},
        {2.0 / 3.0, "0.66667"},
        {1.00005, "1.0001"},         // the 18-digit expansion 1.00005000000000011 rounds up
        {9.99996, "10"},
        {0.0001, "0.0001"},
        {0.000123456, "0.00012346"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1e20, "1E20"},
        {std::nan(""), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(formatGeneral(row.value, 5), row.expected);
    }
}

TEST(Numbers, GeneralFormatOptions)
{
    EXPECT_EQ(formatGeneral(2.675, 3), "2.67"); // the double lies below 2.675
    EXPECT_EQ(formatGeneral(0.125, 2), "0.13"); // an exact half goes away from zero
    // The third argument is the least number of exponent digits, filled with zeros: 2 gives E05
    // and 4 gives E-0012. The sign of a negative exponent is not counted.
    EXPECT_EQ(formatGeneral(150000, 5, 2), "1.5E05");
    EXPECT_EQ(formatGeneral(1.5e-12, 5, 4), "1.5E-0012");
    EXPECT_EQ(formatGeneral(1.5, 5, 0, ","), "1,5");
    // Eighteen digits expose the binary error of the sum, which fifteen digits hide in the stored
    // format.
    EXPECT_EQ(formatGeneral(0.1 + 0.2, 18), "0.300000000000000044");
    EXPECT_EQ(formatGeneral(123.456, 0), "1E2"); // precision below 1 counts as 1
}

TEST(Numbers, StoredFloatsUseFifteenDigitsAndAPoint)
{
    // 123456789012345 has exactly fifteen digits and stays plain; 1e15 would need sixteen and
    // takes an exponent. The sum 0.1 + 0.2 differs from 0.3 only beyond the fifteenth digit, so it
    // is stored as 0.3.
    const struct { double value; const char* expected; } rows[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(formatStoredFloat(row.value), row.expected);
    }
}

TEST(Numbers, FixedFormatRoundsHalfAwayFromZero)
{
    // Exact halves such as 2.5 and 0.125 go away from zero here, unlike roundHalfEven, which takes
    // 2.5 to 2. The double nearest 1.005 lies just below it and gives 1.00. A carry may lengthen
    // the whole part, as 9.9996 shows, and -0.001 rounds to zero without keeping its minus sign.
    // Large values are written out in full, never with an exponent.
    const struct { double value; int decimals; const char* expected; } rows[] = {
        {2.5, 0, "3"}, {0.5, 0, "1"}, {0.4, 0, "0"}, {-2.5, 0, "-3"}, {0.125, 2, "0.13"},
        {1.005, 2, "1.00"}, {99.995, 2, "100.00"}, {9.9996, 3, "10.000"}, {1234.5678, 3, "1234.568"}, {0, 3, "0.000"},
        {-0.001, 2, "0.00"}, {1e-7, 3, "0.000"}, {1e20, 1, "100000000000000000000.0"}, {0.05, 1, "0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(formatFixed(row.value, row.decimals), row.expected);
    }
    EXPECT_EQ(formatFixed(1.25, 1, ","), "1,3");
}

TEST(Numbers, ParsesOnlyWholeStoredFloats)
{
    // Blanks around the number are accepted, and digits may be absent on one side of the point but
    // not on both. An exponent mark without digits, a comma, the names of special values,
    // hexadecimal and a value too large for a double all give no result.
    const struct { const char* text; std::optional<double> expected; } rows[] = {
        {"1.5", 1.5}, {" 2 ", 2.0}, {"-3.25e2", -325.0}, {"+.5", 0.5}, {"5.", 5.0}, {"1E3", 1000.0},
        {"0.1", 0.1}, {"1e-3", 0.001},
        {"1,5", std::nullopt}, {"1 000", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt},
        {".", std::nullopt}, {"-", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
        {"1e+", std::nullopt}, {"inf", std::nullopt}, {"NAN", std::nullopt}, {"0x10", std::nullopt},
        {"1.5x", std::nullopt}, {"1e999", std::nullopt}, {"--1", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(parseStoredFloat(row.text), row.expected);
        // The yes/no check must agree with the parser on every row, so callers may test with one
        // and read with the other.
        EXPECT_EQ(isFloatStr(row.text), row.expected.has_value());
    }
}

TEST(Numbers, IntegerTextsInRange)
{
    // Unlike stored floats, integers allow blanks only in front: " 42" is read and "42 " is
    // refused. A sign goes before the hexadecimal prefix, so "-$10" is -16 but "$-1" is refused.
    // The lowest value has a magnitude one above the highest, so it cannot be read as a positive
    // number first and negated afterwards.
    const struct { const char* text; std::optional<std::int64_t> expected; } rows[] = {
        {"5", 5}, {" 42", 42}, {"-7", -7}, {"+7", 7}, {"$FF", 255}, {"-$10", -16}, {"0x1f", 31},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"", std::nullopt}, {"42 ", std::nullopt}, {"4 2", std::nullopt}, {"+-1", std::nullopt},
        {"$", std::nullopt}, {"$-1", std::nullopt}, {"1.0", std::nullopt}, {"9223372036854775808", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(parseIntStr(row.text), row.expected);
    }
    // The upper bound belongs to the range, and a text that is no integer is outside any range.
    EXPECT_TRUE(isIntStrInRange("5", 1, 5));
    EXPECT_FALSE(isIntStrInRange("6", 1, 5));
    EXPECT_FALSE(isIntStrInRange("", 1, 5));
}

TEST(Numbers, IgnoreAGermanCLocale)
{
    test::LocaleGuard german("de_DE.UTF-8", "de_DE", "UTF-8");
    char probe[16];
    // snprintf follows the C locale, so "1,5" proves that the decimal comma is really in force.
    // Without this probe the checks below would pass on a machine lacking the locale and prove
    // nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (!german.active() || std::string(probe) != "1,5")
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not available here";

    EXPECT_EQ(parseStoredFloat("1.5"), 1.5);
    EXPECT_EQ(parseStoredFloat("1,5"), std::nullopt);
    EXPECT_EQ(formatGeneral(1234.5, 5), "1234.5");
    EXPECT_EQ(formatStoredFloat(0.1), "0.1");
    EXPECT_EQ(formatFixed(2.25, 1), "2.3");
    EXPECT_EQ(parseIntStr(" 1234"), 1234);
}
