// Little-endian writes at explicit offsets.
#include "platform/ByteWriter.h"

#include <algorithm>
#include <bit>

namespace km {

// Encodes numbers, raw bytes and padded text into a buffer that grows on demand. Each write goes
// through ensure() before it stores anything; that lengthens the buffer to cover the field and
// never shortens it, so fields can be written in any order and gaps read as zero. The
// floating-point forms store the bit pattern of the value.
void ByteWriter::ensure(std::size_t at, std::size_t count)
{
    if (m_bytes.size() < at + count)
        m_bytes.resize(at + count, 0);
}

void ByteWriter::u8(std::size_t at, std::uint8_t value)
{
    ensure(at, 1);
    m_bytes[at] = value;
}

void ByteWriter::u16le(std::size_t at, std::uint16_t value)
{
    ensure(at, 2);
    m_bytes[at] = static_cast<std::uint8_t>(value);
    m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void ByteWriter::u32le(std::size_t at, std::uint32_t value)
{
    ensure(at, 4);
    // Byte i takes the bits from 8 * i up: 0x12345678 is stored as 78 56 34 12.
    for (std::size_t i = 0; i < 4; ++i)
        m_bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteWriter::u32be(std::size_t at, std::uint32_t value)
{
    ensure(at, 4);
    for (std::size_t i = 0; i < 4; ++i)
        m_bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

void ByteWriter::f64le(std::size_t at, double value)
{
    ensure(at, 8);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i)
        m_bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void ByteWriter::f32le(std::size_t at, float value)
{
    u32le(at, std::bit_cast<std::uint32_t>(value));
}

void ByteWriter::bytes(std::size_t at, std::span<const std::uint8_t> data)
{
    // Growing can move the buffer, so it comes before begin() is taken.
    ensure(at, data.size());
    std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void ByteWriter::text(std::size_t at, std::string_view text, std::size_t width, std::uint8_t pad)
{
    ensure(at, width);
    const std::size_t n = std::min(text.size(), width);
    for (std::size_t i = 0; i < width; ++i)
        m_bytes[at + i] = i < n ? static_cast<std::uint8_t>(text[i]) : pad;
}

void ByteWriter::shortString(std::size_t at, std::string_view text, std::size_t capacity)
{
    const std::size_t n = std::min(text.size(), capacity);
    // The length stored is that of the cut text, so it agrees with the characters that follow; it
    // must not exceed 255 to fit its byte.
    u8(at, static_cast<std::uint8_t>(n));
    this->text(at + 1, text.substr(0, n), capacity, 0);
}

} // namespace km
