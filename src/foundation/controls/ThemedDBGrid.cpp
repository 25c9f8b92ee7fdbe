// The themed data grid's indicator, wheel and mouse rules.
#include "foundation/controls/ThemedDBGrid.h"

namespace km {

// Turns record states, wheel steps and mouse actions into plain values for a grid widget to act
// on. ThemedGridMouse carries its state from call to call: presses and moves remember a cell in
// MouseCell, and later calls hand that cell back for repainting before replacing or forgetting it.
// titleLook then reads the hot and pressed columns to choose a title's look. Where a cell event is
// raised, the state has already been updated.
GridIndicator IndicatorFor(DatasetState state, bool isCurrentRow, bool isSelected) noexcept
{
    if (state == DatasetState::Inactive)
        return GridIndicator::None;
    if (isCurrentRow) {
        switch (state) {
        case DatasetState::Edit:
            return GridIndicator::Edit;
        case DatasetState::Insert:
            return GridIndicator::Insert;
        default:
            return GridIndicator::Current;
        }
    }
    return isSelected ? GridIndicator::Selected : GridIndicator::None;
}

int WheelRecordDelta(bool down, WheelKeys keys, int visibleRows) noexcept
{
    // With 10 visible rows a page is 9 records; with a single visible row it is 0 and a page step
    // does not move.
    const int page = visibleRows - 1;
    if (down) {
        if (keys.ctrl)
            return page;
        return keys.shift ? 1 : 2;
    }
    if (keys.ctrl && !keys.shift && !keys.alt)
        return -page;
    return keys.shift ? -1 : -2;
}

bool ThemedGridMouse::isTitleCell(TGridCoord cell) const noexcept
{
    return layout.titles && cell.Y == 0 && cell.X >= layout.indicatorOffset();
}

TitleLook ThemedGridMouse::titleLook(int column) const noexcept
{
    // Pressed is tested before hot, so a column that is both shows as pressed.
    if (TitlePressed && column == PressedColumn && AllowTitleClick)
        return TitleLook::Pressed;
    return column == HotColumn ? TitleLook::Hot : TitleLook::Normal;
}

void ThemedGridMouse::repaintMouseCell(Repaint& repaint) const
{
    if (MouseCell.valid())
        repaint.cells.push_back(MouseCell);
}

ThemedGridMouse::Repaint ThemedGridMouse::mouseDown(TGridCoord cell, bool leftButton, bool doubleClick,
                                                    bool onColumnBorder)
{
    Repaint repaint;
    // Set on every press, so a normal press also clears an earlier resize. While it is true,
    // mouseMove leaves the hot title and MouseCell alone; mouseUp ends it.
    Sizing = onColumnBorder;
    if (Sizing)
        return repaint;
    PressedColumn = -1;
    TitlePressed = false;
    if (AllowTitleClick)
        HotColumn = -1;
    if (leftButton && cell.X >= layout.indicatorOffset() && cell.Y >= 0 && AllowTitleClick) {
        // With titles hidden the offset is 0, and since Y is at least 0 here, no press can count
        // as a title press.
        TitlePressed = cell.Y < layout.titleOffset();
        if (TitlePressed) {
            SelectedColumn = cell.X;
            PressedColumn = cell.X;
        }
        // The old cell must be queued before MouseCell is overwritten, or its earlier look would
        // stay on screen.
        repaintMouseCell(repaint);
        MouseCell = cell;
        repaint.cells.push_back(cell);
    }
    if (OnCellEvent)
        OnCellEvent(cell, leftButton && doubleClick ? ceMouseDblClick : ceMouseDown);
    return repaint;
}

ThemedGridMouse::Repaint ThemedGridMouse::mouseMove(TGridCoord cell)
{
    Repaint repaint;
    if (!Sizing && !Dragging && !(cell == MouseCell)) {
        // The hot title follows the mouse from cell to cell; moving inside
        // one cell keeps it lit.
        HotColumn = -1;
        if (isTitleCell(cell)) {
            HotColumn = cell.X;
            repaint.cells.push_back(cell);
        }
        // Queues the cell being left, so that a title that was hot is drawn normal again.
        repaintMouseCell(repaint);
        MouseCell = cell;
    }
    if (OnCellEvent)
        OnCellEvent(cell, ceMouseMove);
    return repaint;
}

ThemedGridMouse::Repaint ThemedGridMouse::mouseUp(TGridCoord cell)
{
    Sizing = false;
    Dragging = false;
    PressedColumn = -1;
    // Forgetting the cell makes the next mouseMove count as entering a new one, so a title under
    // the mouse lights up again even if the mouse stayed in the same cell.
    MouseCell = {};
    Repaint repaint;
    repaint.all = true;
    if (OnCellEvent)
        OnCellEvent(cell, ceMouseUp);
    return repaint;
}

// Only asks for a repaint and changes no state; the title becomes hot with the mouseMove that
// follows.
ThemedGridMouse::Repaint ThemedGridMouse::mouseEnter(TGridCoord cell) const
{
    Repaint repaint;
    if (layout.titles && isTitleCell(cell))
        repaint.cells.push_back(cell);
    return repaint;
}

ThemedGridMouse::Repaint ThemedGridMouse::mouseLeave()
{
    Repaint repaint;
    // Must come before MouseCell is reset, because an invalid cell is not queued.
    repaintMouseCell(repaint);
    MouseCell = {};
    HotColumn = -1;
    PressedColumn = -1;
    return repaint;
}

ThemedGridMouse::Repaint ThemedGridMouse::titleClicked()
{
    Repaint repaint;
    if (AllowTitleClick) {
        TitlePressed = false;
        PressedColumn = -1;
        repaintMouseCell(repaint);
    }
    return repaint;
}

ThemedGridMouse::Repaint ThemedGridMouse::columnExited()
{
    Repaint repaint;
    // MouseCell is kept, so moving on within that same cell does not light its title again.
    HotColumn = -1;
    repaintMouseCell(repaint);
    return repaint;
}

} // namespace km
