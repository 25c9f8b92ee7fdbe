// The themed data grid's wheel, indicator and mouse rules.
#include "foundation/controls/ThemedDBGrid.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace km {
namespace {

// Checks the grid's decisions apart from any drawing: how far the wheel moves, which mark a row
// shows, and how mouse input changes the title state. ThemedGridMouse carries its state from call
// to call: a move sets the hot column, a press selects a column or starts sizing, and the release
// ends it. Cell events go out through OnCellEvent, which the fixture records.
TEST(ThemedDBGrid, WheelStepsByPagesRecordsOrTwos)
{
    struct Case {
        const char* keys;
        WheelKeys held;
        int down;
        int up;
    };
    // The held flags are Shift, Alt and Ctrl in that order. A page is one less than the 10 passed
    // in, hence 9. Backwards, Shift or Alt takes precedence over Ctrl, so the two directions are
    // not mirror images.
    const Case cases[] = {
        {"none", {}, 2, -2},
        {"Shift", {true, false, false}, 1, -1},
        {"Ctrl", {false, false, true}, 9, -9},
        {"Ctrl+Shift", {true, false, true}, 9, -1}, // pages forward, one back
        {"Ctrl+Alt", {false, true, true}, 9, -2},
        {"Alt", {false, true, false}, 2, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(WheelRecordDelta(true, c.held, 10), c.down);
        EXPECT_EQ(WheelRecordDelta(false, c.held, 10), c.up);
    }
}

TEST(ThemedDBGrid, IndicatorFollowsTheRecordState)
{
    // The first flag marks the current record, the second a selected row. Edit shows only on the
    // current record and wins over the selection there; an inactive dataset shows nothing whatever
    // the flags.
    EXPECT_EQ(IndicatorFor(DatasetState::Browse, true, false), GridIndicator::Current);
    EXPECT_EQ(IndicatorFor(DatasetState::Edit, true, true), GridIndicator::Edit);
    EXPECT_EQ(IndicatorFor(DatasetState::Insert, true, false), GridIndicator::Insert);
    EXPECT_EQ(IndicatorFor(DatasetState::Edit, false, true), GridIndicator::Selected);
    EXPECT_EQ(IndicatorFor(DatasetState::Browse, false, false), GridIndicator::None);
    EXPECT_EQ(IndicatorFor(DatasetState::Inactive, true, true), GridIndicator::None);
}

struct MouseFixture {
    ThemedGridMouse grid;
    std::vector<std::pair<TGridCoord, TCellEventType>> events;
    MouseFixture()
    {
        // The handler holds this fixture's address, so a copy of the fixture would still fill the
        // original's list.
        grid.OnCellEvent = [this](TGridCoord cell, TCellEventType type) { events.emplace_back(cell, type); };
    }
};

TEST(ThemedDBGrid, TitleLooksPressedWhileHeldAndSelectsItsColumn)
{
    MouseFixture f;
    f.grid.mouseMove({3, 0});
    EXPECT_EQ(f.grid.HotColumn, 3);
    EXPECT_EQ(f.grid.titleLook(3), TitleLook::Hot);
    f.grid.mouseMove({3, 0}); // within the same title it stays lit
    EXPECT_EQ(f.grid.titleLook(3), TitleLook::Hot);

    // The three flags are left button, double click and column border. Row 0 holds the titles.
    f.grid.mouseDown({3, 0}, true, false, false);
    EXPECT_EQ(f.grid.titleLook(3), TitleLook::Pressed);
    EXPECT_EQ(f.grid.SelectedColumn, 3);
    const auto up = f.grid.mouseUp({3, 0});
    EXPECT_TRUE(up.all);
    f.grid.titleClicked();
    EXPECT_NE(f.grid.titleLook(3), TitleLook::Pressed);
    EXPECT_EQ(f.grid.SelectedColumn, 3);
    // Two moves, the press and the release: the second move within the same title is reported too,
    // and titleClicked adds no event.
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[2].second, ceMouseDown);
    EXPECT_EQ(f.events[3].second, ceMouseUp);

    // A data cell press selects no column; the indicator column has no title.
    f.grid.mouseDown({2, 5}, true, false, false);
    EXPECT_FALSE(f.grid.TitlePressed);
    EXPECT_EQ(f.grid.SelectedColumn, 3);
    f.grid.mouseMove({0, 0});
    EXPECT_EQ(f.grid.HotColumn, -1);
}

TEST(ThemedDBGrid, ColumnBorderPressStartsAResizeWithoutEvents)
{
    MouseFixture f;
    f.grid.mouseDown({2, 0}, true, false, true);
    EXPECT_TRUE(f.grid.Sizing);
    EXPECT_FALSE(f.grid.TitlePressed);
    EXPECT_EQ(f.grid.SelectedColumn, -1);
    EXPECT_TRUE(f.events.empty());
    f.grid.mouseMove({4, 0}); // while sizing, moves report but light nothing
    EXPECT_EQ(f.grid.HotColumn, -1);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].second, ceMouseMove);
    f.grid.mouseUp({4, 0});
    EXPECT_FALSE(f.grid.Sizing);
}

TEST(ThemedDBGrid, DoubleClickAndTitleClicksOff)
{
    MouseFixture f;
    f.grid.AllowTitleClick = false;
    f.grid.mouseDown({1, 0}, true, true, false);
    EXPECT_FALSE(f.grid.TitlePressed);
    EXPECT_EQ(f.grid.SelectedColumn, -1);
    // The double click is still reported with title clicks off, and it replaces the press event
    // instead of following one.
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].second, ceMouseDblClick);
    f.grid.mouseDown({1, 2}, false, true, false); // a right double click is a press
    EXPECT_EQ(f.events[1].second, ceMouseDown);
}

TEST(ThemedDBGrid, LeavingTheGridClearsHotAndPressed)
{
    MouseFixture f;
    f.grid.mouseMove({2, 0});
    const auto leave = f.grid.mouseLeave();
    // The cell that was left is handed back, although MouseCell itself is no longer valid by then.
    ASSERT_EQ(leave.cells.size(), 1u);
    EXPECT_EQ(leave.cells[0], (TGridCoord{2, 0}));
    EXPECT_EQ(f.grid.HotColumn, -1);
    EXPECT_FALSE(f.grid.MouseCell.valid());
}

} // namespace
} // namespace km
