// The single-instance lock refuses a second instance while the first holds it.
#include "platform/folders/InstanceLock.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace km::folders;
using km::test::TempRoot;

namespace {

// Runs a second instance in a child process: exit code 0 when it got the lock.
int secondInstanceExitCode()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const auto lock = InstanceLock::tryAcquire("Kestramark");
        ::_exit(lock ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(InstanceLock, ASecondInstanceIsRefusedWhileTheFirstHoldsTheLock)
{
    TempRoot root;
    {
        auto first = InstanceLock::tryAcquire("Kestramark");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->file(), root / "Runtime/Kestramark.lock");
        EXPECT_EQ(secondInstanceExitCode(), 3);
        EXPECT_FALSE(InstanceLock::tryAcquire("Kestramark")); // also a second open in this process
        EXPECT_TRUE(InstanceLock::tryAcquire("Other"));
    }
    // Released with the object.
    EXPECT_EQ(secondInstanceExitCode(), 0);
}
