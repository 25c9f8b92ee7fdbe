// Resource bundles made in code for the library's tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace km::test {

// Writes a zip with one entry per name holding its bytes; returns the path.
std::filesystem::path writeBundle(const std::filesystem::path& file, const std::map<std::string, std::string>& entries);

// A valid 1 x 1 PNG picture.
std::string tinyPng();

} // namespace km::test
