// flock-based single-instance lock.
#include "platform/folders/InstanceLock.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>

namespace km::folders {

std::optional<InstanceLock> InstanceLock::tryAcquire(std::string_view name, const FolderSource& folders)
{
    auto folder = folders.folder(SpecialFolder::Runtime);
    // SystemFolderSource already falls back to the temp folder itself; this serves other sources
    // that may answer with an empty path.
    if (folder.empty())
        folder = folders.folder(SpecialFolder::Temp);
    return tryAcquireFile(folder / (std::string(name) + ".lock"));
}

std::optional<InstanceLock> InstanceLock::tryAcquireFile(const std::filesystem::path& lockFile)
{
    std::error_code ignored; // an unusable folder shows as the open's own error
    std::filesystem::create_directories(lockFile.parent_path(), ignored);
    // Without O_CLOEXEC a program started from this one would inherit the open file and could keep
    // the lock after this process ends.
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        throw FileIoError(lockFile, "open the lock file", errno);
    // LOCK_NB makes a held lock answer at once instead of waiting; a call interrupted by a signal
    // is repeated.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        throw FileIoError(lockFile, "lock", errno);
    }
    return InstanceLock(std::move(fd), lockFile);
}

} // namespace km::folders
