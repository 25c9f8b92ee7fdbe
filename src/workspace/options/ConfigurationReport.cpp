/*
 * Gathers facts about the running machine and program and turns them into name=value lines for a
 * support request. CurrentSystemFacts asks the operating system and leaves a fact empty when its
 * call fails, so the report still comes out. ConfigurationText lays the facts out under two
 * headings, and AppendProgramConfiguration then adds to the same list, carrying on in its last
 * section.
 */
#include "workspace/options/ConfigurationReport.h"

#include "capture/ReaderSettingsFile.h"
#include "foundation/services/RegionalSettings.h"
#include "model/settings/KMGlob.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <ctime>

namespace km {

namespace {

constexpr std::size_t kComputerNameLength = 15;
constexpr std::size_t kUserNameLength = 80;

// A limit, not a padding: "examination-server" with length 15 becomes "examination-ser", and
// shorter text comes back unchanged.
std::string cut(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

SystemFacts CurrentSystemFacts(std::string applicationTitle, std::vector<std::string> arguments, std::string helpFile)
{
    SystemFacts facts;
    // The array starts zeroed and the call gets one byte less than its size, so the text ends in a
    // zero even when a long name is cut off.
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0)
        facts.computerName = cut(host.data(), kComputerNameLength);
    // The entry lies in storage that a later lookup may overwrite, so the name is copied out at
    // once.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name)
        facts.userName = cut(user->pw_name, kUserNameLength);
    utsname system{};
    if (::uname(&system) == 0) {
        facts.systemName = std::string(system.sysname) + " " + system.release;
        facts.servicePack = system.version;
    }
    facts.systemFolder = "/";
    facts.systemLibraryFolder = "/usr/lib";
    facts.applicationTitle = std::move(applicationTitle);
    // With an error code the lookup does not throw; on failure both the program file and its date
    // stay empty.
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        facts.applicationFile = program.string();
        struct stat info {};
        tm local{};
        // tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
        if (::stat(program.c_str(), &info) == 0 && ::localtime_r(&info.st_mtime, &local))
            facts.applicationFileDate = formatDate("dd/mm/yyyy", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
    facts.helpFile = std::move(helpFile);
    facts.arguments = std::move(arguments);
    return facts;
}

std::vector<std::string> ConfigurationText(const SystemFacts& facts)
{
    // The section and key names stay as support's tools read them.
    std::vector<std::string> lines{"[Windows Configuration]", "Computer Name=" + facts.computerName,
                                   "User Name=" + facts.userName};
    // Without a system name the whole line is left out, the service pack with it.
    if (facts.systemName)
        lines.push_back("Windows Version=" + *facts.systemName + " " + facts.servicePack);
    lines.push_back("Windows Folder=" + facts.systemFolder);
    lines.push_back("Windows System Folder=" + facts.systemLibraryFolder);
    lines.emplace_back();
    lines.push_back("[" + facts.applicationTitle + " Configuration]");
    lines.push_back("Application Title=" + facts.applicationTitle);
    lines.push_back("Application File Name=" + facts.applicationFile);
    lines.push_back("Application File Date=" + facts.applicationFileDate);
    lines.push_back("Help File=" + facts.helpFile);
    for (std::size_t n = 0; n < facts.arguments.size(); ++n)
        lines.push_back("Param " + std::to_string(n) + "=" + facts.arguments[n]);
    return lines;
}

void AppendProgramConfiguration(std::vector<std::string>& lines, const std::string& version,
                                const TSystemRec& settings, const std::filesystem::path& readerSettings)
{
    // No heading is written here: after ConfigurationText these lines fall under the application's
    // own section.
    lines.push_back("Version=" + version);
    lines.push_back("Ini File=" + settings.SettingsFile.string());
    lines.push_back("Database Folder=" + settings.DatabaseFolder.string());
    lines.push_back("Response File Folder=" + settings.ResponseFolder.string());
    lines.push_back("Import File Folder=" + settings.ImportFolder.string());
    lines.push_back("Item Vault File Folder=" + settings.ItemVaultFolder.string());
    for (const char* section : {"Scanner", "Communications"}) {
        lines.emplace_back();
        for (auto& line : sectionSettingsText(readerSettings, section))
            lines.push_back(std::move(line));
    }
}

} // namespace km
