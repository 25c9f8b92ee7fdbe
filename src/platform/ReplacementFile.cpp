// Temporary-then-rename replacement of files.
#include "platform/ReplacementFile.h"

#include "platform/Error.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Smaller files are freed about as fast as a thread is started.
constexpr off_t kReleaseAsideFrom = off_t{256} << 10;

// Whether a file system frees a file that is renamed over while open only
// at its last close, under no other name: the local ones. A network file
// system may instead move such a file aside under a name of its own before
// the rename, leaving a moment without the target.
bool freesOnLastClose(int fd) noexcept
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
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

void ReplacementFile::requireUncommitted() const
{
    if (m_committed)
        throw std::logic_error("ReplacementFile: " + m_target.string() + " was committed; nothing more can be written");
}

ByteSink& ReplacementFile::sink()
{
    requireUncommitted();
    return *m_sink;
}

void ReplacementFile::writeParts(std::span<const std::string_view> parts)
{
    requireUncommitted();
    std::vector<iovec> pieces;
    pieces.reserve(std::min<std::size_t>(parts.size(), IOV_MAX));
    std::size_t next = 0; // the first part not in `pieces` yet
    std::size_t first = 0; // the first piece not wholly written
    for (;;) {
        // Gathers as many parts as one call takes.
        if (first == pieces.size()) {
            pieces.clear();
            first = 0;
            for (; next < parts.size() && pieces.size() < IOV_MAX; ++next)
                if (!parts[next].empty())
                    pieces.push_back({const_cast<char*>(parts[next].data()), parts[next].size()});
            if (pieces.empty())
                return;
        }
        const ssize_t n = ::writev(m_fd.get(), pieces.data() + first, static_cast<int>(pieces.size() - first));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileIoError(m_target, "write", errno);
        // A short write leaves the rest of its piece, and the pieces after.
        auto done = static_cast<std::size_t>(n);
        for (; first < pieces.size() && done >= pieces[first].iov_len; ++first)
            done -= pieces[first].iov_len;
        if (done > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
}

void ReplacementFile::startWriteback()
{
    requireUncommitted();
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
    UniqueFd replaced = holdReplaced(m_target);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw FileIoError(m_target, "replace", errno);
    m_committed = true;
    const auto folder = m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    releaseReplaced(std::move(replaced));
}

UniqueFd holdReplaced(const std::filesystem::path& target) noexcept
{
    UniqueFd held(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!held || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kReleaseAsideFrom
        || !freesOnLastClose(held.get()))
        return {};
    return held;
}

// Nothing waits for the thread: the new file is in place and synced, and a
// file unlinked while open is freed by the kernel at its last close, or
// when the file system is next mounted after a crash. Without a thread the
// file is let go here.
void releaseReplaced(UniqueFd replaced) noexcept
{
    if (!replaced)
        return;
    try {
        std::thread([fd = std::move(replaced)]() mutable { fd.reset(); }).detach();
    } catch (...) {
        // The thread was not started: `replaced` was moved into it and is
        // closed as it goes.
    }
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    ReplacementFile file(path);
    file.sink().write(bytes);
    file.commit();
}

} // namespace km
