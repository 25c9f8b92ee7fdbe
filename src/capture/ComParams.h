// The serial-port settings: [Communications] of the reader settings file,
// and the machine's ports and speeds.
#pragma once

#include "capture/ReaderSettingsFile.h"
#include "platform/serial/PortMap.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TComParams {
public:
    // The file (or, while it does not exist, the key store's "Communications"
    // key: machine-wide first, every value required, then the user's).
    void Load();
    void Load(const ReaderSettingsSource& source);
    // Sets Port to "COM" + PortNo, then writes [Communications] in its fixed
    // key order. False, after telling the operator, when it cannot be written.
    bool Save(MessageService& messages);
    bool Save(const ReaderSettingsSource& source, MessageService& messages,
              const WriteAccess& access = defaultWriteAccess);
    std::vector<std::string> GetSettingsText() const;
    std::vector<std::string> GetSettingsText(const ReaderSettingsSource& source) const;

    bool AutoDetectPort() const noexcept { return m_autoDetectPort; }
    const std::string& Port() const noexcept { return m_port; }
    std::int32_t PortNo() const noexcept { return m_portNo; }
    std::int32_t Baud() const noexcept { return m_baud; }
    std::uint8_t Parity() const noexcept { return m_parity; }
    std::uint8_t DataBits() const noexcept { return m_dataBits; }
    std::uint8_t StopBits() const noexcept { return m_stopBits; }

    void SetAutoDetectPort(bool value) { m_autoDetectPort = value; }
    void SetPortNo(std::int32_t value) { m_portNo = value; }
    void SetBaud(std::int32_t value) { m_baud = value; }
    void SetParity(std::uint8_t value) { m_parity = value; }
    void SetDataBits(std::uint8_t value) { m_dataBits = value; }
    void SetStopBits(std::uint8_t value) { m_stopBits = value; }
    // Maps port "COM" + `portNo` to `device` at the next Save, as a line of
    // the file's [Ports] section.
    void SetPortDevice(std::int32_t portNo, std::filesystem::path device)
    {
        m_portDevice = {portNo, std::move(device)};
    }

private:
    void readSettings(const ini::CustomIniFile& ini, bool withPortNo);

    bool m_autoDetectPort = true;
    std::string m_port = "COM1";
    std::int32_t m_portNo = 1;
    std::int32_t m_baud = 38400;
    std::uint8_t m_parity = 0;
    std::uint8_t m_dataBits = 8;
    std::uint8_t m_stopBits = 1;
    std::optional<std::pair<std::int32_t, std::filesystem::path>> m_portDevice;
};

// One serial port of the machine: "COM" + number.
struct SerialPortEntry {
    std::string name;
    int number = 0;
    bool operator==(const SerialPortEntry&) const = default;
};

// The ports of the map sorted as text (COM1, COM10, COM2).
std::vector<SerialPortEntry> ListSerialPorts(const serial::PortMap& ports);
// The machine's ports: the [Ports] lines of the reader settings file, then /dev.
serial::PortMap LoadPortMap();
serial::PortMap LoadPortMap(const ReaderSettingsSource& source);
std::vector<SerialPortEntry> ListSerialPorts();
// 2400, 4800, 9600, 19200, 38400.
std::vector<int> ListBaudRates();
// Whether "COM" + the configured PortNo is among the ports.
bool IsConfiguredPortPresent(const ReaderSettingsSource& source, const serial::PortMap& ports);
bool IsConfiguredPortPresent();

} // namespace km
