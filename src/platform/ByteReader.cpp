// Bounds-checked little-endian reads.
#include "platform/ByteReader.h"

#include "platform/Error.h"

#include <bit>
#include <cstring>

namespace km {

// Turns raw bytes at given offsets into integers, floating-point numbers, views and strings. Reads
// are checked by require(), which asks has() and reports through fail(), so an error carries the
// source path; signed and 32-bit float reads reinterpret an unsigned one. ByteCursor adds a
// position: it reads through the ByteReader it refers to, then steps over the field. The reader
// holds only a view, so the buffer has to outlive it, and the reader has to outlive its cursors.
ByteReader::ByteReader(std::span<const std::uint8_t> bytes, std::filesystem::path source)
    : m_bytes(bytes), m_source(std::move(source))
{
}

bool ByteReader::has(std::size_t at, std::size_t count) const noexcept
{
    // The order matters: once `at` is known to be within the size, the subtraction cannot wrap,
    // whereas at + count could. With 10 bytes, at 8 and count 4 leaves 2 and fails; at 10 with
    // count 0 passes.
    return at <= m_bytes.size() && m_bytes.size() - at >= count;
}

void ByteReader::require(std::size_t at, std::size_t count, std::string_view field) const
{
    if (!has(at, count))
        fail(std::string(field) + " lies past the end of the file");
}

void ByteReader::fail(std::string_view problem) const
{
    throw FileFormatError(m_source, std::string(problem));
}

std::uint8_t ByteReader::u8(std::size_t at, std::string_view field) const
{
    require(at, 1, field);
    return m_bytes[at];
}

std::int8_t ByteReader::i8(std::size_t at, std::string_view field) const
{
    return static_cast<std::int8_t>(u8(at, field));
}

std::uint16_t ByteReader::u16le(std::size_t at, std::string_view field) const
{
    require(at, 2, field);
    return static_cast<std::uint16_t>(m_bytes[at] | m_bytes[at + 1] << 8);
}

std::int16_t ByteReader::i16le(std::size_t at, std::string_view field) const
{
    return static_cast<std::int16_t>(u16le(at, field));
}

std::uint32_t ByteReader::u32le(std::size_t at, std::string_view field) const
{
    require(at, 4, field);
    // Each byte is widened before its shift; left as it is, it would become a signed int, and a
    // top byte of 0x80 or more would reach the sign bit.
    return std::uint32_t(m_bytes[at]) | std::uint32_t(m_bytes[at + 1]) << 8
        | std::uint32_t(m_bytes[at + 2]) << 16 | std::uint32_t(m_bytes[at + 3]) << 24;
}

std::int32_t ByteReader::i32le(std::size_t at, std::string_view field) const
{
    return static_cast<std::int32_t>(u32le(at, field));
}

std::uint16_t ByteReader::u16be(std::size_t at, std::string_view field) const
{
    require(at, 2, field);
    return static_cast<std::uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1]);
}

std::uint32_t ByteReader::u32be(std::size_t at, std::string_view field) const
{
    require(at, 4, field);
    return std::uint32_t(m_bytes[at]) << 24 | std::uint32_t(m_bytes[at + 1]) << 16
        | std::uint32_t(m_bytes[at + 2]) << 8 | std::uint32_t(m_bytes[at + 3]);
}

double ByteReader::f64le(std::size_t at, std::string_view field) const
{
    require(at, 8, field);
    std::uint64_t bits = 0;
    // Starting from the last byte puts it in the highest bits, whatever the byte order of the
    // machine.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | m_bytes[at + static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

float ByteReader::f32le(std::size_t at, std::string_view field) const
{
    return std::bit_cast<float>(u32le(at, field));
}

std::span<const std::uint8_t> ByteReader::bytes(std::size_t at, std::size_t count, std::string_view field) const
{
    require(at, count, field);
    return m_bytes.subspan(at, count);
}

std::string ByteReader::text(std::size_t at, std::size_t count, std::string_view field) const
{
    const auto b = bytes(at, count, field);
    return std::string(b.begin(), b.end());
}

std::string ByteReader::shortString(std::size_t at, std::size_t capacity, std::string_view field) const
{
    // The whole field must be present, even when the text in it is shorter.
    require(at, capacity + 1, field);
    std::size_t length = m_bytes[at];
    // With capacity 20, a length byte of 200 gives 20 characters.
    if (length > capacity)
        length = capacity;
    return text(at + 1, length, field);
}

void ByteCursor::skip(std::size_t count, std::string_view field)
{
    m_reader.require(m_at, count, field);
    m_at += count;
}

// The read comes before the step, so a read that throws leaves the position where it was; `width`
// has to equal the bytes taken by the reader's method of that name.
#define KM_CURSOR_READ(type, name, width)                                                          \
    type ByteCursor::name(std::string_view field)                                                  \
    {                                                                                              \
        const auto value = m_reader.name(m_at, field);                                             \
        m_at += width;                                                                             \
        return value;                                                                              \
    }

KM_CURSOR_READ(std::uint8_t, u8, 1)
KM_CURSOR_READ(std::int16_t, i16le, 2)
KM_CURSOR_READ(std::uint16_t, u16le, 2)
KM_CURSOR_READ(std::int32_t, i32le, 4)
KM_CURSOR_READ(std::uint32_t, u32le, 4)
KM_CURSOR_READ(double, f64le, 8)
KM_CURSOR_READ(float, f32le, 4)
#undef KM_CURSOR_READ

std::span<const std::uint8_t> ByteCursor::bytes(std::size_t count, std::string_view field)
{
    const auto value = m_reader.bytes(m_at, count, field);
    m_at += count;
    return value;
}

std::string ByteCursor::text(std::size_t count, std::string_view field)
{
    auto value = m_reader.text(m_at, count, field);
    m_at += count;
    return value;
}

std::string ByteCursor::shortString(std::size_t capacity, std::string_view field)
{
    auto value = m_reader.shortString(m_at, capacity, field);
    // Steps over the whole field, not just its text: capacity 20 holding 5 characters moves 21
    // bytes.
    m_at += capacity + 1;
    return value;
}

} // namespace km
