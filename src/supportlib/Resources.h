// The resource bundle "QuillmereResources.zip": the library's pictures,
// texts and settings, read by name from a zip archive. The archive is data
// only; it is looked for beside the library, beside the program and in the
// system data folders, never in the current folder.
#pragma once

#include "supportlib/Configuration.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::qm {

inline constexpr char kDefaultBundleName[] = "QuillmereResources.zip";

// Folders searched for a bundle given by a relative name, in order: the
// library's folder, the program's folder, then "quillmere/" under each of
// $XDG_DATA_DIRS (by default /usr/local/share and /usr/share).
std::vector<std::filesystem::path> bundleSearchFolders();

class ResourceLibrary {
public:
    // True when a bundle is loaded; loads the default name when none is.
    bool ensure();
    // Frees the loaded bundle, then loads the given one: an absolute path as
    // it stands, a relative name from the search folders. False (and no
    // bundle loaded) when no readable zip was found.
    bool load(const std::filesystem::path& nameOrPath);
    void unload();
    // The raw bytes of a resource, its name matched case-blind; nullopt when
    // no bundle can be loaded or it holds no such entry.
    std::optional<std::string> read(std::string_view name);

private:
    std::mutex m_lock;
    bool m_loaded = false;
    std::map<std::string, std::string> m_entries; // by lower-case name
};

// Each "%AppName%", "%AppVendor%" and "%AppVersion%", in any mix of case,
// replaced by the configuration's AppName, Vendor and AppVersion.
std::string expandMacros(std::string_view text, const TqmConfiguration& configuration);

// The "Configuration" resource as name=value lines.
class ConfigList {
public:
    explicit ConfigList(std::string_view text);
    // The value of the first line whose name matches case-blind.
    std::optional<std::string> find(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_lines;
};

// A configured number: signed decimal, or hexadecimal after "$"; anything
// else counts as absent.
std::optional<std::int32_t> configNumber(std::string_view value);

// The lines of a text each followed by CR LF (lines end at CR LF, LF or CR).
std::string linesWithCrLf(std::string_view text);

} // namespace km::qm
