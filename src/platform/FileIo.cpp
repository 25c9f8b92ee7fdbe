// Whole reads and writes on file descriptors.
#include "platform/FileIo.h"

#include "platform/Error.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km {

// Uses pread, so the descriptor's own position is neither used nor moved.
std::size_t readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into, const std::filesystem::path& file)
{
    std::size_t done = 0;
    while (done < into.size()) {
        // Buffer and file offset advance together: if 100 of 300 bytes arrive from offset 1000,
        // the next call asks for 200 at 1100.
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileIoError(file, "read", errno);
        // The file has ended: the short count is returned, not thrown, so a caller needing a full
        // buffer must compare it with the size.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A failure can come after part of the bytes has been written; nothing is undone.
void writeAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes, const std::filesystem::path& file)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileIoError(file, "write", errno);
        done += static_cast<std::size_t>(n);
    }
}

// Unlike writeAt this moves the descriptor's position, so successive calls append to one another.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& file)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileIoError(file, "write", errno);
        done += static_cast<std::size_t>(n);
    }
}

// Retries only an interrupted call and never loops to fill `into`, so a short count does not mean
// the end. An empty `into` also gives 0.
std::size_t readSome(int fd, std::span<std::uint8_t> into, const std::filesystem::path& file)
{
    for (;;) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw FileIoError(file, "read", errno);
    }
}

std::vector<std::uint8_t> readToEnd(int fd, const std::filesystem::path& file)
{
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    // The size is only a hint that saves reallocations. The loop below reads until 0, so a file
    // that has grown, or a pipe, is still read whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    while (const std::size_t n = readSome(fd, buffer, file))
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

// An empty file gives an empty vector; one that cannot be opened throws.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(path, "open", errno);
    return readToEnd(fd.get(), path);
}

} // namespace km
