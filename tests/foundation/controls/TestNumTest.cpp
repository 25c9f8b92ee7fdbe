// The exam details dialog's rules.
#include "foundation/controls/TestNum.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Checks how a typed year shorthand is expanded and when the dialog's OK and Cancel are available.
// The year comes from a clock that the test sets, so the result does not depend on the day of the
// run.
TEST(TestNum, YearShorthandGivesTwoDigits)
{
    test::FakeClock clock({2007, 5, 1, 9, 0, 0, 0});
    EXPECT_EQ(ExpandYearShorthand("yy", clock), "07"); // not "7"
    EXPECT_EQ(ExpandYearShorthand(" yy ", clock), "07");
    EXPECT_EQ(ExpandYearShorthand("YY", clock), "YY");
    EXPECT_EQ(ExpandYearShorthand("yy1", clock), "yy1");
    clock.set({2000, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(ExpandYearShorthand("yy", clock), "00");
    clock.set({2024, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(ExpandYearShorthand("yy", clock), "24");
}

TEST(TestNum, OkAndCancelFollowTheNumberRules)
{
    TestNoRules digits{false, true, true, 5};
    EXPECT_FALSE(digits.okEnabled("1234"));
    EXPECT_TRUE(digits.okEnabled("12345"));
    // Blanks around the number are not counted: seven characters pass as five.
    EXPECT_TRUE(digits.okEnabled(" 12345 "));
    EXPECT_TRUE(digits.okRefused("123"));
    EXPECT_FALSE(digits.okRefused("12345"));
    EXPECT_FALSE(digits.cancelEnabled());
    EXPECT_TRUE(digits.cancelRefused());

    // The length of 5 does not bind here, as nine characters pass, but blanks alone are still no
    // entry.
    TestNoRules freeText{true, false, true, 5};
    EXPECT_FALSE(freeText.okEnabled("   "));
    EXPECT_TRUE(freeText.okEnabled("A-1234567"));
    EXPECT_TRUE(freeText.cancelEnabled());
    EXPECT_FALSE(freeText.cancelRefused());

    // Differs from the first rules only in the third flag; with it off, an empty number is
    // accepted and Cancel becomes available.
    TestNoRules optional{false, true, false, 5};
    EXPECT_TRUE(optional.okEnabled(""));
    EXPECT_FALSE(optional.okRefused(""));
    EXPECT_TRUE(optional.cancelEnabled());
}

} // namespace
} // namespace km
