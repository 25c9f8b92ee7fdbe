// The one-byte response codes of a candidate's response string and the
// SCANNED states of a candidate record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

// Bit 7 of a response byte: the response was changed by hand in the editor.
// It is a flag, never part of the character; every reader removes it first.
inline constexpr std::uint8_t kChangedByHandFlag = 0x80;

// Special characters of a response position.
inline constexpr char kNoResponse = ' ';       // nothing marked
inline constexpr char kMissingResponse = '<';  // missing or unreadable mark
inline constexpr char kMultipleResponse = '>'; // several marks where one was allowed

// The character of a response byte, without the changed-by-hand flag.
constexpr char responseCharacter(char code) noexcept
{
    return static_cast<char>(static_cast<std::uint8_t>(code) & 0x7F);
}

constexpr bool isChangedByHand(char code) noexcept
{
    return (static_cast<std::uint8_t>(code) & kChangedByHandFlag) != 0;
}

// The code stored for a character changed (or not) by hand.
constexpr char responseCode(char character, bool changedByHand) noexcept
{
    const auto bits = static_cast<std::uint8_t>(static_cast<std::uint8_t>(character) & 0x7F);
    return static_cast<char>(changedByHand ? (bits | kChangedByHandFlag) : bits);
}

// The character at a 1-based response position; positions beyond the end of
// the string (never filled) read as no response.
constexpr char responseAt(std::string_view responses, int position) noexcept
{
    if (position < 1 || static_cast<std::size_t>(position) > responses.size())
        return kNoResponse;
    return responseCharacter(responses[static_cast<std::size_t>(position) - 1]);
}

// The SCANNED column of a candidate record (stored as a 32-bit integer).
enum class ScannedState : std::int32_t {
    Captured = 0,               // responses captured from a reader or imported
    Registered = 1,             // registered without responses: absent
    RegisteredThenAnswered = 2, // registered, then given responses
    Unregistered = 3,           // created by acceptance while the range is fixed
};

// Every SCANNED value but "registered without responses" counts as attended,
// whatever the response string holds.
constexpr bool isAttended(std::int32_t scanned) noexcept
{
    return scanned != static_cast<std::int32_t>(ScannedState::Registered);
}

} // namespace km
