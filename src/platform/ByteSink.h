// Where writers put their bytes: a file, memory, or (in tests) a sink that fails.
#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace km {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes every byte or throws (FileIoError for the file sink).
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    void write(std::string_view text)
    {
        write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

class MemorySink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    using ByteSink::write;
    const std::vector<std::uint8_t>& bytes() const noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Writes to an open descriptor; errors name the file.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    void write(std::span<const std::uint8_t> bytes) override;
    using ByteSink::write;

private:
    int m_fd;
    std::filesystem::path m_path;
};

} // namespace km
