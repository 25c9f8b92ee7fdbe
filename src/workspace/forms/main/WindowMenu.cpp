/*
 * Fills a menu with commands for the sub-windows of an MDI area and carries them out. The entries
 * are thrown away and made again each time the menu is about to open, so titles, numbers and the
 * tick match the windows of that moment. Whether the menu appears at all is set separately,
 * through showFor.
 */
#include "workspace/forms/main/WindowMenu.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace km {

WindowMenu::WindowMenu(QMenu* menu, QMdiArea* area, QObject* parent)
    : QObject(parent), m_menu(menu), m_area(area)
{
    m_menu->setObjectName(QStringLiteral("mnuWindow"));
    m_menu->menuAction()->setStatusTip(tr("Window Selection"));
    showFor(false);
    connect(m_menu, &QMenu::aboutToShow, this, &WindowMenu::rebuild);
    rebuild();
}

void WindowMenu::showFor(bool anyWindow)
{
    m_menu->menuAction()->setVisible(anyWindow);
    m_menu->menuAction()->setEnabled(anyWindow);
}

void WindowMenu::rebuild()
{
    // clear deletes the actions the menu owns, and their connections go with them, including the
    // window pointers captured below.
    m_menu->clear();
    const auto add = [this](const char* name, const QString& caption, const QString& hint, auto slot) {
        auto* action = m_menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(hint);
        connect(action, &QAction::triggered, this, slot);
    };
    add("mnuCascade", tr("&Cascade"), tr("Cascade Windows"), [this] { cascade(); });
    add("mnuTile", tr("&Tile"), tr("Tile Windows"), [this] { m_area->tileSubWindows(); });
    add("mnuArrangeIcons", tr("&Arrange Icons"), tr("Arrange Icons"), [this] { arrangeIcons(); });
    add("mnuMinimizeAll", tr("&Minimize All"), tr("Minimize all Windows"), [this] { minimizeAll(); });
    const auto windows = m_area->subWindowList();
    if (!windows.isEmpty())
        m_menu->addSeparator();
    for (int i = 0; i < windows.size(); ++i) {
        auto* window = windows[i];
        auto* action = m_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(window->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == m_area->currentSubWindow());
        connect(action, &QAction::triggered, this, [this, window] { m_area->setActiveSubWindow(window); });
    }
}

void WindowMenu::cascade()
{
    const auto* style = m_area->style();
    const int step = style->pixelMetric(QStyle::PM_TitleBarHeight) + style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    QPoint position(0, 0);
    // Stacking order runs from bottom to top, so raising each window in turn leaves the front one
    // in front.
    const auto windows = m_area->subWindowList(QMdiArea::StackingOrder);
    for (auto* window : windows) {
        // Only the right edge is tested. In an area 1000 wide, with windows of 600 and a step of
        // 30, the offsets run up to 390 (990 fits); at 420 the sum is 1020 and the window goes
        // back to the top left.
        if (position.x() + window->width() >= m_area->viewport()->width())
            position = QPoint(0, 0);
        window->move(position);
        window->raise();
        position += QPoint(step, step);
    }
}

void WindowMenu::arrangeIcons()
{
    // Qt has no arrangement of its own: the minimised windows line up along
    // the bottom of the area, left to right, wrapping upwards.
    const auto area = m_area->viewport()->rect();
    QPoint position(0, area.bottom());
    for (auto* window : m_area->subWindowList()) {
        if (!window->isMinimized())
            continue;
        const auto size = window->size();
        if (position.x() > 0 && position.x() + size.width() > area.width())
            position = QPoint(0, position.y() - size.height());
        // position.y() is the last pixel row of the current line, hence the 1. With an area 600
        // high, bottom() is 599 and an icon 30 high goes to 570, covering 570 to 599; the next
        // line up ends at 569.
        window->move(position.x(), position.y() - size.height() + 1);
        position.rx() += size.width();
    }
}

void WindowMenu::minimizeAll()
{
    // The clock is optional and may be null. It stays stopped until processEvents has dealt with
    // the pending events, and start without an argument reuses its interval.
    if (m_clock)
        m_clock->stop();
    const auto windows = m_area->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        (*it)->showMinimized();
    QApplication::processEvents();
    if (m_clock)
        m_clock->start();
}

} // namespace km
