// Finding tollomr.ini and reading the capture method from it.
#include "model/settings/OmrIniFile.h"

#include "foundation/files/TvPaths.h"
#include "platform/CaseBlind.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <optional>

namespace km {

namespace {

// Returns a reference to the one kept name, so that the search and the forgetting act on the same
// object. An empty optional means no search has been made yet.
std::optional<std::filesystem::path>& keptName()
{
    static std::optional<std::filesystem::path> name;
    return name;
}

} // namespace

std::filesystem::path GetOMRIniFileName()
{
    auto& kept = keptName();
    if (!kept)
        kept = FindFile({"tollomr.ini"},
                        {"%CommonAppData%\\%CompanyName%\\Common\\", "%CommonAppData%\\%CompanyName%\\",
                         "%CommonAppData%\\%CompanyName%\\%ProductName%\\All Versions\\", "%AppData%\\%CompanyName%\\",
                         "%AppDir%\\", "%ProgramFiles%\\Tollvane\\Kestramark", "%SystemRoot%"},
                        kFindFileCopy | kFindFileFirstWritable);
    return *kept;
}

void ForgetOMRIniFileName()
{
    keptName().reset();
}

std::uint8_t CaptureDevice()
{
    // Only the file's name is kept between calls; the file is opened anew each time, so a changed
    // Device takes effect on the next call without ForgetOMRIniFileName.
    const auto file = GetOMRIniFileName();
    if (!existsCaseBlind(file))
        return 1;
    const ini::IniFile omr(file);
    return static_cast<std::uint8_t>(std::clamp(omr.readInteger("Capture", "Device", 1), 0, 255));
}

} // namespace km
