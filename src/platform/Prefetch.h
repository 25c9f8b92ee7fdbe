// Asking the caches for memory a little before it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km {

// GCC takes a function whose body does nothing but prefetch for one without
// effect, and drops every call to it that it has not inlined by then: the
// prefetches are never issued. A helper that asks ahead therefore goes
// through these, whose empty volatile statement is an effect that costs
// nothing; a prefetch written straight in a loop's body needs neither.

// Asks for the line that holds `at`.
inline void PrefetchLine(const void* at) noexcept
{
    __builtin_prefetch(at);
    asm volatile("");
}

// Asks for every line of the `bytes` bytes from `at`.
inline void PrefetchBytes(const void* at, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t kLine = 64;
    const auto end = reinterpret_cast<std::uintptr_t>(at) + bytes;
    for (auto line = reinterpret_cast<std::uintptr_t>(at) & ~(kLine - 1); line < end; line += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    asm volatile("");
}

} // namespace km
