// The item arena and the blocks kept between arenas.
#include "foundation/text/ItemArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace km {

namespace {

std::atomic<std::size_t> mappedBytes{0};

} // namespace

void ItemArena::Unmap::operator()(std::byte* bytes) const noexcept
{
    munmap(bytes, size);
    mappedBytes.fetch_sub(size, std::memory_order_relaxed);
}

std::size_t ArenaBlockBytes() noexcept
{
    return mappedBytes.load(std::memory_order_relaxed);
}

namespace {

constexpr std::size_t kPageBytes = 4096;

// `bytes` of fresh memory straight from the system, its pages made at
// once. A list of a full-scale exam takes over a hundred megabytes of
// blocks; taken a page at a time on first touch, the first calculation in
// a process spent about as long in page faults as in scoring, and making
// the pages in one call spares most of that. It is only advice: where the
// system declines it, the pages come as they are first touched, as before.
// (Large pages were tried as well: no faster on average here, and far
// less even from one process to the next.)
ItemArena::BlockBytes mapBlock(std::size_t bytes)
{
    bytes = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(mapped);
    mappedBytes.fetch_add(bytes, std::memory_order_relaxed);
#ifdef MADV_POPULATE_WRITE
    madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
    return ItemArena::BlockBytes(start, ItemArena::Unmap{bytes});
}

struct KeptBlocks {
    std::mutex lock;
    std::vector<ItemArena::BlockBytes> blocks; // each kBlockBytes
};

KeptBlocks& kept()
{
    static KeptBlocks blocks;
    return blocks;
}

ItemArena::BlockBytes takeKeptBlock()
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
    return mapBlock(ItemArena::kBlockBytes);
}

void keepBlock(ItemArena::BlockBytes block) noexcept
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
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.push_back({mapBlock(size), size});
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
    std::vector<ItemArena::BlockBytes> blocks;
    {
        auto& k = kept();
        const std::lock_guard guard(k.lock);
        blocks.swap(k.blocks);
    }
}

} // namespace km
