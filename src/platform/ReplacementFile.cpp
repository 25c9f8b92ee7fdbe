// Temporary-then-rename replacement of files.
#include "platform/ReplacementFile.h"

#include "platform/Error.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>

namespace km {

void FileSink::write(std::span<const std::uint8_t> bytes)
{
    writeAll(m_fd, bytes, m_path);
}

namespace {

// Creates a new file beside `target` for writing, named after it with a
// random suffix. The kernel gives it the usual mode of a new file (0666
// less the umask, or the folder's default ACL), as any new file gets.
UniqueFd createTemporary(const std::filesystem::path& target, std::filesystem::path& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target.string() + ".tmp-";
        for (int i = 0; i < 8; ++i)
            candidate += kLetters[random() % (sizeof kLetters - 1)];
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    throw FileIoError(target, "create a temporary file beside", errno);
}

} // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : m_target(std::move(target))
{
    m_fd = createTemporary(m_target, m_temporary);
    // A file that is replaced keeps its permissions.
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0 && ::fchmod(m_fd.get(), st.st_mode & 07777) != 0) {
        const int error = errno;
        m_fd.reset();
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        throw FileIoError(m_target, "keep the permissions of", error);
    }
    m_sink = std::make_unique<FileSink>(m_fd.get(), m_target);
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed) {
        m_fd.reset();
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
    }
}

ByteSink& ReplacementFile::sink()
{
    if (m_committed)
        throw std::logic_error("ReplacementFile: " + m_target.string() + " was committed; nothing more can be written");
    return *m_sink;
}

void ReplacementFile::startWriteback()
{
    if (m_committed)
        throw std::logic_error("ReplacementFile: " + m_target.string() + " was committed; nothing more can be written");
    // Only a head start: where it fails (a file system without it, a disk
    // error), the sync of commit() does the whole work and reports the error.
    (void)::sync_file_range(m_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void ReplacementFile::commit()
{
    if (m_committed)
        throw std::logic_error("ReplacementFile: " + m_target.string() + " was committed already");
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

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    ReplacementFile file(path);
    file.sink().write(bytes);
    file.commit();
}

} // namespace km
