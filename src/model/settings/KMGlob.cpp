// Start-up of the settings record: the definitions file, the database
// folder, the settings file, and loading and saving the settings.
#include "model/settings/KMGlob.h"

#include "foundation/services/FolderPicker.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"
#include "foundation/files/TvPathFunctions.h"
#include "foundation/files/TvPaths.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "platform/folders/FolderSource.h"
#include "platform/ini/IniFile.h"

namespace km {

namespace fs = std::filesystem;

namespace {

// Start-up finds the definitions file, takes the database folder from it, asking until one exists,
// and then searches for the settings file. InitSystemRec runs that chain, and each step fills
// fields of the shared TSystemRec that the next one reads. LoadSettings must come later, because
// it opens sys.SettingsFile; SaveSettings writes back to the same path. While Upgraded is false,
// LoadSettings ends with the data migration, which sets the flag and stores it through
// SaveDatabaseFolder.
bool folderExists(const fs::path& folder)
{
    std::error_code ec;
    const auto found = resolveExisting(folder);
    return found && fs::is_directory(*found, ec);
}

std::string withProductName(const char* extension)
{
    return GetProductName() + extension;
}

// The folders where the settings files may lie, after the first one(s).
std::vector<std::string> laterSettingsFolders(const TSystemRec& sys)
{
    return {sys.DefaultDataFolder.string(), GetAppFolder().string(), "%ProgramFiles%\\Tollvane\\Kestramark",
            "%ProgramFiles%\\Kestramark", "%SystemRoot%"};
}

} // namespace

StartupOutcome InitSystemRec(TSystemRec& sys, const std::vector<std::string>& args, SettingsServices services)
{
    sys.FormSettings.Section = "Form";
    sys.Upgraded = false;
    sys.SettingsFile.clear();
    // Must be set before the FindFile call below, because laterSettingsFolders puts this folder at
    // the head of its list.
    sys.DefaultDataFolder = GetCommonAppDataFolder(true);
    // The fallback when the definitions file has no Database key: LoadDatabaseFolder then tests
    // this folder.
    sys.DatabaseFolder = sys.DefaultDataFolder;
    sys.Switches = SplitSwitches(args);
    sys.DefinitionsFile = FindFile({withProductName(".def"), "KMWIN.def"}, laterSettingsFolders(sys),
                                   kFindFileCopy | kFindFileFirstWritable);
    return LoadDatabaseFolder(sys, services);
}

StartupOutcome LoadDatabaseFolder(TSystemRec& sys, SettingsServices services)
{
    ini::IniFile definitions(sys.DefinitionsFile);
    if (definitions.valueExists("Folder", "Database"))
        sys.DatabaseFolder = PathDecode(definitions.readString("Folder", "Database", ""));

    bool chosen = false;
    // Each pick is tested again, so the loop ends only with an existing folder or a cancel. The
    // picker is handed the folder that was just rejected.
    while (!folderExists(sys.DatabaseFolder)) {
        services.messages.show(MessageType::Warning,
                               "Please select a valid " + GetProductName() + " database folder. By default it is \""
                                   + sys.DefaultDataFolder.string() + "\".",
                               {MessageButton::OK}, kNoHelpContext);
        const auto picked = services.folderPicker.selectDirectory("Select a directory", sys.DatabaseFolder);
        // Cancelling returns before LocateSettingsFile, so SettingsFile is still empty when called
        // from InitSystemRec.
        if (!picked)
            return StartupOutcome::EndProgram;
        sys.DatabaseFolder = folders::withTrailingSeparator(*picked);
        chosen = true;
    }
    // Takes over the path that resolveExisting found, so the prefix test below and the comparisons
    // in the migration work on that form.
    if (const auto onDisk = resolveExisting(sys.DatabaseFolder))
        sys.DatabaseFolder = folders::withTrailingSeparator(*onDisk);

    if (chosen) {
        // Stored as chosen, without path macros.
        try {
            definitions.writeString("Folder", "Database", toStoredPath(sys.DatabaseFolder.string()));
        } catch (const FileIoError& e) {
            // A failed write only warns; the chosen folder still holds for this run.
            services.messages.show(MessageType::Warning, e.what(), {MessageButton::OK}, kNoHelpContext);
        }
    }
    // Without a stored value the final folder decides. With %ProgramFiles% as C:\Program Files, a
    // database in C:\Program Files\Kestramark gives false and one in D:\Exams gives true.
    sys.Upgraded = definitions.readBool("Folder", "Upgraded", !IsInProgramOrSystemFolder(sys.DatabaseFolder));
    LocateSettingsFile(sys);
    return StartupOutcome::Continue;
}

void LocateSettingsFile(TSystemRec& sys)
{
    // Before the upgrade the default data folder comes ahead of the database folder. Afterwards
    // the database folder fills both places.
    std::vector<std::string> folderList{(sys.Upgraded ? sys.DatabaseFolder : sys.DefaultDataFolder).string(),
                                        sys.DatabaseFolder.string()};
    for (auto& later : laterSettingsFolders(sys))
        folderList.push_back(std::move(later));
    sys.SettingsFile = FindFile({withProductName(".ini"), "KMWIN.ini"}, folderList, kFindFileCopy | kFindFileFirstWritable);
}

void SaveDatabaseFolder(TSystemRec& sys)
{
    ini::IniFile definitions(sys.DefinitionsFile);
    // Folder and flag are written in one apply call, so they go out together.
    definitions.apply([&](ini::CustomIniFile& ini) {
        ini.writeString("Folder", "Database", PathEncode(sys.DatabaseFolder.string()));
        ini.writeBool("Folder", "Upgraded", sys.Upgraded);
    });
}

void LoadSettings(TSystemRec& sys, SettingsServices services)
{
    sys.RepairMode = services.keys.ctrlDown() && services.keys.shiftDown();
    // The defaults must be in place before MigrateDataFolders, which compares the folders in use
    // with them and copies into them.
    sys.DefaultResponseFolder = GetMyDocumentsFolder(true, "My Exams");
    sys.DefaultImportFolder = GetMyDocumentsFolder(true);
    sys.DefaultItemVaultFolder = PathDecode("%MyDocuments%\\ItemVault");
    const ini::IniFile settings(sys.SettingsFile);
    ReadSettingsKeys(sys, settings);
    // Runs after the keys are read, because the migration may replace the response and import
    // folders just loaded.
    if (!sys.Upgraded)
        MigrateDataFolders(sys, services.messages);
}

void SaveSettings(const TSystemRec& sys)
{
    ini::IniFile settings(sys.SettingsFile);
    settings.apply([&](ini::CustomIniFile& ini) { WriteSettingsKeys(sys, ini); });
}

bool IsInProgramOrSystemFolder(const fs::path& path)
{
    const std::string text = path.string();
    for (const char* macro : {"%ProgramFiles%", "%SystemRoot%"}) {
        const std::string folder = PathDecode(macro).string();
        // Every text starts with an empty one, so without the empty check a macro that expands to
        // nothing would match every path.
        if (!folder.empty() && text.starts_with(folder))
            return true;
    }
    return false;
}

fs::path TipsFileName()
{
    for (const auto& folder : {GetCommonAppDataFolder(true), GetAppFolder()})
        if (const auto found = resolveExisting(folder / "kmtips.tpf"))
            return *found;
    return {};
}

} // namespace km
