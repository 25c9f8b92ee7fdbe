// Field bytes to typed values and back, without locale or printf.
#include "platform/dbase/FieldCodec.h"

#include "platform/Error.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace km::dbase {

namespace {

// Converts the raw bytes of one record field to typed values and back, with a decode and an encode
// function for most types. Text-like fields are trimmed of padding and parsed whole; binary
// integers, doubles and timestamps are rebuilt byte by byte, so the host's byte order plays no
// part. A blank field decodes to an empty optional where the type has one, and to 0 for integers
// and memo blocks. Malformed numbers, dates and memo pointers throw through malformed(), while the
// encoders for text, numbers and dates throw when a value does not fit.
bool isPad(std::uint8_t b) noexcept
{
    return b == ' ' || b == 0;
}

// Returns a view into the caller's bytes, so it must not outlive them. A field of padding alone
// gives an empty view, which the decoders take as no value.
std::string_view trimmed(std::span<const std::uint8_t> bytes)
{
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isPad(bytes[begin]))
        ++begin;
    while (end > begin && isPad(bytes[end - 1]))
        --end;
    return {reinterpret_cast<const char*>(bytes.data()) + begin, end - begin};
}

// The context's words are put together only here, once a field has proved unreadable.
[[noreturn]] void malformed(const ErrorContext& context, std::string_view what, std::string_view found)
{
    throw FileFormatError({}, context.text() + " holds " + std::string(what) + " \"" + std::string(found) + "\"");
}

bool noValue(std::span<const std::uint8_t> bytes) noexcept
{
    return std::all_of(bytes.begin(), bytes.end(), isPad);
}

void fill(std::span<std::uint8_t> bytes, std::uint8_t value)
{
    std::fill(bytes.begin(), bytes.end(), value);
}

// The text must be no longer than the field, or the subtraction wraps round; callers check or
// shorten it first.
void putRight(std::span<std::uint8_t> bytes, std::string_view text)
{
    fill(bytes, ' ');
    std::memcpy(bytes.data() + (bytes.size() - text.size()), text.data(), text.size());
}

} // namespace

// Unlike trimmed, this keeps leading blanks, which are part of a character field's content. The
// view borrows the record's bytes.
std::string_view characterView(std::span<const std::uint8_t> bytes) noexcept
{
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0))
        --end;
    return {reinterpret_cast<const char*>(bytes.data()), end};
}

std::string decodeCharacter(std::span<const std::uint8_t> bytes)
{
    return std::string(characterView(bytes));
}

std::optional<double> decodeNumber(std::span<const std::uint8_t> bytes, const ErrorContext& context)
{
    std::string_view text = trimmed(bytes);
    if (text.empty())
        return std::nullopt;
    // Some writers leave a number's overflow as asterisks: no value.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '*'; }))
        return std::nullopt;
    // from_chars takes a leading minus but no plus, so the plus is dropped first; the error
    // message still quotes the full text.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must use up the whole text, so "12x" is refused. from_chars also accepts "inf"
    // and "nan", hence the finite test.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        malformed(context, "no valid number", text);
    return value;
}

std::optional<bool> decodeLogical(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    switch (bytes[0]) {
    case 'T': case 't': case 'Y': case 'y':
        return true;
    case 'F': case 'f': case 'N': case 'n':
        return false;
    // A blank, a question mark or another letter means the value is not set.
    default:
        return std::nullopt;
    }
}

