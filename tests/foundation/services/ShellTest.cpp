// The shell starts its opener with an argument vector, never through a shell.
#include "foundation/services/Shell.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace km;
namespace fs = std::filesystem;

namespace {

// The opener runs detached; give it a moment to leave its trace.
bool appears(const fs::path& file)
{
    // Polls up to 500 times, 10 ms apart, so a missing file costs about five seconds while one
    // that appears ends the wait at once. The last check outside the loop gives the result.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

} // namespace

TEST(Shell, PassesTheTargetAsOneUninterpretedArgument)
{
    test::TempRoot root;
    // Blanks, a semicolon, a command substitution and quotes would each split or run something in
    // a shell. One file bearing this whole name shows that the text arrived as a single argument.
    const fs::path target = root / "a b; touch pwned $(touch pwned2) 'q'";
    XdgShell shell({"touch"});
    ASSERT_TRUE(shell.open(target.string()));
    EXPECT_TRUE(appears(target));
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST(Shell, ALeadingDashIsNotReadAsAnOption)
{
    test::TempRoot root;
    const auto previous = fs::current_path();
    // The relative name "-v" lands in the temporary directory only if the child starts there. The
    // old directory is restored before the assertion, because a failed ASSERT leaves the test at
    // once and later tests would inherit the change.
    fs::current_path(root.path());
    XdgShell shell({"touch"});
    const bool started = shell.open("-v");
    fs::current_path(previous);
    ASSERT_TRUE(started);
    EXPECT_TRUE(appears(root / "-v"));
}

TEST(Shell, ReportsAnOpenerThatCannotStart)
{
    test::TempRoot root;
    const auto notExecutable = root.write("opener", "#!/bin/sh\n");
    // With no execute bit set at all, even root cannot run the file, so this row holds for any
    // user.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const struct { const char* why; std::vector<std::string> argv; } rows[] = {
        {"empty", {}},
        {"not on PATH", {"km-no-such-opener-anywhere", "x"}},
        {"missing file", {(root / "missing").string(), "x"}},
        {"not executable", {notExecutable.string(), "x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_FALSE(startDetached(row.argv));
    }
    EXPECT_FALSE(XdgShell({"km-no-such-opener-anywhere"}).open("/tmp"));
    EXPECT_FALSE(XdgShell({"touch"}).open(""));
}

TEST(Shell, AnOpenerThatFailsWhileWatchedOpensNothing)
{
    const std::chrono::milliseconds watch(5000);
    // The word after the script becomes $0 of sh and the target becomes $1, so neither alters the
    // script. Exit status 4 within the five-second watch counts as a failure to open, while status
    // 0 counts as success.
    EXPECT_FALSE(XdgShell({"/bin/sh", "-c", "echo 'no browser' >&2; exit 4", "opener"}, watch).open("/tmp"));
    EXPECT_TRUE(XdgShell({"/bin/sh", "-c", "exit 0", "opener"}, watch).open("/tmp"));
    // One still running when the watch ends is left to run: it opened.
    EXPECT_TRUE(XdgShell({"/bin/sh", "-c", "sleep 1", "opener"}, std::chrono::milliseconds(50)).open("/tmp"));
}
