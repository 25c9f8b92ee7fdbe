// The termios serial port and its triggers.
#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace km::serial {

namespace {

// Runs one serial line on a non-blocking descriptor driven by the event pump. open() finds the
// device in the port map, applies the line settings and registers a watch; onReadable() then
// drains the descriptor into m_input and tells the data handler, and getChar() takes bytes from
// that buffer. Writes go straight to the descriptor and wait briefly when its queue is full. When
// the line is lost the watch goes and later writes fail, but the descriptor stays until close() or
// the next open(). The watch and the timer capture `this`, so both must be removed before the
// object goes.
struct SpeedEntry {
    int baud;
    speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {{300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
                                  {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                                  {57600, B57600}, {115200, B115200}};

std::optional<speed_t> speedCode(int baud)
{
    for (const auto& entry : kSpeeds)
        if (entry.baud == baud)
            return entry.code;
    return std::nullopt;
}

bool hungUp(int fd)
{
    // A time-out of 0 only looks and does not wait.
    pollfd probe{fd, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
}

// How long a write waits for room in a full output queue before it gives up.
constexpr int kWriteStallMs = 2000;

} // namespace

Millis ticksToMillis(int ticks) noexcept
{
    // Negative tick counts become 0; others are rounded to the nearest millisecond.
    return Millis(static_cast<long long>(std::llround(std::max(ticks, 0) * 1000.0 / kTicksPerSecond)));
}

const std::vector<int>& supportedBaudRates()
{
    static const std::vector<int> rates = [] {
        std::vector<int> list;
        for (const auto& entry : kSpeeds)
            list.push_back(entry.baud);
        return list;
    }();
    return rates;
}

SerialPort::SerialPort(EventPump& pump, PortMap map) : m_pump(pump), m_map(std::move(map)) {}

SerialPort::~SerialPort()
{
    // The timer must be stopped here, as close() leaves it running.
    removeTriggers();
    close();
}

std::string SerialPort::portName() const
{
    return "COM" + std::to_string(m_settings.portNo);
}

std::string SerialPort::describe() const
{
    // The path is known only after an open() has found a mapped device; it is then kept after
    // closing, so messages can still name it.
    if (m_device.empty())
        return "The serial port " + portName();
    return "The serial port " + portName() + " (" + m_device.string() + ")";
}

void SerialPort::setBaud(int baud)
{
    if (!speedCode(baud))
        throw SerialError("The serial port " + portName() + " cannot run at " + std::to_string(baud) + " baud.");
    changeSettings([&](PortSettings& settings) { settings.baud = baud; });
}

void SerialPort::setParity(Parity parity)
{
    if (static_cast<int>(parity) > static_cast<int>(Parity::Space))
        throw SerialError("The serial port " + portName() + " has no parity setting " +
                          std::to_string(static_cast<int>(parity)) + ".");
    changeSettings([&](PortSettings& settings) { settings.parity = parity; });
}

void SerialPort::setDataBits(int bits)
{
    if (bits < 5 || bits > 8)
        throw SerialError("The serial port " + portName() + " cannot use " + std::to_string(bits) + " data bits.");
    changeSettings([&](PortSettings& settings) { settings.dataBits = bits; });
}

void SerialPort::setStopBits(int bits)
{
    if (bits != 1 && bits != 2)
        throw SerialError("The serial port " + portName() + " cannot use " + std::to_string(bits) + " stop bits.");
    changeSettings([&](PortSettings& settings) { settings.stopBits = bits; });
}

void SerialPort::changeSettings(const std::function<void(PortSettings&)>& change)
{
    const PortSettings before = m_settings;
    change(m_settings);
    // On a closed port the change is only stored; open() applies it.
    if (!isOpen())
        return;
    try {
        applySettings();
    } catch (...) {
        m_settings = before; // the line keeps what it had
        throw;
    }
}

void SerialPort::open()
{
    close();
    const auto device = m_map.devicePath(m_settings.portNo);
    if (!device)
        throw SerialError("The serial port " + portName() + " is not present: no device is mapped to it.");
    m_device = *device;
    // O_NONBLOCK keeps open() from waiting for a carrier and lets the read loop end when no data
    // is left. O_NOCTTY keeps the line from becoming the controlling terminal.
    UniqueFd fd(::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // errno is saved first, since building the message may change it.
        const int error = errno;
        throw SerialError(describe() + " cannot be opened: " + std::strerror(error) + ".");
    }
    if (!::isatty(fd.get()))
        throw SerialError(describe() + " is not a serial device.");
    m_fd = std::move(fd);
    m_lost = false;
    m_input.clear();
    m_readAt = 0;
    try {
        applySettings();
    } catch (...) {
        // Settings that fail leave the port closed, not half open.
        m_fd.reset();
        throw;
    }
    // Registered last, so none of the failures above leaves a watch behind.
    m_watch = m_pump.addReadable(m_fd.get(), [this] { onReadable(); });
}

void SerialPort::close() noexcept
{
    // The watch goes before the descriptor is closed; otherwise the pump would poll a number that
    // is closed or already belongs to another file.
    if (m_watch != 0) {
        m_pump.removeReadable(m_watch);
        m_watch = 0;
    }
    if (m_fd)
        m_fd.reset();
    m_input.clear();
    m_readAt = 0;
    // open() begins with close(), so reopening writes the trace too.
    if (m_trace && !m_traceFile.empty()) {
        try {
            m_trace->writeTo(m_traceFile);
        } catch (...) {
            // The trace is a diagnostic aid; a port closes whether or not it is written.
        }
    }
}

void SerialPort::applySettings()
{
    // Starts from the device's present settings, so what is not changed below stays as it was.
    termios tio{};
    if (::tcgetattr(m_fd.get(), &tio) != 0) {
        const int error = errno;
        throw SerialError(describe() + " cannot be set up: " + std::strerror(error) + ".");
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a device that raises no carrier still works;
    // CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // The old bits must be cleared before new ones are added: CS7 added to a leftover CS8 would
    // still mean 8 bits.
    tio.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // setDataBits() admits 5 to 8, which gives the indexes 0 to 3.
    tio.c_cflag |= kSizes[m_settings.dataBits - 5];
    if (m_settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    switch (m_settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it
        // (space).
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // With both at 0 a read returns at once with whatever is there, so a result of 0 does not by
    // itself mean the end of the line.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // setBaud() refuses rates missing from kSpeeds before they are stored, and this unchecked
    // dereference relies on that.
    const speed_t speed = *speedCode(m_settings.baud);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_fd.get(), TCSANOW, &tio) != 0) {
        const int error = errno;
        throw SerialError(describe() + " cannot be set up: " + std::strerror(error) + ".");
    }
}

void SerialPort::onReadable()
{
    if (!m_fd || m_lost)
        return;
    std::uint8_t chunk[4096];
    std::size_t received = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            // Read bytes are dropped cheaply when the buffer is used up, else only when they are
            // over 64 KiB and more than half of it. With 70000 of 100000 read, the last 30000 move
            // to the front; with 70000 of 200000, nothing moves.
            if (m_readAt > 0 && m_readAt == m_input.size()) {
                m_input.clear();
                m_readAt = 0;
            } else if (m_readAt > 65536 && m_readAt * 2 > m_input.size()) {
                m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(m_readAt));
                m_readAt = 0;
            }
            m_input.insert(m_input.end(), chunk, chunk + n);
            if (m_trace)
                for (ssize_t i = 0; i < n; ++i)
                    m_trace->record(Direction::Received, chunk[i]);
            received += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A raw line with no data waiting reads 0 or EAGAIN; a hung-up one
        // reads EIO, or 0 with the hang-up shown by poll.
        if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            // The hang-up is looked for only when this call brought no bytes, so received data is
            // delivered first.
            if (received == 0 && hungUp(m_fd.get()))
                loseLine(0);
            break;
        }
        loseLine(errno);
        break;
    }
    // loseLine() only posts its message, so bytes that came just before a failure are announced
    // ahead of it.
    if (received > 0 && m_dataAvailable && bytesWaiting() > 0) {
        const auto handler = m_dataAvailable; // the handler may replace or remove itself
        handler(bytesWaiting());
    }
}

void SerialPort::loseLine(int errorNumber)
{
    // Reading and writing can both find the line gone; the loss is reported once.
    if (m_lost)
        return;
    m_lost = true;
    // A hung-up descriptor stays ready in poll(), so a watch left in place would fire in each
    // round.
    if (m_watch != 0) {
        m_pump.removeReadable(m_watch);
        m_watch = 0;
    }
    std::string message = describe() + " was disconnected";
    // EIO is the usual sign of a hang-up, and its text would add nothing to "was disconnected".
    if (errorNumber != 0 && errorNumber != EIO)
        message += std::string(": ") + std::strerror(errorNumber);
    message += ".";
    if (m_lineLost) {
        const auto handler = m_lineLost;
        // Posted because the loss may show up in the middle of putString(), whose caller should
        // not be re-entered. The call holds copies instead of `this`, so it does not touch the
        // port when it runs.
        m_pump.post([handler, message] { handler(message); });
    }
}

std::uint8_t SerialPort::getChar()
{
    if (bytesWaiting() == 0)
        throw SerialError(describe() + " has no received data to read.");
    // Only the read position moves; the byte stays in the buffer until onReadable(), flushIn() or
    // close() drops it. Bytes received before a loss can still be read after it.
    return m_input[m_readAt++];
}

void SerialPort::putChar(std::uint8_t byte)
{
    putString(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void SerialPort::putString(std::string_view bytes)
{
    if (!m_fd)
        throw SerialError(describe() + " is not open.");
    if (m_lost)
        throw SerialError(describe() + " was disconnected.");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A write may take only part: if 6 of 10 bytes go out, the next round starts at byte 6.
        const ssize_t n = ::write(m_fd.get(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            if (m_trace)
                for (ssize_t i = 0; i < n; ++i)
                    m_trace->record(Direction::Sent, static_cast<std::uint8_t>(bytes[sent + static_cast<std::size_t>(i)]));
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{m_fd.get(), POLLOUT, 0};
            // This wait blocks the thread without pumping, so timers and received data are held up
            // meanwhile. The limit starts anew whenever the queue has taken some bytes.
            if (::poll(&out, 1, kWriteStallMs) > 0 && (out.revents & POLLOUT))
                continue;
            throw SerialError(describe() + " does not accept data (the output stays full).");
        }
        const int error = errno;
        loseLine(error);
        throw SerialError(describe() + " cannot be written: " + std::strerror(error) + ".");
    }
}

void SerialPort::flushIn()
{
    // Input waits in two places, the system's queue and m_input; both must be emptied, or old
    // bytes would be read after the flush.
    if (m_fd)
        ::tcflush(m_fd.get(), TCIFLUSH);
    m_input.clear();
    m_readAt = 0;
}

void SerialPort::flushOut()
{
    if (m_fd)
        ::tcflush(m_fd.get(), TCOFLUSH);
}

void SerialPort::removeTriggers()
{
    stopTimer();
    // The watch stays registered, so an open port goes on collecting bytes without telling anyone.
    m_dataAvailable = nullptr;
    m_timerExpired = nullptr;
    m_lineLost = nullptr;
}

void SerialPort::armTimer(int ticks)
{
    // There is one timer per port; arming it again replaces the one that is running.
    stopTimer();
    m_timer = m_pump.startTimer(ticksToMillis(ticks), [this] {
        // Cleared before the handler runs, so a handler that arms the timer again keeps its new
        // handle.
        m_timer = 0;
        if (m_timerExpired) {
            // The copy keeps the function alive if the handler replaces or removes itself.
            const auto handler = m_timerExpired;
            handler();
        }
    });
}

void SerialPort::stopTimer()
{
    // 0 stands for "no timer".
    if (m_timer != 0) {
        m_pump.stopTimer(m_timer);
        m_timer = 0;
    }
}

void SerialPort::setTrace(std::unique_ptr<SerialTrace> trace, std::filesystem::path file)
{
    // Nothing is written here: a trace that is replaced before close() does not reach its file
    // through this class.
    m_trace = std::move(trace);
    m_traceFile = std::move(file);
}

} // namespace km::serial
