// Small steps every window's construction repeats: naming a control, and
// putting a dialog borderless into a page of another dialog.
#pragma once

#include <QString>

class QWidget;

namespace km {

// The widget with its object name, for building and naming in one step.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Makes `form` a plain child filling `page` (which gets a margin-free
// layout when it has none); the caller hides the form's own buttons.
void EmbedFormInPage(QWidget* form, QWidget* page);

} // namespace km
