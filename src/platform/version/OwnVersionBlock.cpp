// The linker marks the bounds of the "km_version" section with these symbols;
// they are weak so that a program without the section links (they are null).
#include "platform/version/OwnVersionBlock.h"

extern "C" {
extern const std::uint8_t __start_km_version[] __attribute__((weak));
extern const std::uint8_t __stop_km_version[] __attribute__((weak));
}

namespace km::version {

std::span<const std::uint8_t> ownVersionSection() noexcept
{
    const std::uint8_t* begin = __start_km_version;
    const std::uint8_t* end = __stop_km_version;
    if (!begin || !end || end <= begin)
        return {};
    return {begin, end};
}

} // namespace km::version
