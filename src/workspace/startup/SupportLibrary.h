// What the program calls of the shared library Quillmere: the licence
// agreement, the splash and About window, version texts and the update check.
// The program's windows talk to it through this interface so that start-up
// and the main window run in tests without the library's windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

class SupportLibrary {
public:
    virtual ~SupportLibrary() = default;
    // 0 when the agreement was accepted (now or before); anything else ends start-up.
    virtual int ShowLicenseAgreement(std::string_view name, int flags) = 0;
    virtual int ShowSplashAbout(std::uintptr_t owner, int flags) = 0;
    virtual int HideSplashAbout(int flags) = 0;
    virtual int SetSplashCredits(std::string_view text) = 0;
    // 0 and the text when the program's version block has the entry.
    virtual int GetVersionText(std::string_view name, std::string& text) = 0;
    virtual int CheckForUpdates(int userValue, std::uintptr_t owner, int flags) = 0;
};

// Flags the program passes.
inline constexpr int kSplashFadeIn = 1;
inline constexpr int kAboutFlags = 13;        // fade in, click to close, button
inline constexpr int kUpdateCheckAtStart = 7; // silent, only when due, in the background

} // namespace km
