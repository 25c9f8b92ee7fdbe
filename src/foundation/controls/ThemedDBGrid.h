// The rules of the themed data grid, apart from its widget: which indicator a
// row shows, how far a wheel step moves the records, how a title looks, and
// the grid's reaction to the mouse (hot and pressed titles, the selected
// column, the cell events it reports).
//
// Grid coordinates count the fixed parts: column 0 is the indicator column
// when it is shown, row 0 the title row when titles are shown.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace km {

struct TGridCoord {
    int X = -1; // column
    int Y = -1; // row
    bool valid() const noexcept { return X >= 0 && Y >= 0; }
    bool operator==(const TGridCoord&) const = default;
};

enum TCellEventType { ceMouseDown, ceMouseUp, ceMouseMove, ceMouseDblClick };

using TCellEvent = std::function<void(TGridCoord cell, TCellEventType type)>;

// The state of the record set the grid shows.
enum class DatasetState { Inactive, Browse, Edit, Insert };

// What the record set behind a grid must offer it besides the rows
// themselves: its state, cancelling a pending edit or insert, and the
// multi-selection.
class GridDataset {
public:
    virtual ~GridDataset() = default;
    virtual DatasetState state() const = 0;
    virtual void cancel() = 0;
    virtual bool isSelected(int row) const = 0;
};

enum class GridIndicator { None, Current, Edit, Insert, Selected };

// The current record shows the arrow while browsing, the pencil while edited
// and the insert mark while inserted; another row shows the selection mark
// when it is in the multi-selection. Nothing while the record set is closed.
GridIndicator IndicatorFor(DatasetState state, bool isCurrentRow, bool isSelected) noexcept;

struct WheelKeys {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// Records a wheel step moves (positive forward). Down: a page (visible rows
// - 1) with Ctrl, whatever else is held; 1 with Shift; else 2. Up: a page
// back only when Ctrl is the only one of Shift, Alt and Ctrl held; 1 back
// with Shift; else 2 back. So Ctrl+Shift pages forward but steps back by one.
int WheelRecordDelta(bool down, WheelKeys keys, int visibleRows) noexcept;

enum class TitleLook { Normal, Hot, Pressed };

// The mouse state of a grid and what it decides: each call updates the
// state, reports the cells to repaint and raises OnCellEvent.
class ThemedGridMouse {
public:
    struct Layout {
        bool titles = true;    // the title row is shown
        bool indicator = true; // the indicator column is shown
        int titleOffset() const noexcept { return titles ? 1 : 0; }
        int indicatorOffset() const noexcept { return indicator ? 1 : 0; }
    };

    // What the widget must repaint after a mouse action.
    struct Repaint {
        std::vector<TGridCoord> cells;
        bool all = false;
    };

    bool TitlePressed = false;
    int HotColumn = -1;
    int PressedColumn = -1;
    bool Sizing = false;
    bool Dragging = false;
    int SelectedColumn = -1;
    TGridCoord MouseCell;
    bool AllowTitleClick = true;
    TCellEvent OnCellEvent;
    Layout layout;

    // A press; `onColumnBorder` when it starts a column resize, which takes
    // the press for itself (no title press, no cell event).
    Repaint mouseDown(TGridCoord cell, bool leftButton, bool doubleClick, bool onColumnBorder);
    Repaint mouseMove(TGridCoord cell);
    Repaint mouseUp(TGridCoord cell);
    Repaint mouseEnter(TGridCoord cell) const;
    Repaint mouseLeave();
    // After the grid's own title-click handling.
    Repaint titleClicked();
    // The mouse left a column (a column move or a drag ended there).
    Repaint columnExited();

    // How the title of grid column `column` looks now.
    TitleLook titleLook(int column) const noexcept;
    bool isTitleCell(TGridCoord cell) const noexcept;

private:
    void repaintMouseCell(Repaint& repaint) const;
};

} // namespace km
