// A file read forward through one reused window.
#pragma once

#include "platform/UniqueFd.h"
#include "platform/dbase/UninitAllocator.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace km::dbase {

// Walks over a memo file take their bytes through one window of a large
// page, read again where a walk leaves it: the file is never mapped or read
// whole into fresh memory, whose first touch of every page costs more here
// than the copy. A walk forward reads a window at a time; a jump reads
// little more than it asks for. FileIoError naming the file when it cannot
// be read.
class ForwardReader {
public:
    explicit ForwardReader(const std::filesystem::path& path);

    std::uint64_t size() const noexcept { return m_size; }

    // At least `count` bytes from `at` (more when the window holds more), or
    // none when the file ends first. Valid until the next call.
    // FileIoError when the file is shorter than it was when opened.
    std::span<const std::uint8_t> from(std::uint64_t at, std::size_t count);

private:
    std::filesystem::path m_path;
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> m_window;
    std::uint64_t m_at = 0;
    std::size_t m_held = 0;
};

} // namespace km::dbase
