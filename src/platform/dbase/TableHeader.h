// The header of a dBase table: reading every level, writing dBase 7.
#pragma once

#include "platform/ByteReader.h"
#include "platform/dbase/Field.h"
#include "platform/dbase/FieldCodec.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace km::dbase {

struct TableHeader {
    std::uint8_t version = 0;
    int level = 7;                 // 3 for dBase III/IV, 7 for dBase 7
    std::uint32_t recordCount = 0;
    std::uint16_t headerSize = 0;
    std::uint16_t recordSize = 0;
    bool productionIndex = false;
    std::vector<FieldDef> fields;  // offsets filled in (after the deletion flag)

    bool hasMemo() const;
    IntegerStyle integerStyle() const { return level == 7 ? IntegerStyle::Level7 : IntegerStyle::LittleEndian; }
};

// Reads and checks the header of a whole table file: sizes that disagree with
// the fields or the file, a descriptor list without terminator, unknown types
// and bad widths throw FileFormatError naming `in.source()` and the part.
// When `in` holds only the start of the file, `fileSize` is the whole file's.
TableHeader readTableHeader(const ByteReader& in, std::optional<std::uint64_t> fileSize = std::nullopt);

// Throws km::Error when the field list cannot make a dBase 7 table (names,
// widths, duplicates); fills in the offsets.
void checkFieldList(std::vector<FieldDef>& fields, const std::filesystem::path& table);

// The dBase 7 header bytes for these fields (offsets filled in), dated today.
// `indexed` names the fields that carry a production index tag of their own.
std::vector<std::uint8_t> makeTableHeader(std::span<const FieldDef> fields, std::uint32_t recordCount,
                                          bool productionIndex, std::span<const std::string> indexed = {});

// Today's date as the three header bytes (year - 1900, month, day).
std::array<std::uint8_t, 3> headerDateToday();

} // namespace km::dbase
