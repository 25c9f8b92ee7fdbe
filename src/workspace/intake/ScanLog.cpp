/*
 * Appends the lines of successive runs to one text file and can read back just the latest run.
 * open() notes the file's size as the run's start, writeLine adds to the end, and runText reads
 * from that offset through a descriptor of its own. The offset survives close(), which is what
 * lets OfferLogView close the log first and show its text afterwards.
 */
#include "workspace/intake/ScanLog.h"

#include "foundation/services/MessageService.h"
#include "foundation/files/TvPaths.h"
#include "platform/Error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km {

namespace {

constexpr HelpContext kCaptureHelp = 22222;

std::string twoDigits(int value)
{
    // Pads to at least two digits and never cuts: 7 gives "07" and 123 stays "123". The buffer has
    // room for any 32-bit int.
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::filesystem::path ScanLogPath(const std::filesystem::path& folder, std::string_view baseName)
{
    std::string name(baseName);
    // Only the last extension goes: "exam.v2.dat" gives "exam.v2.log", and a name without a dot
    // just gains ".log".
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return folder / (name + ".log");
}

std::filesystem::path ScanLogPath(std::string_view baseName)
{
    return ScanLogPath(GetLocalAppDataFolder(false), baseName);
}

std::string LogDateTime(const LocalDateTime& when)
{
    return twoDigits(when.day) + "/" + twoDigits(when.month) + "/" + std::to_string(when.year) + " "
           + twoDigits(when.hour) + ":" + twoDigits(when.minute);
}

std::string LogTime(const LocalDateTime& when)
{
    return twoDigits(when.hour) + ":" + twoDigits(when.minute) + ":" + twoDigits(when.second);
}

void ScanLog::open()
{
    // Opening again starts a new run, with a new start offset.
    close();
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(m_path.parent_path(), ec);
    if (ec)
        throw FileIoError(m_path.parent_path(), "create", ec.value());
    // Held in a local until every step has succeeded, so a failure leaves the log closed instead
    // of half open.
    UniqueFd fd(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd)
        throw FileIoError(m_path, "open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileIoError(m_path, "open", errno);
    // A file of 1200 bytes gives a run start of 1200, the offset of the first byte this run will
    // append.
    m_runStart = static_cast<std::uint64_t>(st.st_size);
    m_fd = std::move(fd);
}

void ScanLog::writeLine(std::string_view text)
{
    if (!m_fd)
        throw FileIoError(m_path, "write", EBADF);
    std::string line(text);
    line += "\r\n";
    std::string_view rest(line);
    // write() may take only part of the data: if 5 of 12 bytes go out, the loop goes on with the
    // other 7. A call interrupted by a signal is simply repeated.
    while (!rest.empty()) {
        const auto written = ::write(m_fd.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno, so EIO is reported in its place.
        if (written <= 0)
            throw FileIoError(m_path, "write", written < 0 ? errno : EIO);
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Assigning an empty descriptor releases the old one; m_runStart is kept for runText.
void ScanLog::close() noexcept { m_fd = UniqueFd(); }

std::string ScanLog::runText() const
{
    // Needs a separate descriptor because the log's own is write-only. This also makes it work
    // after close().
    UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(m_path, "open", errno);
    if (::lseek(fd.get(), static_cast<off_t>(m_runStart), SEEK_SET) < 0)
        throw FileIoError(m_path, "read", errno);
    std::string text;
    char chunk[65536];
    for (;;) {
        const auto got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileIoError(m_path, "read", errno);
        // Zero bytes means the end of the file, so the text holds all that follows the run's
        // start, CR LF included.
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

void ScanLog::writeRunHeader(bool batch, const LocalDateTime& when)
{
    writeLine(std::string(batch ? "Batch " : "") + "Scan Run started - " + LogDateTime(when));
    writeLine("");
}

void ScanLog::writeRunFooter(bool batch, int accepted, int rejected, const LocalDateTime& when)
{
    writeLine("");
    writeLine(std::to_string(accepted) + " Sheets accepted");
    writeLine(std::to_string(rejected) + " Sheets rejected");
    writeLine(std::string(batch ? "Batch " : "") + "Scan Run complete - " + LogDateTime(when));
    // The dashes and the empty line set this run apart from the next one appended to the same
    // file.
    writeLine(std::string(80, '-'));
    writeLine("");
}

void OfferLogView(ScanLog& log, MessageService& messages, std::string_view name,
                  const std::function<void(const std::string& caption, const std::string& text)>& view)
{
    // Closed whatever the answer will be, so no more lines can be written until open() is called
    // again.
    log.close();
    const std::string title(name);
    // The question is asked even when no viewer was supplied; the test of `view` then makes Yes do
    // nothing, where calling an empty std::function would throw.
    if (messages.show(MessageType::Confirmation, "Would you like to view the " + title + " now?",
                      {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kCaptureHelp)
            == mrYes
        && view)
        view("View " + title, log.runText());
}

} // namespace km
