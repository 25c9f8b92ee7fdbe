// Numbers in texts: the fixed English (United Kingdom) format of stored
// numbers, independent of the C locale; the classic general format; rounding.
#pragma once

#include "platform/StoredFloat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km {

// Rounds to the nearest integer, a half to the even neighbour (2.5 -> 2,
// 3.5 -> 4, -2.5 -> -2). The one rounding helper of the program.
double roundHalfEven(double value) noexcept;
// The same as a 64-bit integer; throws km::Error "Invalid floating point
// operation" for a value that is not a number or outside the 64-bit range.
std::int64_t roundToInt(double value);

// The classic general format: `precision` significant digits (1..18; decimal
// digits rounded half away from zero), trailing zeros and a bare decimal
// point dropped. Fixed notation when the value has at most `precision`
// digits before the point and is at least 0.0001 in magnitude; otherwise
// scientific "d.dddE<exponent>" with at least `exponentDigits` (0..4)
// exponent digits and a sign only when negative ("1.2346E5", "1E-5").
// Not-a-number gives "NAN", infinities "INF" and "-INF".
std::string formatGeneral(double value, int precision, int exponentDigits = 0, std::string_view decimalSeparator = ".");

// Fixed notation with exactly `decimals` digits after the point (0..18),
// rounded half away from zero on the decimal digits; no grouping.
std::string formatFixed(double value, int decimals, std::string_view decimalSeparator = ".");

// A stored floating-point number: general format with 15 significant digits
// and "." as the decimal point.
std::string formatStoredFloat(double value);

// parseStoredFloat (platform/StoredFloat.h) is the strict parse of stored
// and typed numbers; the dBase layer below uses it too.
// A double rounded to single precision as the hardware rounds it (to
// nearest, ties to even), with magnitudes past the largest single giving
// infinity instead of the undefined conversion.
float roundToSingle(double value) noexcept;
// True when parseStoredFloat accepts the text.
bool isFloatStr(std::string_view text);

// A whole integer: leading blanks, an optional sign, then decimal digits or a
// "$"-prefixed (or "0x"-prefixed) hexadecimal number, nothing after it.
std::optional<std::int64_t> parseIntStr(std::string_view text);
// parseIntStr succeeds and the value lies in [minimum, maximum].
bool isIntStrInRange(std::string_view text, std::int64_t minimum, std::int64_t maximum);

} // namespace km
