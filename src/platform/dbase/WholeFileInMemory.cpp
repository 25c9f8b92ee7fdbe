/*
 * Takes a file's size with fstat, maps it read-only, and only when that mapping fails fills an
 * anonymous mapping through readAt, so that one munmap in the destructor fits either block.
 */
#include "platform/dbase/WholeFileInMemory.h"

#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km::dbase {

WholeFileInMemory::WholeFileInMemory(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        throw FileIoError(path, "read", errno);
    m_size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null pointer and bytes() gives an
    // empty span.
    if (m_size == 0)
        return;
    void* at = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (at != MAP_FAILED) {
        m_data = static_cast<std::uint8_t*>(at);
        return;
    }
    at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw FileIoError(path, "read", errno);
    m_data = static_cast<std::uint8_t*>(at);
    // A constructor that throws never reaches the destructor, so the block is given back here.
    if (km::readAt(fd.get(), 0, std::span(m_data, m_size), path) != m_size) {
        ::munmap(m_data, m_size);
        m_data = nullptr;
        throw FileIoError(path, "read the whole of", EIO);
    }
}

WholeFileInMemory::~WholeFileInMemory()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

} // namespace km::dbase
