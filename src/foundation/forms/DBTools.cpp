// Control routines.
#include "foundation/forms/DBTools.h"

#include "foundation/controls/DBTools.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QTreeView>
#include <QScrollBar>
#include <QStyleOption>
#include <QWidget>

namespace km {
namespace {

// Works depth first: a widget's descendants are set before the widget itself. Each one gets its
// own enabled flag, so enabling only the parent later does not bring back children that were
// disabled here. A null control ends the call at once.
void setEnabledAll(QWidget* control, bool enabled, bool processEvents)
{
    if (!control)
        return;
    // Direct children only, because the recursion reaches the deeper levels; a full search would
    // set nested controls again at every level.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        setEnabledAll(child, enabled, processEvents);
    }
    control->setEnabled(enabled);
    if (processEvents)
        QCoreApplication::processEvents();
}

// Axis-aligned line from p towards q, leaving out q itself as the classic
// line drawing does.
void lineTo(QPainter& painter, QPoint p, QPoint q)
{
    // The sign of the distance on each axis gives a step of one pixel. From (2,5) to (6,5) the
    // step is (1,0), so pixels 2 to 5 are painted and 6 is left for the next segment.
    const QPoint step((q.x() > p.x()) - (q.x() < p.x()), (q.y() > p.y()) - (q.y() < p.y()));
    if (p != q)
        painter.drawLine(p, q - step);
}

// Joins the points in order. The very last point stays unpainted, so callers give an end one pixel
// beyond the last pixel they want. Pen width 0 is one device pixel at any scale.
void polyline(QPainter& painter, const QColor& colour, std::initializer_list<QPoint> points)
{
    painter.setPen(QPen(colour, 0));
    const QPoint* previous = nullptr;
    for (const QPoint& p : points) {
        if (previous)
            lineTo(painter, *previous, p);
        previous = &p;
    }
}

class MenuExtraWidthStyle : public QProxyStyle {
public:
    explicit MenuExtraWidthStyle(int pixels) : m_pixels(pixels) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Only menu items grow; other measurements pass through unchanged.
        if (type == CT_MenuItem)
            result.rwidth() += m_pixels;
        return result;
    }

private:
    int m_pixels;
};

// A style set on a widget does not reach its child widgets, so each submenu is visited and given
// the same style object.
void widenMenu(QMenu* menu, QStyle* style)
{
    menu->setStyle(style);
    for (QAction* action : menu->actions())
        if (QMenu* sub = action->menu())
            widenMenu(sub, style);
}

} // namespace

void SetControlsEnabled(QWidget* control, bool enabled)
{
    setEnabledAll(control, enabled, false);
}

void SetControlsEnabledProcess(QWidget* control, bool enabled)
{
    setEnabledAll(control, enabled, true);
}

bool DigitKeyEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Only typed characters are filtered: Tab, Enter, Escape and Delete
        // carry control characters as text and must reach the dialog.
        if (text.size() == 1 && text.front().isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
            const QChar ch = text.front();
            // The digit filter takes one byte, so characters from 128 up go in as 0x7F instead of
            // being cut down to a byte that might look like a digit. '7' goes in as itself, while
            // U+0663, an Arabic digit, goes in as 0x7F.
            const char classic = ch.unicode() < 128 ? static_cast<char>(ch.unicode()) : '\x7F';
            if (DigitKeyFilter(classic) == '\0')
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The edit is the filter's parent, so the filter lives exactly as long as the edit needs it.
void installDigitKeyFilter(QWidget* edit)
{
    edit->installEventFilter(new DigitKeyEventFilter(edit));
}

void FitViewToItems(QAbstractItemView* view)
{
    const auto* list = qobject_cast<const QListView*>(view);
    const int items = view->sizeHintForColumn(list ? list->modelColumn() : 0);
    // Room for the scroll bar is counted even while it is hidden, so its appearance does not cover
    // item text. Items 120 wide, a frame of 1 and a bar of 16 give 120 + 2 + 16 = 138.
    const int bar = view->verticalScrollBar()->sizeHint().width();
    view->setMinimumWidth(items + 2 * view->frameWidth() + bar);
}

// The view must have its model before this call, since the connections go to the model it has now.
// The view is also the context of each connection, so they end when it is destroyed.
void KeepItemsWhole(QAbstractItemView* view)
{
    const auto fit = [view] { FitViewToItems(view); };
    fit();
    // Only signals of growth: a model being torn down with its view resets
    // itself, and the view must not be measured then.
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, fit);
    if (auto* tree = qobject_cast<QTreeView*>(view))
        QObject::connect(tree, &QTreeView::expanded, view, fit);
}

