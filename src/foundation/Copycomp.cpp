// The block-wise file copier.
#include "foundation/Copycomp.h"

#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/ReplacementFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace km {
namespace {

// Copies a file block by block into a ReplacementFile, which takes the destination's place only at
// the final commit. Execute opens the source, takes its size once, then reads, writes and reports
// progress until that many bytes have passed. CopyFile only stores the two paths and runs Execute,
// so BlockSize and OnProgress must be set beforehand.
UniqueFd openSource(const std::filesystem::path& source, std::int64_t& size)
{
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(source, "open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileIoError(source, "open", errno);
    // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
    if (S_ISDIR(st.st_mode))
        throw FileIoError(source, "open", EISDIR);
    size = st.st_size;
    return fd;
}

std::size_t readBlock(int fd, std::vector<std::uint8_t>& buffer, const std::filesystem::path& source)
{
    return readSome(fd, buffer, source);
}

} // namespace

std::uint16_t TFileCopier::Execute()
{
    if (BlockSize < 1)
        throw std::invalid_argument("TFileCopier: the block size must be at least 1");
    std::int64_t size = 0;
    const UniqueFd source = openSource(Source, size);
    ReplacementFile destination(Destination);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(BlockSize));
    std::int64_t total = 0;
    Progress = 0.0f;
    // An empty source never enters the loop, so the percentage is never divided by zero; Progress
    // then stays 0 and OnProgress is not called.
    while (total < size) {
        const std::size_t n = readBlock(source.get(), buffer, Source);
        if (n == 0)
            break;
        destination.sink().write(std::span(buffer.data(), n));
        total += static_cast<std::int64_t>(n);
        Progress = static_cast<float>(static_cast<double>(total) / static_cast<double>(size) * 100.0);
        if (OnProgress)
            OnProgress(*this);
    }
    // A source that changed size while it was read would leave a wrong copy.
    struct stat st {};
    // A total below size means the source ended early, a total above it that the last block picked
    // up appended bytes; fstat finds growth after the last read.
    if (total != size || (::fstat(source.get(), &st) == 0 && st.st_size != size))
        throw Error("Cannot copy " + Source.string() + ": the file changed while it was being copied");
    destination.commit();
    return 0;
}

std::uint16_t TFileCopier::CopyFile(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    Source = source;
    Destination = destination;
    return Execute();
}

} // namespace km
