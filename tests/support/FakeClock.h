// A clock that stands still until the test moves it.
#pragma once

#include "foundation/services/Clock.h"

namespace km::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalDateTime start = {2024, 3, 15, 10, 30, 0, 0}) : m_now(start) {}
    LocalDateTime now() const override { return m_now; }
    void set(const LocalDateTime& when) { m_now = when; }
    void advanceMilliseconds(std::int64_t milliseconds) { m_now = addMilliseconds(m_now, milliseconds); }

private:
    LocalDateTime m_now;
};

} // namespace km::test
