// Texts cross the library's edge as zero-terminated copies; texts it hands
// back are copied at once, since the library keeps them only until its next call.
#include "app/QuillmereSupport.h"

#include "supportlib/Quillmere.h"

#include <string>

namespace km {

int QuillmereSupport::ShowLicenseAgreement(std::string_view name, int flags)
{
    return ::ShowLicenseAgreement(std::string(name).c_str(), flags);
}

int QuillmereSupport::ShowSplashAbout(std::uintptr_t owner, int flags)
{
    return ::ShowSplashAbout(static_cast<intptr_t>(owner), flags);
}

int QuillmereSupport::HideSplashAbout(int flags)
{
    return ::HideSplashAbout(flags);
}

int QuillmereSupport::SetSplashCredits(std::string_view text)
{
    return ::SetSplashCredits(std::string(text).c_str());
}

int QuillmereSupport::GetVersionText(std::string_view name, std::string& text)
{
    const char* value = nullptr;
    const int result = ::GetVersionText(std::string(name).c_str(), &value);
    if (result == 0 && value)
        text = value;
    return result;
}

int QuillmereSupport::CheckForUpdates(int userValue, std::uintptr_t owner, int flags)
{
    return ::CheckForUpdates(userValue, static_cast<intptr_t>(owner), flags);
}

} // namespace km
