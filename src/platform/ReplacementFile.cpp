// Temporary-then-rename replacement of files, and whole-file reads.
#include "platform/ReplacementFile.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace km {

void FileSink::write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileIoError(m_path, "write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

ReplacementFile::ReplacementFile(std::filesystem::path target) : m_target(std::move(target))
{
    std::string pattern = m_target.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw FileIoError(m_target, "create a temporary file beside", errno);
    m_fd.reset(fd);
    m_temporary = pattern;
    // Keep the permissions of the file being replaced, else the usual ones.
    struct stat st {};
    const mode_t mode = ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    m_sink = std::make_unique<FileSink>(fd, m_target);
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed) {
        m_fd.reset();
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
    }
}

void ReplacementFile::commit()
{
    if (::fsync(m_fd.get()) != 0)
        throw FileIoError(m_target, "write", errno);
    if (::close(m_fd.release()) != 0)
        throw FileIoError(m_target, "write", errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw FileIoError(m_target, "replace", errno);
    m_committed = true;
    const auto folder = m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(path, "open", errno);
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileIoError(path, "read", errno);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    ReplacementFile file(path);
    file.sink().write(bytes);
    file.commit();
}

} // namespace km
