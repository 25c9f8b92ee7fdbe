// The one strict parse of stored and typed floating-point numbers.
#pragma once

#include <optional>
#include <string_view>

namespace km {

// Strict whole-text parse of a stored floating-point number: optional blanks
// around it, optional sign, digits with an optional "." part (".5" and "5."
// count), optional exponent "E"/"e" with optional sign and digits. No
// grouping, no "," decimal point, no INF or NAN; out-of-range values fail.
// Independent of the C locale.
std::optional<double> parseStoredFloat(std::string_view text);

} // namespace km
