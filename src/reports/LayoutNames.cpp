/*
 * Keeps a list of names in a settings section as a count and one entry per name, keyed from 1.
 * Loading reads as many keys as the count says and returns at least one name; saving replaces the
 * whole section.
 */
#include "reports/LayoutNames.h"

#include "platform/ini/IniFile.h"

#include <cstdint>

namespace km {

std::vector<std::string> LoadLayoutNames(const ini::CustomIniFile& settings, std::string_view section,
                                         std::string_view lastUsed)
{
    const int count = settings.readInteger(section, "Count", 1);
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(settings.readString(section, std::to_string(i), lastUsed));
    if (names.empty())
        names.emplace_back(lastUsed);
    return names;
}

void SaveLayoutNames(ini::CustomIniFile& settings, std::string_view section, const std::vector<std::string>& names)
{
    // Erasing first removes keys past the new count: going from five names to three would
    // otherwise leave 4 and 5 behind.
    settings.apply([&](ini::CustomIniFile& file) {
        file.eraseSection(section);
        file.writeInteger(section, "Count", std::int32_t(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i)
            file.writeString(section, std::to_string(i + 1), names[i]);
    });
}

} // namespace km
