// The per-user key store that stands in for the registry: keys are INI
// sections named by their key path, values are the keys of those sections.
#pragma once

#include "platform/folders/FolderSource.h"
#include "platform/ini/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace km::folders {

// Values are read from the user's file first, then from the machine-wide
// file, which is never written. Key paths use "\" as in the registry
// ("Software\Tollvane\OMR\Scanner") and are matched case-blind.
class KeyStore {
public:
    KeyStore(std::filesystem::path userFile, std::filesystem::path machineFile);

    // The store of the running user: "<%AppData%>Tollvane/KeyStore.ini", with
    // "<%SystemRoot%>xdg/Tollvane/KeyStore.ini" as the machine-wide fallback
    // (both under KESTRAMARK_ROOT when that is set).
    static KeyStore forCurrentUser(const FolderSource& folders = systemFolderSource());

    const std::filesystem::path& userFile() const noexcept { return m_userFile; }
    const std::filesystem::path& machineFile() const noexcept { return m_machineFile; }

    // A key exists when either file has its section.
    bool keyExists(std::string_view key) const;
    bool valueExists(std::string_view key, std::string_view name) const;
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    // nullopt when missing or not an integer.
    std::optional<std::int32_t> readInteger(std::string_view key, std::string_view name) const;
    std::optional<bool> readBool(std::string_view key, std::string_view name) const;

    // Writes go to the user's file; its folder is created. Raises FileIoError
    // naming the file when it cannot be written.
    void writeString(std::string_view key, std::string_view name, std::string_view value);
    void writeInteger(std::string_view key, std::string_view name, std::int32_t value);
    void deleteValue(std::string_view key, std::string_view name);
    void deleteKey(std::string_view key);

private:
    const ini::CustomIniFile* holder(std::string_view section, std::string_view name) const;
    ini::IniFile m_user;
    ini::IniFile m_machine;
    std::filesystem::path m_userFile;
    std::filesystem::path m_machineFile;
};

// "Software/Tollvane\\OMR\\" -> "Software\Tollvane\OMR": one "\" between
// parts, none at either end.
std::string normalizeKeyPath(std::string_view key);

} // namespace km::folders
