// The answer rules of the Yes/No/to-all question, and the digit key filter.
#include "foundation/services/YesNoToAll.h"

#include "foundation/controls/DBTools.h"

#include <gtest/gtest.h>

#include <vector>

namespace km {
namespace {

TEST(YesNoToAllAnswer, FollowsTheButtonTheRadioGroupAndTheCheckBox)
{
    using B = YesNoToAllButton;
    struct Case {
        B button;
        bool radioVisible;
        int radioIndex;
        bool dontAsk;
        int answer;
    };
    // Yes gives 1 and No gives 2, raised to 3 and 4 when the check box is set. A visible radio
    // group overrides No: index 0 answers as Yes, index 1 as No, and -1, nothing chosen, gives 0
    // even with the check box set. So No with index 0 and the box set gives 3. Yes ignores the
    // radio index.
    const std::vector<Case> cases = {
        {B::Yes, false, -1, false, 1}, {B::Yes, false, -1, true, 3}, {B::Yes, true, 1, false, 1},
        {B::No, false, -1, false, 2},  {B::No, false, 0, true, 4},   {B::No, true, -1, false, 0},
        {B::No, true, -1, true, 0},    {B::No, true, 0, false, 1},   {B::No, true, 0, true, 3},
        {B::No, true, 1, false, 2},    {B::No, true, 1, true, 4},    {B::YesToAll, true, 1, false, 3},
        {B::NoToAll, false, -1, false, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YesNoToAllAnswer(c.button, c.radioVisible, c.radioIndex, c.dontAsk), c.answer)
            << int(c.button) << ' ' << c.radioVisible << ' ' << c.radioIndex << ' ' << c.dontAsk;
}

TEST(DigitKeyFilter, PassesBackspaceAndDigitsOnly)
{
    EXPECT_EQ(DigitKeyFilter('\b'), '\b');
    EXPECT_EQ(DigitKeyFilter('0'), '0');
    EXPECT_EQ(DigitKeyFilter('9'), '9');
    // A refused key comes back as NUL. The byte 0xB2 is a superscript two in Latin-1 and is
    // negative where char is signed, so it must neither pass as a digit nor upset the range test.
    for (const char c : {'-', '+', '.', 'a', ' ', '\r', '\xB2'})
        EXPECT_EQ(DigitKeyFilter(c), '\0') << int(c);
}

} // namespace
} // namespace km
