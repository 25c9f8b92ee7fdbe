// String-grid routines.
#include "foundation/forms/Tools.h"

#include <QTableWidget>

namespace km {
namespace {

// Clears cells and removes a column of a QTableWidget in place. A cell may have no item at all, so
// reads test for null, while the column shift creates missing target items through itemAt.
// Deleting a column copies its right-hand neighbours over it and then drops the last column.
QTableWidgetItem* itemAt(QTableWidget& grid, int row, int column)
{
    QTableWidgetItem* item = grid.item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid.setItem(row, column, item);
    }
    return item;
}

} // namespace

void ClearStringGrid(QTableWidget& grid, int fixedRows, int fixedCols)
{
    for (int row = fixedRows; row < grid.rowCount(); ++row)
        for (int column = fixedCols; column < grid.columnCount(); ++column)
            if (QTableWidgetItem* item = grid.item(row, column))
                item->setText(QString());
}

void DeleteGridColumn(QTableWidget& grid, int column)
{
    const int count = grid.columnCount();
    if (column < 0 || column >= count)
        return;
    // Runs left to right, so each source column is read before it is overwritten: with 4 columns
    // and `column` 1, c takes 1 and 2, copying 2 to 1 and then 3 to 2.
    for (int c = column; c <= count - 2; ++c) {
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QTableWidgetItem* from = grid.item(row, c + 1);
            QTableWidgetItem* to = itemAt(grid, row, c);
            to->setText(from ? from->text() : QString());
            to->setData(Qt::UserRole, from ? from->data(Qt::UserRole) : QVariant());
        }
        if (const QTableWidgetItem* header = grid.horizontalHeaderItem(c + 1))
            grid.setHorizontalHeaderItem(c, header->clone());
        grid.setColumnWidth(c, grid.columnWidth(c + 1));
    }
    for (int row = 0; row < grid.rowCount(); ++row)
        if (QTableWidgetItem* item = grid.item(row, count - 1))
            item->setText(QString());
    if (count > 1)
        grid.setColumnCount(count - 1);
}

} // namespace km
