// The library's base windows and bridges.
#include "supportlib/forms/QmForms.h"

#include "platform/Codec.h"
#include "foundation/services/Shell.h"
#include "foundation/forms/QtMessageService.h"
#include "platform/Error.h"
#include "supportlib/UpdateRules.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>

namespace km::qm {

namespace {

// Gives the library's windows their shared ground: text conversion between code page 1252 and Qt
// strings, one current owner window, and replaceable message and shell services. The owner window
// sits in a QPointer, so a window destroyed meanwhile reads as null. A guard swaps it for the
// length of a scope and then puts the earlier one back. The services fall back to the real ones
// while their pointer is null.
QPointer<QWidget>& currentApplicationWindow()
{
    static QPointer<QWidget> window;
    return window;
}

MessageService* g_messages = nullptr;
Shell* g_shell = nullptr;

} // namespace

QString toQ(std::string_view text)
{
    return QString::fromStdString(cp1252ToUtf8(text));
}

std::string fromQ(const QString& text)
{
    return utf8ToCp1252(text.toStdString());
}

void requireApplication()
{
    // The cast fails both without an application object and with a plain QCoreApplication, which
    // cannot carry widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Error("The program has no application object for the library's windows");
}

QWidget* windowOfHandle(std::intptr_t handle)
{
    if (handle == 0 || !QCoreApplication::instance())
        return nullptr;
    return QWidget::find(static_cast<WId>(handle));
}

QWidget* applicationWindow()
{
    return currentApplicationWindow().data();
}

void setApplicationWindow(QWidget* window)
{
    currentApplicationWindow() = window;
}

ApplicationWindowGuard::ApplicationWindowGuard(std::intptr_t owner) : m_previous(applicationWindow())
{
    setApplicationWindow(windowOfHandle(owner));
}

ApplicationWindowGuard::~ApplicationWindowGuard()
{
    setApplicationWindow(m_previous);
}

MessageService& libraryMessages()
{
    static QtMessageService qtMessages;
    return g_messages ? *g_messages : qtMessages;
}

void setLibraryMessages(MessageService* messages)
{
    g_messages = messages;
}

Shell& libraryShell()
{
    return g_shell ? *g_shell : systemShell();
}

void setLibraryShell(Shell* shell)
{
    g_shell = shell;
}

bool ShellOpen(std::string_view target)
{
    // Anything other than a web link returns false before the shell is reached.
    if (!isWebLink(target))
        return false;
    return libraryShell().open(target);
}

void BringWindowToFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

TqmOnTopForm::TqmOnTopForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
}

bool TqmOnTopForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        raise();
    return QDialog::event(event);
}

TqmDialog::TqmDialog(QWidget* parent) : TqmOnTopForm(parent, Qt::Dialog)
{
    setWindowState(Qt::WindowNoState);
}

void TqmDialog::showEvent(QShowEvent* event)
{
    if (!parentWidget()) {
        // A dialog with a parent keeps the placing Qt gives it; a parentless one is centred in the
        // area free of taskbars, again on each show.
        if (const auto* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    TqmOnTopForm::showEvent(event);
}

} // namespace km::qm
