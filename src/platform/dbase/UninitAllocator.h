// Buffers that are sized without being cleared.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace km::dbase {

// Memory for a buffer of `bytes`. One of some megabytes (a whole table's rows,
// an index's entries) comes straight from the system in 2 MiB pages where the
// system offers them: the first touch of each small page costs a fault, and
// over thousands of pages those faults cost more than reading the bytes in.
void* allocateBuffer(std::size_t bytes);
void releaseBuffer(void* at, std::size_t bytes) noexcept;

// An allocator whose resize leaves new bytes unset: a table's rows and an
// index's entries are written over at once, so clearing megabytes of them
// first would only cost time.
template <class T>
struct UninitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateBuffer(n * sizeof(T)));
    }
    void deallocate(T* at, std::size_t n) noexcept { releaseBuffer(at, n * sizeof(T)); }
    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const UninitAllocator<T>&, const UninitAllocator<U>&) noexcept
{
    return true;
}

} // namespace km::dbase
