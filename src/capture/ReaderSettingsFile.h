// What the reader settings objects share: where the file and the read-only
// key-store fallback are, byte keys read safely, and the guarded save.
#pragma once

#include "foundation/services/MessageService.h"
#include "platform/folders/KeyStore.h"
#include "platform/ini/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// Whether a settings file may be written; the default asks the file system
// (CanWriteIniFile on the file, else IsDirWritable on its folder).
using WriteAccess = std::function<bool(const std::filesystem::path& file)>;
bool defaultWriteAccess(const std::filesystem::path& file);

// Where the reader settings come from: the settings file and, while it does
// not exist, the machine-wide and the per-user key store (never written).
struct ReaderSettingsSource {
    std::filesystem::path file;
    std::filesystem::path machineKeys;
    std::filesystem::path userKeys;

    // tollomr.ini as GetOMRIniFileName finds it and the running user's key store.
    static ReaderSettingsSource current();
};

inline constexpr std::string_view kOmrMachineKey = "Software\\Tollvane\\OMR";

// A byte-sized key; a value outside 0..255 (or not a number) keeps `current`.
std::uint8_t readByteKey(const ini::CustomIniFile& ini, std::string_view section, std::string_view key,
                         std::uint8_t current);
// The same for a key-store value that must exist (a machine key's values).
std::int32_t requiredKeyInteger(const folders::KeyStore& store, std::string_view key, std::string_view name);
std::uint8_t requiredKeyByte(const folders::KeyStore& store, std::string_view key, std::string_view name);
bool requiredKeyBool(const folders::KeyStore& store, std::string_view key, std::string_view name);
std::string requiredKeyString(const folders::KeyStore& store, std::string_view key, std::string_view name);

// "[Section]" and the section's lines as stored; empty when the file is missing.
std::vector<std::string> sectionSettingsText(const std::filesystem::path& file, std::string_view section);

// Makes the folders, then writes with `write` in one batch when `access`
// allows; otherwise shows `refusal` + the file name. A write that fails on
// the way is reported too, so the operator never believes a lost save.
// True when the settings reached the file.
bool saveReaderSettings(const std::filesystem::path& file, MessageService& messages, const WriteAccess& access,
                        std::string_view refusal, const std::function<void(ini::CustomIniFile&)>& write);

} // namespace km
