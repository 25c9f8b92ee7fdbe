// The data the program ships (the sample sheet, the tips, the help pages),
// copied into the user's folders when missing there.
#pragma once

#include <filesystem>
#include <vector>

namespace km {

// The shipped data beside the program: "<program folder>/data".
std::filesystem::path ShippedDataFolder();

// Copies "<shipped>/common" into `commonDataFolder` and "<shipped>/sheets"
// into `sheetFolder`, file by file, leaving every file that exists there
// (in any letter case) untouched. Returns the files it wrote. A file that
// cannot be copied is left out and the rest still copied; a half-written copy
// never takes a file's name.
std::vector<std::filesystem::path> SeedShippedData(const std::filesystem::path& shipped,
                                                   const std::filesystem::path& commonDataFolder,
                                                   const std::filesystem::path& sheetFolder);

} // namespace km
