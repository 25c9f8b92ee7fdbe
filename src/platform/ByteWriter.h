// Little-endian writes at explicit offsets of a growing byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace km {

// Writes at an explicit offset extend the buffer with zero bytes as needed;
// the append forms write at the end.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::size_t size) : m_bytes(size, 0) {}

    std::size_t size() const noexcept { return m_bytes.size(); }
    const std::vector<std::uint8_t>& bytes() const noexcept { return m_bytes; }
    std::vector<std::uint8_t> take() noexcept { return std::move(m_bytes); }

    void u8(std::size_t at, std::uint8_t value);
    void u16le(std::size_t at, std::uint16_t value);
    void i16le(std::size_t at, std::int16_t value) { u16le(at, static_cast<std::uint16_t>(value)); }
    void u32le(std::size_t at, std::uint32_t value);
    void i32le(std::size_t at, std::int32_t value) { u32le(at, static_cast<std::uint32_t>(value)); }
    void u32be(std::size_t at, std::uint32_t value);
    void f64le(std::size_t at, double value);
    void f32le(std::size_t at, float value);
    void bytes(std::size_t at, std::span<const std::uint8_t> data);
    // Text written unchanged, then padded with `pad` up to `width` bytes; text
    // longer than `width` is cut (callers check lengths before writing).
    void text(std::size_t at, std::string_view text, std::size_t width, std::uint8_t pad = 0);
    // A short string: a length byte followed by `capacity` characters, the
    // unused tail zero.
    void shortString(std::size_t at, std::string_view text, std::size_t capacity);

    void appendU8(std::uint8_t value) { u8(size(), value); }
    void appendBytes(std::span<const std::uint8_t> data) { bytes(size(), data); }
    void appendText(std::string_view text) { this->text(size(), text, text.size()); }

private:
    void ensure(std::size_t at, std::size_t count);
    std::vector<std::uint8_t> m_bytes;
};

} // namespace km
