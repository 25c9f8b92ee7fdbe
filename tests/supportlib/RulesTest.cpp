/*
 * Exercises the calculations behind the splash screen, the marquee and the update check, with no
 * window, network or file involved. Inputs are passed straight in and the returned points,
 * colours, texts or decisions are compared. The update tests follow the order of a real check:
 * build the address, read the reply, then decide what to tell the user. Many expected numbers pin
 * down a rounding or boundary rule, so a changed formula shows up as a difference of one.
 */
#include "supportlib/ErrorCodes.h"
#include "supportlib/MarqueeRules.h"
#include "supportlib/SplashRules.h"
#include "supportlib/UpdateRules.h"

#include <gtest/gtest.h>

namespace km::qm {
namespace {

TEST(SplashRules, LinesStandAtTheirDefaultsWithoutConfiguration)
{
    // The lookup hands back its fallback, so the built-in layout shows. The second argument pushes
    // the modules text right along the version row: 179 + 40 + 18 = 237.
    const auto lines = layoutSplashLines([](std::string_view, std::int32_t fallback) { return fallback; }, 40);
    EXPECT_EQ(lines.beta, (Point {179, 307}));
    EXPECT_EQ(lines.copyright, (Point {179, 343}));
    EXPECT_EQ(lines.version, (Point {179, 361}));
    EXPECT_EQ(lines.modules, (Point {179 + 40 + 18, 361}));
}

TEST(SplashRules, ConfiguredTopAndSpacingMoveTheLinesBelow)
{
    const auto lines = layoutSplashLines(
        [](std::string_view name, std::int32_t fallback) {
            if (name == "SplashBetaTop")
                return 100;
            if (name == "SplashLineSpacing")
                return 10;
            return fallback;
        },
        0);
    EXPECT_EQ(lines.copyright, (Point {179, 120}));
    EXPECT_EQ(lines.modules, (Point {189, 130}));
}

TEST(SplashRules, FadeEndsExactlyOnTheTargetAndRoundsHalfToEven)
{
    EXPECT_EQ(fadeAlpha(0, 255, 0, 500), 0);
    EXPECT_EQ(fadeAlpha(0, 255, 250, 500), 128); // 127.5 -> 128
    EXPECT_EQ(fadeAlpha(0, 255, 500, 500), 255);
    // A time past the duration is held at the target instead of overshooting.
    EXPECT_EQ(fadeAlpha(0, 255, 900, 500), 255);
    EXPECT_EQ(fadeAlpha(255, 0, 500, 500), 0);
    // 5 * 100 / 1000 is 0.5 and goes down to 0, while 127.5 above goes up to 128; the pair tells
    // half-to-even from plain rounding up or down.
    EXPECT_EQ(fadeAlpha(0, 5, 100, 1000), 0); // 0.5 -> 0
}

TEST(SplashRules, CreditsScrollUpAndStartAgainFromTheBottom)
{
    // Label 100 high, text 50 high: from 100 down to -150, then back to 100.
    int position = 100;
    int steps = 0;
    // The scroll starts on the value that also marks its end, so the step count lets the loop
    // begin. The limit of 1000 turns a scroll that fails to return into a failure instead of a
    // hang.
    while (position != 100 || steps == 0) {
        position = scrolledPosition(position, 50, 100);
        ++steps;
        ASSERT_LT(steps, 1000);
    }
    // Going from 100 to -150 one pixel at a time takes 250 steps, and one more jumps back to 100.
    EXPECT_EQ(steps, 251);
}

TEST(SplashRules, WindowDriftsAThirtiethTowardThePointer)
{
    // The distance is measured from the middle of the 540 x 382 window, (270, 191). The pointer at
    // (300, 200) is 30 and 9 away, and a thirtieth of that is 1 and 0.
    EXPECT_EQ(followMouseStep({300, 200}, {0, 0}, 540, 382), (Point {1, 0})); // 30/30, 9/30
    EXPECT_EQ(followMouseStep({0, 0}, {0, 0}, 540, 382), (Point {-9, -6}));   // -270/30, -191/30
    EXPECT_EQ(followMouseStep({285, 191}, {0, 0}, 540, 382), (Point {0, 0})); // 15/30 -> 0
}

TEST(MarqueeRules, PositionRunsByStepAndWrapsAtAHundred)
{
    int position = 0;
    std::vector<int> seen {position};
    // 33 steps of 3 reach 99. The 34th would give 102, and it restarts at 0 rather than carrying
    // the extra 2.
    for (int i = 0; i < 34; ++i) {
        position = advancedPosition(position, 3);
        seen.push_back(position);
    }
    EXPECT_EQ(seen[1], 3);
    EXPECT_EQ(seen[33], 99);
    EXPECT_EQ(seen[34], 0);
}

TEST(MarqueeRules, GradientBandsCoverTheWidthAndEndOnTheEndColour)
{
    // The lowest byte is red and the highest blue, so 0xF79577 has red 0x77 and blue 0xF7.
    const Rgb start = rgbOfColour(0xF79577);
    const Rgb end = rgbOfColour(0x621C06);
    EXPECT_EQ(start, (Rgb {0x77, 0x95, 0xF7}));
    // 255 bands over 510 pixels are 2 pixels wide. The first band is already one step from the
    // start colour: blue falls from 247 to 98, and -149 / 255 rounds to -1, while red (-113 / 255)
    // and green (-121 / 255) round to 0. This lets the last band land exactly on the end colour.
    const auto bands = DrawGradient(510, 255, start, end);
    ASSERT_EQ(bands.size(), 255u);
    EXPECT_EQ(bands.front().left, 0);
    EXPECT_EQ(bands.front().right, 2);
    EXPECT_EQ(bands.back().right, 510);
    EXPECT_EQ(bands.back().colour, end);
    // Band 1: start + round(delta / 255) in each channel.
    EXPECT_EQ(bands.front().colour, (Rgb {0x77 + 0, 0x95 + 0, 0xF7 - 1}));
    // A zero second argument gives an empty list rather than a division by zero.
    EXPECT_TRUE(DrawGradient(100, 0, start, end).empty());
    EXPECT_EQ(waveOffset(50, 313), 157); // 156.5 rounds up like the classic multiply-divide
}

TEST(UpdateRules, AddressPlacesEncodedValuesLiterally)
{
    EXPECT_EQ(formatUpdateAddress("https://u.example/c?a=%s&v=%s", "KM", "3.0.19.995"),
              "https://u.example/c?a=KM&v=3.0.19.995");
    // Two values fill the first two %s marks; the third %s, %n and %d stay as plain text, so the
    // address is not treated as a printf format. The percent signs that encoding adds, as in
    // a%20b, are not read as marks either.
    EXPECT_EQ(formatUpdateAddress("http://h/%s/%s/%s%n%d", "a b&c", "1/2"), "http://h/a%20b%26c/1%2F2/%s%n%d");
    EXPECT_EQ(formatUpdateAddress("http://h/fixed", "x", "y"), "http://h/fixed");
}

TEST(UpdateRules, ReplyIsReadByItsFirstCharacter)
{
    // The marker character is cut off and the rest trimmed of blanks and line ends. A reply with
    // neither marker is an error and keeps its whole text as the message.
    const struct { const char* reply; std::int32_t result; const char* message; } rows[] = {
        {"Y  Version 4 is out \r\n", qmUpdateAvailable, "Version 4 is out"},
        {"N\tYou are up to date.\n", qmUpdateNotAvailable, "You are up to date."},
        {"<html>oops</html>", qmUpdateError, "<html>oops</html>"},
        {"", qmUpdateError, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        const auto parsed = ParseUpdateResponse(row.reply, "Y", "N");
        EXPECT_EQ(parsed.result, row.result);
        EXPECT_EQ(parsed.message, row.message);
    }
    EXPECT_EQ(ParseUpdateResponse("Yes", "", "").result, qmUpdateError); // no markers configured
}

TEST(UpdateRules, DatesParseOverTheFormatsInOrder)
{
    const std::vector<std::string> formats = {"dd.mm.yyyy", "dd/mm/yyyy", "yyyy-mm-dd", "mm/dd/yyyy"};
    // 03/25/2024 fails as day first because there is no month 25, then fits the month-first
    // format. A time after the date is accepted, other trailing text is not, and 31 February is
    // refused although its shape fits.
    const struct { const char* text; std::optional<Date> date; } rows[] = {
        {"15.03.2024", Date {2024, 3, 15}},
        {"15/03/2024", Date {2024, 3, 15}},
        {"2024-03-15", Date {2024, 3, 15}},
        {"03/25/2024", Date {2024, 3, 25}},    // not a day-first date, so month first
        {"15/03/2024 10:30:00", Date {2024, 3, 15}},
        {"15/03/24", Date {2024, 3, 15}},
        {"31/02/2024", std::nullopt},
        {"yesterday", std::nullopt},
        {"15/03/2024 junk", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TryParseDate(row.text, formats, '.'), row.date);
    }
}

TEST(UpdateRules, ReportFollowsResultFlagsAndLink)
{
    using Kind = UpdateReport::Kind;
    const struct {
        std::int32_t result; std::int32_t flags; const char* message; Kind kind; const char* text; const char* link;
    } rows[] = {
        {qmUpdateError, 0, "  ", Kind::Information, "Error connecting to the update server.", ""},
        {qmUpdateError, 0, "oops", Kind::Information, "oops", ""},
        {qmUpdateError, 1, "oops", Kind::Nothing, "", ""},
        {qmUpdateTooManyErrors, 0, "", Kind::Information,
         "There is a persistent problem connecting to the update server.\nPlease check the network and firewall settings.", ""},
        {qmUpdateNotAvailable, 1, "Up to date", Kind::Nothing, "", ""},
        {qmUpdateNotAvailable, 0, "Up to date", Kind::Information, "Up to date", ""},
        {qmUpdateAvailable, 1, "Version 4.0 is ready for you: http://u.example/get", Kind::Question,
         "Version 4.0 is ready for you: ", "http://u.example/get"},
        {qmUpdateAvailable, 0, "http://u.example/get", Kind::OpenLink, "", "http://u.example/get"},
        {qmUpdateAvailable, 0, "https://u.example/get", Kind::Information, "https://u.example/get", ""},
        {qmUpdateAvailable, 0, "Get it: http://u.example/a b", Kind::Information, "Get it: http://u.example/a b", ""},
        {qmUpdateAvailable, 0, "http://", Kind::Information, "http://", ""},
        {qmCancelled, 0, "", Kind::Nothing, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const auto report = decideUpdateReport(row.result, row.flags, row.message);
        EXPECT_EQ(report.kind, row.kind);
        EXPECT_EQ(report.text, row.text);
        EXPECT_EQ(report.link, row.link);
    }
}

TEST(UpdateRules, OnlyWebAddressesAreLinks)
{
    for (const char* good : {"http://u.example", "https://u.example/a?b=c#d", "http://127.0.0.1:8080/x"})
        EXPECT_TRUE(isWebLink(good)) << good;
    // The scheme must be lower-case http or https and a host must follow. A space, a line break or
    // a user name before the host also makes the address fail.
    for (const char* bad : {"file:///etc/passwd", "ftp://u.example", "http:///x", "http://a b", "javascript:alert(1)",
                            "http://user@evil.example", "HTTP://u.example", "http://$HOME/x\n"})
        EXPECT_FALSE(isWebLink(bad)) << bad;
}

} // namespace
} // namespace km::qm
