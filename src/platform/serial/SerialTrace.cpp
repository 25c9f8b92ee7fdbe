// Recording and writing the serial traffic trace.
#include "platform/serial/SerialTrace.h"

#include "platform/ReplacementFile.h"

#include <string>

namespace km::serial {

// Keeps the latest bytes of traffic in a ring allocated once, here. Once the ring is full, record
// overwrites the oldest byte; text works out the oldest slot from m_next and m_count, and writeTo
// saves what text returns. A capacity of 0 becomes 1 because both record and text take indexes
// modulo the ring size.
SerialTrace::SerialTrace(std::size_t capacity) : m_ring(capacity == 0 ? 1 : capacity) {}

void SerialTrace::record(Direction direction, std::uint8_t byte)
{
    m_ring[m_next] = Entry{direction, byte};
    m_next = (m_next + 1) % m_ring.size();
    if (m_count < m_ring.size())
        ++m_count;
}

void SerialTrace::clear()
{
    m_next = 0;
    m_count = 0;
}

std::string SerialTrace::text() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Adding the ring size first keeps the unsigned difference from wrapping: with 5 slots, m_next
    // 2 and m_count 4, the oldest entry is (2 + 5 - 4) % 5 = 3.
    const std::size_t first = (m_next + m_ring.size() - m_count) % m_ring.size();
    bool open = false;
    Direction current = Direction::Received;
    for (std::size_t i = 0; i < m_count; ++i) {
        const Entry& entry = m_ring[(first + i) % m_ring.size()];
        if (!open || entry.direction != current) {
            if (open)
                out += '\n';
            out += entry.direction == Direction::Received ? "Rx: " : "Tx: ";
            current = entry.direction;
            open = true;
        }
        // '[' is written as [5B], so a bracket in the text can only start an escaped byte.
        if (entry.byte >= 0x20 && entry.byte < 0x7F && entry.byte != '[') {
            out += static_cast<char>(entry.byte);
        } else {
            out += '[';
            out += kHex[entry.byte >> 4];
            out += kHex[entry.byte & 0x0F];
            out += ']';
        }
    }
    if (open)
        out += '\n';
    return out;
}

void SerialTrace::writeTo(const std::filesystem::path& file) const
{
    ReplacementFile out(file);
    out.sink().write(std::string_view(text()));
    out.commit();
}

} // namespace km::serial
