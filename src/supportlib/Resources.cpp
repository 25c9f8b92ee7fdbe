// Reading the resource bundle with libzip.
#include "supportlib/Resources.h"

#include "foundation/text/Numbers.h"
#include "foundation/files/ZipHandles.h"

#include <dlfcn.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace km::qm {

namespace {

namespace fs = std::filesystem;

// A bundle is small; an entry larger than this is no resource of ours.
constexpr zip_uint64_t kMaxEntrySize = 32u * 1024 * 1024;

// Folds A to Z alone, whatever the locale, and leaves other bytes as they are. The length stays
// the same, which expandMacros needs to use offsets from the lowered copy in the original text.
std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// dladdr names the module that holds the given function, here the one this code is linked into.
// Symbolic links are resolved, so the folder is that of the real file; a failure gives an empty
// path, which bundleSearchFolders drops.
fs::path libraryFolder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&bundleSearchFolders), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    auto file = fs::canonical(info.dli_fname, error);
    return error ? fs::path() : file.parent_path();
}

fs::path programFolder()
{
    std::error_code error;
    auto file = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : file.parent_path();
}

// Gives nullopt just when the archive cannot be opened. An entry that has no name or size, is too
// large or cannot be read is left out, and the others still load.
std::optional<std::map<std::string, std::string>> readBundle(const fs::path& file)
{
    int error = 0;
    ZipHandle zip(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!zip)
        return std::nullopt;
    std::map<std::string, std::string> entries;
    const auto count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxEntrySize)
            continue;
        ZipFileHandle entry(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        if (!entry)
            continue;
        // The size was checked against kMaxEntrySize above, so a size stated by the archive cannot
        // ask for more than 32 MiB here.
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        // A short read drops the entry, so a stored resource has its full stated length.
        if (zip_fread(entry.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            continue;
        // emplace keeps the first of two entries whose names differ only in case.
        entries.emplace(lowerAscii(stat.name), std::move(bytes));
    }
    return entries;
}

// Lines ending at CR LF, LF or CR.
std::vector<std::string_view> splitLines(std::string_view text)
{
    // The lines are views into the text, which must outlive them. A line end at the very end adds
    // no empty line, while blank lines in between are kept: "a", LF, LF, "b", LF gives "a", "" and
    // "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF goes as a pair; taken singly, it would yield an extra blank line after each line.
        text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    return lines;
}

} // namespace

std::vector<fs::path> bundleSearchFolders()
{
    std::vector<fs::path> folders;
    // Keeps the first place of a folder found twice, as when the library lies beside the program,
    // and drops the empty paths that stand for a failed lookup.
    const auto add = [&folders](const fs::path& folder) {
        if (!folder.empty() && folder.is_absolute() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(libraryFolder());
    add(programFolder());
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/')   // a relative entry would mean the current folder
            add(fs::path(dir) / "quillmere");
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return folders;
}

bool ResourceLibrary::ensure()
{
    {
        // The lock ends with this block because load takes the same mutex, which is not recursive;
        // calling load while holding it would deadlock.
        std::lock_guard lock(m_lock);
        if (m_loaded)
            return true;
    }
    return load(kDefaultBundleName);
}

bool ResourceLibrary::load(const fs::path& nameOrPath)
{
    // Held for the whole search, so a concurrent read sees either the finished new bundle or none,
    // and not a half-filled map.
    std::lock_guard lock(m_lock);
    m_loaded = false;
    m_entries.clear();
    if (nameOrPath.empty())
        return false;
    std::vector<fs::path> candidates;
    if (nameOrPath.is_absolute())
        candidates.push_back(nameOrPath);
    else
        for (const auto& folder : bundleSearchFolders())
            candidates.push_back(folder / nameOrPath);
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error))
            continue;
        // A file that does not open as a zip does not end the search; the next folder is tried. An
        // archive that opens counts as loaded even if no entry was kept.
        if (auto entries = readBundle(candidate)) {
            m_entries = std::move(*entries);
            m_loaded = true;
            return true;
        }
    }
    return false;
}

void ResourceLibrary::unload()
{
    std::lock_guard lock(m_lock);
    m_loaded = false;
    m_entries.clear();
}

std::optional<std::string> ResourceLibrary::read(std::string_view name)
{
    if (!ensure())
        return std::nullopt;
    std::lock_guard lock(m_lock);
    const auto found = m_entries.find(lowerAscii(name));
    if (found == m_entries.end())
        return std::nullopt;
    // A copy made under the lock, so a later load or unload does not touch the caller's text.
    return found->second;
}

std::string expandMacros(std::string_view text, const TqmConfiguration& configuration)
{
    std::string result(text);
    const std::pair<const char*, const std::string*> macros[] = {{"%appname%", &configuration.AppName},
        {"%appvendor%", &configuration.Vendor}, {"%appversion%", &configuration.AppVersion}};
    // The macros are replaced in one pass each, in this order. A Vendor text that itself holds
    // "%AppVersion%" is therefore expanded by the last pass, while an AppName holding "%AppName%"
    // is not scanned again and cannot loop.
    for (const auto& [macro, value] : macros) {
        const std::string_view name(macro);
        // Matches are sought in the lowered copy but text is taken from the original, so its case
        // survives. The copy is made anew for each macro because the pass before may have shifted
        // the offsets.
        std::string lower = lowerAscii(result);
        std::string replaced;
        std::size_t from = 0;
        for (auto at = lower.find(name); at != std::string::npos; at = lower.find(name, from)) {
            replaced.append(result, from, at - from);
            replaced += *value;
            from = at + name.size();
        }
        replaced.append(result, from);
        result = std::move(replaced);
    }
    return result;
}

ConfigList::ConfigList(std::string_view text)
{
    for (const auto line : splitLines(text)) {
        // The first "=" splits the line, so "a=b=c" gives the name "a" and the value "b=c". Lines
        // without one are skipped, and blanks around the sign stay part of the name or value.
        const auto equals = line.find('=');
        if (equals != std::string_view::npos)
            m_lines.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
}

// Lines keep their order from the text, which makes the first of several equal names win. A name
// with nothing after "=" gives an empty value, not nullopt.
std::optional<std::string> ConfigList::find(std::string_view name) const
{
    const auto lower = lowerAscii(name);
    for (const auto& [key, value] : m_lines)
        if (lowerAscii(key) == lower)
            return value;
    return std::nullopt;
}

std::optional<std::int32_t> configNumber(std::string_view value)
{
    // The "0x" form is turned away before parsing, leaving "$" as the hexadecimal prefix.
    if (value.empty() || (value.size() > 1 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')))
        return std::nullopt;
    const auto number = parseIntStr(value);
    // The range is tested before the cast: 2147483648 counts as absent instead of wrapping to a
    // negative number.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// A last line without an end gets one too, and an empty text stays empty.
std::string linesWithCrLf(std::string_view text)
{
    std::string result;
    for (const auto line : splitLines(text)) {
        result.append(line);
        result += "\r\n";
    }
    return result;
}

} // namespace km::qm
