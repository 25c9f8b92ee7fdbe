// The themed data grid's widget: header painting, indicator column, mouse
// and wheel wiring to the grid rules.
#include "foundation/forms/ThemedDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QWheelEvent>

namespace km {

// The title row: the style's header section in its hot or pressed state.
class ThemedTitleHeader final : public QHeaderView {
public:
    explicit ThemedTitleHeader(TThemedDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setObjectName("TitleHeader");
        // Without clickable sections the header emits no sectionClicked, and the grid's titleClick
        // would stay silent.
        setSectionsClickable(true);
        setHighlightSections(false);
        setMouseTracking(true);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!m_grid->ThemesEnabled) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        // The header's own part first (its orientation among it): without
        // it a style lays the title out as a vertical header's and drops the
        // title of the section that shows the order mark.
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        // Adds what belongs to this one section, such as its title and order mark, to the
        // header-wide option.
        initStyleOptionForIndex(&option, logicalIndex);
        // The option still holds the whole header's rectangle at this point.
        option.rect = rect;
        // The style's own hover and pressed bits are dropped so that the grid's mouse state alone
        // picks the look below.
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On);
        // The mouse state counts columns from 1, so header section 0 is column 1.
        switch (m_grid->mouseState().titleLook(logicalIndex + 1)) {
        case TitleLook::Hot:
            option.state |= QStyle::State_MouseOver;
            break;
        case TitleLook::Pressed:
            option.state |= QStyle::State_Sunken;
            break;
        case TitleLook::Normal:
            break;
        }
        painter->save();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
    }

private:
    TThemedDBGrid* m_grid;
};

// The indicator column: never asks the model, draws the record marks.
class IndicatorHeader final : public QHeaderView {
public:
    explicit IndicatorHeader(TThemedDBGrid* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setObjectName("IndicatorHeader");
        // Row heights stay at the default size, which visibleRowCount relies on for its division.
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
    }

protected:
    // Overridden because the base would measure the model's header data; the width is a flat 12
    // pixels.
    QSize sectionSizeFromContents(int) const override { return {12, defaultSectionSize()}; }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        if (m_grid->ThemesEnabled) {
            QStyleOptionHeader option;
            option.initFrom(this);
            option.rect = rect;
            option.orientation = Qt::Vertical;
            // Draws the section's background without a label, leaving room for the mark.
            style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        } else {
            painter->fillRect(rect, palette().button());
            painter->setPen(palette().color(QPalette::Dark));
            painter->drawLine(rect.topRight(), rect.bottomRight());
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        }
        // Drawn after either background; the pen and brush it changes are undone by the restore
        // that follows.
        drawIndicator(*painter, rect, m_grid->indicatorForRow(logicalIndex));
        painter->restore();
    }

private:
    static void drawIndicator(QPainter& painter, const QRect& rect, GridIndicator indicator)
    {
        const QPoint c = rect.center();
        painter.setRenderHint(QPainter::Antialiasing, false);
        switch (indicator) {
        case GridIndicator::None:
            return;
        case GridIndicator::Current: {
            // A right-pointing arrow of size 5, white first, black one pixel left.
            const auto arrow = [&](int left, const QColor& color) {
                // With left edge 0 and centre row 10, the black arrow is (3,5), (8,10), (3,15) and
                // the white one lies a pixel to the right. Black goes second and covers all but a
                // white rim.
                const QPoint points[] = {{left, c.y() - 5}, {left + 5, c.y()}, {left, c.y() + 5}};
                painter.setPen(color);
                painter.setBrush(color);
                painter.drawPolygon(points, 3);
            };
            arrow(rect.left() + 4, Qt::white);
            arrow(rect.left() + 3, Qt::black);
            return;
        }
        case GridIndicator::Edit: // a pencil
            painter.setPen(QPen(Qt::black, 2));
            painter.drawLine(c + QPoint(-3, 4), c + QPoint(4, -3));
            return;
        case GridIndicator::Insert: // an asterisk
            painter.setPen(Qt::black);
            painter.drawLine(c + QPoint(-3, 0), c + QPoint(3, 0));
            painter.drawLine(c + QPoint(0, -3), c + QPoint(0, 3));
            painter.drawLine(c + QPoint(-2, -2), c + QPoint(2, 2));
            painter.drawLine(c + QPoint(-2, 2), c + QPoint(2, -2));
            return;
        case GridIndicator::Selected: // a dot
            painter.setPen(Qt::black);
            painter.setBrush(Qt::black);
            painter.drawEllipse(c, 2, 2);
            return;
        }
    }

    TThemedDBGrid* m_grid;
};

