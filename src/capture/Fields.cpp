// Mark and text fields; the drivers' string routines.
#include "capture/Fields.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>

namespace km {

// Fills and resets the fields that a decode builds, and holds the small text helpers used around
// them. The trimming helpers remove spaces only, so tabs stay.
TBufferScanField::TBufferScanField(std::string characters, std::uint16_t position)
    : Characters(std::move(characters)), Position(position)
{
}

// Value is declared before Width and Fill and so is built first, which is why it uses the
// parameters. The parentheses matter: braces would make a string of two characters.
TBufferBarCodeField::TBufferBarCodeField(std::uint16_t position, std::uint8_t sourceRow, std::uint8_t width, char fill)
    : Value(width, fill), SourceRow(sourceRow), Width(width), Fill(fill), Position(position)
{
}

void TBufferBarCodeField::Clear()
{
    Count = 0;
    Value.assign(Width, Fill);
}

bool TBufferBarCodeField::IsBlank() const noexcept
{
    // Blank means spaces, whatever Fill is, so a field just cleared to '0' is not blank. A field
    // of width 0 is.
    return std::all_of(Value.begin(), Value.end(), [](char c) { return c == ' '; });
}

int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

char HexDigitChar(int value)
{
    if (value < 0 || value > 15)
        throw Error("The value " + std::to_string(value) + " is not a hexadecimal digit");
    return "0123456789ABCDEF"[value];
}

std::string TrimTrailingBlanks(std::string_view text)
{
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string TrimLeadingBlanks(std::string_view text)
{
    const auto start = text.find_first_not_of(' ');
    return std::string(start == std::string_view::npos ? std::string_view{} : text.substr(start));
}

void StrToShortCharArray(std::string_view text, char* buffer, std::size_t n)
{
    if (text.size() >= 256)
        throw Error("The text is too long for a short character array");
    // Mended: a text of n + 1 characters was copied whole into the n + 1
    // bytes, leaving no terminating zero.
    std::memset(buffer, 0, n + 1);
    // The buffer needs n + 1 bytes. With n = 4, "ABCDEF" leaves "ABCD" and a zero.
    std::memcpy(buffer, text.data(), std::min(text.size(), n));
}

} // namespace km
