// Loading and saving the reader settings.
#include "capture/OMRParams.h"

#include "platform/CaseBlind.h"

#include <strings.h>

namespace km {

namespace {

// Reads the reader settings from the first source that exists and writes them back to the settings
// file. Load tries the file, then the machine key, then the user key, and does not mix them. The
// file and the user key share readSettings, while the machine key has a stricter reader of its
// own. Save writes only to the file, so once that exists it takes precedence over both keys.
constexpr const char* kSection = "Scanner";
const std::string kScannerKey = std::string(kOmrMachineKey) + "\\Scanner";

} // namespace

// The position in this list is the model number held in m_model, while the settings file stores
// the text. Changing the order changes what the numbers mean, and changing a text makes files
// saved with the old one fall back to model 0.
const std::vector<std::string>& TOMRParams::ModelList()
{
    static const std::vector<std::string> models = {"Scantron iNSIGHT/NCS OpScan", "DRS CD & OMR",
                                                    "Kendata XR5",                 "Scantron Scanmark 2000",
                                                    "Axiome AXM 900",              "Datascan/Scantron 8X00"};
    return models;
}

// Compares without regard to case. A name that is not in the list, such as the default "None" used
// by readSettings, selects model 0.
void TOMRParams::setModelByName(const std::string& name)
{
    const auto& models = ModelList();
    m_model = 0;
    for (std::size_t i = 0; i < models.size(); ++i)
        if (::strcasecmp(models[i].c_str(), name.c_str()) == 0)
            m_model = static_cast<std::uint8_t>(i);
}

void TOMRParams::Load()
{
    Load(ReaderSettingsSource::current());
}

void TOMRParams::Load(const ReaderSettingsSource& source)
{
    if (existsCaseBlind(source.file)) {
        readSettings(ini::IniFile(source.file));
        return;
    }
    const folders::KeyStore machine(source.machineKeys, source.machineKeys);
    // The user key is used only if this key is absent. A machine key that exists is read alone,
    // even if some of its values are missing.
    if (machine.keyExists(kScannerKey)) {
        readMachineKey(machine);
        return;
    }
    readUserKey(folders::KeyStore(source.userKeys, {}));
}

// Most settings pass their current value as the fallback, so a missing entry leaves the member as
// it was. Type and Auto Start differ: without an entry they become model 0 and true, whatever was
// set before.
void TOMRParams::readSettings(const ini::CustomIniFile& ini)
{
    setModelByName(ini.readString(kSection, "Type", "None"));
    m_config = readByteKey(ini, kSection, "Config", m_config);
    m_heads = readByteKey(ini, kSection, "Heads", m_heads);
    m_tracks = readByteKey(ini, kSection, "Tracks", m_tracks);
    m_clockTrack = readByteKey(ini, kSection, "Clock Track", m_clockTrack);
    m_minDark = readByteKey(ini, kSection, "Min. Dark", m_minDark);
    m_minDiff = readByteKey(ini, kSection, "Min. Diff", m_minDiff);
    m_minAdd = readByteKey(ini, kSection, "Min. Add", m_minAdd);
    m_printer = ini.readBool(kSection, "Printer", m_printer);
    m_swapOutput = ini.readBool(kSection, "Swap Output", m_swapOutput);
    m_autoStart = ini.readBool(kSection, "Auto Start", true);
}

void TOMRParams::readMachineKey(const folders::KeyStore& machine)
{
    // Here the model name is in the value "Scanner", not in "Type" as in the settings file and the
    // user key.
    setModelByName(machine.readString(kScannerKey, "Scanner").value_or(""));
    // Config is the one number that may be absent here, in which case the member keeps its value.
    // Save likewise leaves it out for other models than kModelNcs.
    if (machine.valueExists(kScannerKey, "Config"))
        m_config = requiredKeyByte(machine, kScannerKey, "Config");
    m_heads = requiredKeyByte(machine, kScannerKey, "Heads");
    m_tracks = requiredKeyByte(machine, kScannerKey, "Tracks");
    m_clockTrack = requiredKeyByte(machine, kScannerKey, "Clock Track");
    m_minDark = requiredKeyByte(machine, kScannerKey, "Min. Dark");
    m_minDiff = requiredKeyByte(machine, kScannerKey, "Min. Diff");
    m_minAdd = requiredKeyByte(machine, kScannerKey, "Min. Add");
    m_printer = requiredKeyBool(machine, kScannerKey, "Printer");
    m_swapOutput = requiredKeyBool(machine, kScannerKey, "Swap Output");
    m_autoStart = requiredKeyBool(machine, kScannerKey, "Auto Start");
}

void TOMRParams::readUserKey(const folders::KeyStore& user)
{
    // The user's key is read like the settings file: one section per sub-key.
    ini::MemIniFile view;
    if (user.keyExists(kScannerKey)) {
        // Only values that exist are copied, so that readSettings applies its own fallbacks to the
        // rest. A new setting must be added to this list as well, or it will not be read from the
        // user key.
        for (const char* name : {"Type", "Config", "Heads", "Tracks", "Clock Track", "Min. Dark", "Min. Diff",
                                 "Min. Add", "Printer", "Swap Output", "Auto Start"})
            if (const auto value = user.readString(kScannerKey, name))
                view.writeString(kSection, name, *value);
    }
    // Runs even if the key does not exist. The view is then empty, which sets model 0 and auto
    // start and leaves the other members alone.
    readSettings(view);
}

bool TOMRParams::Save(MessageService& messages)
{
    return Save(ReaderSettingsSource::current(), messages);
}

bool TOMRParams::Save(const ReaderSettingsSource& source, MessageService& messages, const WriteAccess& access)
{
    // The helper is given the file and the error text; the function passed to it only fills in the
    // section. Its entry names must match those in readSettings, or a saved value would not be
    // found on the next load.
    return saveReaderSettings(source.file, messages, access, "Cannot save OMR settings.",
                              [this](ini::CustomIniFile& ini) {
                                  // Stored as text, so setModelByName can find the model again.
                                  // m_model must be a valid index of the list, as it is not
                                  // checked here.
                                  ini.writeString(kSection, "Type", ModelList()[m_model]);
                                  if (m_model == kModelNcs)
                                      ini.writeInteger(kSection, "Config", m_config);
                                  ini.writeInteger(kSection, "Heads", m_heads);
                                  ini.writeInteger(kSection, "Tracks", m_tracks);
                                  ini.writeInteger(kSection, "Clock Track", m_clockTrack);
                                  ini.writeInteger(kSection, "Min. Dark", m_minDark);
                                  ini.writeInteger(kSection, "Min. Diff", m_minDiff);
                                  ini.writeInteger(kSection, "Min. Add", m_minAdd);
                                  ini.writeBool(kSection, "Printer", m_printer);
                                  ini.writeBool(kSection, "Swap Output", m_swapOutput);
                                  ini.writeBool(kSection, "Auto Start", m_autoStart);
                              });
}

std::vector<std::string> TOMRParams::GetSettingsText() const
{
    return GetSettingsText(ReaderSettingsSource::current());
}

std::vector<std::string> TOMRParams::GetSettingsText(const ReaderSettingsSource& source) const
{
    // Takes the text from the file and not from the members, so changes that have not been saved
    // do not show.
    return sectionSettingsText(source.file, kSection);
}

} // namespace km
