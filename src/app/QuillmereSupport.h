// The program's calls of the shared library, through its C exports.
#pragma once

#include "workspace/startup/SupportLibrary.h"

namespace km {

class QuillmereSupport final : public SupportLibrary {
public:
    int ShowLicenseAgreement(std::string_view name, int flags) override;
    int ShowSplashAbout(std::uintptr_t owner, int flags) override;
    int HideSplashAbout(int flags) override;
    int SetSplashCredits(std::string_view text) override;
    int GetVersionText(std::string_view name, std::string& text) override;
    int CheckForUpdates(int userValue, std::uintptr_t owner, int flags) override;
};

} // namespace km
