// Windows-1252 <-> UTF-8 from one table of the code page, keeping every
// stored byte. A table rather than iconv: the report outputs convert byte by
// byte while drawing, and both directions then follow the very same mapping.
#include "platform/Codec.h"

#include <array>

namespace km {

namespace {

// 0x80 to 0x9F; every other byte is the code point of the same number. The
// five undefined bytes stand for themselves (U+0081 ... U+009D).
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// One UTF-8 sequence at the start of `text`: how many bytes it takes (0 when
// its lead or continuation bytes are wrong or it is cut short) and its code
// point, or nullopt when it is well formed but stands for no character (an
// overlong form, a UTF-16 surrogate, beyond U+10FFFF).
struct Sequence {
    std::size_t length = 0;
    std::optional<char32_t> code;
};

Sequence nextSequence(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {1, lead};
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        code = lead & 0x07;
    }
    if (length == 0 || length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(text[i]))
            return {};
        code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code < 0xE000;
    if (overlong || surrogate || code > 0x10FFFF)
        return {length, std::nullopt};
    return {length, code};
}

std::optional<std::string> fromUtf8(std::string_view utf8, bool exact)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Sequence sequence = nextSequence(utf8);
        const std::optional<char> byte = sequence.code ? unicodeToCp1252(*sequence.code) : std::nullopt;
        if (byte)
            out += *byte;
        else if (exact)
            return std::nullopt;
        else
            out += '?';
        utf8.remove_prefix(sequence.length == 0 ? 1 : sequence.length);
    }
    return out;
}

} // namespace

char32_t cp1252ToUnicode(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80];
    return byte;
}

std::optional<char> unicodeToCp1252(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return char(code);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == code)
            return char(0x80 + i);
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view stored)
{
    std::string out;
    out.reserve(stored.size() + stored.size() / 2);
    for (const char c : stored)
        appendUtf8(out, cp1252ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8)
{
    return *fromUtf8(utf8, false);
}

std::optional<std::string> utf8ToCp1252Exact(std::string_view utf8)
{
    return fromUtf8(utf8, true);
}

} // namespace km
