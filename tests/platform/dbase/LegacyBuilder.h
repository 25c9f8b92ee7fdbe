// Builds dBase III/IV and 7 tables and memo files byte by byte, as another
// writer would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace km::test {

struct LegacyField {
    std::string name;
    char type;
    std::uint8_t length;
    std::uint8_t decimals = 0;
};

// A dBase III/IV table: 32-byte header, 32-byte descriptors, records as the
// given texts (one per field, already padded by the caller where it matters).
std::vector<std::uint8_t> legacyTable(std::uint8_t version, const std::vector<LegacyField>& fields,
                                      const std::vector<std::vector<std::string>>& rows);

// A dBase IV memo file with 512-byte blocks holding these memos from block 1;
// gives the bytes and the block of each memo.
std::vector<std::uint8_t> legacyMemo(const std::vector<std::string>& memos, std::vector<std::uint32_t>& blocks);

// A dBase III memo file: 512-byte blocks, each memo's text ended by 0x1A 0x1A
// from a fresh block; gives the bytes and the block of each memo.
std::vector<std::uint8_t> legacyMemo3(const std::vector<std::string>& memos, std::vector<std::uint32_t>& blocks);

// The 10-character memo pointer of a dBase III/IV row.
std::string memoPointer(std::uint32_t block);

// A dBase 7 table as other dBase 7 tools write it: 68-byte header with the
// language driver, 48-byte descriptors (autoincrement fields with their next
// value), records as the given bytes (one string per field, of its width).
// `memo` sets the header's memo bit.
std::vector<std::uint8_t> level7Table(const std::vector<LegacyField>& fields,
                                      const std::vector<std::vector<std::string>>& rows, bool memo = false);

// dBase 7 binary values: a long ('I', '+') big-endian with the sign bit
// flipped; a double ('O') big-endian with the sign bit set on positives and
// every bit inverted on negatives; a timestamp ('@') as two such longs, the
// Julian day and the milliseconds since midnight.
std::string level7Long(std::int32_t value);
std::string level7Double(double value);
std::string level7Timestamp(std::int32_t julianDay, std::int32_t milliseconds);

} // namespace km::test
