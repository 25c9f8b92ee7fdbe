// Loading and saving the serial-port settings; listing ports and speeds.
#include "capture/ComParams.h"

#include "model/settings/OmrIniFile.h"
#include "platform/CaseBlind.h"

#include <algorithm>

namespace km {

namespace {

// Reads the port settings from the first source that exists, which is the settings file, then the
// machine key, then the user key, and saves them to the file alone. The sources are not merged.
// The free functions below turn a port map into lists and look for the configured port number in
// it. Overloads without a source or a map fetch the current one and pass it on.
constexpr const char* kSection = "Communications";
// The same path is looked up in the machine store and in the user store.
const std::string kCommunicationsKey = std::string(kOmrMachineKey) + "\\Communications";

} // namespace

void TComParams::Load()
{
    Load(ReaderSettingsSource::current());
}

void TComParams::Load(const ReaderSettingsSource& source)
{
    // An existing file settles it, even if it lacks some of the keys: those settings keep their
    // values and the key stores are not asked.
    if (existsCaseBlind(source.file)) {
        readSettings(ini::IniFile(source.file), true);
        return;
    }
    const folders::KeyStore machine(source.machineKeys, source.machineKeys);
    if (machine.keyExists(kCommunicationsKey)) {
        // The machine key names the port by its value "PortNo"; AutoDetectPort
        // and PortNo keep their values.
        m_port = requiredKeyString(machine, kCommunicationsKey, "PortNo");
        m_baud = requiredKeyInteger(machine, kCommunicationsKey, "Baud");
        m_parity = requiredKeyByte(machine, kCommunicationsKey, "Parity");
        m_dataBits = requiredKeyByte(machine, kCommunicationsKey, "DataBits");
        m_stopBits = requiredKeyByte(machine, kCommunicationsKey, "StopBits");
        return;
    }
    // The user's values are copied into an ini in memory so that readSettings serves both sources.
    // Names without a value are left out of it, and without the key it stays empty, so those
    // settings do not change.
    const folders::KeyStore user(source.userKeys, {});
    ini::MemIniFile view;
    if (user.keyExists(kCommunicationsKey)) {
        for (const char* name : {"AutoDetectPort", "Port", "Baud", "Parity", "DataBits", "StopBits"})
            if (const auto value = user.readString(kCommunicationsKey, name))
                view.writeString(kSection, name, *value);
    }
    // PortNo is not among the names copied, so m_portNo is left as it was.
    readSettings(view, false);
}

// Each member is passed as its own default, so a missing key leaves the setting unchanged. On a
// fresh object that is the initial value from the class, such as 38400 for Baud.
void TComParams::readSettings(const ini::CustomIniFile& ini, bool withPortNo)
{
    m_autoDetectPort = ini.readBool(kSection, "AutoDetectPort", m_autoDetectPort);
    m_port = ini.readString(kSection, "Port", m_port);
    if (withPortNo)
        m_portNo = ini.readInteger(kSection, "PortNo", m_portNo);
    m_baud = ini.readInteger(kSection, "Baud", m_baud);
    m_parity = readByteKey(ini, kSection, "Parity", m_parity);
    m_dataBits = readByteKey(ini, kSection, "DataBits", m_dataBits);
    m_stopBits = readByteKey(ini, kSection, "StopBits", m_stopBits);
}

bool TComParams::Save(MessageService& messages)
{
    return Save(ReaderSettingsSource::current(), messages);
}

bool TComParams::Save(const ReaderSettingsSource& source, MessageService& messages, const WriteAccess& access)
{
    // The name follows the number, so 3 gives "COM3" and a Port text loaded earlier is replaced.
    // The member changes even if the write then fails.
    m_port = "COM" + std::to_string(m_portNo);
    return saveReaderSettings(source.file, messages, access, "Cannot save communications settings.",
                              [this](ini::CustomIniFile& ini) {
                                  ini.writeBool(kSection, "AutoDetectPort", m_autoDetectPort);
                                  ini.writeString(kSection, "Port", m_port);
                                  ini.writeInteger(kSection, "PortNo", m_portNo);
                                  ini.writeInteger(kSection, "Baud", m_baud);
                                  ini.writeInteger(kSection, "Parity", m_parity);
                                  ini.writeInteger(kSection, "DataBits", m_dataBits);
                                  ini.writeInteger(kSection, "StopBits", m_stopBits);
                                  // Written only after SetPortDevice: number 3 with device
                                  // /dev/ttyS0 becomes the line COM3=/dev/ttyS0. The pair is kept,
                                  // so later saves write it again.
                                  if (m_portDevice)
                                      ini.writeString("Ports", "COM" + std::to_string(m_portDevice->first),
                                                      m_portDevice->second.string());
                              });
}

std::vector<std::string> TComParams::GetSettingsText() const
{
    return GetSettingsText(ReaderSettingsSource::current());
}

std::vector<std::string> TComParams::GetSettingsText(const ReaderSettingsSource& source) const
{
    return sectionSettingsText(source.file, kSection);
}

std::vector<SerialPortEntry> ListSerialPorts(const serial::PortMap& ports)
{
    std::vector<SerialPortEntry> list;
    for (const int number : ports.portNumbers())
        list.push_back({"COM" + std::to_string(number), number});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return list;
}

serial::PortMap LoadPortMap()
{
    // Only the file matters for the port map, so the two key stores are left empty.
    return LoadPortMap({GetOMRIniFileName(), {}, {}});
}

serial::PortMap LoadPortMap(const ReaderSettingsSource& source)
{
    // Without a file there are no [Ports] lines to pass, and discovery runs without settings.
    if (!existsCaseBlind(source.file))
        return serial::PortMap::discover();
    const ini::IniFile settings(source.file);
    return serial::PortMap::discover(&settings);
}

std::vector<SerialPortEntry> ListSerialPorts()
{
    return ListSerialPorts(LoadPortMap());
}

std::vector<int> ListBaudRates()
{
    std::vector<int> rates;
    // Halving gives 38400, 19200, 9600, 4800 and 2400, and 1200 ends the loop. Each rate goes in
    // at the front, so the list comes out ascending.
    for (int rate = 38400; rate >= 2400; rate /= 2)
        rates.insert(rates.begin(), rate);
    return rates;
}

bool IsConfiguredPortPresent(const ReaderSettingsSource& source, const serial::PortMap& ports)
{
    // A fresh object starts with PortNo 1, and only the file can change that. Without a file, or
    // without the key in it, the port looked for is therefore COM1.
    TComParams params;
    params.Load(source);
    const auto numbers = ports.portNumbers();
    return std::find(numbers.begin(), numbers.end(), params.PortNo()) != numbers.end();
}

bool IsConfiguredPortPresent()
{
    return IsConfiguredPortPresent(ReaderSettingsSource::current(), LoadPortMap());
}

} // namespace km
