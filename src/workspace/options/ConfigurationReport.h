// The configuration text a support request carries: the machine, the
// program and its folders and reader settings, one name=value line each.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace km {

struct TSystemRec;

// What the report says about the machine and the running program.
struct SystemFacts {
    std::string computerName;
    std::string userName;
    std::optional<std::string> systemName; // none when the version cannot be read
    std::string servicePack;
    std::string systemFolder;
    std::string systemLibraryFolder;
    std::string applicationTitle;
    std::string applicationFile;
    std::string applicationFileDate; // dd/mm/yyyy
    std::string helpFile;
    std::vector<std::string> arguments; // the program itself first
};

// The running machine and program: host and user names cut to the lengths
// support tools expect, the kernel's name and release, the program file
// and its date.
SystemFacts CurrentSystemFacts(std::string applicationTitle, std::vector<std::string> arguments,
                               std::string helpFile);

// The machine and program part, ending with one "Param n=" per argument.
std::vector<std::string> ConfigurationText(const SystemFacts& facts);

// The program's own part the main window adds: its version, settings file
// and folders, then the reader's [Scanner] and [Communications] sections of
// `readerSettings` as stored (each only its empty line when the file is missing).
void AppendProgramConfiguration(std::vector<std::string>& lines, const std::string& version,
                                const TSystemRec& settings, const std::filesystem::path& readerSettings);

} // namespace km
