// Control routines: enabling whole forms, the digit-only key filter, the
// check box painted in the SELECTED column of data grids, lists and trees as
// wide as their items, and wider menus.
#pragma once

#include <QObject>

class QAbstractItemView;
class QMenuBar;
class QPainter;
class QPalette;
class QRect;
class QString;
class QWidget;

namespace km {

// Sets every child control, then the control itself.
void SetControlsEnabled(QWidget* control, bool enabled);
// The same, letting pending events run after each control (long forms stay
// responsive).
void SetControlsEnabledProcess(QWidget* control, bool enabled);

// Installed on an edit: typed characters other than the digits are
// swallowed (editing and dialog keys such as Backspace, Delete, Tab, Enter,
// Escape and the arrows pass, as do shortcuts with Ctrl).
class DigitKeyEventFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
void installDigitKeyFilter(QWidget* edit);

// Paints the cell of a field named SELECTED (any case) as a sunken check
// box, ticked when `checked`; for any other field paints nothing and returns
// false, so the grid's default painting is used.
bool DrawSelectedCheckBox(QPainter& painter, const QRect& rect, const QString& fieldName, bool checked,
                          const QPalette& palette);

// Keeps a list or tree at least as wide as its widest item in view, now
// and whenever items come, change or unfold, so no item is cut short at
// its edge.
void KeepItemsWhole(QAbstractItemView* view);
// The measure of KeepItemsWhole taken once, for changes made while the
// view's signals are blocked.
void FitViewToItems(QAbstractItemView* view);

// Every menu item below the bar's own entries is measured `pixels` wider.
void SetMenuExtraWidth(QMenuBar* menu, int pixels);

} // namespace km
