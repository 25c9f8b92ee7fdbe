// The traffic trace of a serial port: the last bytes sent and received, kept
// in a ring and written to a text file when the port closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace km::serial {

enum class Direction : std::uint8_t { Received, Sent };

class SerialTrace {
public:
    static constexpr std::size_t kDefaultEntries = 65000;

    explicit SerialTrace(std::size_t capacity = kDefaultEntries);

    void record(Direction direction, std::uint8_t byte);
    void clear();
    std::size_t size() const noexcept { return m_count; }

    // One line per run of bytes in one direction: "Rx: " or "Tx: ", printable
    // characters as they are, any other byte as "[hh]"; oldest first.
    std::string text() const;
    // Writes text() to the file (replaced whole); raises FileIoError.
    void writeTo(const std::filesystem::path& file) const;

private:
    struct Entry {
        Direction direction;
        std::uint8_t byte;
    };
    std::vector<Entry> m_ring;
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

} // namespace km::serial
