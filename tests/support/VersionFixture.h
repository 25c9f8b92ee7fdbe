// Version blocks and minimal ELF files that carry them, made in code.
#pragma once

#include "platform/version/VersionBlock.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km::test {

// The program's values, as the build writes them.
version::VersionBlockContent productVersionContent();

// A 64-bit little-endian ELF file with a null section, the given sections
// (in order, with their bytes) and the section-name table.
std::vector<std::uint8_t> elfWithSections(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& sections);

// An ELF file whose "km_version" section holds these bytes.
std::vector<std::uint8_t> elfWithVersionSection(std::span<const std::uint8_t> section);

} // namespace km::test
