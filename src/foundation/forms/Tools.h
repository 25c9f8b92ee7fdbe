// The string-grid routines: clearing the cells and deleting a column.
#pragma once

class QTableWidget;

namespace km {

// Every cell below `fixedRows` and right of `fixedCols` set to ''.
void ClearStringGrid(QTableWidget& grid, int fixedRows = 0, int fixedCols = 0);

// Moves the text, attached data and width of every column right of `column`
// one place left, clears the last column and drops it while more than one
// column is left.
void DeleteGridColumn(QTableWidget& grid, int column);

} // namespace km
