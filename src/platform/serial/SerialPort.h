// A serial port over a POSIX termios device, with the triggers the reader
// drivers expect: data available, one re-armable timer, and a lost line.
#pragma once

#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/serial/EventPump.h"
#include "platform/serial/PortMap.h"
#include "platform/serial/SerialTrace.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::serial {

// A port that cannot be opened, set or written; the message names the port.
class SerialError : public Error {
public:
    using Error::Error;
};

// Parity as the port settings number it.
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct PortSettings {
    int portNo = 1;
    int baud = 38400;
    Parity parity = Parity::None;
    int dataBits = 8;
    int stopBits = 1;
};

// One timer tick of the classic port component: 1/18.2 s.
constexpr double kTicksPerSecond = 18.2;
Millis ticksToMillis(int ticks) noexcept;

// The speeds a port can be set to, ascending (300 ... 115200).
const std::vector<int>& supportedBaudRates();

class SerialPort {
public:
    using DataAvailable = std::function<void(std::size_t count)>;
    using LineLost = std::function<void(const std::string& message)>;

    // The pump delivers the triggers; the map turns port numbers into devices.
    SerialPort(EventPump& pump, PortMap map);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Settings take effect at the next open (or at once on an open port).
    void setPortNumber(int portNo) { m_settings.portNo = portNo; }
    void setBaud(int baud);
    void setParity(Parity parity);
    void setDataBits(int bits);
    void setStopBits(int bits);
    const PortSettings& settings() const noexcept { return m_settings; }
    int portNumber() const noexcept { return m_settings.portNo; }
    int baud() const noexcept { return m_settings.baud; }
    // "COM" + the port number.
    std::string portName() const;
    // The device the port number maps to; nullopt when unmapped.
    std::optional<std::filesystem::path> devicePath() const { return m_map.devicePath(m_settings.portNo); }
    const PortMap& portMap() const noexcept { return m_map; }

    // Opens the device raw (no flow control, no modem control) with the
    // settings. Raises SerialError naming the port and its device.
    void open();
    // Closes; never raises. Writes the trace file when one is set.
    void close() noexcept;
    bool isOpen() const noexcept { return static_cast<bool>(m_fd); }
    // The device hung up (a USB adapter pulled, a simulator gone).
    bool lineLost() const noexcept { return m_lost; }

    // Bytes received and not yet taken.
    std::size_t bytesWaiting() const noexcept { return m_input.size() - m_readAt; }
    // The next received byte; raises SerialError when none is waiting.
    std::uint8_t getChar();
    void putChar(std::uint8_t byte);
    void putString(std::string_view bytes);
    // Discards received bytes (here and in the device) / unsent bytes.
    void flushIn();
    void flushOut();

    // Triggers, called from the pump.
    void setDataAvailable(DataAvailable handler) { m_dataAvailable = std::move(handler); }
    void setTimerExpired(PumpCallback handler) { m_timerExpired = std::move(handler); }
    void setLineLost(LineLost handler) { m_lineLost = std::move(handler); }
    // Forgets every trigger and stops the timer.
    void removeTriggers();
    // The one timer of the port, one-shot, re-armed by each call.
    void armTimer(int ticks);
    void stopTimer();
    bool timerArmed() const noexcept { return m_timer != 0; }

    // Tracing: every byte in and out is recorded while a trace is set; the
    // file is written at close.
    void setTrace(std::unique_ptr<SerialTrace> trace, std::filesystem::path file = {});
    const SerialTrace* trace() const noexcept { return m_trace.get(); }

    EventPump& pump() noexcept { return m_pump; }

private:
    void applySettings();
    void changeSettings(const std::function<void(PortSettings&)>& change);
    void onReadable();
    void loseLine(int errorNumber);
    std::string describe() const;

    EventPump& m_pump;
    PortMap m_map;
    PortSettings m_settings;
    UniqueFd m_fd;
    std::filesystem::path m_device;
    EventPump::Handle m_watch = 0;
    EventPump::Handle m_timer = 0;
    bool m_lost = false;
    std::vector<std::uint8_t> m_input;
    std::size_t m_readAt = 0;
    DataAvailable m_dataAvailable;
    PumpCallback m_timerExpired;
    LineLost m_lineLost;
    std::unique_ptr<SerialTrace> m_trace;
    std::filesystem::path m_traceFile;
};

} // namespace km::serial
