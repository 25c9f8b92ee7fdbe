// Shared reading and saving of the reader settings file.
#include "capture/ReaderSettingsFile.h"

#include "foundation/files/TvPaths.h"
#include "model/settings/OmrIniFile.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"

#include <system_error>

namespace km {

// Locates the reader settings, reads single values from the ini file or the key store, and saves
// through one guarded path. An unusable ini byte falls back to the caller's value, whereas the
// key-store readers throw Error through missingValue. Saving consults a WriteAccess first and
// reports a refusal or an Error as a message and a false result. The default access accepts a file
// that cannot be written itself as long as its folder can.
bool defaultWriteAccess(const std::filesystem::path& file)
{
    return CanWriteIniFile(file) || IsDirWritable(file.parent_path());
}

ReaderSettingsSource ReaderSettingsSource::current()
{
    const auto store = folders::KeyStore::forCurrentUser();
    return {GetOMRIniFileName(), store.machineFile(), store.userFile()};
}

std::uint8_t readByteKey(const ini::CustomIniFile& ini, std::string_view section, std::string_view key,
                         std::uint8_t current)
{
    const auto value = ini.readInteger(section, key, current);
    // The range is tested before the cast, which would wrap: 300 would become 44 instead of
    // keeping the current value.
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : current;
}

namespace {

// Never returns, so the callers may dereference their optional right after the check.
[[noreturn]] void missingValue(std::string_view key, std::string_view name)
{
    throw Error("The value \"" + std::string(name) + "\" is missing or invalid under the key \"" +
                folders::normalizeKeyPath(key) + "\".");
}

} // namespace

std::int32_t requiredKeyInteger(const folders::KeyStore& store, std::string_view key, std::string_view name)
{
    const auto value = store.readInteger(key, name);
    if (!value)
        missingValue(key, name);
    return *value;
}

std::uint8_t requiredKeyByte(const folders::KeyStore& store, std::string_view key, std::string_view name)
{
    const auto value = requiredKeyInteger(store, key, name);
    // Out of range is reported just like missing; a plain cast would turn 256 into 0.
    if (value < 0 || value > 255)
        missingValue(key, name);
    return static_cast<std::uint8_t>(value);
}

bool requiredKeyBool(const folders::KeyStore& store, std::string_view key, std::string_view name)
{
    const auto value = store.readBool(key, name);
    if (!value)
        missingValue(key, name);
    return *value;
}

std::string requiredKeyString(const folders::KeyStore& store, std::string_view key, std::string_view name)
{
    const auto value = store.readString(key, name);
    if (!value)
        missingValue(key, name);
    return *value;
}

std::vector<std::string> sectionSettingsText(const std::filesystem::path& file, std::string_view section)
{
    std::vector<std::string> lines;
    // No file gives no lines at all, while a file without entries in the section still gives the
    // header line.
    if (!existsCaseBlind(file))
        return lines;
    const ini::IniFile ini(file);
    lines.push_back("[" + std::string(section) + "]");
    for (auto& line : ini.readSectionValues(section))
        lines.push_back(std::move(line));
    return lines;
}

bool saveReaderSettings(const std::filesystem::path& file, MessageService& messages, const WriteAccess& access,
                        std::string_view refusal, const std::function<void(ini::CustomIniFile&)>& write)
{
    std::error_code ignored;
    try {
        GetCompanyCommonAppDataFolder();
    } catch (const std::exception&) {
        // Only a place the file may go; the file's own folder decides below.
    }
    // The error code overload keeps a failure from throwing. This comes before the access check
    // because the default check may test the parent folder, which has to exist by then.
    std::filesystem::create_directories(file.parent_path(), ignored);
    if (!access(file)) {
        messages.show(MessageType::Error,
                      std::string(refusal) + "\r\nYou do not have write access to the file " + file.string(),
                      {MessageButton::OK}, kNoHelpContext);
        return false;
    }
    try {
        ini::IniFile ini(file);
        ini.apply(write);
        // Only Error becomes a message and false; another exception type passes on to the caller.
        return true;
    } catch (const Error& e) {
        messages.show(MessageType::Error, std::string(refusal) + "\r\n" + e.what(), {MessageButton::OK},
                      kNoHelpContext);
        return false;
    }
}

} // namespace km
