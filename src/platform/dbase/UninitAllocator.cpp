// Large buffers in 2 MiB pages.
#include "platform/dbase/UninitAllocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace km::dbase {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

bool isLarge(std::size_t bytes)
{
    return bytes >= kLargePage;
}

std::size_t wholePages(std::size_t bytes)
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

} // namespace

void* allocateBuffer(std::size_t bytes)
{
    if (!isLarge(bytes))
        return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * kLargePage)
        throw std::bad_alloc();
    // Mapped with a page to spare, then trimmed to start on a page boundary.
    const std::size_t size = wholePages(bytes);
    void* const mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned != start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t tail = kLargePage - (aligned - start); tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* const at = reinterpret_cast<void*>(aligned);
    // Only advice: without large pages the buffer works as it is.
    ::madvise(at, size, MADV_HUGEPAGE);
    return at;
}

void releaseBuffer(void* at, std::size_t bytes) noexcept
{
    if (!isLarge(bytes)) {
        ::operator delete(at);
        return;
    }
    ::munmap(at, wholePages(bytes));
}

} // namespace km::dbase
