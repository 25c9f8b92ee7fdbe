// The string grid of the candidate response editor: each cell holds at most
// CharsPerCell characters and the form may refuse any typed key.
#pragma once

#include "foundation/CharGrid.h"

#include <QTableWidget>

namespace km {

class TCharGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TCharGrid(QWidget* parent = nullptr);

    int charsPerCell() const noexcept { return m_charsPerCell; }
    // 0: no limit. Applies to the cell editor opened next.
    void setCharsPerCell(int count) { m_charsPerCell = count; }
    TAcceptKeyEvent OnAcceptKey;

    // Moves the current cell as a key pressed in the cell editor asks.
    void moveCell(CellMove move);

private:
    int m_charsPerCell = 0;
};

} // namespace km
