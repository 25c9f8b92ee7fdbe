// Where a table's files lie: case-blind lookup and the memo and index companions.
#pragma once

#include <filesystem>
#include <string_view>

namespace km::dbase {

// The existing file found case-blind by the one resolver (resolveExisting:
// part by part, an exact match first); the path unchanged when none exists.
std::filesystem::path resolveCaseBlind(const std::filesystem::path& path);

// A table's path: ".DBF" added when the name has no extension, then resolved
// case-blind ("EXAMS", "exams.dbf" and "EXAMS.DBF" find one file).
std::filesystem::path resolveTablePath(const std::filesystem::path& table);

// The table's companion with this extension (".DBT", ".MDX"): an existing file
// of any case, else the extension in the case of the table's own extension.
std::filesystem::path companionPath(const std::filesystem::path& table, std::string_view upperExtension);

} // namespace km::dbase
