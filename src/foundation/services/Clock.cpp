// The system clock and the calendar arithmetic of date-time numbers.
#include "foundation/services/Clock.h"

#include <time.h>

namespace km {

namespace {

// Reads the system's local time and converts calendar dates to day counts and back. The two
// civil-date helpers count from 01/01/1970; the public functions shift that count to 30/12/1899 or
// add milliseconds to it. Time zone and daylight saving enter only in SystemClock::now(), the rest
// is plain calendar arithmetic.
constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// 30/12/1899 lies 25569 days before 01/01/1970.
constexpr std::int64_t kDaysFrom18991230To19700101 = 25569;

// Days since 01/01/1970 of a civil date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept
{
    // Years start in March here, which puts the leap day at the very end; January and February
    // count with the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 01/01/1970, y is 1969, era 4, yoe 369, doy 306 and
    // doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) noexcept
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count first, so that dividing by 365 gives the year
    // within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

std::int64_t millisecondOfDay(const LocalDateTime& when) noexcept
{
    return ((std::int64_t(when.hour) * 60 + when.minute) * 60 + when.second) * 1000 + when.millisecond;
}

} // namespace

LocalDateTime SystemClock::now() const
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    ::localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0; its seconds can reach 60 in a leap second,
    // which LocalDateTime does not allow.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / 1'000'000)};
}

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

std::int64_t daysSince18991230(int year, int month, int day) noexcept
{
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysFrom18991230To19700101;
}

double timeOfDayFraction(const LocalDateTime& when) noexcept
{
    return static_cast<double>(millisecondOfDay(when)) / static_cast<double>(kMillisecondsPerDay);
}

double toDateTimeNumber(const LocalDateTime& when) noexcept
{
    // Before 30/12/1899 the whole part counts back while the time of day
    // still counts forward: -1.25 is 29/12/1899 06:00.
    const auto days = static_cast<double>(daysSince18991230(when.year, when.month, when.day));
    const double time = timeOfDayFraction(when);
    return days < 0 ? days - time : days + time;
}

LocalDateTime addMilliseconds(const LocalDateTime& when, std::int64_t milliseconds) noexcept
{
    std::int64_t total = daysFromCivil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day))
            * kMillisecondsPerDay
        + millisecondOfDay(when) + milliseconds;
    std::int64_t days = total / kMillisecondsPerDay;
    std::int64_t rest = total % kMillisecondsPerDay;
    // Division truncates towards zero, so moments before 1970 can leave a negative rest. One
    // millisecond before 01/01/1970 gives day 0, rest -1, corrected to day -1, rest 86399999:
    // 31/12/1969 23:59:59.999.
    if (rest < 0) {
        rest += kMillisecondsPerDay;
        --days;
    }
    LocalDateTime result;
    civilFromDays(days, result.year, result.month, result.day);
    result.millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    result.second = static_cast<int>(rest % 60);
    rest /= 60;
    result.minute = static_cast<int>(rest % 60);
    result.hour = static_cast<int>(rest / 60);
    return result;
}

} // namespace km
