// File-level helpers.
#include "foundation/files/FileUtils.h"

#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "platform/folders/FolderSource.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace km {
namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Stored paths use "\", native ones "/": keep the texts' own form.
char separatorFor(std::string_view a, std::string_view b = {})
{
    // The backslash wins only when it is the sole kind found: "C:\a" with "b" gives "\", while a
    // mix of both, or no separator at all, gives "/".
    const bool backslash = a.find('\\') != std::string_view::npos || b.find('\\') != std::string_view::npos;
    const bool slash = a.find('/') != std::string_view::npos || b.find('/') != std::string_view::npos;
    return backslash && !slash ? '\\' : '/';
}

// Directory iteration has no defined order, so sorting by name makes the first match in
// GetFileSize64 repeatable. A folder that cannot be opened gives an empty list instead of an
// exception.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& x, const auto& y) { return x.path().filename() < y.path().filename(); });
    return entries;
}

std::string withoutTrailingSeparators(std::string text)
{
    // The size test keeps a lone "/" intact, since stripping it would turn the root into an empty
    // path.
    while (text.size() > 1 && isSeparator(text.back()))
        text.pop_back();
    return text;
}

} // namespace

std::int64_t GetFileSize64(const fs::path& fileName)
{
    std::error_code ec;
    const std::string mask = fileName.filename().string();
    const bool wild = mask.find_first_of("*?") != std::string::npos;
    if (!wild) {
        const auto found = resolveExisting(fileName);
        if (!found)
            return 0;
        const auto size = fs::file_size(*found, ec);
        return ec ? 0 : static_cast<std::int64_t>(size); // a folder has no size of its own
    }
    const fs::path folder = fileName.has_parent_path() ? fileName.parent_path() : fs::path(".");
    for (const auto& entry : sortedEntries(resolveExisting(folder).value_or(folder))) {
        if (!matchesMask(entry.path().filename().string(), mask))
            continue;
        // The first matching name settles the result: if it is a folder, the answer is 0 even when
        // a later match is a file.
        if (!entry.is_regular_file(ec))
            return 0;
        const auto size = entry.file_size(ec);
        return ec ? 0 : static_cast<std::int64_t>(size);
    }
    return 0;
}

bool ShellCopyFolder(const fs::path& source, const fs::path& destination)
{
    // With a trailing separator, filename() would be empty and the sub-folder name appended below
    // would be lost, so "/a/x/" is cut to "/a/x" first.
    const fs::path from = withoutTrailingSeparators(source.string());
    fs::path to = withoutTrailingSeparators(destination.string());
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return false;
    // Copying "/a/x" to an existing "/b" targets "/b/x"; if "/b" is missing, it becomes the copy
    // itself.
    if (fs::is_directory(to, ec))
        to /= from.filename();
    // Success is judged by the error code, because the return value is also false when the folder
    // already exists.
    fs::create_directories(to, ec);
    if (ec)
        return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool IsFolderEmpty(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    // A folder that cannot be read sets the error code and is reported as not empty, although its
    // iterator equals the end iterator too.
    fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

std::string JoinPath(std::string_view a, std::string_view b)
{
    if (b.empty())
        return std::string(a);
    if (a.empty())
        return std::string(b);
    // The separator is chosen before trimming, because the one trimmed may be the only evidence of
    // the form: "a\" and "b" give "a\b", not "a/b".
    const char separator = separatorFor(a, b);
    if (isSeparator(a.back()))
        a.remove_suffix(1);
    if (isSeparator(b.front()))
        b.remove_prefix(1);
    std::string joined(a);
    joined += separator;
    joined += b;
    return joined;
}

bool GetLongFileName(const std::string& path, std::string& longPath)
{
    // The output is filled before the existence check, so callers may use it even when the result
    // is false, as GetLongTempPath does.
    longPath = path;
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string GetLongTempPath()
{
    const fs::path temp = folders::systemFolderSource().folder(folders::SpecialFolder::Temp);
    std::string longPath;
    GetLongFileName(temp.string(), longPath);
    return longPath;
}

std::string GetFolderOfKind(int kind)
{
    if (kind != 1)
        throw Error("Not supported");
    return GetLongTempPath();
}

std::string ParseDisplayPath(std::string_view displayName)
{
    std::string path(displayName);
    if (path.empty() || !isSeparator(path.back()))
        path += separatorFor(displayName);
    return path;
}

} // namespace km
