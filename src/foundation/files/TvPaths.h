// The product's folders, built from path macros and created on demand; the
// search for a settings file over candidate names and folders; and the
// writability probes used before writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace km {

class IPathResolver;

// Each folder operation expands its template plus `subPath` with folder
// creation and returns the folder with a trailing separator.
std::filesystem::path GetAppFolder();
// "%CommonAppData%\%CompanyName%\%ProductName%\All Versions\" or "...\%ProductVersion%\".
std::filesystem::path GetCommonAppDataFolder(bool allVersions, const std::string& subPath = {});
// "%CommonAppData%\%CompanyName%\Common\"
std::filesystem::path GetCompanyCommonFolder(const std::string& subPath = {});
// "%CommonAppData%\%CompanyName%\"
std::filesystem::path GetCompanyCommonAppDataFolder(const std::string& subPath = {});
// "%AppData%\%CompanyName%\"
std::filesystem::path GetCompanyAppDataFolder(const std::string& subPath = {});
// "%LocalAppData%\%CompanyName%\%ProductName%\All Versions\" or "...\%ProductVersion%\".
std::filesystem::path GetLocalAppDataFolder(bool allVersions, const std::string& subPath = {});
// "%MyDocuments%\%ProductName%\" or "%MyDocuments%\%ProductName% %MajorVersion%\".
std::filesystem::path GetMyDocumentsFolder(bool noVersion, const std::string& subPath = {});

std::string GetProductName();
std::string GetProductUrl();
std::string GetSupportEmail();

// The file in which crash reports are saved: "bugreport.txt" in the
// product's documents folder (which this creates).
std::filesystem::path GetBugReportFileName();

// FindFile flags.
inline constexpr std::uint8_t kFindFileCopy = 1;          // copy the first existing candidate to a missing target
inline constexpr std::uint8_t kFindFileFirstWritable = 2; // the target is in the first folder where it can be written

// Searches `fileNames` (the first names the target) over `folders`, all of
// which may hold path macros; a file name that is an absolute path is used
// without a folder. Names are found whatever their case on disk. Returns the
// target when it exists; else the first existing candidate (folder by
// folder, name by name), copied to the target with kFindFileCopy (never
// over an existing file); else the target, where the file is to be made.
// Empty when there is no target at all.
std::filesystem::path FindFile(const std::vector<std::string>& fileNames, const std::vector<std::string>& folders,
                               std::uint8_t flags, IPathResolver* resolver = nullptr);

// The probes never raise and never change what they test.
// An existing file opens for reading and writing; a missing one can be made.
bool IsFileWritable(const std::filesystem::path& fileName);
// A settings file can be written: it opens for writing and its folder takes
// the new file that replaces it. A missing file is false unless
// `createIfMissing`, which then makes it (empty) when it can.
bool IsIniWritable(const std::filesystem::path& fileName, bool createIfMissing);
bool CanWriteIniFile(const std::filesystem::path& fileName);
// The folder exists and a new file can be saved into it (and is removed).
bool IsDirWritable(const std::filesystem::path& folder);

} // namespace km
