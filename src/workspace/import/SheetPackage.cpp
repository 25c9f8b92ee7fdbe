// The package goes through the zip layer into a private folder inside the
// data folder, so that it is checked whole before any file of the data folder
// changes, and each file then moves into place with a rename on the same
// file system.
#include "workspace/import/SheetPackage.h"

#include "foundation/files/FakeXceedZip.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/StringUtils.h"
#include "model/settings/KMGlob.h"
#include "platform/CaseBlind.h"
#include "workspace/import/PrivateFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace km {
namespace {

// A type of its own, so that the catch in ImportSheetPackage takes refusals by checkNames and no
// other exception.
class PackageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Files a sheet package may not replace: the program's settings and
// definitions, and the tables of the data folder with their indexes and memos.
bool isProtected(const TSystemRec& sys, const std::string& name)
{
    // The extension alone decides for tables, so CAND.DBF is refused whatever its base name is and
    // whether or not such a table exists.
    const auto extension = fs::path(name).extension().string();
    for (const char* table : {".dbf", ".mdx", ".dbt"})
        if (sameNameCaseBlind(extension, table))
            return true;
    // Only the file name is compared, since unpacked files carry no folder. A path that is not set
    // is passed over.
    for (const auto* own : {&sys.SettingsFile, &sys.DefinitionsFile})
        if (!own->empty() && sameNameCaseBlind(name, own->filename().string()))
            return true;
    return false;
}

std::vector<std::string> unpackedNames(const fs::path& folder)
{
    std::vector<std::string> names;
    // symlink_status looks at the entry itself, so a link is left out even when it points to a
    // regular file. Folders are left out too and not entered.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.symlink_status().type() == fs::file_type::regular)
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting gives the refusal text and the moves a fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

void checkNames(const TSystemRec& sys, const fs::path& package, const std::vector<std::string>& names)
{
    // All protected names are gathered first, so one message lists them together, as in "a.dbf,
    // b.mdx".
    std::string refused;
    for (const auto& name : names)
        if (isProtected(sys, name))
            refused += (refused.empty() ? "" : ", ") + name;
    if (!refused.empty())
        throw PackageRefused("The sheet package " + package.filename().string()
                             + " cannot be imported: a sheet package may not replace " + refused + ".");
    // A file cannot be renamed over a folder. Finding this out here stops the import before the
    // first file has moved.
    for (const auto& name : names) {
        struct stat st {};
        if (::lstat((sys.DatabaseFolder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw PackageRefused("The sheet package " + package.filename().string() + " cannot be imported: "
                                 + (sys.DatabaseFolder / name).string() + " is a folder.");
    }
}

} // namespace

FileDialogRequest SheetPackageRequest()
{
    return {"Import Sheet Definition File", "Sheet Definition Files|*.km", {}, "km"};
}

SheetPackageResult ImportSheetPackage(const TSystemRec& sys, const fs::path& package, MessageService& messages,
                                      const std::function<void()>& reload)
{
    // Shows the text and hands back a default result, so each failing step can report and return
    // in one statement.
    const auto fail = [&messages](std::string_view text) {
        messages.show(MessageType::Error, text, {MessageButton::OK}, kNoHelpContext);
        return SheetPackageResult{};
    };
    std::size_t files = 0;
    {
        // The inner block ends the private folder's life before reload runs. The folder is made
        // inside the data folder because rename does not work across file systems.
        std::unique_ptr<PrivateFolder> unpacked;
        try {
            unpacked = std::make_unique<PrivateFolder>(sys.DatabaseFolder, ".sheetpackage-");
        } catch (const std::exception& e) {
            ShowErrorDetails(messages, "Error accessing directory: " + sys.DatabaseFolder.string(), &e,
                             kNoHelpContext);
            return {};
        }
        TFakeXceedZip zip;
        zip.ArchiveType = xatZip; // whatever the file's extension
        zip.ZipFileName = package.string();
        zip.ExtractDirectory = unpacked->path().string();
        // Folder parts stored in the package are dropped, so its files land directly in the
        // private folder, the one level that unpackedNames reads.
        zip.UsePaths = false;
        zip.Overwrite = xowAlways;
        if (zip.Extract(xecExtract) == xerError)
            return fail(zip.LastErrorText());
        const auto names = unpackedNames(unpacked->path());
        // Has to stay between unpacking and the first rename: up to here no existing file of the
        // data folder has been replaced.
        try {
            checkNames(sys, package, names);
        } catch (const PackageRefused& e) {
            return fail(e.what());
        }
        for (const auto& name : names) {
            const auto target = sys.DatabaseFolder / name;
            // rename replaces an existing file of that name in one step, so a reader finds either
            // the old sheet file or the new one.
            if (std::rename((unpacked->path() / name).c_str(), target.c_str()) != 0)
                return fail("Cannot import " + target.string() + ": " + std::generic_category().message(errno));
        }
        files = names.size();
    }
    // Counted on both sides of reload, which is expected to refill the registry; the difference is
    // the number of new sheets.
    const auto before = sys.SheetRegistry.Count();
    reload();
    const auto after = sys.SheetRegistry.Count();
    SheetPackageResult result;
    // The two outcomes count different things. From 12 sheets to 14 gives Imported with 2; three
    // files that leave the registry at 12 give Updated with 3, the number of files moved.
    if (after > before) {
        result = {SheetPackageOutcome::Imported, static_cast<int>(after - before)};
        messages.show(MessageType::Information, "Imported sheets: " + std::to_string(result.count),
                      {MessageButton::OK}, kNoHelpContext);
    } else {
        result = {SheetPackageOutcome::Updated, static_cast<int>(files)};
        messages.show(MessageType::Information, "Updated sheet files: " + std::to_string(result.count),
                      {MessageButton::OK}, kNoHelpContext);
    }
    return result;
}

} // namespace km
