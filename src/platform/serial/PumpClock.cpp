// Real and virtual time for the event pump.
#include "platform/serial/PumpClock.h"

#include <thread>

namespace km::serial {

// Real time comes from the steady clock and its sleep blocks the thread, while the virtual clock
// only adds to a counter.
Millis SteadyPumpClock::now() const
{
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyPumpClock::sleepFor(Millis duration)
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

void VirtualClock::sleepFor(Millis duration)
{
    if (duration.count() > 0)
        m_now += duration;
}

bool VirtualClock::jumpTo(Millis when)
{
    // A target in the past leaves the counter alone but still reports true.
    if (when > m_now)
        m_now = when;
    return true;
}

} // namespace km::serial
