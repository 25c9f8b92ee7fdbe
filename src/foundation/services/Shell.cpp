// Starting the desktop's opener with an argument vector, detached.
#include "foundation/services/Shell.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace km {

namespace {

// The file exec would run for argv[0]: as given when it holds a "/", else
// the first executable regular file of that name along PATH.
std::string resolveProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable && *pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace

bool startDetached(const std::vector<std::string>& argv, std::chrono::milliseconds watch)
{
    if (argv.empty() || argv[0].empty())
        return false;
    const std::string program = resolveProgram(argv[0]);
    if (program.empty())
        return false;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const long long watchNs = std::chrono::duration_cast<std::chrono::nanoseconds>(watch).count();
    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec), so the parent reads end-of-file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(program.c_str(), args.data(), environ);
            const int error = errno;
            [[maybe_unused]] const auto written = ::write(fds[1], &error, sizeof error);
            ::_exit(127);
        }
        if (grandchild < 0)
            ::_exit(1);
        // Watch the program for a while: one that ends with an error status
        // in that time failed; one still running is left to run on its own.
        constexpr long kStepNs = 10'000'000;
        for (long long waited = 0; waited < watchNs; waited += kStepNs) {
            int watched = 0;
            const pid_t ended = ::waitpid(grandchild, &watched, WNOHANG);
            if (ended == grandchild)
                ::_exit(WIFEXITED(watched) && WEXITSTATUS(watched) == 0 ? 0 : 2);
            if (ended < 0 && errno != EINTR)
                break;
            const timespec step{0, kStepNs};
            ::nanosleep(&step, nullptr);
        }
        ::_exit(0);
    }
    writeEnd.reset();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t n = 0;
    do {
        n = ::read(readEnd.get(), &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

XdgShell::XdgShell(std::vector<std::string> opener, std::chrono::milliseconds watch)
    : m_opener(std::move(opener)), m_watch(watch)
{
}

bool XdgShell::open(std::string_view target)
{
    if (target.empty())
        return false;
    std::vector<std::string> argv = m_opener;
    // A relative name that starts with "-" must not read as an option.
    argv.emplace_back(target.front() == '-' ? "./" + std::string(target) : std::string(target));
    return startDetached(argv, m_watch);
}

Shell& systemShell()
{
    static XdgShell shell;
    return shell;
}

} // namespace km
