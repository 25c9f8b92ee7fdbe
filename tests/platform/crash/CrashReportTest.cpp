// A deliberate crash in a child process must leave a report with the error,
// the version and the stack; a second crash appends to the same file.
#include "platform/crash/CrashReport.h"

#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace km::crash {
namespace {

using ::testing::HasSubstr;

// Dereferences a null pointer the compiler cannot see through. Under the
// sanitizers the store must still fault rather than be reported first.
__attribute__((no_sanitize("undefined"))) void crashOnNullPointer()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void throwInside() { throw std::runtime_error("The candidate table is gone."); }

// Lets the exception escape where no handler can catch it, not even the
// test framework's.
void throwUncaught() noexcept { throwInside(); }

// Runs `crash` in a child with the report hooked, its stderr kept for the test.
int crashInChild(const std::filesystem::path& report, const std::filesystem::path& errors,
                 const std::function<void()>& crash)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        installCrashReport(report, "Kestramark 3.0.19.995");
        crash();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashReport, FatalSignalsAndUncaughtExceptionsLeaveAReportWithTheStack)
{
    const struct {
        const char* name;
        std::function<void()> crash;
        int signal;
        const char* error;
    } cases[] = {
        {"null pointer", crashOnNullPointer, SIGSEGV, "SIGSEGV"},
        {"uncaught exception", throwUncaught, SIGABRT, "The candidate table is gone."},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        const auto report = root / "bugreport.txt";
        EXPECT_EQ(crashInChild(report, root / "stderr.txt", c.crash), c.signal);
        const auto text = test::readText(report);
        EXPECT_THAT(text, HasSubstr(c.error));
        EXPECT_THAT(text, HasSubstr("version      : Kestramark 3.0.19.995"));
        EXPECT_THAT(text, HasSubstr("stack trace:\n"));
        EXPECT_THAT(text, HasSubstr("[0x")) << "at least one frame of the stack";
        EXPECT_THAT(test::readText(root / "stderr.txt"), HasSubstr(report.string()));
    }
}

TEST(CrashReport, SecondCrashAppendsToTheSameFile)
{
    test::TempRoot root;
    const auto report = root / "bugreport.txt";
    crashInChild(report, root / "e1.txt", throwUncaught);
    crashInChild(report, root / "e2.txt", crashOnNullPointer);
    const auto text = test::readText(report);
    EXPECT_THAT(text, HasSubstr("The candidate table is gone."));
    EXPECT_THAT(text, HasSubstr("SIGSEGV"));
}

} // namespace
} // namespace km::crash
