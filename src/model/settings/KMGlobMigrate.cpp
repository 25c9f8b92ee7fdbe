// The one-time move of data files out of program and system folders into
// the per-user folders.
#include "model/settings/KMGlob.h"

#include "foundation/services/MessageService.h"
#include "platform/CaseBlind.h"

#include <initializer_list>
#include <system_error>

namespace km {

namespace fs = std::filesystem;

namespace {

// The migration copies database, response and import files into the default folders and points the
// settings record at them; the source files stay where they are. MigrateDataFolders takes the
// three groups in turn through one Migration object, whose two copy methods call copyMatching mask
// by mask. They share one flag, so the operator sees at most one warning. At the end Upgraded is
// set and saved, which keeps LoadSettings from starting the migration again.
enum class CopyResult { Copied, NothingMatched, Failed };

// Copies the files of `source` matching `mask` into `target`. A file that
// already exists there is kept as it is: an older copy never replaces it.
CopyResult copyMatching(const fs::path& source, std::string_view mask, const fs::path& target)
{
    const auto files = filesMatching(source, mask);
    // Returns before the target folder is created, so a mask without matches leaves no empty
    // folder behind.
    if (files.empty())
        return CopyResult::NothingMatched;
    std::error_code ec;
    // The error code is not tested here; if the folder is missing, the copies below fail and
    // report it.
    fs::create_directories(target, ec);
    bool failed = false;
    for (const auto& file : files) {
        const auto placed = spellingForNew(target / file.filename());
        // A file already in place does not count as a failure, so a group whose files all exist in
        // the target still gives Copied.
        if (existsCaseBlind(placed))
            continue;
        // One failure marks the whole mask as Failed, but the remaining files are still tried.
        if (!fs::copy_file(file, placed, fs::copy_options::none, ec))
            failed = true;
    }
    return failed ? CopyResult::Failed : CopyResult::Copied;
}

class Migration {
public:
    explicit Migration(MessageService& messages) : m_messages(messages) {}

    // The first mask decides; the others follow when it copied anything.
    bool copyGroup(const fs::path& source, std::initializer_list<std::string_view> masks, const fs::path& target)
    {
        auto it = masks.begin();
        const auto first = copyMatching(source, *it, target);
        if (first == CopyResult::Failed)
            warn(source, target);
        // NothingMatched and Failed both give false, and the caller then keeps its present folder.
        if (first != CopyResult::Copied)
            return false;
        for (++it; it != masks.end(); ++it)
            if (copyMatching(source, *it, target) == CopyResult::Failed)
                warn(source, target);
        return true;
    }

    // Every mask in turn; a failed copy stops the rest.
    void copyEach(const fs::path& source, std::initializer_list<std::string_view> masks, const fs::path& target)
    {
        for (const auto mask : masks) {
            // A mask that matches nothing does not stop the loop; only a failure does.
            if (copyMatching(source, mask, target) == CopyResult::Failed) {
                warn(source, target);
                return;
            }
        }
    }

private:
    void warn(const fs::path& source, const fs::path& target)
    {
        if (m_warned)
            return;
        m_warned = true;
        m_messages.show(MessageType::Warning,
                        "Some files in \"" + source.string() + "\" could not be copied to \"" + target.string()
                            + "\". Please copy them yourself.",
                        {MessageButton::OK}, kNoHelpContext);
    }

    MessageService& m_messages;
    bool m_warned = false;
};

} // namespace

void MigrateDataFolders(TSystemRec& sys, MessageService& messages)
{
    Migration migration(messages);
    // Kept as a copy because DatabaseFolder may change in the next step, while the response and
    // import steps still need the old folder.
    const fs::path old = sys.DatabaseFolder;

    if (old != sys.DefaultDataFolder
        && migration.copyGroup(old, {"exams.*", "gradschm.*", "*.dec", "*.sdf", "*.sdn"}, sys.DefaultDataFolder))
        sys.DatabaseFolder = sys.DefaultDataFolder;

    // A response folder equal to the default names no older place, so the old database folder is
    // searched for responses instead.
    const fs::path responses = sys.ResponseFolder != sys.DefaultResponseFolder ? sys.ResponseFolder : old;
    // The tests run left to right, so nothing is copied unless the source lies in a program or
    // system folder and differs from the target.
    if (IsInProgramOrSystemFolder(responses) && responses != sys.DefaultResponseFolder
        && migration.copyGroup(responses, {"*.res", "*.rst", "*.rsx", "*.dbf", "*.dbt", "*.mdx"},
                               sys.DefaultResponseFolder))
        sys.ResponseFolder = sys.DefaultResponseFolder;

    const fs::path imports = sys.ImportFolder != sys.DefaultImportFolder ? sys.ImportFolder : old;
    if (IsInProgramOrSystemFolder(imports) && imports != sys.DefaultImportFolder) {
        migration.copyEach(imports, {"*.txt", "*.csv", "*.rtf", "*.pdf", "*.xls", "*.prn", "*.zip", "*.htm*", "*.exp", "*.exm"},
                           sys.DefaultImportFolder);
        // Unlike the two groups above, the folder changes whatever the copying gave, even when no
        // file matched.
        sys.ImportFolder = sys.DefaultImportFolder;
    }

    // Must be set before the save below, which writes this flag together with the database folder,
    // perhaps changed above.
    sys.Upgraded = true;
    SaveDatabaseFolder(sys);
}

} // namespace km
