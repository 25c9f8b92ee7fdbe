// The data grid of the response-file window: a table view over an item model
// whose titles light up under the mouse and look pressed while clicked,
// whose indicator column shows the state of each record, which moves by
// records on the wheel, remembers the last title clicked and reports mouse
// actions on cells. Only the rows on screen are read from the model.
#pragma once

#include "foundation/controls/ThemedDBGrid.h"

#include <QColor>
#include <QTableView>

#include <functional>

namespace km {

class TThemedDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TThemedDBGrid(QWidget* parent = nullptr);

    // The record set behind the model: its state, cancel and selection.
    // Without one the indicator shows nothing and no edit is cancelled.
    GridDataset* DataSet = nullptr;
    // Drawn in the style's header look (hot and pressed titles); off, the
    // titles and indicators draw as a plain grid's.
    bool ThemesEnabled = true;
    // The form's own wheel handler: returns true when it handled the step.
    std::function<bool(bool down, WheelKeys keys)> OnMouseWheel;

    bool AllowTitleClick() const noexcept { return m_mouse.AllowTitleClick; }
    void setAllowTitleClick(bool allow) { m_mouse.AllowTitleClick = allow; }
    void setOnCellEvent(TCellEvent event) { m_mouse.OnCellEvent = std::move(event); }
    // Grid column numbers: model column + 1 (the indicator column counts).
    int SelectedColumn() const noexcept { return m_mouse.SelectedColumn; }
    void setSelectedColumn(int column);
    QColor SelectedColumnColor() const { return m_selectedColumnColor; }
    void setSelectedColumnColor(const QColor& color);
    const ThemedGridMouse& mouseState() const noexcept { return m_mouse; }

    GridIndicator indicatorForRow(int row) const;
    // Rows wholly or partly on screen.
    int visibleRowCount() const;
    // Moves the current record; true when it moved.
    bool moveBy(int records);

signals:
    void titleClick(int modelColumn);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ThemedTitleHeader;
    TGridCoord cellAt(const QPoint& viewportPos) const;
    TGridCoord titleCellAt(int headerX) const;
    bool onColumnBorder(int headerX) const;
    void apply(const ThemedGridMouse::Repaint& repaint);
    void updateColumn(int gridColumn);

    ThemedGridMouse m_mouse;
    QColor m_selectedColumnColor = Qt::black;
    int m_wheelRemainder = 0;
};

} // namespace km
