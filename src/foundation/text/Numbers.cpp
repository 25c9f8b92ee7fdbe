// Locale-independent number texts: classic general and fixed formats, strict
// parsing of stored numbers, half-to-even rounding.
#include "foundation/text/Numbers.h"

#include "platform/Error.h"
#include "platform/IntegerText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace km {

namespace {

// The decimal digits of a value: value = 0.d1d2d3... x 10^exponent, digits
// without trailing zeros (empty for zero).
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
    bool negative = false;
};

// The classic conversion works from 18 significant digits of the value.
constexpr int kMaxDigits = 18;

// Needs a finite value: the texts for infinity and not-a-number hold no "e" to split at, so both
// formatters return theirs before calling. 1234.5 gives digits "12345" and exponent 4.
DecimalDigits decimalDigits(double value)
{
    DecimalDigits d;
    // Read before fabs drops it. Negative zero counts as negative here, so the formatters must
    // leave the sign out when no digits remain.
    d.negative = std::signbit(value);
    value = std::fabs(value);
    if (value == 0)
        return d;
    // "d.ddddddddddddddddde+XX": 18 significant digits, correctly rounded.
    char buffer[64];
    // The precision counts digits after the point, so 17 of them and the leading one make 18.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, kMaxDigits - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    d.digits.push_back(text[0]);
    d.digits.append(text.substr(2, e - 2));
    int exponent10 = 0;
    const char* expBegin = text.data() + e + 1;
    // from_chars accepts a minus but not a plus, and would leave the exponent at 0.
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, text.data() + text.size(), exponent10);
    // Moving the point in front of the first digit adds one: 1.5e+02 is 0.15 x 10^3.
    d.exponent = exponent10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Keeps `count` significant digits, rounding half away from zero on the
// digit that follows; a carry out of the first digit raises the exponent.
void roundDigits(DecimalDigits& d, int count)
{
    // The value starts at least one place beyond the first dropped digit, so it cannot round up. A
    // count of 0 still can: 0.0625 to one decimal has exponent -1, and its 6 carries into "1" with
    // exponent 0, giving 0.1.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    const auto keep = static_cast<std::size_t>(count);
    if (d.digits.size() <= keep)
        return;
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        std::size_t i = keep;
        // The carry runs left through nines: 199.75 to three digits keeps "199", becomes "200" and
        // is stripped to "2", with the exponent still 3.
        while (i > 0 && d.digits[i - 1] == '9') {
            d.digits[i - 1] = '0';
            --i;
        }
        if (i == 0) {
            d.digits = "1"; // 0.999.. rounds up to 0.1 x 10^(exponent + 1)
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

} // namespace

double roundHalfEven(double value) noexcept
{
    if (!std::isfinite(value))
        return value;
    double whole = std::floor(value);
    const double fraction = value - whole; // exact
    // Floor goes downwards for negatives too, so the fraction is never negative: -2.5 gives whole
    // -3 and fraction 0.5, and the odd -3 moves up to -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += 1;
    return whole;
}

std::int64_t roundToInt(double value)
{
    const double rounded = roundHalfEven(value);
    // 2^63 is exactly representable; every double below it fits.
    constexpr double kLimit = 9223372036854775808.0;
    // Checked before the cast, which is undefined outside the range. The lower limit itself
    // passes, because -2^63 is a valid 64-bit integer.
    if (std::isnan(rounded) || rounded >= kLimit || rounded < -kLimit)
        throw Error("Invalid floating point operation");
    return static_cast<std::int64_t>(rounded);
}

std::string formatGeneral(double value, int precision, int exponentDigits, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    precision = std::clamp(precision, 1, kMaxDigits);
    exponentDigits = std::clamp(exponentDigits, 0, 4);

    DecimalDigits d = decimalDigits(value);
    roundDigits(d, precision);
    // Only zero gets here without digits, as the precision is at least 1. Returning before the
    // sign is written makes negative zero "0".
    if (d.digits.empty())
        return "0";

    std::string out = d.negative ? "-" : "";
    // Decided on the rounded value: 99999.5 at precision 5 carries to "1" with exponent 6, so it
    // is written "1E5".
    if (d.exponent > precision || d.exponent < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += decimalSeparator;
            out.append(d.digits, 1);
        }
        const int exponent = d.exponent - 1;
        out += 'E';
        if (exponent < 0)
            out += '-';
        std::string expText = std::to_string(std::abs(exponent));
        if (expText.size() < static_cast<std::size_t>(exponentDigits))
            expText.insert(0, static_cast<std::size_t>(exponentDigits) - expText.size(), '0');
        return out + expText;
    }
    if (d.exponent <= 0) {
        out += '0';
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        return out + d.digits;
    }
    const auto before = static_cast<std::size_t>(d.exponent);
    // Puts back the zeros stripped as trailing digits: 1200 is held as "12" with exponent 4 and
    // needs two.
    if (d.digits.size() <= before)
        return out + d.digits + std::string(before - d.digits.size(), '0');
    out.append(d.digits, 0, before);
    out += decimalSeparator;
    out.append(d.digits, before);
    return out;
}

