/*
 * Builds one menu of the response window and ties its actions to functions that run through the
 * window's runCommand.
 */
#include "workspace/forms/response/ResponseCommands.h"

#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QMenu>

namespace km {

// The window is the Qt parent of both this object and the QMenu, so it deletes them.
ResponseMenu::ResponseMenu(TMdiForm& window, const char* name, const QString& title, const QString& hint)
    : QObject(&window), m_window(window), m_menu(new QMenu(title, &window))
{
    m_menu->setObjectName(QString::fromLatin1(name));
    m_menu->menuAction()->setStatusTip(hint);
}

QAction* ResponseMenu::command(const char* name, const QString& caption, const QString& hint,
                               const QKeySequence& shortcut, std::function<void()> run)
{
    auto* action = m_window.addCommand(m_menu, name, caption, hint, shortcut);
    // The lambda keeps its own copy of the function, as `run` ends with this call.
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] { m_window.runCommand(run); });
    return action;
}

} // namespace km
