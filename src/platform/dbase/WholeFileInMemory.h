// A whole file in memory, mapped from the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace km::dbase {

// The file is mapped from the page cache, where a table's files mostly lie
// when they are read: tens of megabytes are then neither cleared nor copied
// first (as a read into fresh memory would). Callers keep writers off the
// file while it is mapped (the table's lock keeps our own out). A file that
// cannot be mapped is read into memory instead. FileIoError naming the file
// when it cannot be read.
class WholeFileInMemory {
public:
    explicit WholeFileInMemory(const std::filesystem::path& path);
    WholeFileInMemory(const WholeFileInMemory&) = delete;
    WholeFileInMemory& operator=(const WholeFileInMemory&) = delete;
    ~WholeFileInMemory();

    std::span<const std::uint8_t> bytes() const { return {m_data, m_data ? m_size : 0}; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace km::dbase
