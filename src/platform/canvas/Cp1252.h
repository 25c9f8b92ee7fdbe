// Stored texts are Windows-1252 bytes; cairo, pango, HTML and spreadsheets
// want UTF-8. The conversion for the canvas's outputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace km::canvas {

// The Unicode code point of a Windows-1252 byte; U+FFFD for the five unused ones.
char32_t cp1252ToUnicode(std::uint8_t byte);
std::string cp1252ToUtf8(std::string_view text);
// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t code);

} // namespace km::canvas
