// The version block: the program's version strings in the classic resource
// layout, written by the build and read back with every read bounds-checked.
#pragma once

#include "platform/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace km::version {

// Layout (little-endian; offsets from the start of the block):
//   0  u16 total length    2  u16 fixed-info length (52)    4  u16 type (0)
//   6  "VS_VERSION_INFO" UTF-16 with its NUL, padded to 40
//  40  fixed file information, 52 bytes (signature 0xFEEF04BD, versions)
//  92  first child: u16 length, u16 0, u16 type 1, key at 98 "StringFileInfo"
// 128  first string table: u16 length L, u16 0, u16 type 1, key at 134:
//      8 hex digits (language and code page) with NUL
// 152  first string. Each string: u16 length (to the end of its value),
//      u16 value length in UTF-16 units with the NUL, u16 type 1, key at +6
//      UTF-16 to its NUL, value from the next 4-byte boundary to its NUL;
//      the next string starts at the 4-byte boundary at or after +length.
// After the string table: a "VarFileInfo" child with the translation.
inline constexpr std::size_t kTotalLengthAt = 0;
inline constexpr std::size_t kRootKeyAt = 6;
inline constexpr std::size_t kFixedInfoAt = 40;
inline constexpr std::size_t kFixedInfoSize = 52;
inline constexpr std::size_t kFirstChildAt = 92;
inline constexpr std::size_t kFirstChildKeyAt = 98;
inline constexpr std::size_t kStringTableAt = 128;
inline constexpr std::size_t kStringTableKeyAt = 134;
inline constexpr std::size_t kFirstStringAt = 152;
inline constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
inline constexpr char kRootKey[] = "VS_VERSION_INFO";
inline constexpr char kStringFileInfoKey[] = "StringFileInfo";
// English (United Kingdom), Unicode.
inline constexpr char kStringTableKey[] = "080904B0";

// The ELF section that holds a program's block.
inline constexpr char kSectionName[] = "km_version";

// Every damaged or foreign block raises this, with the one message
// "Unrecognised version block".
class VersionBlockError : public Error {
public:
    VersionBlockError() : Error("Unrecognised version block") {}
};

struct VersionBlockContent {
    std::array<std::uint16_t, 4> fileVersion {};    // fixed file version, 3.0.19.995
    std::array<std::uint16_t, 4> productVersion {}; // fixed product version, 3.0.0.0
    // Key and value pairs in their order in the string table (UTF-8).
    std::vector<std::pair<std::string, std::string>> strings;
};

// The dotted numbers of a version text, missing or unreadable parts 0
// ("3.0" -> 3.0.0.0).
std::array<std::uint16_t, 4> fixedVersion(const std::string& text);

std::vector<std::uint8_t> writeVersionBlock(const VersionBlockContent& content);

// The block a section holds: its first "total length" bytes. nullopt when
// the root key is not "VS_VERSION_INFO" (no block); VersionBlockError when
// the section is too short for its root key or its stated length.
std::optional<std::span<const std::uint8_t>> blockOfSection(std::span<const std::uint8_t> section);

// The lines "key=value" of the first string table (values UTF-8), in block
// order. VersionBlockError when the first child is not "StringFileInfo" or
// any length or offset points outside the block.
std::vector<std::string> readVersionStrings(std::span<const std::uint8_t> block);

} // namespace km::version
