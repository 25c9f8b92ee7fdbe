// Qt side of saved window placements.
#include "foundation/forms/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace km {

FormPlacement::FormPlacement(QWidget& window, std::string name) : m_window(window), m_name(std::move(name)) {}

// The stored name wins. Otherwise the part after the last "::" is taken, so "km::MainForm" gives
// "MainForm" and a name without a namespace stays whole.
std::string FormPlacement::placementName() const
{
    if (!m_name.empty())
        return m_name;
    std::string className = m_window.metaObject()->className();
    const auto colons = className.rfind("::");
    return colons == std::string::npos ? className : className.substr(colons + 2);
}

WindowBounds FormPlacement::bounds() const
{
    // A maximised or minimised window is stored with the bounds it has now,
    // as the classic program did.
    const QRect frame = m_window.frameGeometry();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
}

// Gives 1 for minimised, 2 for maximised and 0 otherwise. Qt can hold both flags at once, and
// minimised is tested first.
std::int32_t FormPlacement::windowState() const
{
    const auto state = m_window.windowState();
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & Qt::WindowMaximized)
        return 2;
    return 0;
}

void FormPlacement::setWindowState(std::int32_t state)
{
    // Kept so that setBounds() can put the state back after it has placed the window.
    m_pendingState = state;
    applyState();
}

void FormPlacement::applyState()
{
    // Clears just these two flags and keeps others such as full screen. A pending value other than
    // 1 or 2 leaves the window normal.
    Qt::WindowStates states = m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (m_pendingState == 1)
        states |= Qt::WindowMinimized;
    else if (m_pendingState == 2)
        states |= Qt::WindowMaximized;
    m_window.setWindowState(states);
}

void FormPlacement::setBounds(const WindowBounds& b)
{
    // Geometry is set in the normal state, then the state is put back, so
    // the bounds become the ones the window returns to.
    const bool special = m_pendingState == 1 || m_pendingState == 2;
    if (special)
        m_window.setWindowState(m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    const QRect frame = m_window.frameGeometry();
    const QRect client = m_window.geometry();
    // move() places the outer frame but resize() sets the inner area, so the decoration is taken
    // off. With a frame of 816 x 639 around 800 x 600, stored bounds of 1000 x 700 become a resize
    // to 984 x 661. The size never falls below 1.
    const int extraWidth = frame.width() - client.width();
    const int extraHeight = frame.height() - client.height();
    m_window.move(b.left, b.top);
    m_window.resize(std::max(1, b.width - extraWidth), std::max(1, b.height - extraHeight));
    if (special)
        applyState();
}

std::vector<WindowBounds> FormPlacement::screens() const
{
    std::vector<WindowBounds> areas;
    // The primary screen comes first in the list, and the loop below skips it so that it is not
    // listed twice. Areas reserved by the desktop, such as a task bar, are left out.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        const QRect r = primary->availableGeometry();
        areas.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        const QRect r = screen->availableGeometry();
        areas.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return areas;
}

} // namespace km
