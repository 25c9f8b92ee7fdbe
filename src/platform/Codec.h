// The one conversion between stored 8-bit text (Windows-1252) and Unicode:
// at the Qt boundary and wherever an output wants UTF-8 (PDF, HTML,
// spreadsheets). Stored text stays bytes everywhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km {

// Every byte has a character: the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for U+0081 ... U+009D, so the way back
// gives the same bytes and a text shows alike in a window and in a report.
char32_t cp1252ToUnicode(std::uint8_t byte);
std::string cp1252ToUtf8(std::string_view stored);
// The byte standing for a code point, or nullopt when Windows-1252 has none.
std::optional<char> unicodeToCp1252(char32_t code);

// Characters Windows-1252 cannot hold, and bytes that are not UTF-8, become "?".
std::string utf8ToCp1252(std::string_view utf8);

// The exact conversion, or nullopt when some character has no Windows-1252
// byte (or the text is not UTF-8): for refusing such text where it is typed.
std::optional<std::string> utf8ToCp1252Exact(std::string_view utf8);

// Appends one code point (up to U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t code);

} // namespace km
