// Buffers that are sized without being cleared.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace km::dbase {

// An allocator whose resize leaves new bytes unset: a table's rows and an
// index's entries are written over at once, so clearing megabytes of them
// first would only cost time.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept
    {
    }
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

} // namespace km::dbase
