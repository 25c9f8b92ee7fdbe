// The version section linked into the running program (or shared library).
#pragma once

#include <cstdint>
#include <span>

namespace km::version {

// The bytes of the "km_version" section of the module that contains this
// code; empty when none was linked in (test programs without a block).
std::span<const std::uint8_t> ownVersionSection() noexcept;

} // namespace km::version
