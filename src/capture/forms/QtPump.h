// The event pump of the program: descriptors through socket notifiers and
// timers through QTimer, so reader events also flow inside modal boxes.
#pragma once

#include "platform/serial/EventPump.h"

#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace km {

class QtPump final : public QObject, public serial::EventPump {
public:
    QtPump();
    ~QtPump() override;

    Handle addReadable(int fd, serial::PumpCallback onReadable) override;
    void removeReadable(Handle watch) override;
    Handle startTimer(serial::Millis delay, serial::PumpCallback onTimeout) override;
    void stopTimer(Handle timer) override;
    void post(serial::PumpCallback call) override;
    // QCoreApplication::processEvents, waiting at most `maxBlock` for an event.
    void processEvents(serial::Millis maxBlock) override;
    serial::PumpClock& clock() override { return m_clock; }

private:
    // Objects are released with deleteLater: a notifier or timer may be
    // removed from inside its own signal.
    struct Later {
        void operator()(QObject* object) const;
    };
    Handle m_nextHandle = 1;
    std::map<Handle, std::unique_ptr<QSocketNotifier, Later>> m_notifiers;
    std::map<Handle, std::unique_ptr<QTimer, Later>> m_timers;
    serial::SteadyPumpClock m_clock;
};

} // namespace km
