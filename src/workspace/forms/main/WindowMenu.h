// The main window's Window menu: cascade, tile, arrange and minimise the
// response windows, then one entry per window to bring it forward.
#pragma once

#include <QObject>

class QMdiArea;
class QMenu;
class QTimer;

namespace km {

class WindowMenu : public QObject {
    Q_OBJECT
public:
    WindowMenu(QMenu* menu, QMdiArea* area, QObject* parent);
    // The status bar's clock, held while the windows minimise.
    void setClock(QTimer* clock) { m_clock = clock; }

    // Fills the menu again from the windows open now.
    void rebuild();
    // Shows the menu when any window is open.
    void showFor(bool anyWindow);

private:
    void cascade();
    void arrangeIcons();
    void minimizeAll();

    QMenu* m_menu;
    QMdiArea* m_area;
    QTimer* m_clock = nullptr;
};

} // namespace km
