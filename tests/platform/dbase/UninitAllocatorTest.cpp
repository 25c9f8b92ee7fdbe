// Row and entry buffers keep their bytes as they grow from ordinary memory
// into large pages and shrink back.
#include "platform/dbase/UninitAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace km::dbase;

TEST(UninitAllocator, ABufferKeepsItsBytesAcrossTheLargePageSizeBothWays)
{
    std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> bytes;
    const auto fill = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    };
    const auto holds = [&](std::size_t to) {
        for (std::size_t i = 0; i < to; ++i)
            if (bytes[i] != static_cast<std::uint8_t>(i * 7 + i / 4096))
                return false;
        return true;
    };
    // Sizes below, at and well past 2 MiB, grown one after another and
    // each time moved to a new buffer.
    std::size_t held = 0;
    for (const std::size_t size : {std::size_t(1000), (std::size_t(2) << 20) - 1, std::size_t(2) << 20,
                                   (std::size_t(5) << 20) + 3}) {
        SCOPED_TRACE(size);
        bytes.resize(size);
        bytes.shrink_to_fit();
        fill(held, size);
        held = size;
        ASSERT_TRUE(holds(size));
    }
    bytes.resize(4096);
    bytes.shrink_to_fit();
    EXPECT_TRUE(holds(4096));
    // A buffer of wider items is sized in bytes, not items.
    std::vector<std::uint64_t, UninitAllocator<std::uint64_t>> words((std::size_t(3) << 20) / 8 + 1);
    words.back() = 42;
    auto moved = std::move(words);
    EXPECT_EQ(moved.back(), 42u);
}