std::optional<Date> decodeDate(std::span<const std::uint8_t> bytes, const ErrorContext& context)
{
    const std::string_view text = trimmed(bytes);
    // A date of all zeros counts as blank, like one of spaces.
    if (text.empty() || text.find_first_not_of('0') == std::string_view::npos)
        return std::nullopt;
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        malformed(context, "no valid date", text);
    auto number = [&](std::size_t at, std::size_t count) {
        int v = 0;
        for (std::size_t i = at; i < at + count; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const Date date{std::chrono::year(number(0, 4)), std::chrono::month(static_cast<unsigned>(number(4, 2))),
                    std::chrono::day(static_cast<unsigned>(number(6, 2)))};
    // The digits alone prove nothing: "20230230" passes the test above and is stopped here, since
    // February has no 30th day.
    if (!date.ok())
        malformed(context, "no valid date", text);
    return date;
}

// Level7 stores the high byte first with the sign bit flipped, so that comparing bytes orders the
// numbers: -1 is 7F FF FF FF, 0 is 80 00 00 00 and 1 is 80 00 00 01. The other style is plain
// little-endian. A field under four bytes reads as 0.
std::int32_t decodeInteger(std::span<const std::uint8_t> bytes, IntegerStyle style)
{
    if (bytes.size() < 4)
        return 0;
    std::uint32_t raw = 0;
    if (style == IntegerStyle::Level7) {
        raw = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
        raw ^= 0x80000000u;
    } else {
        raw = std::uint32_t(bytes[3]) << 24 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
    }
    return static_cast<std::int32_t>(raw);
}

std::optional<double> decodeDouble(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != 8 || noValue(bytes))
        return std::nullopt;
    std::uint64_t bits = 0;
    for (std::uint8_t b : bytes)
        bits = bits << 8 | b;
    // A set top bit marks a value that is not negative and only has to be cleared; otherwise every
    // bit was inverted. So BF F0 followed by zeros is 1.0, and 40 0F followed by FF bytes is -1.0.
    bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Timestamp> decodeTimestamp(std::span<const std::uint8_t> bytes)
{
    // Eight zero bytes are a blank; without this test both halves would decode to the lowest
    // 32-bit integer.
    if (bytes.size() != 8 || noValue(bytes))
        return std::nullopt;
    return Timestamp{decodeInteger(bytes.first(4), IntegerStyle::Level7),
                     decodeInteger(bytes.subspan(4), IntegerStyle::Level7)};
}

std::string integerText(std::int32_t value)
{
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string doubleText(double value)
{
    char text[64];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // double. The comparison with 0 also turns -0.0 into "0".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string timestampText(const Timestamp& value)
{
    // Julian day 2440588 began on 1 January 1970. A time beyond the day
    // carries into the days it reaches.
    constexpr std::int64_t kUnixEpochDay = 2440588;
    constexpr std::int64_t kDayMs = 86400000;
    const std::int64_t total = (value.julianDay - kUnixEpochDay) * kDayMs + value.milliseconds;
    // Division truncates toward zero, so a negative remainder moves back one day. A total of -1 ms
    // gives day -1 and 86399999 ms, which is 23:59:59 on 31 December 1969.
    const std::int64_t day = total / kDayMs - (total % kDayMs < 0 ? 1 : 0);
    const std::int64_t ms = total - day * kDayMs;
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};
    // The sign goes before the zeros and is not counted in the width: -5 with width 4 gives
    // "-0005".
    const auto padded = [](long long number, std::size_t width) {
        std::string digits = std::to_string(number < 0 ? -number : number);
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        return (number < 0 ? "-" : "") + digits;
    };
    return padded(static_cast<int>(date.year()), 4) + padded(static_cast<unsigned>(date.month()), 2)
        + padded(static_cast<unsigned>(date.day()), 2) + " " + padded(ms / 3600000, 2) + ":"
        + padded(ms / 60000 % 60, 2) + ":" + padded(ms / 1000 % 60, 2);
}

// Four bytes are a little-endian binary number; another width holds decimal text. Blank text gives
// 0, the number encodeMemoBlock writes as blanks.
std::uint32_t decodeMemoBlock(std::span<const std::uint8_t> bytes, const ErrorContext& context)
{
    if (bytes.size() == 4)
        return std::uint32_t(bytes[3]) << 24 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
    const std::string_view text = trimmed(bytes);
    std::uint32_t block = 0;
    if (text.empty())
        return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), block);
    if (error != std::errc() || end != text.data() + text.size())
        malformed(context, "no valid memo block number", text);
    return block;
}

void encodeCharacter(std::span<std::uint8_t> bytes, std::string_view text, std::string_view context)
{
    // Trailing blanks are padding, not content: they never make a text too long.
    while (text.size() > bytes.size() && text.back() == ' ')
        text.remove_suffix(1);
    // Checked before the first byte is written, so a refused text leaves the field as it was.
    // "abc" with two blanks still fits a width of 4, because the loop drops one blank.
    if (text.size() > bytes.size())
        throw Error(std::string(context) + ": the text of " + std::to_string(text.size())
                    + " characters is longer than the field's " + std::to_string(bytes.size()));
    std::memcpy(bytes.data(), text.data(), text.size());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(text.size()), bytes.end(), ' ');
}

