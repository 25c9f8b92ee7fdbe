// Gives a control the object name it is found by (tests, help, settings).
#pragma once

#include <QString>

namespace km {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace km
