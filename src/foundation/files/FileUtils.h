// File-level helpers: sizes, folder copy and emptiness, path joining and the
// program's temp folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace km {

// The size of the first entry that matches `fileName` (its last part may be a
// mask; letter case is not regarded); 0 when none matches.
std::int64_t GetFileSize64(const std::filesystem::path& fileName);

// Copies the folder `source` with everything in it, silently and overwriting:
// into an existing `destination` as a sub-folder of the same name, otherwise
// as `destination` itself. True when everything was copied.
bool ShellCopyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);

// True only for an existing folder with nothing in it.
bool IsFolderEmpty(const std::filesystem::path& folder);

// `a` and `b` with exactly one separator between them; either alone when the
// other is empty. Works on stored ("\") and native ("/") forms alike and joins
// with the separator the texts use.
std::string JoinPath(std::string_view a, std::string_view b);

// Linux names have no short form: `longPath` is `path`; false when it does not exist.
bool GetLongFileName(const std::string& path, std::string& longPath);

// The program's temp folder, ending with a separator.
std::string GetLongTempPath();

// Kind 1: the temp folder; any other kind throws Error "Not supported".
std::string GetFolderOfKind(int kind);

// The folder named by a display name, with a trailing separator.
std::string ParseDisplayPath(std::string_view displayName);

} // namespace km
