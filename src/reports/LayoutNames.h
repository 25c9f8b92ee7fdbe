// The list of named layouts a settings section keeps ("Count" and a name
// a line), shared by the candidate-listing and the export layouts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}

// The names in order; a missing or empty list gives `lastUsed` alone.
std::vector<std::string> LoadLayoutNames(const ini::CustomIniFile& settings, std::string_view section,
                                         std::string_view lastUsed);
// Rewrites the section with the names, in one write of the file.
void SaveLayoutNames(ini::CustomIniFile& settings, std::string_view section, const std::vector<std::string>& names);

} // namespace km
