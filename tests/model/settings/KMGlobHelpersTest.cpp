// The small shared routines of the settings module.
#include "foundation/services/Clock.h"
#include "model/settings/KMGlob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace km;
using testing::ElementsAre;

namespace {

// Stands still at one moment, so a change between two ids cannot come from time passing.
class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalDateTime when) : m_when(when) {}
    LocalDateTime now() const override { return m_when; }

private:
    LocalDateTime m_when;
};

} // namespace

TEST(KMGlob, SwitchesComeFromTheCommandLine)
{
    TSystemRec sys;
    // The program path is kept as the first entry, and -d takes the following argument as its
    // value. The file names, /x/y and -5 give no entry of their own.
    sys.Switches = SplitSwitches({"/opt/Kestramark/Kestramark", "/novalidation", "/home/me/a.RES", "-d", "trace.log",
                                  "-NOVALIDATION", "plain.res", "/x/y", "-5"});
    EXPECT_THAT(sys.Switches, ElementsAre("/opt/Kestramark/Kestramark", "novalidation", "d trace.log", "NOVALIDATION"));
    const struct {
        const char* name;
        bool expected;
    } cases[] = {{"novalidation", true}, {"NoValidation", true}, {"novalidationx", false}, {"d", false}, {"", false}};
    // Names match whole entries without regard to case. "d" is not found because its entry reads
    // "d trace.log".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasSwitch(sys, c.name), c.expected);
    }
}

TEST(KMGlob, OpenedListKeepsEachFileOnceMostRecentFirst)
{
    TSystemRec sys;
    AddToOpenedList(sys, "a.res");
    AddToOpenedList(sys, "b.res");
    // The same name in other letter case replaces the old entry, moves to the front and brings its
    // new spelling.
    AddToOpenedList(sys, "A.RES");
    EXPECT_THAT(sys.OpenedList, ElementsAre("A.RES", "b.res"));
    RemoveFromOpenedList(sys, "B.res");
    // Removing a name that is not in the list changes nothing.
    RemoveFromOpenedList(sys, "missing.res");
    EXPECT_THAT(sys.OpenedList, ElementsAre("A.RES"));
}

TEST(KMGlob, TimeBasedIdsFollowTheClockButNeverRepeat)
{
    // 12:00 is half a day: 5000000.
    const FixedClock noon(LocalDateTime{2024, 3, 1, 12, 0, 0, 0});
    const auto first = NewTimeBasedId(noon);
    EXPECT_GE(first, 5000000);
    // Same moment again: the next free value, never the same id.
    const auto second = NewTimeBasedId(noon);
    EXPECT_GT(second, first);
    // Ids already in the table are stepped over.
    const std::set<std::int32_t> table{second + 1, second + 2};
    // The predicate reports ids that are taken: second + 1 and second + 2 are refused, which
    // leaves second + 3.
    const auto third = NewTimeBasedId(noon, [&](std::int32_t id) { return table.count(id) > 0; });
    EXPECT_EQ(third, second + 3);

    // Midnight gives 0, which becomes 1; the last moment of the day wraps to 1 when taken.
    const FixedClock midnight(LocalDateTime{2024, 3, 1, 0, 0, 0, 0});
    // Refusing everything below 1000 makes the search walk up from 1 to the first free id.
    const auto atMidnight = NewTimeBasedId(midnight, [](std::int32_t id) { return id < 1000; });
    EXPECT_EQ(atMidnight, 1000);
    const FixedClock lastMoment(LocalDateTime{2024, 3, 1, 23, 59, 59, 999});
    // Ids near the top and below 2000 are refused, so the search has to pass the wrap and go on
    // counting to reach 2000.
    EXPECT_EQ(NewTimeBasedId(lastMoment, [](std::int32_t id) { return id > 9999000 || id < 2000; }), 2000);
}

TEST(KMGlob, SmallHelpers)
{
    // The cut comes after the first dot and keeps it; a name without a dot is returned whole.
    EXPECT_EQ(FileNameUpToDot("exam.2024.res"), "exam.");
    EXPECT_EQ(FileNameUpToDot("noext"), "noext");
    double v = 0;
    EXPECT_TRUE(TryParseFloat(" 2.5 ", v));
    EXPECT_DOUBLE_EQ(v, 2.5);
    // Blanks around a number are accepted, but trailing text makes the whole parse fail.
    EXPECT_FALSE(TryParseFloat("2.5x", v));
    EXPECT_FALSE(TryParseFloat("", v));

    // Zeros with blanks between them count as a correct answers sheet; an empty or blank number
    // does not, so at least one zero is needed.
    const struct {
        const char* number;
        bool expected;
    } cases[] = {{"0000", true}, {"0 0", true}, {"0001", false}, {"", false}, {"0<", false}, {"0a", false}, {"   ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(IsCorrectAnswersSheetNumber(c.number), c.expected);
    }
}
