// The item arena and the blocks kept between arenas.
#include "foundation/text/ItemArena.h"

#include <cassert>
#include <cstdint>
#include <mutex>
#include <utility>

namespace km {

namespace {

struct KeptBlocks {
    std::mutex lock;
    std::vector<std::unique_ptr<std::byte[]>> blocks; // each kBlockBytes
};

KeptBlocks& kept()
{
    static KeptBlocks blocks;
    return blocks;
}

std::unique_ptr<std::byte[]> takeKeptBlock()
{
    auto& k = kept();
    {
        const std::lock_guard guard(k.lock);
        if (!k.blocks.empty()) {
            auto block = std::move(k.blocks.back());
            k.blocks.pop_back();
            return block;
        }
    }
    return std::make_unique_for_overwrite<std::byte[]>(ItemArena::kBlockBytes);
}

void keepBlock(std::unique_ptr<std::byte[]> block) noexcept
{
    auto& k = kept();
    const std::lock_guard guard(k.lock);
    if ((k.blocks.size() + 1) * ItemArena::kBlockBytes > ItemArena::kMostKeptBytes)
        return; // freed as it goes
    try {
        k.blocks.push_back(std::move(block));
    } catch (...) {
        // No room to keep it: freed as it goes.
    }
}

constexpr std::size_t roundUp(std::size_t bytes) noexcept
{
    return (bytes + ItemArena::kAlignment - 1) / ItemArena::kAlignment * ItemArena::kAlignment;
}

} // namespace

ItemArena::ItemArena(ItemArena&& other) noexcept
    : m_blocks(std::move(other.m_blocks)), m_next(std::exchange(other.m_next, nullptr)),
      m_left(std::exchange(other.m_left, 0)), m_held(std::exchange(other.m_held, 0))
{
    other.m_blocks.clear();
}

ItemArena& ItemArena::operator=(ItemArena&& other) noexcept
{
    if (this != &other) {
        release();
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
        m_next = std::exchange(other.m_next, nullptr);
        m_left = std::exchange(other.m_left, 0);
        m_held = std::exchange(other.m_held, 0);
    }
    return *this;
}

ItemArena::~ItemArena()
{
    release();
}

void* ItemArena::allot(std::size_t bytes, std::size_t alignment)
{
    assert(alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= kLineAlignment);
    if (alignment > kAlignment) {
        // Room for the bytes wherever the alignment puts them.
        auto* room = static_cast<std::byte*>(allot(bytes + alignment - kAlignment));
        const auto at = reinterpret_cast<std::uintptr_t>(room);
        return room + ((alignment - at % alignment) % alignment);
    }
    const std::size_t size = roundUp(bytes == 0 ? 1 : bytes);
    if (size > kBlockBytes) {
        // A block of its own; carving goes on in the current one.
        m_blocks.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
        m_held += size;
        return m_blocks.back().bytes.get();
    }
    if (size > m_left) {
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.push_back({takeKeptBlock(), kBlockBytes});
        m_held += kBlockBytes;
        m_next = m_blocks.back().bytes.get();
        m_left = kBlockBytes;
    }
    auto* room = m_next;
    m_next += size;
    m_left -= size;
    return room;
}

void ItemArena::release() noexcept
{
    for (auto& block : m_blocks)
        if (block.size == kBlockBytes)
            keepBlock(std::move(block.bytes));
    m_blocks.clear();
    m_next = nullptr;
    m_left = 0;
    m_held = 0;
}

void ReleaseKeptArenaBlocks() noexcept
{
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    {
        auto& k = kept();
        const std::lock_guard guard(k.lock);
        blocks.swap(k.blocks);
    }
}

} // namespace km
