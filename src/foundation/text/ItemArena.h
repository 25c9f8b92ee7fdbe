// Room for many small items, carved in order out of large blocks and
// given up all at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace km {

// Hands out room for items from blocks of kBlockBytes (a request larger
// than that gets a block of its own). Nothing is made or ended in the
// room: the owner of the items does that. Blocks an arena gives up are
// kept, up to kMostKeptBytes in the whole process, for the next arena, so
// that a list made afresh for every report takes pages from the system
// once rather than every time. One thread at a time hands out room; the
// kept blocks are shared under a lock.
class ItemArena {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
    static constexpr std::size_t kMostKeptBytes = std::size_t{256} << 20;
    // Every piece of room is aligned so.
    static constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static constexpr std::size_t kLineAlignment = 64;

    ItemArena() noexcept = default;
    ItemArena(const ItemArena&) = delete;
    ItemArena& operator=(const ItemArena&) = delete;
    ItemArena(ItemArena&& other) noexcept;
    ItemArena& operator=(ItemArena&& other) noexcept;
    ~ItemArena();

    // `bytes` bytes of room, uninitialised, that stay put until release,
    // aligned to kAlignment or to `alignment` (a power of two up to
    // kLineAlignment) when larger.
    void* allot(std::size_t bytes, std::size_t alignment = kAlignment);
    // Gives up every block; the room handed out is gone.
    void release() noexcept;
    // The bytes of the blocks the arena holds.
    std::size_t heldBytes() const noexcept { return m_held; }

    // A block's bytes, given back to the system when let go.
    struct Unmap {
        std::size_t size = 0;
        void operator()(std::byte* bytes) const noexcept;
    };
    using BlockBytes = std::unique_ptr<std::byte[], Unmap>;

private:
    struct Block {
        BlockBytes bytes;
        std::size_t size;
    };

    std::vector<Block> m_blocks;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_held = 0;
};

// Whether any item of a kind that takes part may have come to own memory
// since a watch began. An item made in an arena's room that owns nothing
// has nothing to end, so a list whose items were all made after its watch
// began, with nothing noted since, gives up their room without reading
// every item from memory again to end it. Items that take part call note()
// each time one of their members comes to own memory, whether it allocates
// it or takes it over from another; a note costs two loads, and one
// compare-and-swap for the first note after a watch begins.
//
// Sound without fences: an item made after a watch began, and changed
// after it was made, is noted after the watch began (its note then reads
// the watch's number or a later one and leaves the noted number at least
// that), and whoever ends the items does so after every change to them, so
// it reads that noted number or a later one.
class OwningWatch {
public:
    // A watch over what items come to own from now on.
    static std::uint64_t begin() noexcept
    {
        return s_begun.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // True when no item noted owning anything since `watch` began.
    static bool nothingSince(std::uint64_t watch) noexcept
    {
        return s_noted.load(std::memory_order_relaxed) < watch;
    }
    // Called after a member of a taking-part item came to own memory.
    static void note() noexcept
    {
        const auto begun = s_begun.load(std::memory_order_relaxed);
        if (s_noted.load(std::memory_order_relaxed) < begun)
            noteSlowly(begun);
    }

private:
    static void noteSlowly(std::uint64_t begun) noexcept
    {
        auto noted = s_noted.load(std::memory_order_relaxed);
        while (noted < begun && !s_noted.compare_exchange_weak(noted, begun, std::memory_order_relaxed)) {
        }
    }

    static inline std::atomic<std::uint64_t> s_begun{0};
    static inline std::atomic<std::uint64_t> s_noted{0};
};

// Frees the blocks kept for the next arena.
void ReleaseKeptArenaBlocks() noexcept;
// The bytes of every block the process's arenas hold or keep: memory taken
// from the system beside the heap, which the heap's own figures leave out.
std::size_t ArenaBlockBytes() noexcept;

} // namespace km
