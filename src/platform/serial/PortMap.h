// Which device a port number ("COM" + n in the settings) stands for.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace km::ini {
class CustomIniFile;
}

namespace km::serial {

// Lines "COMn=/dev/..." of a [Ports] section come first; any other number is
// the n-th device of the enumeration: /dev/ttyS*, then /dev/ttyUSB*, then
// /dev/ttyACM*, each family in the order of its numbers, counted from 1.
class PortMap {
public:
    PortMap() = default;
    PortMap(std::map<int, std::filesystem::path> assigned, std::vector<std::filesystem::path> enumerated);

    // The devices below `devFolder` (normally /dev) and the [Ports] lines of
    // `settings` (the reader settings file), when given.
    static PortMap discover(const ini::CustomIniFile* settings = nullptr,
                            const std::filesystem::path& devFolder = "/dev");

    // The device of port `portNo`; nullopt when the number is not mapped.
    std::optional<std::filesystem::path> devicePath(int portNo) const;
    // Every mapped port number, ascending.
    std::vector<int> portNumbers() const;

private:
    std::map<int, std::filesystem::path> m_assigned;
    std::vector<std::filesystem::path> m_enumerated;
};

// The serial devices of a folder in enumeration order.
std::vector<std::filesystem::path> enumerateSerialDevices(const std::filesystem::path& devFolder);
// What an operator may map a port to: the enumerated devices, then the
// stable names under serial/by-id (USB adapters keep those across plugs).
std::vector<std::filesystem::path> serialDeviceChoices(const std::filesystem::path& devFolder = "/dev");

// "COM12" -> 12; nullopt for anything else (case-blind "COM", digits only,
// not 0).
std::optional<int> parseComName(const std::string& name);

} // namespace km::serial
