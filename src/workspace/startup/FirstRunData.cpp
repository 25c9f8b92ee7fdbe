// Seeding runs at every start and is cheap when everything is there: it only
// looks the names up.
#include "workspace/startup/FirstRunData.h"

#include "foundation/files/TvPaths.h"
#include "platform/CaseBlind.h"

#include <system_error>

namespace km {
namespace fs = std::filesystem;
namespace {

// Works through a ".part" file beside the target and renames it at the end, so an interrupted copy
// leaves the real name free and the next start tries again.
bool copyIfMissing(const fs::path& source, const fs::path& target)
{
    if (existsCaseBlind(target))
        return false;
    std::error_code error;
    // The error is not tested here: without the folder, the copy below fails and returns false.
    fs::create_directories(target.parent_path(), error);
    auto partial = target;
    partial += ".part";
    // Overwriting applies to the partial file only, so a leftover from an interrupted run does not
    // block the copy.
    if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error)) {
        fs::remove(partial, error);
        return false;
    }
    fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial, error);
        return false;
    }
    return true;
}

void seedFolder(const fs::path& from, const fs::path& to, std::vector<fs::path>& written)
{
    std::error_code error;
    // A missing source folder sets `error` at once and the loop never runs; an error while walking
    // ends the walk, keeping what was already copied.
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        // The path below `from` is kept: "a/b.txt" there becomes "a/b.txt" under `to`.
        const auto target = to / fs::relative(it->path(), from);
        if (copyIfMissing(it->path(), target))
            written.push_back(target);
    }
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    // Appending "" gives both paths a trailing separator, so "x/y" equals "x/y/". The comparison
    // is textual and resolves no links.
    return (a / "").lexically_normal() == (b / "").lexically_normal();
}

bool emptyOrMissing(const fs::path& folder)
{
    std::error_code error;
    // Not existing is no error and counts as empty; a folder that cannot be examined counts as
    // filled, so nothing is copied into it.
    if (!fs::exists(folder, error))
        return !error;
    return fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error;
}

} // namespace

std::vector<fs::path> CopyExamplesIntoEmptyFolder(const fs::path& dialogFolder, const fs::path& defaultResponseFolder,
                                                  const fs::path& examplesFolder)
{
    std::vector<fs::path> written;
    if (defaultResponseFolder.empty() || !sameFolder(dialogFolder, defaultResponseFolder) ||
        !emptyOrMissing(defaultResponseFolder))
        return written;
    seedFolder(examplesFolder, defaultResponseFolder, written);
    return written;
}

fs::path ShippedDataFolder()
{
    return GetAppFolder() / "data";
}

std::vector<fs::path> SeedShippedData(const fs::path& shipped, const fs::path& commonDataFolder,
                                      const fs::path& sheetFolder)
{
    std::vector<fs::path> written;
    seedFolder(shipped / "common", commonDataFolder, written);
    seedFolder(shipped / "sheets", sheetFolder, written);
    return written;
}

} // namespace km
