// The process-wide configuration object: the host program's names and
// versions, the splash window's texts and button action, the update settings.
#pragma once

#include "foundation/files/TvVersionInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace km::qm {

// The splash button's action receives the splash window.
using SplashButtonProc = void (*)(void* splash);
// The update callback receives user data, flags, message and result code.
using UpdateCallbackProc = void (*)(std::int32_t userData, std::int32_t flags, const char* message, std::int32_t result);

struct TqmConfiguration {
    // The host program file's version block; absent when the host has none.
    std::optional<TTvVersionInfo> versionInfo;
    std::string AppName = "Unknown";
    std::string Vendor = "Tollvane";
    std::string AppVersion = "1.0";
    // None means the credits dialog, the default action.
    SplashButtonProc SplashButtonAction = nullptr;
    std::string SplashCopyright;
    std::string SplashCredits;
    std::string SplashImageResource;
    std::string SplashBeta;
    std::string SplashModules;
    std::string SplashVersion;
    std::string UpdateAppCode;
    UpdateCallbackProc UpdateCallback = nullptr;
    std::string UpdateVersion;
};

void SetDefaults(TqmConfiguration& configuration);

// Keeps the file's version block (none when the file carries none) and, when
// there is one, sets AppName, Vendor, AppVersion, UpdateAppCode and
// UpdateVersion from it.
void ReadVersionInfo(TqmConfiguration& configuration, const std::filesystem::path& file);

// The value of a version string, the key matched case-blind; nullopt when
// no line has that key.
std::optional<std::string> versionValue(const TTvVersionInfo& info, std::string_view key);

// "3.0.0.0" -> "3.0": the major and minor parts; "1.0" when the major is empty.
std::string appVersionOf(std::string_view productVersion);

// AppVersion up to its first "." followed by ".0"; unchanged when it has no
// "." or begins with one ("3.2" -> "3.0", "7" -> "7").
std::string GetMajorVersion(std::string_view appVersion);

} // namespace km::qm