void encodeNumber(std::span<std::uint8_t> bytes, std::optional<double> value, std::uint8_t decimals,
                  std::string_view context)
{
    if (!value) {
        fill(bytes, ' ');
        return;
    }
    if (!std::isfinite(*value))
        throw Error(std::string(context) + ": the value is not a finite number");
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and 89 decimals. If a conversion needs more, to_chars fails, the view below is empty and the
    // function throws.
    char text[400];
    // Rounds to the field's decimals: -0.004 with 2 decimals becomes "-0.00", which then loses its
    // sign.
    const auto [end, error] = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed, decimals);
    std::string_view out(text, static_cast<std::size_t>(error == std::errc() ? end - text : 0));
    // "-0" and "-0.00" are plain zeros.
    if (!out.empty() && out.front() == '-' && out.find_first_not_of("-0.") == std::string_view::npos)
        out.remove_prefix(1);
    // Digits are never cut to fit: 123.456 with 2 decimals is "123.46", six characters, and throws
    // for a width of 5.
    if (out.empty() || out.size() > bytes.size())
        throw Error(std::string(context) + ": the value " + std::string(out) + " does not fit a width of "
                    + std::to_string(bytes.size()));
    putRight(bytes, out);
}

void encodeLogical(std::span<std::uint8_t> bytes, std::optional<bool> value)
{
    fill(bytes, ' ');
    if (value && !bytes.empty())
        bytes[0] = *value ? 'T' : 'F';
}

void encodeDate(std::span<std::uint8_t> bytes, std::optional<Date> value, std::string_view context)
{
    fill(bytes, ' ');
    if (!value)
        return;
    const int year = static_cast<int>(value->year());
    // The year has exactly four digits in the field, hence the range 1 to 9999.
    if (!value->ok() || year < 1 || year > 9999 || bytes.size() < 8)
        throw Error(std::string(context) + ": the date cannot be stored");
    const unsigned parts[] = {static_cast<unsigned>(year), static_cast<unsigned>(value->month()),
                              static_cast<unsigned>(value->day())};
    char text[9];
    std::size_t at = 0;
    // Picks the year's digits from the left, keeping leading zeros: 2024 / 100 is 20, and 20 % 10
    // gives the second digit, 0.
    for (unsigned digit : {1000u, 100u, 10u, 1u})
        text[at++] = static_cast<char>('0' + parts[0] / digit % 10);
    for (int i = 1; i < 3; ++i) {
        text[at++] = static_cast<char>('0' + parts[i] / 10);
        text[at++] = static_cast<char>('0' + parts[i] % 10);
    }
    std::memcpy(bytes.data(), text, 8);
}

// The inverse of decodeInteger for the same style. The caller must provide at least four bytes, as
// the size is not checked here.
void encodeInteger(std::span<std::uint8_t> bytes, std::int32_t value, IntegerStyle style)
{
    std::uint32_t raw = static_cast<std::uint32_t>(value);
    if (style == IntegerStyle::Level7) {
        raw ^= 0x80000000u;
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw >> (24 - 8 * i));
    } else {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw >> (8 * i));
    }
}

void encodeMemoBlock(std::span<std::uint8_t> bytes, std::uint32_t block)
{
    if (bytes.size() == 4) {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block >> (8 * i));
        return;
    }
    if (block == 0) {
        fill(bytes, ' ');
        return;
    }
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, block);
    const std::string_view out(text, static_cast<std::size_t>(end - text));
    (void)error;
    putRight(bytes, out.size() <= bytes.size() ? out : out.substr(out.size() - bytes.size()));
}

void encodeDouble(std::span<std::uint8_t> bytes, std::optional<double> value)
{
    // Zero bytes stand for no value and cannot clash with a finite number: only a NaN with all its
    // bits set would encode to them.
    if (!value || bytes.size() != 8) {
        fill(bytes, 0);
        return;
    }
    // -0.0 is stored as 0.0; otherwise two equal values would have different bytes and sort apart.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(*value == 0 ? 0.0 : *value);
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

// Blank depends on how the type is stored. Integers have no blank form here and become 0, which
// Level7 writes as 80 00 00 00; doubles and timestamps take zero bytes, which their decoders read
// as no value. Memo fields of four bytes hold block 0, and the rest are filled with spaces.
void encodeBlank(std::span<std::uint8_t> bytes, const FieldDef& field, IntegerStyle style)
{
    if (field.isInteger())
        encodeInteger(bytes, 0, style);
    else if (field.type == FieldType::Double || field.type == FieldType::Timestamp)
        fill(bytes, 0);
    else if (field.isMemo() && bytes.size() == 4)
        encodeMemoBlock(bytes, 0);
    else
        fill(bytes, ' ');
}

} // namespace km::dbase