TThemedDBGrid::TThemedDBGrid(QWidget* parent) : QTableView(parent)
{
    // Both headers are replaced before the filter and connections below, which would otherwise
    // hang on the default headers.
    setHorizontalHeader(new ThemedTitleHeader(this));
    setVerticalHeader(new IndicatorHeader(this));
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setWordWrap(false);
    // Mouse events reach the header's viewport, not the header itself, so the filter goes there.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->viewport()->setMouseTracking(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Listeners get the model's column, counted from 0, and run before the mouse state handles
        // the click.
        emit titleClick(column);
        apply(m_mouse.titleClicked());
    });
    // A finished move shifts the columns after it, so both cells and titles are repainted in full.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        m_mouse.Dragging = false;
        viewport()->update();
        horizontalHeader()->viewport()->update();
    });
}

void TThemedDBGrid::setSelectedColumn(int column)
{
    // A grid column, counted from 1. Zero or less is stored too but repaints nothing, as
    // updateColumn returns early.
    m_mouse.SelectedColumn = column;
    updateColumn(column);
}

void TThemedDBGrid::setSelectedColumnColor(const QColor& color)
{
    m_selectedColumnColor = color;
    if (m_mouse.SelectedColumn >= 0)
        updateColumn(m_mouse.SelectedColumn);
}

void TThemedDBGrid::updateColumn(int gridColumn)
{
    // Grid column 3 is model column 2.
    const int column = gridColumn - 1;
    if (column < 0 || !model())
        return;
    const int x = columnViewportPosition(column);
    viewport()->update(x, 0, columnWidth(column), viewport()->height());
    // Makes the header repaint this one section, to match the strip of cells updated above.
    horizontalHeader()->headerDataChanged(Qt::Horizontal, column, column);
}

GridIndicator TThemedDBGrid::indicatorForRow(int row) const
{
    // No data set means no marks, not even the arrow of the current row.
    if (!DataSet)
        return GridIndicator::None;
    return IndicatorFor(DataSet->state(), currentIndex().isValid() && currentIndex().row() == row,
                        DataSet->isSelected(row));
}

int TThemedDBGrid::visibleRowCount() const
{
    const int rowHeight = verticalHeader()->defaultSectionSize();
    // Counts the whole rows that fit, not the rows that hold records: 205 pixels with rows of 20
    // give 10. A zero row height gives 0 and no division.
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

// Returns whether the current record was set, which wheelEvent uses to accept the event. With ten
// rows and row 8 current, a move of 5 stops at row 9 and returns true; the next returns false.
bool TThemedDBGrid::moveBy(int records)
{
    if (!model() || model()->rowCount() == 0 || records == 0)
        return false;
    const int from = currentIndex().isValid() ? currentIndex().row() : 0;
    const int to = std::clamp(from + records, 0, model()->rowCount() - 1);
    // With no current row yet, a move that ends on row 0 still goes on, so that row becomes
    // current.
    if (to == from && currentIndex().isValid())
        return false;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(to, column));
    return true;
}

void TThemedDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The view repaints cells when the current index changes, but the arrow is drawn in the
    // vertical header.
    verticalHeader()->viewport()->update(); // the arrow follows the current record
}

void TThemedDBGrid::wheelEvent(QWheelEvent* event)
{
    // Fine-grained wheels send parts of a step, so parts are summed and a step is taken per 120:
    // three turns of 50 make one step and leave 30 for the next event.
    m_wheelRemainder += event->angleDelta().y();
    const Qt::KeyboardModifiers held = event->modifiers();
    const WheelKeys keys{bool(held & Qt::ShiftModifier), bool(held & Qt::AltModifier),
                         bool(held & Qt::ControlModifier)};
    bool moved = false;
    while (std::abs(m_wheelRemainder) >= QWheelEvent::DefaultDeltasPerStep) {
        const bool down = m_wheelRemainder < 0;
        // Moves the remainder towards zero whatever its sign, which ends the loop.
        m_wheelRemainder += down ? QWheelEvent::DefaultDeltasPerStep : -QWheelEvent::DefaultDeltasPerStep;
        // A pending edit or insert is cancelled before the handler is asked, so this happens even
        // when the handler takes the step.
        if (DataSet && (DataSet->state() == DatasetState::Edit || DataSet->state() == DatasetState::Insert))
            DataSet->cancel();
        // A true result means the handler dealt with this step, and the grid does not move for it.
        if (OnMouseWheel && OnMouseWheel(down, keys))
            continue;
        // WheelFocus consists of several bits, some shared with the tab and click policies, so the
        // whole mask is compared. If the focus is not granted, the step is used up without a move.
        if ((focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            setFocus(Qt::MouseFocusReason);
            if (!hasFocus())
                continue;
        }
        // moveBy stands first so it runs on every step; the other way round, the first success
        // would short-circuit the rest.
        moved = moveBy(WheelRecordDelta(down, keys, visibleRowCount())) || moved;
    }
    // When no record was moved, as at the last row, the event is left unaccepted and can pass to
    // the parent widget.
    event->setAccepted(moved);
}

TGridCoord TThemedDBGrid::cellAt(const QPoint& pos) const
{
    const int column = columnAt(pos.x());
    const int row = rowAt(pos.y());
    // The first data cell is {1, 1}, row 0 is kept for the titles, and -1 means the point is
    // outside the rows or columns.
    return {column < 0 ? -1 : column + 1, row < 0 ? -1 : row + 1};
}

TGridCoord TThemedDBGrid::titleCellAt(int headerX) const
{
    const int column = horizontalHeader()->logicalIndexAt(headerX);
    return {column < 0 ? -1 : column + 1, 0};
}

bool TThemedDBGrid::onColumnBorder(int headerX) const
{
    const QHeaderView* header = horizontalHeader();
    // The first section's mode stands for the whole header.
    if (header->sectionResizeMode(0) == QHeaderView::Fixed)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    // Goes by screen order, since moved columns have a visual place that differs from their
    // logical index.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
        // The grip reaches to both sides of a border: a section at 100 that is 80 wide ends at
        // 180, and with a margin of 4 any x from 176 to 184 counts.
        if (std::abs(headerX - right) <= grip)
            return true;
    }
    return false;
}

