// The COMn numbering of Linux serial devices.
#include "platform/serial/PortMap.h"

#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace km::serial {

namespace {

// Builds the table from port numbers to device paths out of two sources: explicit settings lines
// and a scan of the device folder. The order of the families here fixes the numbering, so changing
// it would renumber the ports. discover() gathers both sources once, and a PortMap does not look
// at the folder again; a device plugged in later needs a new map. Folders that cannot be read give
// no entries instead of an error.
constexpr const char* kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

// The number after the family prefix, when the rest of the name is digits.
std::optional<unsigned long> familyIndex(const std::string& name, const std::string& prefix)
{
    // The bare prefix is refused as well: "ttyS" has no number, "ttyS0" has 0.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // Six digits at most keep std::stoul within range. The digit test also keeps out longer names
    // that share the prefix, such as "ttySAC0".
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoul(digits);
}

} // namespace

PortMap::PortMap(std::map<int, std::filesystem::path> assigned, std::vector<std::filesystem::path> enumerated)
    : m_assigned(std::move(assigned)), m_enumerated(std::move(enumerated))
{
}

std::vector<std::filesystem::path> enumerateSerialDevices(const std::filesystem::path& devFolder)
{
    std::vector<std::filesystem::path> devices;
    for (const std::string family : kFamilies) {
        std::vector<std::pair<unsigned long, std::filesystem::path>> found;
        std::error_code error;
        // The error_code forms do not throw for a missing or unreadable folder; the loop just ends
        // with what was found.
        for (std::filesystem::directory_iterator it(devFolder, error), end; !error && it != end; it.increment(error)) {
            if (const auto index = familyIndex(it->path().filename().string(), family))
                found.emplace_back(*index, it->path());
        }
        // Sorting by the number puts ttyS2 before ttyS10; sorting by name would swap them.
        std::sort(found.begin(), found.end());
        for (auto& [index, path] : found)
            devices.push_back(std::move(path));
    }
    return devices;
}

std::vector<std::filesystem::path> serialDeviceChoices(const std::filesystem::path& devFolder)
{
    auto devices = enumerateSerialDevices(devFolder);
    std::vector<std::filesystem::path> byId;
    std::error_code error;
    for (std::filesystem::directory_iterator it(devFolder / "serial" / "by-id", error), end; !error && it != end;
         it.increment(error))
        byId.push_back(it->path());
    // A directory is read in no particular order, so sorting keeps the list the same from call to
    // call.
    std::sort(byId.begin(), byId.end());
    devices.insert(devices.end(), byId.begin(), byId.end());
    return devices;
}

std::optional<int> parseComName(const std::string& name)
{
    // "COM" and one to six digits: the largest number, 999999, fits an int without an overflow
    // check.
    if (name.size() < 4 || name.size() > 9)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    // "COM0" is refused, while leading zeros are accepted: "COM007" gives 7.
    if (number <= 0)
        return std::nullopt;
    return number;
}

PortMap PortMap::discover(const ini::CustomIniFile* settings, const std::filesystem::path& devFolder)
{
    std::map<int, std::filesystem::path> assigned;
    if (settings) {
        for (const auto& key : settings->readSection("Ports")) {
            const auto number = parseComName(key);
            const auto device = settings->readString("Ports", key, "");
            // Different keys can mean the same port, such as "COM3" and "com03"; the first one
            // read wins. Keys that are no port name and lines without a device are skipped.
            if (number && !device.empty() && !assigned.count(*number))
                assigned.emplace(*number, device);
        }
    }
    return PortMap(std::move(assigned), enumerateSerialDevices(devFolder));
}

std::optional<std::filesystem::path> PortMap::devicePath(int portNo) const
{
    // An assigned number hides the enumerated device in that place but does not shift the others.
    // With ttyS0 and ttyS1 enumerated and COM1 assigned to ttyUSB0, port 2 is still ttyS1.
    if (const auto it = m_assigned.find(portNo); it != m_assigned.end())
        return it->second;
    if (portNo >= 1 && static_cast<std::size_t>(portNo) <= m_enumerated.size())
        return m_enumerated[static_cast<std::size_t>(portNo) - 1];
    return std::nullopt;
}

std::vector<int> PortMap::portNumbers() const
{
    std::vector<int> numbers;
    for (std::size_t i = 1; i <= m_enumerated.size(); ++i)
        numbers.push_back(static_cast<int>(i));
    for (const auto& [number, path] : m_assigned)
        numbers.push_back(number);
    // std::unique drops only neighbours that are equal, so the sort must come first. Two
    // enumerated devices with 2 and 7 assigned give 1, 2, 2, 7 and then 1, 2, 7.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace km::serial
