// The ".sdf" form of a sheet definition: a small header and the definition's
// lines stored as scrambled records. Read only; nothing writes ".sdf".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace km {

// Layout (offsets in bytes):
//   0   30  not read
//   30  15  read and not used
//   45  20  short description: length byte and up to 19 characters
//   65  50  long description: length byte and up to 49 characters
//   115 ..  records: one length byte n, then n scrambled bytes, to the end
inline constexpr std::size_t kSdfUnusedAt = 30;
inline constexpr std::size_t kSdfUnusedSize = 15;
inline constexpr std::size_t kSdfShortDescriptionAt = 45;
inline constexpr std::size_t kSdfShortDescriptionCapacity = 19;
inline constexpr std::size_t kSdfLongDescriptionAt = 65;
inline constexpr std::size_t kSdfLongDescriptionCapacity = 49;
inline constexpr std::size_t kSdfRecordsAt = 115;

// Turns one stored record back into its line of definition text. Replaceable:
// the program's own scrambling is not part of this code base, so the default
// takes records as plain text lines.
using SdfDescrambler = std::function<std::string(std::span<const std::uint8_t> record)>;

// The default descrambler: the record's bytes are the line.
std::string DescrambleSdfLine(std::span<const std::uint8_t> record);

struct SdfContents {
    std::string ShortDescription;
    std::string LongDescription;
    std::vector<std::string> Lines;

    // The lines as one definition text.
    std::string text() const;
};

// Reads the header and every record. A file too short for its header or a
// record running past the end raises FileFormatError naming `source`.
SdfContents ReadSdfFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                        const SdfDescrambler& descrambler = DescrambleSdfLine);

} // namespace km
