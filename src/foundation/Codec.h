// The one conversion between stored 8-bit text (Windows-1252) and UTF-8,
// used at the Qt boundary only. Stored text stays bytes everywhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km {

// Every byte has a character: the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 ... U+009D, so the way back
// gives the same bytes.
std::string cp1252ToUtf8(std::string_view stored);

// Characters Windows-1252 cannot hold, and bytes that are not UTF-8, become "?".
std::string utf8ToCp1252(std::string_view utf8);

// The exact conversion, or nullopt when some character has no Windows-1252
// byte (or the text is not UTF-8): for refusing such text where it is typed.
std::optional<std::string> utf8ToCp1252Exact(std::string_view utf8);

} // namespace km