bool DrawSelectedCheckBox(QPainter& painter, const QRect& rect, const QString& fieldName, bool checked,
                          const QPalette& palette)
{
    if (fieldName.toUpper() != "SELECTED")
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor face = palette.color(QPalette::Button);
    const QColor light = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor text = palette.color(QPalette::WindowText);
    // Classic rectangles exclude their right and bottom edges.
    const int left = rect.left(), top = rect.top();
    // One past the last pixel, unlike QRect::right(): a cell at 0 with width 10 gives 10 here, not
    // 9.
    const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();

    painter.fillRect(rect, face);
    painter.setPen(QPen(Qt::black, 0));
    // An outline drawn by drawRect spans one pixel more than the width and height given, so its
    // right and bottom edges fall on `right` and `bottom`, just outside the cell. The frame below
    // paints over its left and top edges.
    painter.drawRect(left, top, right - left, bottom - top);
    // A raised frame one pixel wide inside the cell.
    polyline(painter, light, {{left, bottom - 1}, {left, top}, {right, top}});
    // Ends at left - 1 because the last point is left out; the line then reaches the pixel at
    // `left`.
    polyline(painter, shadow, {{right - 1, top}, {right - 1, bottom - 1}, {left - 1, bottom - 1}});

    const int cx = left + (right - left) / 2 - 1;
    const int cy = top + (bottom - top) / 2;
    // Both corner points belong to the QRect, so this is a square of 10 by 10 pixels. For a cell
    // at 0 with width 20, cx is 9 and the square covers 4 to 13.
    painter.fillRect(QRect(QPoint(cx - 5, cy - 5), QPoint(cx + 4, cy + 4)), Qt::white);
    painter.setPen(QPen(face, 0));
    painter.drawRect(cx - 5, cy - 5, 9, 9);
    polyline(painter, light, {{cx - 5, cy + 6}, {cx + 6, cy + 6}, {cx + 6, cy - 6}});
    polyline(painter, shadow, {{cx + 5, cy - 6}, {cx - 6, cy - 6}, {cx - 6, cy + 6}});
    polyline(painter, text, {{cx - 5, cy + 5}, {cx - 5, cy - 5}, {cx + 5, cy - 5}});
    if (checked) {
        painter.setPen(QPen(text, 0));
        // The tick is seven upright strokes, each three pixels high, side by side from cx - 3 to
        // cx + 3. With cy = 10 they start at 9, 10, 11, 10, 9, 8 and 7: down to the third stroke,
        // then up to the right.
        const int starts[7] = {cy - 1, cy, cy + 1, cy, cy - 1, cy - 2, cy - 3};
        for (int i = 0; i < 7; ++i)
            painter.drawLine(cx - 3 + i, starts[i], cx - 3 + i, starts[i] + 2);
    }
    painter.restore();
    return true;
}

void SetMenuExtraWidth(QMenuBar* menu, int pixels)
{
    // One style for all the bar's menus, owned by the bar.
    auto* style = new MenuExtraWidthStyle(pixels);
    // setStyle() does not take ownership, so without a parent nothing would delete the style.
    style->setParent(menu);
    // Reaches the menus present at the time of the call; a submenu added later keeps its own
    // style.
    for (QAction* entry : menu->actions())
        if (QMenu* sub = entry->menu())
            widenMenu(sub, style);
    menu->setProperty("menuExtraWidth", pixels);
}

} // namespace km
