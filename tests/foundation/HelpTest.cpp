// Help topics open <data>/help/index.html#<context> through the shell.
#include "foundation/Help.h"
#include "support/RecordingShell.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km;

TEST(Help, OpensTheTopicOfTheContextWhenTheHelpPageExists)
{
    test::TempRoot root;
    root.write("data dir/help/index.html", "<html></html>");
    test::RecordingShell shell;
    ShellHelp help(shell, root / "data dir");
    EXPECT_TRUE(help.show(170400));
    EXPECT_TRUE(help.show(22222));
    ASSERT_EQ(shell.opened.size(), 2u);
    // The space in the folder name must arrive as %20. The root is compared unencoded, so the test
    // relies on a temporary path without characters that need escaping.
    EXPECT_EQ(shell.opened[0], "file://" + root.path().string() + "/data%20dir/help/index.html#170400");
    EXPECT_EQ(shell.opened[1], "file://" + root.path().string() + "/data%20dir/help/index.html#22222");
}

TEST(Help, ShowsNothingWithoutTheHelpPage)
{
    test::TempRoot root;
    test::RecordingShell shell;
    ShellHelp help(shell, root.path());
    EXPECT_FALSE(help.show(170400));
    // The missing page must be noticed before the shell is asked to open anything.
    EXPECT_TRUE(shell.opened.empty());
}

TEST(Help, AnOpenerThatFailsMeansNoHelpShown)
{
    test::TempRoot root;
    root.write("help/index.html", "<html></html>");
    test::RecordingShell shell;
    // The page exists, so show() gets as far as the shell and must pass on its refusal.
    shell.answer = false;
    EXPECT_FALSE(ShellHelp(shell, root.path()).show(1));
}

TEST(Help, TopicUrlsEncodeEveryUnsafeCharacterOfThePath)
{
    test::RecordingShell shell;
    const ShellHelp help(shell, "/opt/K#m %x/\xC3\xA9");
    // An unescaped # in the path would start the fragment too early and hide the real topic
    // number. The two UTF-8 bytes of the accented letter are escaped one by one.
    EXPECT_EQ(help.topicUrl(5), "file:///opt/K%23m%20%25x/%C3%A9/help/index.html#5");
}
