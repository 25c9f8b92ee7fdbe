// Case-blind resolution of existing paths and classic wildcard masks.
#include "platform/CaseBlind.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace km {

namespace fs = std::filesystem;

namespace {

// Finds paths without regard to letter case where the file system may tell cases apart, and
// matches names against masks. resolveExisting() and spellingForNew() walk a path part by part,
// asking findInFolder() for the spelling on disk; the first gives up at a missing part, the second
// keeps the rest as given. filesMatching() resolves its folder the same way, then filters the
// entries through matchesMask(). Case-blind comparisons go through fold(), which changes ASCII
// letters only, whatever the locale.
char fold(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool entryExists(const fs::path& p)
{
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// The one entry of `folder` whose name equals `name` without regard to case.
std::optional<fs::path> findInFolder(const fs::path& folder, const std::string& name)
{
    const fs::path exact = folder / name;
    if (entryExists(exact))
        return exact;
    std::error_code ec;
    // An empty folder is the start of a relative path: it is listed as "." but the result stays
    // without that prefix.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> matches;
    for (const auto& entry : it)
        if (sameNameCaseBlind(entry.path().filename().string(), name))
            matches.push_back(entry.path().filename().string());
    if (matches.empty())
        return std::nullopt;
    // A directory is listed in no set order, so sorting makes the choice repeatable; "X.RES" comes
    // before "X.res".
    std::sort(matches.begin(), matches.end());
    return folder / matches.front();
}

bool wildcard(std::string_view name, std::string_view mask)
{
    // Iterative match with one back-track point for the last "*".
    std::size_t n = 0, m = 0;
    // starMask is the last "*" met, starName the place in the name where its run ends. On a
    // mismatch the run grows by one character and matching resumes behind the star: for "abcbd"
    // and "*bd", the "b" at 1 leads to a mismatch at "c", the run grows to "abc", and "bd" then
    // fits.
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || fold(mask[m]) == fold(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

bool sameNameCaseBlind(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

std::optional<fs::path> resolveExisting(const fs::path& path)
{
    if (path.empty())
        return std::nullopt;
    if (entryExists(path))
        return path;
    fs::path resolved = path.has_root_path() ? path.root_path() : fs::path();
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "..") {
            resolved /= part;
            continue;
        }
        const auto found = findInFolder(resolved, name);
        if (!found)
            return std::nullopt;
        resolved = *found;
    }
    // A trailing separator names a folder: keep it.
    if (!path.has_filename() && resolved.has_filename())
        resolved /= "";
    return resolved;
}

bool existsCaseBlind(const fs::path& path)
{
    return resolveExisting(path).has_value();
}

fs::path spellingForNew(const fs::path& path)
{
    if (path.empty() || entryExists(path))
        return path;
    fs::path resolved = path.has_root_path() ? path.root_path() : fs::path();
    // Turns false at the first part not found: nothing below it can exist, so the rest is appended
    // unsearched. With only "data" on disk, "Data/New/X.res" becomes "data/New/X.res".
    bool onDisk = true;
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (onDisk && !name.empty() && name != "." && name != "..") {
            if (const auto found = findInFolder(resolved, name)) {
                resolved = *found;
                continue;
            }
            onDisk = false;
        }
        resolved /= part;
    }
    return resolved;
}

bool matchesMask(std::string_view name, std::string_view mask)
{
    if (wildcard(name, mask))
        return true;
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return wildcard(name, mask.substr(0, mask.size() - 2));
    return false;
}

std::vector<fs::path> filesMatching(const fs::path& folder, std::string_view mask)
{
    std::vector<fs::path> files;
    const auto where = resolveExisting(folder);
    if (!where)
        return files;
    std::error_code ec;
    fs::directory_iterator it(*where, ec);
    if (ec)
        return files;
    for (const auto& entry : it) {
        // With an error code given, an entry whose type cannot be read is passed over instead of
        // raising an exception.
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && matchesMask(entry.path().filename().string(), mask))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace km
