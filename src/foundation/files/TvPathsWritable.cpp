// Writability probes used before settings and files are written. A probe
// never changes what it tests: no cleared permissions, no scratch file left,
// no section of a settings file touched.
#include "foundation/files/TvPaths.h"

#include "platform/UniqueFd.h"
#include "platform/CaseBlind.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace km {

namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A new file can be made in the folder (and is removed again at once).
bool canCreateIn(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    std::string pattern = (folder / "temp.tmp-XXXXXX").string();
    UniqueFd fd(::mkstemp(pattern.data()));
    if (!fd)
        return false;
    const bool written = ::write(fd.get(), "Test\r\n", 6) == 6;
    fd.reset();
    ::unlink(pattern.c_str());
    return written;
}

} // namespace

bool IsFileWritable(const fs::path& fileName)
{
    if (fileName.empty())
        return false;
    if (const auto existing = resolveExisting(fileName)) {
        std::error_code ec;
        if (fs::is_directory(*existing, ec))
            return false;
        UniqueFd fd(::open(existing->c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        return static_cast<bool>(fd);
    }
    // A missing file: make it as a new file and remove it again.
    const fs::path target = spellingForNew(fileName);
    UniqueFd fd(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    fd.reset();
    ::unlink(target.c_str());
    return true;
}

bool IsIniWritable(const fs::path& fileName, bool createIfMissing)
{
    const auto existing = resolveExisting(fileName);
    if (!existing && !createIfMissing)
        return false;
    if (existing) {
        // Settings files are replaced through a new file beside them, so the
        // folder must take a new file and the file itself must open for writing.
        return IsFileWritable(*existing) && canCreateIn(folderOf(*existing));
    }
    // As the classic write-and-erase probe did, a missing file ends up made (empty).
    const fs::path target = spellingForNew(fileName);
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    fd.reset();
    return canCreateIn(folderOf(target));
}

bool CanWriteIniFile(const fs::path& fileName)
{
    return IsIniWritable(fileName, true);
}

bool IsDirWritable(const fs::path& folder)
{
    const auto existing = resolveExisting(folder);
    return existing && canCreateIn(*existing);
}

} // namespace km
