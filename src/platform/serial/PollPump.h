// The event pump over poll(2): for the core, the tools and the tests.
#pragma once

#include "platform/serial/EventPump.h"

#include <poll.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace km::serial {

// With a real clock processEvents blocks in poll() until a descriptor is
// readable or the next timer is due. With a virtual clock it polls for a
// short real slice and, when nothing came, moves the clock to the next timer
// (or by `maxBlock`), so time-outs of seconds pass in milliseconds.
class PollPump final : public EventPump {
public:
    // The clock must outlive the pump.
    explicit PollPump(PumpClock& clock);

    Handle addReadable(int fd, PumpCallback onReadable) override;
    void removeReadable(Handle watch) override;
    Handle startTimer(Millis delay, PumpCallback onTimeout) override;
    void stopTimer(Handle timer) override;
    void post(PumpCallback call) override;
    void processEvents(Millis maxBlock) override;
    PumpClock& clock() override { return m_clock; }

    // The real time a virtual clock waits for data before it jumps.
    static constexpr Millis kVirtualIdleSlice{10};

private:
    struct Watch {
        int fd;
        std::shared_ptr<PumpCallback> call;
    };
    struct Timer {
        Millis due;
        std::shared_ptr<PumpCallback> call;
    };

    bool runPosted();
    bool fireDueTimers();
    bool pollDescriptors(int timeoutMs);
    Millis nextDue() const;
    bool hasTimers() const { return !m_timers.empty(); }

    PumpClock& m_clock;
    Handle m_nextHandle = 1;
    std::map<Handle, Watch> m_watches;
    std::map<Handle, Timer> m_timers;
    std::deque<PumpCallback> m_posted;
    std::vector<pollfd> m_pollFds;
    std::vector<Handle> m_pollHandles;
    int m_pollDepth = 0;
};

} // namespace km::serial
