// Whole-file copies in the kernel, with the fallbacks a file system may need.
#include "platform/FileCopy.h"

#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace km {
namespace {

enum class Way { Range, SendFile, ReadWrite };

// Errors that mean "not this way between these files", not "the copy failed".
bool wayUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// Copies `count` bytes from the current offsets; gives the bytes done (fewer
// only when the source ended early) or -1 with errno set.
std::int64_t copyChunk(Way way, int in, int out, std::size_t count, std::vector<std::uint8_t>& buffer)
{
    switch (way) {
    case Way::Range:
        return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
    case Way::SendFile:
        return ::sendfile(out, in, nullptr, count);
    case Way::ReadWrite:
        break;
    }
    // The last resort: through user space, retried and completed by the
    // one I/O helper, whose errors carry errno.
    buffer.resize(1 << 20);
    try {
        const auto got = readSome(in, std::span(buffer).first(std::min(count, buffer.size())), {});
        writeAll(out, std::span(buffer).first(got), {});
        return static_cast<std::int64_t>(got);
    } catch (const FileIoError& e) {
        errno = e.errorNumber();
        return -1;
    }
}

} // namespace

void copyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0)
        throw FileIoError(from, "copy", errno);
    if (::unlink(to.c_str()) != 0 && errno != ENOENT)
        throw FileIoError(to, "replace", errno);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (!out)
        throw FileIoError(to, "write", errno);

    // A copy that fails takes its half-written file away.
    const auto fail = [&](int error) {
        out.reset();
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        return FileIoError(to, "write", error);
    };
    std::vector<std::uint8_t> buffer;
    Way way = Way::Range;
    auto left = static_cast<std::uint64_t>(st.st_size);
    bool moved = false; // a way that has copied bytes is never given up
    while (left > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        const std::int64_t n = copyChunk(way, in.get(), out.get(), count, buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !moved && way != Way::ReadWrite && wayUnsupported(errno)) {
            way = way == Way::Range ? Way::SendFile : Way::ReadWrite;
            continue;
        }
        if (n < 0)
            throw fail(errno);
        if (n == 0)
            break; // the source became shorter while being copied
        moved = true;
        left -= static_cast<std::uint64_t>(n);
    }
    if (::close(out.release()) != 0)
        throw fail(errno);
}

} // namespace km
