// Window help and the base dialog.
#include "foundation/forms/BaseForm.h"

#include "foundation/services/Help.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QRadioButton>
#include <QShowEvent>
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

FocusReturn::FocusReturn() : m_focus(QApplication::focusWidget()), m_window(QApplication::activeWindow())
{
    if (m_focus && !m_window)
        m_window = m_focus->window();
}

FocusReturn::~FocusReturn() = default;

void FocusReturn::restore(const QWidget* closing)
{
    QWidget* window = m_window ? m_window.data() : (m_focus ? m_focus->window() : nullptr);
    if (!window || window == closing || !window->isVisible())
        return;
    // The user may have moved on to another window meanwhile: leave it.
    QWidget* active = QApplication::activeWindow();
    if (active && active != window && active != closing && active->isVisible())
        return;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (m_focus && m_focus->isVisible() && m_focus->isEnabled() && m_focus->window() == window)
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
}

TfrmBase::TfrmBase(std::string className, QWidget* parent) : QDialog(parent), FormHelp(std::move(className))
{
    resize(312, 206);
    installHelpKey(this);
}

TfrmBase::~TfrmBase() = default;

void TfrmBase::reject()
{
    done(mrCancel);
}

void TfrmBase::keyPressEvent(QKeyEvent* event)
{
    // A dialog placed as a page of another has no buttons of its own on
    // show: the keys belong to the dialog around it (Escape would otherwise
    // hide the page, Enter would be swallowed).
    if (!isWindow()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FitToLayout(QWidget& window)
{
    QLayout* layout = window.layout();
    if (!layout)
        return;
    layout->activate();
    // A minimum size given by hand stops the layout from setting its own,
    // and a window narrower than its layout cuts its texts short.
    const QSize handMinimum = window.minimumSize();
    const QSize needed = handMinimum.expandedTo(layout->totalMinimumSize());
    if (needed == handMinimum)
        return;
    if (handMinimum == window.maximumSize()) {
        window.setFixedSize(needed);
        return;
    }
    // The layout keeps the minimum from now on (it follows texts set
    // later); the size given by hand stays the smallest first size.
    window.setMinimumSize(0, 0);
    layout->invalidate();
    layout->activate();
    window.resize(window.size().expandedTo(needed));
}

namespace {

// The control a window gives the focus to when it is first activated.
QWidget* openingFocus(QWidget& window)
{
    if (QWidget* focused = window.focusWidget())
        return focused;
    for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&window) && w->isEnabled() && window.isAncestorOf(w))
            return w;
    return nullptr;
}

// The checked button of the choices `option` belongs to.
QAbstractButton* chosenOf(const QRadioButton& option)
{
    if (const QButtonGroup* group = option.group())
        return group->checkedButton();
    if (!option.autoExclusive() || !option.parentWidget())
        return nullptr;
    for (auto* other : option.parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (other->autoExclusive() && other->isChecked() && !other->group())
            return other;
    return nullptr;
}

} // namespace

void TfrmBase::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    if (!visible || !isWindow())
        return;
    auto* option = qobject_cast<QRadioButton*>(openingFocus(*this));
    if (!option || option->isChecked())
        return;
    if (QAbstractButton* chosen = chosenOf(*option); chosen && chosen->isVisibleTo(this) && chosen->isEnabled())
        chosen->setFocus(Qt::OtherFocusReason);
}

void TfrmBase::showEvent(QShowEvent* event)
{
    if (isWindow() && !event->spontaneous()) {
        FitToLayout(*this);
        if (!m_focusReturn)
            m_focusReturn = std::make_unique<FocusReturn>();
    }
    QDialog::showEvent(event);
}

void TfrmBase::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && m_focusReturn) {
        const auto focusReturn = std::move(m_focusReturn);
        focusReturn->restore(this);
    }
}

} // namespace km
