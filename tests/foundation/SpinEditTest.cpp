// The spin edits' key filter and number rules.
#include "foundation/SpinEdit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(SpinEdit, KeyFilterTakesNumberKeysAndControlCharacters)
{
    struct Case {
        char key;
        bool editorEnabled;
        bool enterIsValid;
        const char* separator;
        bool valid;
    };
    // Only the configured separator passes, so a comma is refused when the separator is a point
    // and the other way round. Enter follows its own flag: it passes even with the editor
    // disabled, while digits and backspace do not.
    const Case cases[] = {
        {'5', true, true, ".", true},   {'+', true, true, ".", true},  {'-', true, true, ".", true},
        {'.', true, true, ".", true},   {',', true, true, ".", false}, {',', true, true, ",", true},
        {'.', true, true, ",", false},  {'a', true, true, ".", false}, {'e', true, true, ".", false},
        {'\b', true, true, ".", true},  {'\r', true, true, ".", true},  {'\r', true, false, ".", false},
        {'\x03', true, false, ".", true}, // Ctrl+C
        {'5', false, true, ".", false}, {'\b', false, true, ".", false}, {'\r', false, true, ".", true},
    };
    for (const auto& c : cases) {
        // The key is printed as a number because control characters would be unreadable in the
        // trace.
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " editor " << c.editorEnabled << " enter "
                                        << c.enterIsValid << " separator " << c.separator);
        EXPECT_EQ(SpinIsValidChar(c.key, c.editorEnabled, c.enterIsValid, c.separator), c.valid);
    }
}

TEST(SpinEdit, ExtendedEditClampsFormatsAndFallsBack)
{
    RTSpinValueRules rules{-100, 100, 1, "."};
    EXPECT_EQ(rules.format(rules.read("250", "0")), "100.0");
    // -3.25 lies exactly between two one-digit results and must round away from zero, unlike
    // printf, which usually gives -3.2.
    EXPECT_EQ(rules.format(-3.25), "-3.3");
    EXPECT_DOUBLE_EQ(rules.read("", "12.5"), 12.5); // an empty text reads the last one
    // Text that is not a number gives the lower limit and not the last text. "1,5" counts as such
    // text because the separator here is a point.
    EXPECT_DOUBLE_EQ(rules.read("abc", "12.5"), -100);
    EXPECT_DOUBLE_EQ(rules.read("1,5", "0"), -100);

    RTSpinValueRules open{0, 0, 0, ","};
    EXPECT_EQ(open.format(5), "5"); // equal ends clamp nothing
    EXPECT_EQ(open.format(-7.6), "-8");
    EXPECT_DOUBLE_EQ(open.read("2,5", ""), 2.5);
    EXPECT_DOUBLE_EQ(open.read("2.5", ""), 0);
}

TEST(SpinEdit, SingleEditShowsSevenSignificantDigits)
{
    FSpinValueRules rules{0, 10, 4, "."};
    EXPECT_EQ(rules.format(0.125f), "0.125");
    EXPECT_EQ(rules.format(0.1f), "0.1");
    // format() applies the limits itself: 12 lies above the upper end of 10 and is shown as 10.
    EXPECT_EQ(rules.format(12.0f), "10");
    EXPECT_EQ(rules.format(2.0f / 3.0f), "0.6666667");
    // textNumber() gives fewer digits than format() for the same value, so the two are not
    // interchangeable.
    EXPECT_EQ(rules.textNumber(2.0f / 3.0f), "0.66667");
    EXPECT_FLOAT_EQ(rules.read("x"), 0.0f);
    EXPECT_FLOAT_EQ(rules.read("1e300"), 0.0f); // beyond single precision
    // Equal ends switch the limits off here too. Very small values change to exponent form, with a
    // two-digit exponent.
    FSpinValueRules wide{0, 0, 2, "."};
    EXPECT_EQ(wide.format(1.5e-6f), "1.5E-06");
}

} // namespace
} // namespace km
