// A file read forward through one reused window.
#include "platform/dbase/ForwardReader.h"

#include "platform/Error.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace km::dbase {

namespace {

// One large page: a walk's reads stay few and the window is cleared once.
constexpr std::size_t kWindow = std::size_t(2) << 20;
// What a read takes away from the walk's way forward (the first, or a jump
// back or far ahead): about one memo of responses, so that memos lying out
// of row order never each drag in a whole window of bytes not used.
constexpr std::size_t kJumpRead = 4096;

} // namespace

ForwardReader::ForwardReader(const std::filesystem::path& path) : m_path(path)
{
    m_fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!m_fd || ::fstat(m_fd.get(), &st) != 0)
        throw FileIoError(path, "read", errno);
    m_size = static_cast<std::uint64_t>(st.st_size);
}

std::span<const std::uint8_t> ForwardReader::from(std::uint64_t at, std::size_t count)
{
    if (at > m_size || count > m_size - at)
        return {};
    if (at < m_at || at + count > m_at + m_held) {
        // A memo longer than the window widens it.
        if (m_window.size() < std::max(kWindow, count)) {
            m_window.clear();
            m_window.shrink_to_fit();
            m_window.resize(std::max(kWindow, count));
        }
        const bool onward = m_held != 0 && at >= m_at && at - m_at <= m_held + kWindow;
        m_held = 0;
        m_at = at;
        const std::size_t wanted = onward ? m_window.size() : std::max(count, kJumpRead);
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, m_size - at));
        // The caller's lock keeps writers out; a file cut short all the same
        // is a read that failed.
        if (km::readAt(m_fd.get(), at, std::span(m_window.data(), size), m_path) < size)
            throw FileIoError(m_path, "read the whole of", EIO);
        m_held = size;
    }
    return {m_window.data() + (at - m_at), static_cast<std::size_t>(m_at + m_held - at)};
}

} // namespace km::dbase
