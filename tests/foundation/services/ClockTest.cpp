// Date-time numbers and calendar arithmetic of the clock service.
#include "foundation/services/Clock.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace km;

// Pins down the date arithmetic: whole days counted from a fixed day 0, the time of day as a
// fraction, and millisecond steps that carry through the calendar fields. The real clock is
// checked only for ranges.
TEST(Clock, DaysCountFromTheThirtiethOfDecember1899)
{
    // 1900 is not a leap year: 1 January is 2, 31 days on 1 February is 33, and 28 more make 1
    // March 61.
    const struct { int y, m, d; std::int64_t days; } rows[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1900, 3, 1, 61}, {1899, 12, 29, -1},
        {1970, 1, 1, 25569}, {2000, 1, 1, 36526}, {2000, 2, 29, 36585}, {2024, 3, 15, 45366},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.days);
        EXPECT_EQ(daysSince18991230(row.y, row.m, row.d), row.days);
    }
}

TEST(Clock, DateTimeNumbersCarryTheTimeAsAFractionOfADay)
{
    EXPECT_DOUBLE_EQ(toDateTimeNumber({2000, 1, 1, 6, 0, 0, 0}), 36526.25);
    EXPECT_DOUBLE_EQ(toDateTimeNumber({1899, 12, 30, 12, 0, 0, 0}), 0.5);
    // The fraction is taken away from a negative day: day -1 at 06:00 is -1 - 0.25 = -1.25, not
    // -0.75. Before day 0 a later time on the same day thus gives a smaller number.
    EXPECT_DOUBLE_EQ(toDateTimeNumber({1899, 12, 29, 6, 0, 0, 0}), -1.25); // the classic form before day 0
    EXPECT_DOUBLE_EQ(timeOfDayFraction({2024, 1, 1, 18, 0, 0, 0}), 0.75);
    EXPECT_DOUBLE_EQ(timeOfDayFraction({2024, 1, 1, 0, 0, 0, 1}), 1.0 / 86'400'000);
}

TEST(Clock, AddingMillisecondsCrossesDaysMonthsAndLeapYears)
{
    // One millisecond carries through each field up to the year, and -1 borrows back the same way.
    const struct { LocalDateTime from; std::int64_t ms; LocalDateTime to; } rows[] = {
        {{2024, 2, 28, 23, 59, 59, 999}, 1, {2024, 2, 29, 0, 0, 0, 0}},
        {{2023, 2, 28, 23, 59, 59, 999}, 1, {2023, 3, 1, 0, 0, 0, 0}},
        {{2023, 12, 31, 23, 0, 0, 0}, 3'600'000, {2024, 1, 1, 0, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0, 0}, -1, {2023, 12, 31, 23, 59, 59, 999}},
        {{2024, 3, 15, 10, 30, 0, 0}, 0, {2024, 3, 15, 10, 30, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ms);
        EXPECT_EQ(addMilliseconds(row.from, row.ms), row.to);
    }
    test::FakeClock clock({2024, 3, 15, 23, 59, 0, 0});
    clock.advanceMilliseconds(60'000);
    EXPECT_EQ(clock.now(), (LocalDateTime {2024, 3, 16, 0, 0, 0, 0}));
}

TEST(Clock, SystemClockGivesAPlausibleLocalTime)
{
    const LocalDateTime now = systemClock().now();
    // Only a lower bound, so the test does not expire.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}
