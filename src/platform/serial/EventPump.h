// The event pump the reader drivers wait in: readable descriptors, one-shot
// timers and posted calls, delivered on the one thread that pumps, also
// inside nested waits and modal boxes.
#pragma once

#include "platform/serial/PumpClock.h"

#include <cstdint>
#include <functional>

namespace km::serial {

using PumpCallback = std::function<void()>;

class EventPump {
public:
    using Handle = std::uint64_t;

    virtual ~EventPump() = default;

    // Calls `onReadable` whenever `fd` has data (or has hung up) until removed.
    virtual Handle addReadable(int fd, PumpCallback onReadable) = 0;
    virtual void removeReadable(Handle watch) = 0;
    // Calls `onTimeout` once, `delay` after now on the pump's clock.
    virtual Handle startTimer(Millis delay, PumpCallback onTimeout) = 0;
    // Stopping a timer that fired or was stopped already does nothing.
    virtual void stopTimer(Handle timer) = 0;
    // Calls `call` from the next processEvents, outside whatever runs now.
    virtual void post(PumpCallback call) = 0;
    // Delivers what is due; waits at most `maxBlock` for something to happen
    // (0: does not wait). Callbacks may pump again (nested waits).
    virtual void processEvents(Millis maxBlock) = 0;

    virtual PumpClock& clock() = 0;
};

} // namespace km::serial
