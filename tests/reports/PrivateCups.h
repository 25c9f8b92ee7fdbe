// A CUPS scheduler of the test's own: its configuration, spool, state and
// port under a temporary folder, and one queue whose backend writes each job
// into a file. Skips the test (with the reason) where cupsd is not installed.
#pragma once

#include "support/TempRoot.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Starts a throwaway CUPS scheduler and catches what is printed to it as plain files. The
// constructor does all the setup in a fixed order: folders, configuration, capture backend,
// daemon, then the queue once the port answers. A test asks installed() first, checks ready()
// after construction, prints, and collects the result with waitForJob(). The destructor points
// libcups away again and stops the daemon while the temporary folder still exists.
extern char** environ;

namespace km::test {

class PrivateCups {
public:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";

    // Static, so that a test can skip before any folder or process is made.
    static bool installed() { return ::access(kCupsd, X_OK) == 0; }

    PrivateCups()
    {
        const auto root = m_temp.path();
        ::chmod(root.c_str(), 0755); // the scheduler's own user reads its folders
        for (const char* dir : {"spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend", "out"})
            std::filesystem::create_directories(root / dir);
        // ServerBin names one folder for daemons, filters and backends alike. Linking the first
        // two to the system's copies leaves the backend folder holding just the capture script.
        std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", root / "bin/daemon");
        std::filesystem::create_directory_symlink("/usr/lib/cups/filter", root / "bin/filter");
        m_port = freePort();
        // The scheduler listens on loopback and asks for no login, so lpadmin and the print job go
        // through without a password prompt.
        write(root / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(m_port) +
                "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
        std::string files = "ServerRoot " + root.string() + "\nServerBin " + (root / "bin").string() +
            "\nRequestRoot " + (root / "spool").string() + "\nTempDir " + (root / "spool/tmp").string() +
            "\nCacheDir " + (root / "cache").string() + "\nStateDir " + (root / "state").string() +
            "\nErrorLog " + (root / "log/error_log").string() + "\nAccessLog " + (root / "log/access_log").string() +
            "\nPageLog " + (root / "log/page_log").string() + "\nSandboxing Relaxed\n";
        // A scheduler started as root runs its helpers under another account, which has to be
        // named; an ordinary user cannot switch accounts.
        if (::getuid() == 0)
            files += "User lp\nGroup lp\nSystemGroup root\n";
        write(root / "cups-files.conf", files);
        // The queue's device: each job's document lands in out/<job>.
        const auto backend = root / "bin/backend/capture";
        // Without arguments CUPS is asking for a device list; otherwise $1 is the job number and
        // $6 the file, or the data comes on standard input. The document is written as .part and
        // renamed when complete, so waitForJob() cannot pick up half a job. Mode 0700 makes a root
        // scheduler run the script as root, which can write to out.
        write(backend, "#!/bin/sh\n"
                       "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
                       "out=\"${DEVICE_URI#capture:}/job-$1\"\n"
                       "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                       "mv \"$out.part\" \"$out\"\n");
        ::chmod(backend.c_str(), 0700);

        // With -f the daemon stays in the foreground, so this process id remains the one to signal
        // and wait for.
        m_pid = spawn({kCupsd, "-f", "-c", (root / "cupsd.conf").string(), "-s", (root / "cups-files.conf").string()});
        m_server = "127.0.0.1:" + std::to_string(m_port);
        // lpadmin needs a listening scheduler. Placed after -p, its -E enables the queue and makes
        // it accept jobs.
        if (m_pid > 0 && waitForPort())
            m_ready = runToEnd({"lpadmin", "-h", m_server, "-p", "Office", "-v", "capture:" + (root / "out").string(),
                "-E"}) == 0;
        // Set even when the start failed, so that a test does not reach the machine's real queues.
        cupsSetServer(m_server.c_str());
    }
    // A copy would stop the same process a second time.
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;
    ~PrivateCups()
    {
        cupsSetServer(nullptr);
        // The check matters because kill with -1 would signal every process the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    bool ready() const noexcept { return m_ready; }
    const std::string& server() const noexcept { return m_server; }
    // The document of a finished job, waiting for it up to ten seconds.
    std::filesystem::path waitForJob() const
    {
        for (int i = 0; i < 100; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(m_temp.path() / "out")) {
                if (entry.path().extension() != ".part")
                    return entry.path();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // An empty path tells the caller that no job came in time.
        return {};
    }

private:
    static void write(const std::filesystem::path& file, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(file, std::ios::binary) << text;
    }

    // Binding to port 0 makes the kernel choose a free port, which getsockname then reads back.
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    bool waitForPort() const
    {
        // Tries up to 100 times, 100 ms apart, with a new socket for each attempt.
        for (int i = 0; i < 100; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(m_port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static pid_t spawn(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A bare name such as lpadmin is looked up in PATH, while a path with a slash is used as
        // it stands.
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        return pid;
    }

    // Returns the exit code, or -1 when the program could not start or was ended by a signal.
    static int runToEnd(const std::vector<std::string>& args)
    {
        const pid_t pid = spawn(args);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempRoot m_temp;
    int m_port = 0;
    pid_t m_pid = -1;
    std::string m_server;
    bool m_ready = false;
};

} // namespace km::test
