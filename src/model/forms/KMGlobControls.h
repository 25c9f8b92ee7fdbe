// Control helpers of the settings module that work on Qt widgets.
#pragma once

class QTableWidget;
class QWidget;

namespace km {

// Enables or disables every child control of `container`; labels are left
// as they are, plain panels (frames and bare widgets) are entered instead.
void EnableControlTree(QWidget& container, bool enable);

// Empties every cell from `firstRow` and `firstColumn` to the grid's end.
void ClearGridCells(QTableWidget& grid, int firstRow, int firstColumn);
void ClearGrid(QTableWidget& grid);

} // namespace km
