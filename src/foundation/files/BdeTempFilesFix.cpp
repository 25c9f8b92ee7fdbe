// Choosing and securing the engine's temp folder.
#include "foundation/files/BdeTempFilesFix.h"

#include "foundation/files/FileUtils.h"
#include "platform/folders/FolderSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace km {
namespace {

// A folder another user could reach into (or a link placed in the shared
// temp folder) would let them see or swap the engine's files.
bool isPrivateFolder(const fs::path& folder)
{
    // lstat looks at the entry itself, so a link is turned down even when it points to a folder
    // the user owns.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // 077 covers all group and other permission bits: a folder of mode 0755 is tightened to 0700,
    // and one that cannot be changed is rejected.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string privateFolder(const fs::path& temp, std::string_view programName)
{
    const std::string base = JoinPath(temp.string(), std::string(programName) + "-BDE");
    std::error_code ec;
    // mkdir makes only the last level, so the temp folder has to exist first. An error here is not
    // reported; the steps after it then fail.
    fs::create_directories(temp, ec);
    ::mkdir(base.c_str(), 0700);
    // Decides for a folder just made and for one left by an earlier run alike, which is why the
    // result of mkdir is not looked at.
    if (isPrivateFolder(base))
        return base;
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real name.
    std::string pattern = base + "-XXXXXX";
    if (::mkdtemp(pattern.data()))
        return pattern;
    return {};
}

std::string chooseFolder(const fs::path& temp, std::string_view programName)
{
    std::string folder = privateFolder(temp, programName);
    if (folder.empty()) {
        std::error_code ec;
        fs::create_directories(temp, ec);
        if (fs::is_directory(temp, ec))
            folder = temp.string();
    }
    return folder;
}

} // namespace

TBdeTempFilesManager::TBdeTempFilesManager(const fs::path& temp, std::string_view programName)
{
    try {
        Directory = chooseFolder(temp, programName);
    } catch (...) {
        Directory.clear();
    }
}

TBdeTempFilesManager::TBdeTempFilesManager()
{
    try {
        // The lookups of folder and program name stand inside the try block too, so their
        // exceptions also end in an empty Directory.
        Directory = chooseFolder(GetFolderOfKind(1), folders::systemFolderSource().programFile().stem().string());
    } catch (...) {
        Directory.clear();
    }
}

const TBdeTempFilesManager& BdeTempFilesManager()
{
    // A local static is built once, even when several threads call first together, so the choice
    // of folder holds for the whole run.
    static const TBdeTempFilesManager instance;
    return instance;
}

} // namespace km
