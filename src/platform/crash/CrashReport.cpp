// The report is written with plain system calls into buffers prepared at
// installation, so the signal handler never allocates or takes a lock.
#include "platform/crash/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

namespace km::crash {
namespace {

// Records a fatal signal or an uncaught exception in a text file just before the process ends.
// installCrashReport copies the path and version into fixed global buffers and registers two entry
// points, onFatalSignal and onTerminate; both go through appendReport, as does writeCrashReport,
// which has no handler behind it. The two handlers share g_reporting: the first to run writes the
// report, a later one goes straight to ending the process. Until installation fills the path
// buffer, appendReport returns without writing.
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kVersionCapacity = 256;
constexpr int kMaxFrames = 64;
// SIGABRT is in the list, so a plain abort() is reported too, and onTerminate restores its default
// action before aborting.
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char g_reportPath[kPathCapacity] = {};
char g_version[kVersionCapacity] = {};
// Set by the first handler and never cleared: a crash while a report is being written, say inside
// backtrace, skips reporting instead of recursing.
volatile sig_atomic_t g_reporting = 0;
bool g_hooked = false;

// A write may take only part of the text, so the loop goes on from where it stopped. One
// interrupted by a signal is retried; other errors end the attempt silently.
void writeAll(int fd, const char* text, std::size_t length) noexcept
{
    while (length > 0) {
        const auto written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) noexcept { writeAll(fd, text, std::strlen(text)); }

// Digits are filled in from the buffer's end, with zeros added until the width is reached: 7 with
// width 2 gives "07". The body runs before the test, so 0 still prints one digit.
void writeNumber(int fd, unsigned long long value, std::size_t width = 1) noexcept
{
    char digits[24];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while ((value != 0 || sizeof digits - at < width) && at > 0);
    writeAll(fd, digits + at, sizeof digits - at);
}

// gmtime may lock; this is the calendar arithmetic alone (days to civil date).
void writeUtcTime(int fd, std::time_t now) noexcept
{
    const long long seconds = now;
    long long days = seconds / 86400;
    const long long inDay = seconds % 86400;
    // 719468 days lead from 1 March of year 0 to 1 January 1970. Counting years from March puts
    // the leap day last, and an era of 146097 days is 400 years. Day 11016 becomes 730484: era 4,
    // day 146096 of it, year 399, day 365, shifted month 11, which gives 29 February 2000.
    days += 719468;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthShifted = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthShifted + 2) / 5 + 1;
    const long long month = monthShifted < 10 ? monthShifted + 3 : monthShifted - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto put = [fd](long long value, std::size_t width) {
        writeNumber(fd, static_cast<unsigned long long>(value), width);
    };
    put(year, 4);
    writeText(fd, "-");
    put(month, 2);
    writeText(fd, "-");
    put(day, 2);
    writeText(fd, " ");
    put(inDay / 3600, 2);
    writeText(fd, ":");
    put(inDay / 60 % 60, 2);
    writeText(fd, ":");
    put(inDay % 60, 2);
    writeText(fd, " UTC\n");
}

// The body of one report; safe inside a signal handler.
void appendReport(const char* errorText, std::size_t errorLength) noexcept
{
    if (g_reportPath[0] == '\0')
        return;
    const int fd = ::open(g_reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "----------------------------------------\n");
        writeText(fd, "date/time    : ");
        writeUtcTime(fd, std::time(nullptr));
        writeText(fd, "version      : ");
        writeText(fd, g_version);
        writeText(fd, "\nprocess id   : ");
        writeNumber(fd, static_cast<unsigned long long>(::getpid()));
        writeText(fd, "\nerror        : ");
        writeAll(fd, errorText, errorLength);
        writeText(fd, "\n\nstack trace:\n");
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        writeText(fd, "\n");
        ::close(fd);
    }
    writeText(STDERR_FILENO, "Kestramark stopped on an error nobody handled. A report was saved in ");
    writeText(STDERR_FILENO, g_reportPath);
    writeText(STDERR_FILENO, "\n");
}

void onFatalSignal(int signalNumber) noexcept
{
    if (g_reporting == 0) {
        g_reporting = 1;
        const char* name = ::sigabbrev_np(signalNumber);
        const char* description = ::sigdescr_np(signalNumber);
        // The caps keep the pieces within the buffer: 16 + 40 + 2 + 80 + 1 characters and the
        // terminator come to 140 of the 160 bytes.
        char text[160] = "fatal signal SIG";
        std::strncat(text, name ? name : "?", 40);
        std::strncat(text, " (", 3);
        std::strncat(text, description ? description : "unknown", 80);
        std::strncat(text, ")", 2);
        appendReport(text, std::strlen(text));
    }
    // Ends the process the way the signal would have, with its exit status.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

std::string describeCurrentException()
{
    const auto current = std::current_exception();
    if (!current)
        return "std::terminate was called with no exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string("uncaught exception ") + typeid(e).name() + ": " + e.what();
    } catch (...) {
        return "uncaught exception of an unknown type";
    }
}

[[noreturn]] void onTerminate() noexcept
{
    if (g_reporting == 0) {
        g_reporting = 1;
        std::string text;
        try {
            text = describeCurrentException();
        } catch (...) {
            text = "uncaught exception";
        }
        appendReport(text.data(), text.size());
    }
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void copyInto(char* target, std::size_t capacity, std::string_view text) noexcept
{
    // One byte is kept for the terminator, so a version of 300 bytes is cut to its first 255.
    const auto length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

} // namespace

void installCrashReport(const std::filesystem::path& reportFile, std::string_view versionText)
{
    copyInto(g_reportPath, kPathCapacity, reportFile.native());
    copyInto(g_version, kVersionCapacity, versionText);
    if (g_hooked)
        return;
    g_hooked = true;
    // The first backtrace loads the unwinder, which allocates: do it now, not
    // inside a signal handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    std::set_terminate(onTerminate);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER leaves the signal unblocked while its handler runs, so the raise there takes
    // effect at once. SA_RESETHAND restores the default action on entry, so a second fault of the
    // same kind ends the process.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

// Leaves g_reporting alone, so it can append several reports in one run and a later fatal signal
// still gets its own.
void writeCrashReport(std::string_view errorText) noexcept
{
    appendReport(errorText.data(), errorText.size());
}

std::filesystem::path crashReportFile() { return g_reportPath; }

} // namespace km::crash
