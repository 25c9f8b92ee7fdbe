// Enabling control trees and clearing grids.
#include "model/forms/KMGlobControls.h"

#include <QFrame>
#include <QLabel>
#include <QTableWidget>

namespace km {

namespace {

// A panel: a frame or bare widget that only holds other controls.
bool isPanel(const QWidget& widget)
{
    // Compares the exact class name, because a cast would match too much: every control is a
    // QWidget, and QLabel and the item views derive from QFrame.
    const char* kind = widget.metaObject()->className();
    return qstrcmp(kind, "QFrame") == 0 || qstrcmp(kind, "QWidget") == 0;
}

} // namespace

// A panel's own enabled flag is left alone, so the controls inside a panel that is itself disabled
// stay disabled even with `enable` true.
void EnableControlTree(QWidget& container, bool enable)
{
    for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(child))
            continue;
        if (isPanel(*child))
            EnableControlTree(*child, enable);
        else
            child->setEnabled(enable);
    }
}

void ClearGridCells(QTableWidget& grid, int firstRow, int firstColumn)
{
    // Negative starts count as 0. Cells without an item are already empty and are skipped.
    for (int row = std::max(firstRow, 0); row < grid.rowCount(); ++row)
        for (int column = std::max(firstColumn, 0); column < grid.columnCount(); ++column)
            if (QTableWidgetItem* cell = grid.item(row, column))
                cell->setText(QString());
}

void ClearGrid(QTableWidget& grid)
{
    ClearGridCells(grid, 0, 0);
}

} // namespace km
