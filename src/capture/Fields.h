// The fields a decode builds: mark fields that the driver decides from the
// sheet's marks, and text fields that the reader reads itself; with the
// small string routines of the drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace km {

// Mark-field flags.
inline constexpr std::uint8_t kFieldInverse = 1;
inline constexpr std::uint8_t kFieldSumming = 2;
inline constexpr std::uint8_t kFieldCancel = 8;
inline constexpr std::uint8_t kFieldAlongRows = 64;    // "V"
inline constexpr std::uint8_t kFieldAlongTracks = 128; // "H"

inline constexpr std::uint8_t kSideFront = 1;
inline constexpr std::uint8_t kSideRear = 2;

class TBufferScanField {
public:
    TBufferScanField(std::string characters, std::uint16_t position);

    char Character = ' ';
    std::uint8_t Darkness = 0;
    std::string Characters;
    std::uint8_t Row = 0;
    std::uint8_t Track = 0;
    std::uint8_t Side = kSideFront;
    std::uint8_t Sheet = 0;
    std::uint8_t Flags = 0;
    std::uint16_t Position = 0;

    bool has(std::uint8_t flag) const noexcept { return (Flags & flag) != 0; }
    void Clear() noexcept
    {
        Character = ' ';
        Darkness = 0;
    }
};

class TBufferBarCodeField {
public:
    TBufferBarCodeField(std::uint16_t position, std::uint8_t sourceRow, std::uint8_t width, char fill);

    std::string Value; // Width characters
    std::uint8_t SourceRow = 0;
    std::uint8_t Width = 0;
    char Fill = ' ';
    std::uint16_t Position = 0;
    int Count = 0;

    void Clear();
    bool IsBlank() const noexcept;
};

// 0..15 for "0".."9" and "A".."F" (upper case only); 0 for anything else.
int HexDigitValue(char c) noexcept;
// The upper-case digit of 0..15; raises km::Error above 15.
char HexDigitChar(int value);
std::string TrimTrailingBlanks(std::string_view text);
std::string TrimLeadingBlanks(std::string_view text);
// Fills n + 1 bytes with zero and copies at most n characters of the text,
// so the copy always ends in a zero; raises for texts of 256 or more.
void StrToShortCharArray(std::string_view text, char* buffer, std::size_t n);

} // namespace km
