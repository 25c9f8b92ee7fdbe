// A sink that fails after a given number of bytes, to prove saves survive failures.
#pragma once

#include "platform/ByteSink.h"

#include <cstddef>

namespace km::test {

class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t failAfter) : m_left(failAfter) {}
    void write(std::span<const std::uint8_t> bytes) override;
    using ByteSink::write;
    std::size_t written() const noexcept { return m_written; }

private:
    std::size_t m_left;
    std::size_t m_written = 0;
};

} // namespace km::test
