// Qt back end of the event pump.
#include "capture/forms/QtPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

namespace km {

void QtPump::Later::operator()(QObject* object) const
{
    // Cutting the connections first means no stored callback can run in the gap before the event
    // loop deletes the object.
    object->disconnect();
    object->deleteLater();
}

QtPump::QtPump() = default;

QtPump::~QtPump() = default;

serial::EventPump::Handle QtPump::addReadable(int fd, serial::PumpCallback onReadable)
{
    // One counter serves both maps, so a notifier and a timer never share a handle.
    const Handle handle = m_nextHandle++;
    std::unique_ptr<QSocketNotifier, Later> notifier(new QSocketNotifier(fd, QSocketNotifier::Read));
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                     [call = std::move(onReadable)] { call(); });
    m_notifiers.emplace(handle, std::move(notifier));
    return handle;
}

void QtPump::removeReadable(Handle watch)
{
    if (const auto it = m_notifiers.find(watch); it != m_notifiers.end()) {
        it->second->setEnabled(false);
        m_notifiers.erase(it);
    }
}

serial::EventPump::Handle QtPump::startTimer(serial::Millis delay, serial::PumpCallback onTimeout)
{
    const Handle handle = m_nextHandle++;
    std::unique_ptr<QTimer, Later> timer(new QTimer);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, handle, call = std::move(onTimeout)] {
        const auto keep = call; // the timer and this lambda go with the erase below
        // Erasing before the call leaves the map settled while the callback runs: it may start a
        // new timer, and stopping this handle again finds nothing.
        m_timers.erase(handle);
        keep();
    });
    // A negative delay becomes 0, which fires on the next pass of the event loop, not inside this
    // call.
    timer->start(static_cast<int>(std::max<long long>(0, delay.count())));
    m_timers.emplace(handle, std::move(timer));
    return handle;
}

void QtPump::stopTimer(Handle timer)
{
    if (const auto it = m_timers.find(timer); it != m_timers.end()) {
        it->second->stop();
        m_timers.erase(it);
    }
}

void QtPump::post(serial::PumpCallback call)
{
    // Queued, so the call runs on a later pass of the loop and not inside post. Qt drops it if the
    // pump is destroyed first.
    QMetaObject::invokeMethod(this, [call = std::move(call)] { call(); }, Qt::QueuedConnection);
}

void QtPump::processEvents(serial::Millis maxBlock)
{
    // Zero or less handles what is already pending and returns without waiting.
    if (maxBlock.count() <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A guard timer bounds the wait for the next event.
    QTimer guard;
    guard.setSingleShot(true);
    // The cap of 24 hours, 86,400,000 ms, fits in an int.
    guard.start(static_cast<int>(std::min<long long>(maxBlock.count(), 24LL * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace km
