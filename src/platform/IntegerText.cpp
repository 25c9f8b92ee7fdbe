// Scanning of integer texts.
#include "platform/IntegerText.h"

#include <charconv>

namespace km {

std::optional<IntegerText> scanIntegerText(std::string_view text) noexcept
{
    IntegerText result;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '$') {
        result.hexadecimal = true;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        result.hexadecimal = true;
        text.remove_prefix(2);
    }
    // Digits only: from_chars would not take a sign here, but say so plainly.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, result.magnitude, result.hexadecimal ? 16 : 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}

} // namespace km
