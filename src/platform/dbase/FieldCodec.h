// Conversion between a field's bytes inside a record and typed values.
#pragma once

#include "platform/dbase/ErrorContext.h"
#include "platform/dbase/Field.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace km::dbase {

// How a table stores its 32-bit integers: dBase 7 big-endian with the sign bit
// flipped (so the bytes sort like the numbers); other levels little-endian.
enum class IntegerStyle { Level7, LittleEndian };

// Decoders: the field's bytes in, the value out. `context` names the table and
// field in the FileFormatError of a malformed value; it is made only then.
std::string decodeCharacter(std::span<const std::uint8_t> bytes);
// The same text seen in place: the field's bytes without trailing blanks and zeros.
std::string_view characterView(std::span<const std::uint8_t> bytes) noexcept;
std::optional<double> decodeNumber(std::span<const std::uint8_t> bytes, const ErrorContext& context);
std::optional<bool> decodeLogical(std::span<const std::uint8_t> bytes);
std::optional<Date> decodeDate(std::span<const std::uint8_t> bytes, const ErrorContext& context);
std::int32_t decodeInteger(std::span<const std::uint8_t> bytes, IntegerStyle style);
// A dBase 7 double: big-endian, the sign bit set on positives and every bit
// inverted on negatives, so the bytes sort like the numbers. Eight zero
// bytes (or blanks) are no value.
std::optional<double> decodeDouble(std::span<const std::uint8_t> bytes);

// A dBase 7 timestamp: two longs stored as Integer, the Julian day and the
// milliseconds since midnight. All zero bytes (or blanks) are no value.
struct Timestamp {
    std::int32_t julianDay = 0;
    std::int32_t milliseconds = 0;
    // The day and time as one number of days, as a date tag orders them.
    double days() const noexcept { return julianDay + milliseconds / 86400000.0; }
};
std::optional<Timestamp> decodeTimestamp(std::span<const std::uint8_t> bytes);

// Values as text, the way a character field reads: integers and doubles in
// the shortest form that reads back the same (no locale), timestamps as the
// date's stored form and the time, "YYYYMMDD hh:mm:ss".
std::string integerText(std::int32_t value);
std::string doubleText(double value);
std::string timestampText(const Timestamp& value);

// The memo block number; 0 when the field points nowhere (empty memo).
std::uint32_t decodeMemoBlock(std::span<const std::uint8_t> bytes, const ErrorContext& context);

// Encoders write exactly bytes.size() bytes. A value that does not fit the
// field throws km::Error naming `context` (too long is never cut silently).
void encodeCharacter(std::span<std::uint8_t> bytes, std::string_view text, std::string_view context);
void encodeNumber(std::span<std::uint8_t> bytes, std::optional<double> value, std::uint8_t decimals,
                  std::string_view context);
void encodeLogical(std::span<std::uint8_t> bytes, std::optional<bool> value);
void encodeDate(std::span<std::uint8_t> bytes, std::optional<Date> value, std::string_view context);
void encodeInteger(std::span<std::uint8_t> bytes, std::int32_t value, IntegerStyle style);
void encodeMemoBlock(std::span<std::uint8_t> bytes, std::uint32_t block);
void encodeDouble(std::span<std::uint8_t> bytes, std::optional<double> value);

// The blank state of a new record's field: blanks, or integer 0.
void encodeBlank(std::span<std::uint8_t> bytes, const FieldDef& field, IntegerStyle style);

} // namespace km::dbase
