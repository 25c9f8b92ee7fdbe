// Reading one named section out of an ELF file without loading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace km::version {

// The bytes of the named section of a 64-bit little-endian ELF file (at most
// `maxBytes` of them). nullopt when the file cannot be read, is no such ELF
// file, its headers point outside it, or it has no such section with data.
std::optional<std::vector<std::uint8_t>> readElfSection(const std::filesystem::path& file, std::string_view name,
                                                        std::size_t maxBytes = 65535);

} // namespace km::version
