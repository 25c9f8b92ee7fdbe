// The program's start-up up to the main window, in its fixed order: crash
// report, trace log, settings record (the data-folder prompt may show),
// single-instance lock, licence agreement, splash, settings.
#pragma once

#include "model/settings/KMGlob.h"
#include "platform/folders/InstanceLock.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class FolderPicker;
class KeyState;
class MessageService;
class SupportLibrary;

struct StartupPorts {
    MessageService& messages;
    FolderPicker& folderPicker;
    const KeyState& keys;
    SupportLibrary& support;
    // What the program ships, copied into the user's folders when missing.
    std::filesystem::path shippedData;
};

enum class StartupResult {
    Run,               // the main window may be created
    FolderCancelled,   // the operator cancelled the data-folder prompt
    AlreadyRunning,    // another copy holds the instance lock
    AgreementDeclined, // the licence agreement was not accepted
    LockFailed,        // the instance lock could not be made at all
};

class ProgramStartup {
public:
    explicit ProgramStartup(StartupPorts ports) : m_ports(ports) {}

    // Runs every step before the main window. Nothing is saved on an early end.
    StartupResult run(const std::vector<std::string>& args);

    TSystemRec& settings() noexcept { return *m_settings; }

    // The instance name, as the program's title.
    static constexpr const char* kInstanceName = "Kestramark";

private:
    StartupResult takeInstanceLock();

    StartupPorts m_ports;
    std::unique_ptr<TSystemRec> m_settings = std::make_unique<TSystemRec>();
    std::optional<folders::InstanceLock> m_lock;
};

// The version text of the program file, as the About window and the
// configuration report show it; `text` unchanged when the library has none.
void GetProgramFileVersion(SupportLibrary& support, std::string& text);

} // namespace km
