// Bounds-checked little-endian reads at explicit offsets of a byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// Every read names its field; a read past the end throws FileFormatError that
// names the source and the field, so damaged files never read out of bounds.
class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> bytes, std::filesystem::path source = {});

    std::size_t size() const noexcept { return m_bytes.size(); }
    const std::filesystem::path& source() const noexcept { return m_source; }
    std::span<const std::uint8_t> all() const noexcept { return m_bytes; }

    // True when [at, at + count) lies inside the buffer (overflow-safe).
    bool has(std::size_t at, std::size_t count) const noexcept;
    // Throws the FileFormatError of a read past the end unless has(at, count).
    void require(std::size_t at, std::size_t count, std::string_view field) const;

    std::uint8_t u8(std::size_t at, std::string_view field) const;
    std::int8_t i8(std::size_t at, std::string_view field) const;
    std::uint16_t u16le(std::size_t at, std::string_view field) const;
    std::int16_t i16le(std::size_t at, std::string_view field) const;
    std::uint32_t u32le(std::size_t at, std::string_view field) const;
    std::int32_t i32le(std::size_t at, std::string_view field) const;
    std::uint16_t u16be(std::size_t at, std::string_view field) const;
    std::uint32_t u32be(std::size_t at, std::string_view field) const;
    double f64le(std::size_t at, std::string_view field) const;
    float f32le(std::size_t at, std::string_view field) const;
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count, std::string_view field) const;
    // The bytes as 8-bit text, unchanged.
    std::string text(std::size_t at, std::size_t count, std::string_view field) const;
    // A short string: a length byte followed by `capacity` characters. A length
    // beyond the capacity is clamped to it (damaged files must not overrun).
    std::string shortString(std::size_t at, std::size_t capacity, std::string_view field) const;

    [[noreturn]] void fail(std::string_view problem) const;

private:
    std::span<const std::uint8_t> m_bytes;
    std::filesystem::path m_source;
};

// A reader that walks forward through the buffer.
class ByteCursor {
public:
    explicit ByteCursor(const ByteReader& reader, std::size_t at = 0) : m_reader(reader), m_at(at) {}

    std::size_t position() const noexcept { return m_at; }
    void seek(std::size_t at) noexcept { m_at = at; }
    void skip(std::size_t count, std::string_view field);
    std::size_t remaining() const noexcept { return m_at < m_reader.size() ? m_reader.size() - m_at : 0; }

    std::uint8_t u8(std::string_view field);
    std::int16_t i16le(std::string_view field);
    std::uint16_t u16le(std::string_view field);
    std::int32_t i32le(std::string_view field);
    std::uint32_t u32le(std::string_view field);
    double f64le(std::string_view field);
    float f32le(std::string_view field);
    std::span<const std::uint8_t> bytes(std::size_t count, std::string_view field);
    std::string text(std::size_t count, std::string_view field);
    std::string shortString(std::size_t capacity, std::string_view field);

private:
    const ByteReader& m_reader;
    std::size_t m_at;
};

} // namespace km