std::string formatFixed(double value, int decimals, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    decimals = std::clamp(decimals, 0, kMaxDigits);

    DecimalDigits d = decimalDigits(value);
    // Digits before the point plus decimals reach the last wanted place: 12.375 to two decimals
    // keeps 2 + 2 digits and gives "12.38". For small values the count may be zero or negative.
    roundDigits(d, d.exponent + decimals);
    if (d.digits.empty())
        d.exponent = 0;

    // Pad the digits so they cover every place from the first before the
    // point (at least one) to the last decimal.
    const int leadingZeros = d.exponent < 1 ? 1 - d.exponent : 0;
    // 0.0625 to three decimals rounds to "63" with exponent -1, so two zeros go in front; "0063"
    // is then split after its first character into "0.063".
    std::string places(static_cast<std::size_t>(leadingZeros), '0');
    places += d.digits;
    const auto before = static_cast<std::size_t>(std::max(d.exponent, 1));
    const auto total = before + static_cast<std::size_t>(decimals);
    if (places.size() < total)
        places.append(total - places.size(), '0');

    // A negative value that rounds away entirely loses its sign: -0.001 to two decimals is "0.00".
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out.append(places, 0, before);
    if (decimals > 0) {
        out += decimalSeparator;
        out.append(places, before, static_cast<std::size_t>(decimals));
    }
    return out;
}

std::string formatStoredFloat(double value)
{
    return formatGeneral(value, 15);
}

float roundToSingle(double value) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();
    // The negated test lets not-a-number through to the plain cast; `<=` would send it on to the
    // overflow branch.
    if (!(std::fabs(value) > largest)) // within range, or not a number
        return static_cast<float>(value);
    // From halfway between the largest single and 2^128 on, the nearest
    // single (ties to even) is infinity.
    static const double overflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
    const float sign = value < 0 ? -1.0f : 1.0f;
    // The bound is 2^128 - 2^103, while the largest single is 2^128 - 2^104. The comparison is
    // strict, so the bound itself becomes infinity.
    return sign * (std::fabs(value) < overflow ? std::numeric_limits<float>::max()
                                               : std::numeric_limits<float>::infinity());
}

bool isFloatStr(std::string_view text)
{
    return parseStoredFloat(text).has_value();
}

std::optional<std::int64_t> parseIntStr(std::string_view text)
{
    // Only the space character is skipped; a tab is left for scanIntegerText to judge.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const auto scanned = scanIntegerText(text);
    if (!scanned)
        return std::nullopt;
    const std::uint64_t magnitude = scanned->magnitude;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (scanned->negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        // The magnitude 2^63 has no positive 64-bit counterpart to negate, so the minimum is
        // returned directly.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

bool isIntStrInRange(std::string_view text, std::int64_t minimum, std::int64_t maximum)
{
    const auto value = parseIntStr(text);
    // Text that does not parse gives false before the value is read. Both limits are included.
    return value && *value >= minimum && *value <= maximum;
}

} // namespace km
