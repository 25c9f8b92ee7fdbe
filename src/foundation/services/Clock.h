// The program's source of the current date and time, replaceable in tests.
#pragma once

#include <cstdint>

namespace km {

// A local calendar date and time of day.
struct LocalDateTime {
    int year = 1899;
    int month = 12;      // 1..12
    int day = 30;        // 1..31
    int hour = 0;        // 0..23
    int minute = 0;      // 0..59
    int second = 0;      // 0..59
    int millisecond = 0; // 0..999

    bool operator==(const LocalDateTime&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // The local date and time now.
    virtual LocalDateTime now() const = 0;
};

// The system's local time.
class SystemClock final : public Clock {
public:
    LocalDateTime now() const override;
};

// The process-wide clock the program uses.
Clock& systemClock();

// The classic date-time number: whole days since 30/12/1899 plus the time of
// day as a fraction of a day.
double toDateTimeNumber(const LocalDateTime& when) noexcept;
// The time of day as a fraction of a day, in [0, 1).
double timeOfDayFraction(const LocalDateTime& when) noexcept;
// Days since 30/12/1899 of a date (proleptic Gregorian calendar).
std::int64_t daysSince18991230(int year, int month, int day) noexcept;
// The date and time `milliseconds` later (or earlier, when negative).
LocalDateTime addMilliseconds(const LocalDateTime& when, std::int64_t milliseconds) noexcept;

} // namespace km
