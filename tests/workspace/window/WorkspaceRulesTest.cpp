// The main window's rules without a window: recent files, reopening, the
// status texts, Save As names and the tips.
#include "workspace/window/MainWindowRules.h"
#include "workspace/window/RecentFiles.h"
#include "workspace/startup/TipSource.h"

#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Exercises the main window's rules as plain functions and one small class, with no window
// created. The recent-file tests pass in lists that the functions change in place, then check both
// contents and order. The text and file name tests compare results with fixed expectations, and
// the tip test writes small files to a temporary folder and replaces random choice with a counter,
// so each pick is known beforehand.
TEST(RecentFiles, KeepsFiveMostRecentFirstComparingWithoutCase)
{
    std::vector<std::string> mru;
    for (const char* name : {"a.res", "b.res", "c.res", "d.res", "e.res", "f.res"})
        AddToRecentFiles(mru, name);
    EXPECT_THAT(mru, ElementsAre("f.res", "e.res", "d.res", "c.res", "b.res"));
    // Matches "c.res" despite the case, so the old entry goes and the new spelling takes the
    // front; the list stays at five and nothing falls off the end.
    AddToRecentFiles(mru, "C.RES");
    EXPECT_THAT(mru, ElementsAre("C.RES", "f.res", "e.res", "d.res", "b.res"));
    // An empty name is ignored and pushes no entry out.
    AddToRecentFiles(mru, "");
    EXPECT_EQ(mru.size(), 5u);
    // The index counts from zero, the caption from one; the ampersand marks the digit as the
    // menu's access key.
    EXPECT_EQ(RecentFileCaption(0, "/x/a.res"), "&1 /x/a.res");
}

TEST(RecentFiles, ReopensFromTheLastEntryAndDropsWhatFails)
{
    std::vector<std::string> opened{"newest.res", "gone.res", "oldest.res"};
    std::vector<std::string> mru{"GONE.RES", "newest.res"};
    std::vector<std::string> order;
    const bool anyFailed = ReopenFiles(opened, mru, [&](const std::string& name) {
        order.push_back(name);
        if (name == "gone.res")
            return ReopenOutcome::Failed;
        // An exception from the callback must count as a failure of that file alone, since the
        // remaining files are still tried.
        if (name == "oldest.res")
            throw std::runtime_error("damaged");
        return ReopenOutcome::Opened;
    });
    EXPECT_TRUE(anyFailed);
    EXPECT_THAT(order, ElementsAre("oldest.res", "gone.res", "newest.res"));
    EXPECT_THAT(opened, ElementsAre("newest.res"));
    // "GONE.RES" is dropped although the file was reopened as "gone.res", so removal ignores case
    // as adding does.
    EXPECT_THAT(mru, ElementsAre("newest.res"));
}

TEST(MainWindowRules, StatusTextsAndMergeCaption)
{
    // No count gives an empty text, unlike a count of zero, which is shown.
    EXPECT_EQ(RecordCountText(std::nullopt), "");
    EXPECT_EQ(RecordCountText(0), "0 Records");
    EXPECT_EQ(RecordCountText(1), "1 Record");
    EXPECT_EQ(RecordCountText(12), "12 Records");
    EXPECT_EQ(MergeCaption(false), "Merge Files");
    EXPECT_EQ(MergeCaption(true), "Merge");
}

TEST(MainWindowRules, SaveAsNamesNeverLeaveTheFolder)
{
    // Outer blanks are trimmed and inner dots kept, so "  Exam.v2 " becomes "Exam.v2". Both kinds
    // of slash, a colon and a line break are refused wherever the test runs.
    const struct {
        const char* typed;
        std::optional<std::string> accepted;
    } cases[] = {
        {"Exam 2", "Exam 2"}, {"  Exam.v2 ", "Exam.v2"}, {"", std::nullopt},        {"..", std::nullopt},
        {".", std::nullopt},  {"../x", std::nullopt},    {"a/b", std::nullopt},     {"a\\b", std::nullopt},
        {"C:x", std::nullopt}, {"a\nb", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(CheckResponseFileName(c.typed), c.accepted);
    }
}

TEST(TipSource, PicksFromTheLinesAndBreaksAtTheEscapedLineBreak)
{
    test::TempRoot root;
    std::size_t next = 0;
    // The counter is captured by reference so the test can rewind it. The modulo needs a count
    // above zero, so the chooser must not be called when there are no tips.
    TipSource tips([&](std::size_t count) { return next++ % count; });
    EXPECT_EQ(tips.RandomTip(), std::nullopt) << "no tips file";
    tips.SetTipsFile(root / "missing.tpf");
    EXPECT_EQ(tips.RandomTip(), std::nullopt);
    tips.SetTipsFile(root.write("empty.tpf", ""));
    EXPECT_EQ(tips.RandomTip(), std::nullopt);
    // The doubled backslashes put the characters \r\n into the file as text, which becomes a line
    // break inside the tip; the real line ending after "second" ends it.
    tips.SetTipsFile(root.write("one.tpf", "first\\r\\nsecond\r\n"));
    EXPECT_EQ(tips.RandomTip(), "first\nsecond");
    EXPECT_EQ(tips.RandomTip(), "first\nsecond") << "one tip comes again";
    next = 0;
    tips.SetTipsFile(root.write("three.tpf", "a\r\n\r\nc\r\n"));
    EXPECT_EQ(tips.RandomTip(), "a");
    EXPECT_EQ(tips.RandomTip(), "") << "an empty line is a tip too";
    EXPECT_EQ(tips.RandomTip(), "c");
}

} // namespace
} // namespace km
