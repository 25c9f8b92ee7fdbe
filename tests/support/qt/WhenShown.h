// Acting on a modal dialog from a test: a repeating timer waits until a
// dialog of the type is the active modal window (a single shot would fire
// before exec() is running).
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace km::test {

// Runs `act` on the first modal dialog of type T once it is up; the result
// says whether it came.
template <typename T>
std::shared_ptr<bool> whenShown(std::function<void(T&)> act)
{
    auto seen = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act, seen] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            *seen = true;
            act(*dialog);
        }
    });
    poll->start();
    return seen;
}

} // namespace km::test
