// Windows-1252 to Unicode and UTF-8.
#include "platform/canvas/Cp1252.h"

#include <array>

namespace km::canvas {

namespace {

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

// Only 0x80 to 0x9F goes through the table; other bytes already equal their code point. 0x80
// becomes U+20AC, while 0xE9 stays U+00E9.
char32_t cp1252ToUnicode(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80];
    return byte;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        // Three bytes reach up to U+FFFF, enough for the table's values, so codes passed in must
        // not exceed that. U+20AC becomes E2 82 AC.
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view text)
{
    std::string out;
    // A minimum size only: bytes from 0x80 up grow to two or three.
    out.reserve(text.size());
    for (const char c : text)
        appendUtf8(out, cp1252ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

} // namespace km::canvas
