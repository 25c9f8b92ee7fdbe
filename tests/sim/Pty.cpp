// Opening and driving the master side of a pseudo-terminal.
#include "sim/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace km::sim {

namespace {

// Opens a pseudo-terminal pair and passes bytes through its master end. The constructor has to
// grant and unlock the slave before it can open it by path. Setup steps and writes that cannot go
// on end in fail(), which turns errno into an exception, while reading and the speed query report
// trouble quietly as an empty string or 0.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("pseudo-terminal: ") + what + ": " + std::strerror(errno));
}

} // namespace

Pty::Pty()
{
    m_master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_master)
        fail("posix_openpt");
    if (::grantpt(m_master.get()) != 0 || ::unlockpt(m_master.get()) != 0)
        fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(m_master.get(), name, sizeof name) != 0)
        fail("ptsname");
    m_slavePath = name;
    ::fcntl(m_master.get(), F_SETFL, ::fcntl(m_master.get(), F_GETFL) | O_NONBLOCK);
    m_ownSlave.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!m_ownSlave)
        fail("open slave");
    // Raw mode stops the terminal from echoing the master's bytes back, translating CR to NL or
    // holding input until a line ends, any of which would spoil a binary protocol.
    termios tio{};
    ::tcgetattr(m_ownSlave.get(), &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_ownSlave.get(), TCSANOW, &tio);
}

void Pty::write(std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_master.get(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            // A write may take only part of the bytes, so the next turn continues from here.
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd out{m_master.get(), POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else {
            fail("write");
        }
    }
}

std::string Pty::readAvailable()
{
    std::string out;
    char chunk[4096];
    // Reads until the non-blocking master has nothing left; end of file and errors end the loop
    // the same way.
    for (;;) {
        const ssize_t n = ::read(m_master.get(), chunk, sizeof chunk);
        if (n > 0)
            out.append(chunk, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return out;
}

int Pty::slaveBaud() const
{
    termios tio{};
    if (::tcgetattr(m_master.get(), &tio) != 0)
        return 0;
    // On Linux the speed is a coded constant, not a number of baud, so it is mapped by hand; a
    // speed not listed gives 0.
    switch (::cfgetospeed(&tio)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

void Pty::hangUp()
{
    m_ownSlave.reset();
    m_master.reset();
}

} // namespace km::sim
