// The time base of the event pump: real monotonic time for the program, a
// virtual clock for tests that jumps to the next timer when nothing happens.
#pragma once

#include <chrono>

namespace km::serial {

using Millis = std::chrono::milliseconds;

class PumpClock {
public:
    virtual ~PumpClock() = default;
    // Milliseconds since the clock's own epoch; never goes back.
    virtual Millis now() const = 0;
    virtual void sleepFor(Millis duration) = 0;
    // A virtual clock moves to `when` (never back) and says true; a real
    // clock cannot be moved and says false.
    virtual bool jumpTo(Millis when) = 0;
};

// std::chrono::steady_clock.
class SteadyPumpClock final : public PumpClock {
public:
    Millis now() const override;
    void sleepFor(Millis duration) override;
    bool jumpTo(Millis) override { return false; }
};

// Stands still until slept on or jumped; sleeping costs no real time.
class VirtualClock final : public PumpClock {
public:
    Millis now() const override { return m_now; }
    void sleepFor(Millis duration) override;
    bool jumpTo(Millis when) override;

private:
    Millis m_now{0};
};

} // namespace km::serial