void TThemedDBGrid::apply(const ThemedGridMouse::Repaint& repaint)
{
    if (repaint.all) {
        viewport()->update();
        horizontalHeader()->viewport()->update();
        verticalHeader()->viewport()->update();
        return;
    }
    for (const TGridCoord cell : repaint.cells) {
        if (cell.Y == 0) {
            // One title cell repaints the whole title row.
            horizontalHeader()->viewport()->update();
        } else if (model() && cell.X >= 1) {
            // Back to the model's count from 0: cell {3, 1} is row 0, column 2.
            update(model()->index(cell.Y - 1, cell.X - 1));
        }
    }
}

// Feeds title-row events into the same mouse state the cell handlers use. It only watches: the
// base result is returned, so the header still does its own clicking, sizing and moving.
bool TThemedDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int x = int(mouse->position().x());
            apply(m_mouse.mouseDown(titleCellAt(x), mouse->button() == Qt::LeftButton,
                                    event->type() == QEvent::MouseButtonDblClick, onColumnBorder(x)));
            break;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Worked out afresh on each move, before mouseMove runs: a button is held, neither
            // sizing nor a pressed title is under way, and the sections can be moved.
            m_mouse.Dragging = mouse->buttons() != Qt::NoButton && !m_mouse.Sizing && !m_mouse.TitlePressed
                && horizontalHeader()->sectionsMovable();
            apply(m_mouse.mouseMove(titleCellAt(int(mouse->position().x()))));
            break;
        }
        case QEvent::MouseButtonRelease:
            apply(m_mouse.mouseUp(titleCellAt(int(static_cast<QMouseEvent*>(event)->position().x()))));
            break;
        case QEvent::Enter:
            // The global cursor position is mapped into the header's viewport to find the title
            // under it.
            apply(m_mouse.mouseEnter(
                titleCellAt(horizontalHeader()->viewport()->mapFromGlobal(QCursor::pos()).x())));
            break;
        case QEvent::Leave:
            apply(m_mouse.mouseLeave());
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void TThemedDBGrid::mousePressEvent(QMouseEvent* event)
{
    // The state learns of the press before QTableView acts on it. The last argument is false
    // because column borders are tested in the title row alone.
    apply(m_mouse.mouseDown(cellAt(event->position().toPoint()), event->button() == Qt::LeftButton, false, false));
    QTableView::mousePressEvent(event);
}

void TThemedDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    apply(m_mouse.mouseDown(cellAt(event->position().toPoint()), event->button() == Qt::LeftButton, true, false));
    QTableView::mouseDoubleClickEvent(event);
}

void TThemedDBGrid::mouseMoveEvent(QMouseEvent* event)
{
    // With the constructor's mouse tracking, moves arrive without a button held, which hover
    // needs.
    apply(m_mouse.mouseMove(cellAt(event->position().toPoint())));
    QTableView::mouseMoveEvent(event);
}

void TThemedDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The reverse order of a press: QTableView finishes first, so slots on its clicked signal run
    // before mouseUp changes the mouse state.
    QTableView::mouseReleaseEvent(event);
    apply(m_mouse.mouseUp(cellAt(event->position().toPoint())));
}

void TThemedDBGrid::leaveEvent(QEvent* event)
{
    apply(m_mouse.mouseLeave());
    QTableView::leaveEvent(event);
}

} // namespace km
