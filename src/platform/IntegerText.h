// The integer texts of settings and stored files: a sign, then decimal digits
// or "$"/"0x" hexadecimal digits, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace km {

struct IntegerText {
    bool negative = false;
    bool hexadecimal = false;
    std::uint64_t magnitude = 0;
};

// Reads an optional sign, an optional "$" or "0x" prefix and one or more
// digits filling the whole text (no blanks, no second sign). Callers decide
// the range; nothing here depends on the C locale.
std::optional<IntegerText> scanIntegerText(std::string_view text) noexcept;

} // namespace km
