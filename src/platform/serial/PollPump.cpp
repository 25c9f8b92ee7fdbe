// poll(2) back end of the event pump, real or virtual time.
#include "platform/serial/PollPump.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

namespace km::serial {

// Runs posted calls, due timers and readable descriptors from one processEvents() call, in that
// order, and looks at the timers once more after the poll. Watches and timers sit in maps under
// handles from one rising counter, so a handle is not used twice. Callbacks may add, remove or
// pump again while a round is under way; each round therefore works on a list of handles and looks
// each one up again before calling it.
PollPump::PollPump(PumpClock& clock) : m_clock(clock) {}

EventPump::Handle PollPump::addReadable(int fd, PumpCallback onReadable)
{
    const Handle handle = m_nextHandle++;
    // The callback is shared so that the round calling it can hold its own reference: a callback
    // that removes its own watch is not destroyed while it runs.
    m_watches.emplace(handle, Watch{fd, std::make_shared<PumpCallback>(std::move(onReadable))});
    return handle;
}

void PollPump::removeReadable(Handle watch)
{
    m_watches.erase(watch);
}

EventPump::Handle PollPump::startTimer(Millis delay, PumpCallback onTimeout)
{
    const Handle handle = m_nextHandle++;
    // A negative delay counts as 0, so the timer is due at once.
    m_timers.emplace(handle, Timer{m_clock.now() + std::max(delay, Millis{0}),
                                   std::make_shared<PumpCallback>(std::move(onTimeout))});
    return handle;
}

void PollPump::stopTimer(Handle timer)
{
    m_timers.erase(timer);
}

void PollPump::post(PumpCallback call)
{
    m_posted.push_back(std::move(call));
}

bool PollPump::runPosted()
{
    // Only what was posted before this round: a call that posts again runs
    // in the next round, so a re-posting call cannot starve the descriptors.
    auto count = m_posted.size();
    const bool any = count > 0;
    // A posted call that pumps runs the remaining calls in its nested round, so the queue can be
    // empty before the count is used up.
    while (count-- > 0 && !m_posted.empty()) {
        // The call leaves the queue before it runs; otherwise a nested round would run it again.
        auto call = std::move(m_posted.front());
        m_posted.pop_front();
        call();
    }
    return any;
}

Millis PollPump::nextDue() const
{
    Millis due = Millis::max();
    for (const auto& [handle, timer] : m_timers)
        due = std::min(due, timer.due);
    return due;
}

bool PollPump::fireDueTimers()
{
    if (m_timers.empty())
        return false;
    bool fired = false;
    const Millis now = m_clock.now();
    // Handles are collected first because the callbacks may change m_timers. They fire in handle
    // order, not by due time: at 60, timer 1 due at 50 runs before timer 2 due at 40.
    std::vector<Handle> due;
    for (const auto& [handle, timer] : m_timers)
        if (timer.due <= now)
            due.push_back(handle);
    for (const Handle handle : due) {
        const auto it = m_timers.find(handle);
        if (it == m_timers.end())
            continue; // stopped by an earlier timer's call
        const auto call = it->second.call;
        // Erased before the call, so a nested round cannot fire the same timer twice.
        m_timers.erase(it);
        (*call)();
        fired = true;
    }
    return fired;
}

bool PollPump::pollDescriptors(int timeoutMs)
{
    // Nested rounds (a callback that pumps) get their own lists; the
    // outermost round reuses the pump's, so a busy line costs no allocation.
    std::vector<pollfd> ownFds;
    std::vector<Handle> ownHandles;
    // The depth is raised only while callbacks run. A nested round must not clear the shared
    // lists, as the outer loop is still walking them.
    const bool outermost = m_pollDepth == 0;
    auto& fds = outermost ? m_pollFds : ownFds;
    auto& handles = outermost ? m_pollHandles : ownHandles;
    fds.clear();
    handles.clear();
    for (const auto& [handle, watch] : m_watches) {
        fds.push_back(pollfd{watch.fd, POLLIN, 0});
        handles.push_back(handle);
    }
    int ready = 0;
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    ++m_pollDepth;
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // poll() reports POLLHUP and POLLERR without being asked, so a hang-up reaches the
        // callback too.
        if (fds[i].revents == 0)
            continue;
        const auto it = m_watches.find(handles[i]);
        if (it == m_watches.end())
            continue; // removed by an earlier call of this round
        const auto call = it->second.call;
        try {
            (*call)();
        } catch (...) {
            --m_pollDepth;
            throw;
        }
        any = true;
    }
    --m_pollDepth;
    return any;
}

void PollPump::processEvents(Millis maxBlock)
{
    bool busy = runPosted();
    busy = fireDueTimers() || busy;
    // Calls posted by the two steps above wait for the next processEvents(), so this one must not
    // block.
    if (!m_posted.empty())
        busy = true;

    // Jumping to the present moves no time; the result only tells whether the clock is virtual.
    const bool virtualTime = m_clock.jumpTo(m_clock.now());
    const Millis now = m_clock.now();
    // Adding to `now` could overflow for a huge `maxBlock`, so such a wait becomes "no limit".
    const Millis limit = maxBlock.count() <= 0 ? now : (maxBlock >= Millis::max() - now ? Millis::max() : now + maxBlock);
    const Millis wakeAt = std::min(limit, hasTimers() ? nextDue() : Millis::max());
    int timeoutMs = 0;
    if (!busy) {
        const auto wait = std::max<long long>(0, (wakeAt - now).count());
        // With a virtual clock a wait of 500 ms polls for 10 ms, one of 4 ms for 4 ms.
        timeoutMs = virtualTime ? static_cast<int>(std::min<long long>(wait > 0 ? kVirtualIdleSlice.count() : 0, wait))
                                : static_cast<int>(std::min<long long>(wait, std::numeric_limits<int>::max()));
    }
    const bool delivered = pollDescriptors(timeoutMs);
    // With now 1000, `maxBlock` 500 and a timer due at 1200, `wakeAt` is 1200: the clock jumps
    // there and the timer fires below. Without a limit or a timer there is nowhere to jump to.
    if (!busy && !delivered && virtualTime && wakeAt != Millis::max())
        m_clock.jumpTo(wakeAt);
    fireDueTimers();
}

} // namespace km::serial
