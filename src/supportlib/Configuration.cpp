// Filling the configuration from the host's version block.
#include "supportlib/Configuration.h"

#include "platform/CaseBlind.h"

namespace km::qm {

// Fills the configuration from a program file's version block and derives short version numbers.
// ReadVersionInfo looks each name up through versionValue and passes the product version to
// appVersionOf; GetMajorVersion later shortens the stored AppVersion.
void SetDefaults(TqmConfiguration& configuration)
{
    configuration = TqmConfiguration {};
}

std::optional<std::string> versionValue(const TTvVersionInfo& info, std::string_view key)
{
    for (const auto& line : info.Keys()) {
        const auto equals = line.find('=');
        // Without "=" the whole line is taken as the key, and a match yields an empty value rather
        // than nullopt.
        if (sameNameCaseBlind(std::string_view(line).substr(0, equals), key))
            return equals == std::string::npos ? std::string() : line.substr(equals + 1);
    }
    return std::nullopt;
}

std::string appVersionOf(std::string_view productVersion)
{
    const auto firstDot = productVersion.find('.');
    const auto major = productVersion.substr(0, firstDot);
    if (major.empty())
        return "1.0";
    std::string_view minor;
    if (firstDot != std::string_view::npos) {
        const auto rest = productVersion.substr(firstDot + 1);
        minor = rest.substr(0, rest.find('.'));
    }
    return std::string(major) + "." + std::string(minor);
}

std::string GetMajorVersion(std::string_view appVersion)
{
    const auto dot = appVersion.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(appVersion);
    return std::string(appVersion.substr(0, dot)) + ".0";
}

void ReadVersionInfo(TqmConfiguration& configuration, const std::filesystem::path& file)
{
    // Cleared first, so a file without a block leaves no earlier one behind; the other fields then
    // stay as they were.
    configuration.versionInfo.reset();
    TTvVersionInfo info;
    info.LoadFromFile(file);
    if (!info.HasBlock())
        return;
    // A missing key and an empty value both come back empty, so both lead to the fallbacks below.
    const auto value = [&info](std::string_view key) { return versionValue(info, key).value_or(std::string()); };
    const auto product = value("ProductName");
    configuration.AppName = product.empty() ? "Unknown" : product;
    const auto company = value("CompanyName");
    configuration.Vendor = company.empty() ? "Tollvane" : company;
    configuration.AppVersion = appVersionOf(value("ProductVersion"));
    configuration.UpdateAppCode = value("InternalName");
    configuration.UpdateVersion = value("FileVersion");
    // Moved last, since the lookups above read info by reference.
    configuration.versionInfo = std::move(info);
}

} // namespace km::qm
