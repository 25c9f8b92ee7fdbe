// Finding files whatever the letter case of their names on disk, and matching
// names against masks with the classic wildcard rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace km {

// Equal apart from the case of ASCII letters.
bool sameNameCaseBlind(std::string_view a, std::string_view b) noexcept;

// The path of an existing file or folder, found component by component: an
// exact match first, else the one name that differs only in letter case (the
// first in sorted order when there are several). nullopt when nothing fits.
std::optional<std::filesystem::path> resolveExisting(const std::filesystem::path& path);

bool existsCaseBlind(const std::filesystem::path& path);

// The path to create a file or folder under: every leading part that exists
// keeps its spelling on disk, and a file that already exists in another letter
// case is named as it is, so "X.RES" and "X.res" never both come to be.
std::filesystem::path spellingForNew(const std::filesystem::path& path);

// Classic wildcard match without regard to case: "*" any run of characters,
// "?" any one character; a mask ending in ".*" also matches the name without
// any extension ("*.*" matches every name, "exams.*" matches "exams").
bool matchesMask(std::string_view name, std::string_view mask);

// The regular files of a folder (found case-blind) whose names match the
// mask, sorted by name; empty when the folder does not exist.
std::vector<std::filesystem::path> filesMatching(const std::filesystem::path& folder, std::string_view mask);

} // namespace km
