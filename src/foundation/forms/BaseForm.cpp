// Window help and the base dialog.
#include "foundation/forms/BaseForm.h"

#include "foundation/Help.h"

#include <QApplication>
#include <QShortcut>

namespace km {
namespace {

Help* g_help = nullptr;

} // namespace

Help* applicationHelp()
{
    return g_help;
}

void setApplicationHelp(Help* help)
{
    g_help = help;
}

FormHelp::FormHelp(std::string className) : m_className(std::move(className))
{
}

std::string FormHelp::GetHelpName() const
{
    return m_className;
}

std::string FormHelp::GetHelpSubject(QWidget*) const
{
    return HelpSubject;
}

void FormHelp::AdjustHelpControl(QWidget*&) const
{
}

HelpContext FormHelp::GetHelpContext(QWidget* control) const
{
    AdjustHelpControl(control);
    return GetFormHelpContext(*this, GetHelpSubject(control));
}

void FormHelp::installHelpKey(QWidget* window)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [this, window] {
        // Only the program's own controls inside this window ask for help.
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused != window && !window->isAncestorOf(focused))
            return;
        ShowControlHelp(*this, focused ? focused : window);
    });
}

bool ShowControlHelp(FormHelp& form, QWidget* control)
{
    Help* help = applicationHelp();
    if (!help)
        return false;
    return ShowHelpWithFallback(*help, form.GetHelpContext(control), GetFormHelpContext(form));
}

bool ShowFormHelp(FormHelp& form)
{
    return ShowControlHelp(form, nullptr);
}

TfrmBase::TfrmBase(std::string className, QWidget* parent) : QDialog(parent), FormHelp(std::move(className))
{
    resize(312, 206);
    installHelpKey(this);
}

void TfrmBase::reject()
{
    done(mrCancel);
}

} // namespace km
