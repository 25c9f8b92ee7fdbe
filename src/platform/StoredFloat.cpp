// Stored floating-point numbers read with from_chars: no locale, no junk.
#include "platform/StoredFloat.h"

#include <charconv>
#include <cstddef>

namespace km {

namespace {

// Strips spaces only: a tab or line break stays and makes the parse fail.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Gives back `at` unchanged when no digit stands there, which is how a missing exponent is
// noticed.
std::size_t skipDigits(std::string_view text, std::size_t at)
{
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at;
}

} // namespace

// Checks the grammar by hand before converting, since from_chars alone would also take "inf" and
// "nan".
std::optional<double> parseStoredFloat(std::string_view text)
{
    text = trimBlanks(text);
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t intEnd = skipDigits(text, at);
    std::size_t fracEnd = intEnd;
    if (fracEnd < text.size() && text[fracEnd] == '.')
        fracEnd = skipDigits(text, fracEnd + 1);
    // Counts digits without the point: "5." gives 1 + 0, ".5" gives 0 + 1, and "." gives 0 and is
    // refused.
    const std::size_t mantissaDigits = (intEnd - at) + (fracEnd > intEnd ? fracEnd - intEnd - 1 : 0);
    if (mantissaDigits == 0)
        return std::nullopt;
    std::size_t end = fracEnd;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t expAt = end + 1;
        if (expAt < text.size() && (text[expAt] == '+' || text[expAt] == '-'))
            ++expAt;
        const std::size_t expEnd = skipDigits(text, expAt);
        // An exponent mark needs digits, so "1e" and "1e+" fail instead of reading as 1.
        if (expEnd == expAt)
            return std::nullopt;
        end = expEnd;
    }
    if (end != text.size())
        return std::nullopt;

    // from_chars takes no "+" sign and is independent of the C locale.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    // The digit count above guarantees a non-empty text here, which front() relies on.
    const char* last = text.data() + text.size();
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // A well-formed number can still fail: "1e999" is out of range for a double.
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

} // namespace km
