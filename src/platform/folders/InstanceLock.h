// The single-instance lock: an advisory lock on a file in the runtime folder.
#pragma once

#include "platform/UniqueFd.h"
#include "platform/folders/FolderSource.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace km::folders {

// Held for the life of the object; the system drops it when the process ends,
// however it ends, so a crash never leaves the program locked out.
class InstanceLock {
public:
    // Takes the lock "<runtime folder><name>.lock" (the runtime folder is
    // $XDG_RUNTIME_DIR, or under KESTRAMARK_ROOT when that is set). nullopt
    // when another process (or another open of the same file) holds it.
    // Raises FileIoError when the lock file cannot be opened at all.
    static std::optional<InstanceLock> tryAcquire(std::string_view name, const FolderSource& folders = systemFolderSource());
    static std::optional<InstanceLock> tryAcquireFile(const std::filesystem::path& lockFile);

    const std::filesystem::path& file() const noexcept { return m_file; }

private:
    InstanceLock(UniqueFd fd, std::filesystem::path file) : m_fd(std::move(fd)), m_file(std::move(file)) {}
    UniqueFd m_fd;
    std::filesystem::path m_file;
};

} // namespace km::folders
