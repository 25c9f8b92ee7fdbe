// Failure-injecting sink.
#include "support/FailingSink.h"

#include "platform/Error.h"

#include <cerrno>

namespace km::test {

// Accepts bytes until m_left runs out, then counts the part that still fitted and throws a
// disk-full error.
void FailingSink::write(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > m_left) {
        m_written += m_left;
        m_left = 0;
        throw FileIoError("injected-failure", "write", ENOSPC);
    }
    m_left -= bytes.size();
    m_written += bytes.size();
}

} // namespace km::test
