// The string grid of the candidate response editor: each cell holds at most
// CharsPerCell characters and the form may refuse any typed key, change it,
// take a key that moves the cell, or paint a cell itself.
#pragma once

#include "foundation/controls/CharGrid.h"

#include <QTableWidget>

#include <functional>

class QPainter;

namespace km {

class TCharGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TCharGrid(QWidget* parent = nullptr);

    int charsPerCell() const noexcept { return m_charsPerCell; }
    // 0: no limit. Applies to the cell editor opened next.
    void setCharsPerCell(int count) { m_charsPerCell = count; }
    TAcceptKeyEvent OnAcceptKey;
    // Sees a typed character before the filter and may change it (upper case).
    std::function<void(char& key)> OnKeyPress;
    // Sees a pressed key first, in the grid and in the cell editor, with the
    // current cell; true when the key moves to the cell it was changed to.
    std::function<bool(int key, int& row, int& column)> OnKeyDown;
    // Paints a cell itself; false leaves it to the grid.
    std::function<bool(QPainter& painter, const QRect& rect, int row, int column)> OnDrawCell;

    // Moves the current cell as a key pressed in the cell editor asks, past
    // cells that are disabled, as the grid's own arrow keys do.
    void moveCell(CellMove move);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_charsPerCell = 0;
};

} // namespace km
