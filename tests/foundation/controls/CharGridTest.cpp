// The character grid's cell editor rules.
#include "foundation/controls/CharGrid.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Checks the two decisions a cell's editor takes for a key: whether a character may enter, and
// whether a navigation key leaves the cell. The numbers after the key are the text length, the
// selected length and the limit, and selected text makes room: at length 1 and limit 1, 'B' is
// refused, but passes once that one character is selected.
TEST(CharGrid, CellTakesKeysUpToItsLimitAndAsksTheForm)
{
    EXPECT_TRUE(CharGridAcceptsKey(nullptr, 'A', 0, 0, 1));
    EXPECT_FALSE(CharGridAcceptsKey(nullptr, 'B', 1, 0, 1));
    EXPECT_TRUE(CharGridAcceptsKey(nullptr, 'B', 1, 1, 1)); // typing over the selection
    EXPECT_TRUE(CharGridAcceptsKey(nullptr, '\b', 1, 0, 1));
    EXPECT_TRUE(CharGridAcceptsKey(nullptr, 'Z', 40, 0, 0)); // 0: no limit

    char asked = 0;
    const TAcceptKeyEvent onlyDigits = [&](char key, bool& accept) {
        asked = key;
        // The flag arrives as true, so the handler only has to act to refuse a key.
        EXPECT_TRUE(accept);
        accept = key >= '0' && key <= '9';
    };
    EXPECT_FALSE(CharGridAcceptsKey(onlyDigits, 'x', 0, 0, 3));
    EXPECT_EQ(asked, 'x');
    EXPECT_TRUE(CharGridAcceptsKey(onlyDigits, '7', 0, 0, 3));
    EXPECT_FALSE(CharGridAcceptsKey(onlyDigits, '\b', 1, 0, 3)); // the form may refuse control keys too
}

TEST(CharGrid, ArrowsLeaveTheCellOnlyAtItsEdges)
{
    struct Case {
        GridKey key;
        int caret, length, selection;
        CellMove move;
    };
    // Left needs the caret at 0 and Right needs it at the text's end, both without a selection. An
    // empty cell is at its end already, so Right leaves from 0 of 0. Up and Down ignore caret and
    // selection.
    const Case cases[] = {
        {GridKey::Left, 0, 2, 0, CellMove::Left},   {GridKey::Left, 1, 2, 0, CellMove::None},
        {GridKey::Left, 0, 2, 2, CellMove::None},   {GridKey::Right, 2, 2, 0, CellMove::Right},
        {GridKey::Right, 1, 2, 0, CellMove::None},  {GridKey::Right, 0, 0, 0, CellMove::Right},
        {GridKey::Up, 1, 2, 0, CellMove::Up},       {GridKey::Down, 1, 2, 1, CellMove::Down},
        {GridKey::Tab, 1, 2, 0, CellMove::Next},    {GridKey::BackTab, 1, 2, 0, CellMove::Previous},
        {GridKey::PageDown, 0, 0, 0, CellMove::PageDown}, {GridKey::Other, 0, 0, 0, CellMove::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " caret " << c.caret << " of " << c.length);
        EXPECT_EQ(CharGridEditorMove(c.key, c.caret, c.length, c.selection), c.move);
    }
}

} // namespace
} // namespace km
