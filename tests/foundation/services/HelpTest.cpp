// Help topics open <data>/help/index.html#<context> through the shell.
#include "foundation/services/Help.h"
#include "foundation/services/Shell.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km;

// Checks how a help context becomes a page address handed to the shell, and when show() answers
// true. The page must exist and hold an element whose id is the context; after that the opener's
// success decides, unless a message service was given to report the failure.
TEST(Help, OpensTheTopicOfTheContextWhenTheHelpPageExists)
{
    test::TempRoot root;
    // The space in the folder name must reach the shell as %20.
    root.write("data dir/help/index.html", R"(<html><h2 id="170400">A</h2><h2 id="22222">B</h2></html>)");
    test::RecordingShell shell;
    ShellHelp help(shell, root / "data dir");
    EXPECT_TRUE(help.show(170400));
    EXPECT_TRUE(help.show(22222));
    ASSERT_EQ(shell.opened.size(), 2u);
    EXPECT_EQ(shell.opened[0], "file://" + root.path().string() + "/data%20dir/help/index.html#170400");
    EXPECT_EQ(shell.opened[1], "file://" + root.path().string() + "/data%20dir/help/index.html#22222");
}

TEST(Help, ShowsNothingWithoutTheHelpPage)
{
    test::TempRoot root;
    test::RecordingShell shell;
    ShellHelp help(shell, root.path());
    EXPECT_FALSE(help.show(170400));
    EXPECT_TRUE(shell.opened.empty());
}

TEST(Help, AnOpenerThatFailsMeansNoHelpShown)
{
    test::TempRoot root;
    root.write("help/index.html", R"(<html><p id="1">topic</p></html>)");
    test::RecordingShell shell;
    // Page and topic both exist, so the false result can come only from the opener.
    shell.answer = false;
    EXPECT_FALSE(ShellHelp(shell, root.path()).show(1));
}

TEST(Help, WithoutABrowserTheUserIsToldWhereTheHelpIs)
{
    test::TempRoot root;
    root.write("help/index.html", R"(<html><p id="1">topic</p></html>)");
    test::ScriptedMessages messages;
    messages.expect(MessageType::Warning, (root / "help/index.html").string());
    // The opener a desktop without a browser has: it complains on standard
    // error only and ends with an error status.
    XdgShell opener({"/bin/sh", "-c", "echo 'no method available' >&2; exit 3", "xdg-open"});
    // With messages passed in, a failing opener leads to a warning naming the page and show()
    // answers true; without them, as in the test before, it answers false.
    ShellHelp help(opener, root.path(), &messages);
    EXPECT_TRUE(help.show(1)) << "dealt with: no other topic is tried";
    EXPECT_TRUE(messages.allShown());
}

TEST(Help, AContextWithoutItsTopicOnThePageIsNoTopic)
{
    test::TempRoot root;
    // Ids are matched whole: 12 must not serve 123, nor 1. Context 0 is an ordinary topic here,
    // not a sign for no help.
    root.write("help/index.html", R"(<html><h2 id="0">Help</h2><h2 id="12">Twelve</h2></html>)");
    test::RecordingShell shell;
    ShellHelp help(shell, root.path());
    EXPECT_FALSE(help.show(1));
    EXPECT_FALSE(help.show(123)) << "12 is not 123";
    EXPECT_TRUE(help.show(12));
    EXPECT_TRUE(help.show(0));
    EXPECT_EQ(shell.opened.size(), 2u);
}

TEST(Help, TopicUrlsEncodeEveryUnsafeCharacterOfThePath)
{
    test::RecordingShell shell;
    // A raw # would start the fragment and a raw % an escape, so both are encoded. The accented
    // letter is two UTF-8 bytes and each gets its own escape. No page is written, as topicUrl only
    // builds the text.
    const ShellHelp help(shell, "/opt/K#m %x/\xC3\xA9");
    EXPECT_EQ(help.topicUrl(5), "file:///opt/K%23m%20%25x/%C3%A9/help/index.html#5");
}
