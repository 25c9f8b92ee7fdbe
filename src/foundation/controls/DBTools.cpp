// Deleting files by mask.
#include "foundation/controls/DBTools.h"

#include "platform/Error.h"
#include "platform/CaseBlind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace km {

// Deletes a folder's files in two passes: the entries are first collected and sorted, then checked
// and unlinked one by one, so the folder does not change while it is being listed and the order of
// deletion is fixed.
void DeleteFiles(std::string_view mask, bool removeFolder)
{
    const auto cut = mask.find_last_of("/\\");
    if (cut == std::string_view::npos || cut == 0)
        return; // no folder part (a lone separator counts as none)
    const fs::path folder(std::string(mask.substr(0, cut)));
    const std::string_view nameMask = mask.substr(cut + 1);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path());
    std::sort(names.begin(), names.end());
    for (const auto& path : names) {
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not taken for a folder: the link
        // itself is unlinked and its target stays.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (!matchesMask(path.filename().string(), nameMask))
            continue;
        if (::unlink(path.c_str()) != 0)
            throw FileIoError(path, "delete", errno);
    }
    if (removeFolder)
        ::rmdir(folder.c_str());
}

char DigitKeyFilter(char key)
{
    return key == '\b' || (key >= '0' && key <= '9') ? key : '\0';
}

} // namespace km
