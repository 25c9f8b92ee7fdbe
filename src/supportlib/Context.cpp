// The per-product key and data folder.
#include "supportlib/Context.h"

#include "platform/Error.h"

namespace km::qm {

// Builds the registry-style key and the data folder of one product from its vendor, name and major
// version, with ReplaceChars cleaning the key.
std::string ReplaceChars(std::string_view text, std::string_view set, std::string_view replacements)
{
    std::string result(text);
    if (set.size() != replacements.size())
        return result;
    for (auto& c : result) {
        const auto at = set.find(c);
        if (at != std::string_view::npos)
            c = replacements[at];
    }
    return result;
}

std::string GetRegistryKey(const TqmConfiguration& configuration)
{
    const std::string key = "Software\\" + configuration.Vendor + "\\Quillmere\\" + configuration.AppName + "\\"
                          + GetMajorVersion(configuration.AppVersion) + "\\";
    // Seven characters map to seven underscores, as equal lengths are required; the backslash is
    // not in the set, so the separators survive.
    return ReplaceChars(key, "*?:<>|\"", "_______");
}

std::filesystem::path GetDataFolder(const TqmConfiguration& configuration, const folders::FolderSource& source)
{
    // The empty last part gives the path its trailing separator.
    const auto folder = source.folder(folders::SpecialFolder::CommonAppData) / configuration.Vendor
                      / configuration.AppName / GetMajorVersion(configuration.AppVersion) / "";
    // With an error code a failed creation does not throw; the path is returned either way.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

} // namespace km::qm
