// The user's regional settings and short date texts.
#include "foundation/services/RegionalSettings.h"
#include "support/EnvironmentGuard.h"
#include "support/LocaleGuard.h"

#include <gtest/gtest.h>

using namespace km;

// Follows a short date format from the system's strftime pattern to the classic one and on to
// formatted text, then checks the fixed defaults and what the environment's locale yields.
TEST(RegionalSettings, StrftimePatternsBecomeClassicPatterns)
{
    // Codes for day and month names are dropped but the spaces around them stay, so "%a %d %b"
    // leaves " dd ". The E modifier is ignored, %e and %-d both give an unpadded d, and a lone %
    // is kept.
    const struct { const char* strftime; const char* classic; } rows[] = {
        {"%d/%m/%Y", "dd/mm/yyyy"}, {"%m/%d/%y", "mm/dd/yy"}, {"%d.%m.%Y", "dd.mm.yyyy"},
        {"%Y-%m-%d", "yyyy-mm-dd"}, {"%F", "yyyy-mm-dd"}, {"%D", "mm/dd/yy"}, {"%-d/%-m/%Y", "d/m/yyyy"},
        {"%e.%m.%Ey", "d.mm.yy"}, {"%a %d %b", " dd "}, {"100%%", "100%"}, {"%", "%"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strftime);
        EXPECT_EQ(classicDatePattern(row.strftime), row.classic);
    }
}

TEST(RegionalSettings, FormatsDatesInAClassicPattern)
{
    // Letter case does not matter, and three Ms still give the two-digit month number, not a name.
    const struct { const char* pattern; const char* expected; } rows[] = {
        {"dd/mm/yyyy", "05/03/2024"}, {"d/m/yy", "5/3/24"}, {"yyyy-mm-dd", "2024-03-05"},
        {"DD.MM.YYYY", "05.03.2024"}, {"mm/dd/yy", "03/05/24"}, {"dd MMM yyyy", "05 03 2024"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(formatDate(row.pattern, 2024, 3, 5), row.expected);
    }
    // The two-digit year keeps its leading zero: 2000 gives 00.
    EXPECT_EQ(formatDate("dd/mm/yy", 2000, 12, 31), "31/12/00");
}

TEST(RegionalSettings, FixedSettingsDefaultToBritishEnglish)
{
    const FixedRegionalSettings british;
    EXPECT_EQ(british.decimalSeparator(), ".");
    EXPECT_EQ(british.listSeparator(), ",");
    EXPECT_EQ(british.shortDateFormat(), "dd/mm/yyyy");
}

TEST(RegionalSettings, SystemSettingsFollowTheEnvironmentsLocale)
{
    {
        // The block ends this guard before the German locale is set up. Under the C locale the
        // expected values equal the fixed defaults.
        test::EnvironmentGuard env;
        env.set("LC_ALL", "C");
        const SystemRegionalSettings plain;
        EXPECT_EQ(plain.decimalSeparator(), ".");
        EXPECT_EQ(plain.listSeparator(), ",");
        EXPECT_EQ(plain.shortDateFormat(), "dd/mm/yyyy");
    }
    test::LocaleGuard german("de_DE.UTF-8", "de_DE", "UTF-8");
    // Skipping leaves the test here, after the C locale checks have already run.
    if (!german.active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not available here";
    test::EnvironmentGuard env;
    env.set("LC_ALL", "de_DE.UTF-8");
    const SystemRegionalSettings settings;
    EXPECT_EQ(settings.decimalSeparator(), ",");
    // The decimal separator is already a comma, so lists use a semicolon.
    EXPECT_EQ(settings.listSeparator(), ";");
    EXPECT_EQ(settings.shortDateFormat(), "dd.mm.yyyy");
}
