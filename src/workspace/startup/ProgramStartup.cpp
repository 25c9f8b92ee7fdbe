// Start-up runs on the one GUI thread; each step completes before the next.
#include "workspace/startup/ProgramStartup.h"

#include "foundation/files/BdeTempFilesFix.h"
#include "foundation/services/MessageService.h"
#include "foundation/files/TraceLog.h"
#include "foundation/files/TvPaths.h"
#include "foundation/files/TvVersionInfo.h"
#include "platform/Error.h"
#include "platform/crash/CrashReport.h"
#include "workspace/startup/FirstRunData.h"
#include "workspace/startup/SupportLibrary.h"

namespace km {
namespace {

std::string programVersionLine()
{
    try {
        return "Kestramark " + TTvVersionInfo().GetValue("FileVersion");
    } catch (const Error&) {
        return std::string("Kestramark ") + kVersionNotAvailable;
    }
}

} // namespace

StartupResult ProgramStartup::run(const std::vector<std::string>& args)
{
    // The report file first, so anything that fails from here on is reported.
    crash::installCrashReport(GetBugReportFileName(), programVersionLine());
    StartTraceLog(args);

    const SettingsServices services{m_ports.messages, m_ports.folderPicker, m_ports.keys};
    if (InitSystemRec(*m_settings, args, services) == StartupOutcome::EndProgram)
        return StartupResult::FolderCancelled;
    // The table layer keeps its temporaries beside each table (renames must
    // stay on one file system); the private scratch folder is made here all
    // the same, before any table is opened.
    BdeTempFilesManager();

    if (const auto locked = takeInstanceLock(); locked != StartupResult::Run)
        return locked;
    if (m_ports.support.ShowLicenseAgreement("LicenseAgreement", 1) != 0)
        return StartupResult::AgreementDeclined;
    m_ports.support.ShowSplashAbout(0, kSplashFadeIn); // its result does not stop start-up
    LoadSettings(*m_settings, services);
    // After the settings, so a data folder the operator chose gets the sample sheet.
    SeedShippedData(m_ports.shippedData, GetCommonAppDataFolder(true), m_settings->DatabaseFolder);
    return StartupResult::Run;
}

StartupResult ProgramStartup::takeInstanceLock()
{
    try {
        m_lock = folders::InstanceLock::tryAcquire(kInstanceName);
    } catch (const Error& e) {
        // A broken runtime folder is not a second copy: say what failed.
        m_ports.messages.show(MessageType::Error, std::string("The instance lock cannot be made: ") + e.what(),
                              {MessageButton::OK}, kNoHelpContext);
        return StartupResult::LockFailed;
    }
    if (!m_lock) {
        m_ports.messages.show(MessageType::Custom, "The program is already running.", {MessageButton::OK},
                              kNoHelpContext);
        return StartupResult::AlreadyRunning;
    }
    return StartupResult::Run;
}

void GetProgramFileVersion(SupportLibrary& support, std::string& text)
{
    std::string version;
    if (support.GetVersionText("FileVersion", version) == 0)
        text = version;
}

} // namespace km
