// The keyboard walk.
#include "support/qt/KeyboardWalk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace km::test {
namespace {

// Drives a window with real key events and compares the Tab order with the layout. One function
// collects the controls that Tab reaches from the current focus, with this constant bounding the
// presses; another turns that list so that it starts at the control laid out first and reports
// each step that goes backwards. The order of two controls comes from their places in the layout
// of their nearest common parent, or from their geometry. The functions rely on the application's
// focus, so the window must be active first.
constexpr int kMostStops = 300;

std::string nameOf(const QWidget* widget)
{
    if (!widget)
        return "nothing";
    if (!widget->objectName().isEmpty())
        return widget->objectName().toStdString();
    return widget->metaObject()->className();
}

// The next control in the focus chain that takes Tab, as QWidget's own
// focusNextChild would pick it.
QWidget* nextTabControl(QWidget& window, QWidget* from)
{
    // The focus chain is a ring, so the walk ends when it is back at its start. Controls with a
    // focus proxy are passed over because they would hand the focus to another widget.
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w != &window && window.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
            w->isEnabled() && !w->focusProxy())
            return w;
    }
    return nullptr;
}

// Where `item` sits in `layout`: row then column.
std::vector<int> placeOf(QLayout& layout, int index)
{
    if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        return {row, column};
    }
    if (auto* form = qobject_cast<QFormLayout*>(&layout)) {
        int row = 0;
        QFormLayout::ItemRole role{};
        form->getItemPosition(index, &row, &role);
        // A label and an item spanning the row both count as column 0.
        return {row, role == QFormLayout::FieldRole ? 1 : 0};
    }
    if (auto* box = qobject_cast<QBoxLayout*>(&layout)) {
        const auto direction = box->direction();
        const int count = box->count();
        // Reversed boxes are counted from the other end: with three items, index 0 becomes place
        // 2.
        if (direction == QBoxLayout::RightToLeft || direction == QBoxLayout::BottomToTop)
            return {count - 1 - index};
    }
    return {index};
}

// The path of places from `layout` down to the item holding `widget`.
std::optional<std::vector<int>> placeIn(QLayout& layout, const QWidget* widget)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        auto place = placeOf(layout, i);
        // The widget may sit deeper inside the item's widget, so an ancestor matches as well.
        if (QWidget* w = item->widget(); w && (w == widget || w->isAncestorOf(widget)))
            return place;
        if (QLayout* inner = item->layout()) {
            if (auto rest = placeIn(*inner, widget)) {
                // Places are joined from the outside in. The second item of a row nested in grid
                // cell (1, 0) gets {1, 0, 1}, which compares as earlier than a widget in cell (1,
                // 1).
                place.insert(place.end(), rest->begin(), rest->end());
                return place;
            }
        }
    }
    return std::nullopt;
}

// The child of `parent` that holds `widget` (or is it).
const QWidget* childHolding(const QWidget* parent, const QWidget* widget)
{
    const QWidget* w = widget;
    while (w && w->parentWidget() != parent)
        w = w->parentWidget();
    return w;
}

// Climbs from `a` until a parent also contains `b`; null when they share none, as with separate
// windows.
const QWidget* commonParent(const QWidget* a, const QWidget* b)
{
    for (const QWidget* p = a->parentWidget(); p; p = p->parentWidget())
        if (p->isAncestorOf(b))
            return p;
    return nullptr;
}

// True when the layout puts `b` before `a`.
bool laidOutBefore(const QWidget* b, const QWidget* a)
{
    const QWidget* parent = commonParent(a, b);
    if (!parent)
        return false;
    if (QLayout* layout = parent->layout()) {
        const auto placeA = placeIn(*layout, a);
        const auto placeB = placeIn(*layout, b);
        if (placeA && placeB)
            return *placeB < *placeA;
    }
    // Placed by hand: reading order, by the rows the controls start on.
    const QWidget* ca = childHolding(parent, a);
    const QWidget* cb = childHolding(parent, b);
    if (!ca || !cb)
        return false;
    // Both rectangles are relative to the same parent, so they can be compared directly.
    const QRect ra = ca->geometry(), rb = cb->geometry();
    if (rb.bottom() < ra.top())
        return true;
    // On rows that overlap, `b` comes first only when it ends left of where `a` starts. With `a`
    // at x 100 to 180 and `b` at x 10 to 90, `b` is first. Controls that overlap in both
    // directions have no order.
    return rb.top() <= ra.bottom() && ra.top() <= rb.bottom() && rb.right() < ra.left();
}

} // namespace

std::vector<QWidget*> tabStops(QWidget& window)
{
    std::vector<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    if (!start || !window.isAncestorOf(start))
        return stops;
    stops.push_back(start);
    for (int i = 0; i < kMostStops; ++i) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget* after = QApplication::focusWidget();
        // The control kept Tab for itself, so the focus is moved on by hand.
        if (after == before) {
            after = nextTabControl(window, before);
            if (!after || after == before)
                break;
            after->setFocus(Qt::TabFocusReason);
        }
        // The round is complete at the start control, which is not listed twice. A stop outside
        // the window, or null when the focus is lost, is kept as the last entry so that
        // tabOrderFaults can report it.
        if (after == start || !after || !window.isAncestorOf(after)) {
            if (after != start)
                stops.push_back(after);
            break;
        }
        stops.push_back(after);
    }
    return stops;
}

std::vector<std::string> tabOrderFaults(QWidget& window)
{
    std::vector<std::string> faults;
    auto stops = tabStops(window);
    if (stops.empty()) {
        faults.push_back("no control of the window has the focus");
        return faults;
    }
    // Such an entry always follows the starting control, so the list has at least two entries
    // here.
    if (QWidget* last = stops.back(); !last || !window.isAncestorOf(last)) {
        faults.push_back("Tab from " + nameOf(stops[stops.size() - 2]) + " leaves the window for " + nameOf(last));
        stops.pop_back();
    }
    // Tab goes round: read the round from the control laid out first, so
    // that only the step from the last back to it is the wrap.
    auto first = stops.begin();
    for (auto it = stops.begin(); it != stops.end(); ++it)
        if (laidOutBefore(*it, *first))
            first = it;
    // If Tab runs OK, Name, Age and Name is laid out first, the list becomes Name, Age, OK, and
    // the step from OK to Name is not judged.
    std::rotate(stops.begin(), first, stops.end());
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (laidOutBefore(stops[i], stops[i - 1]))
            faults.push_back("Tab goes back from " + nameOf(stops[i - 1]) + " to " + nameOf(stops[i]));
    return faults;
}

bool showActive(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

bool keyClicks(int key, QAbstractButton& button)
{
    bool clicked = false;
    // The lambda refers to a local variable, so it is disconnected before the function returns.
    const auto connection = QObject::connect(&button, &QAbstractButton::clicked, [&clicked] { clicked = true; });
    QWidget* focused = QApplication::focusWidget();
    QWidget* target = focused ? focused : button.window();
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    // Once the window has closed no click can come.
    QPointer<QWidget> window = button.window();
    // Waits up to a second, ending early on a click or when the window is hidden or destroyed. The
    // final test of `clicked` tells these endings apart.
    const bool came = QTest::qWaitFor([&] { return clicked || !window || !window->isVisible(); }, 1000) && clicked;
    QObject::disconnect(connection);
    return came;
}

} // namespace km::test
