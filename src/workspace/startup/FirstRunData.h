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

// Before the Open dialog shows the default response folder for the first
// time: when `dialogFolder` is `defaultResponseFolder` and that folder is
// empty (or not there yet), the example files of `examplesFolder` are copied
// into it. Returns the files it wrote; nothing is written into a folder that
// holds anything, so a second Open copies nothing. A file that cannot be
// copied is left out, as with the shipped data.
std::vector<std::filesystem::path> CopyExamplesIntoEmptyFolder(const std::filesystem::path& dialogFolder,
                                                               const std::filesystem::path& defaultResponseFolder,
                                                               const std::filesystem::path& examplesFolder);

} // namespace km
