// The product folders built from path macros, and the settings-file search.
#include "foundation/files/TvPaths.h"

#include "foundation/files/TvPathFunctions.h"
#include "platform/CaseBlind.h"

#include <system_error>

namespace km {

namespace fs = std::filesystem;

namespace {

// Turns macro templates into the program's folders and picks a settings file out of several
// candidate places. Each folder getter chooses a template and hands it to one helper, which
// appends the sub-path as plain text and expands the whole with folder creation, so asking for a
// folder also makes it. The search builds its candidates through the same macro expansion: it
// settles a target first, then looks for another existing file to return or copy there.
fs::path productFolder(const std::string& folderTemplate, const std::string& subPath)
{
    return fs::path(PathDecode(folderTemplate + subPath, kPathCreateFolders));
}

// The file `n` of the list placed in folder `f`: the name expanded and, unless
// it is already a full path, put after the expanded folder. With `create`,
// the folder is made.
fs::path candidate(const std::vector<std::string>& names, const std::vector<std::string>& folders, std::size_t f,
                   std::size_t n, bool create, IPathResolver* resolver)
{
    // An index past the names gives an empty path, which FindFile takes as having no target.
    if (n >= names.size())
        return {};
    const std::uint8_t flags = create ? kPathCreateFolders : 0;
    fs::path file = FileDecode(names[n], flags, resolver);
    // A relative name with no folder at index f stays relative, so an empty folder list still
    // yields a candidate.
    if (!file.empty() && !file.is_absolute() && f < folders.size())
        file = PathDecode(folders[f], flags, resolver) / file;
    return file;
}

// Compares the text after folding "." and ".." parts, ignoring case; links are not followed and
// neither file has to exist.
bool sameFile(const fs::path& a, const fs::path& b)
{
    return sameNameCaseBlind(a.lexically_normal().string(), b.lexically_normal().string());
}

} // namespace

fs::path GetAppFolder()
{
    return productFolder("%AppDir%\\", {});
}

fs::path GetCommonAppDataFolder(bool allVersions, const std::string& subPath)
{
    return productFolder(allVersions ? "%CommonAppData%\\%CompanyName%\\%ProductName%\\All Versions\\"
                                     : "%CommonAppData%\\%CompanyName%\\%ProductName%\\%ProductVersion%\\",
                         subPath);
}

fs::path GetCompanyCommonFolder(const std::string& subPath)
{
    return productFolder("%CommonAppData%\\%CompanyName%\\Common\\", subPath);
}

fs::path GetCompanyCommonAppDataFolder(const std::string& subPath)
{
    return productFolder("%CommonAppData%\\%CompanyName%\\", subPath);
}

fs::path GetCompanyAppDataFolder(const std::string& subPath)
{
    return productFolder("%AppData%\\%CompanyName%\\", subPath);
}

fs::path GetLocalAppDataFolder(bool allVersions, const std::string& subPath)
{
    return productFolder(allVersions ? "%LocalAppData%\\%CompanyName%\\%ProductName%\\All Versions\\"
                                     : "%LocalAppData%\\%CompanyName%\\%ProductName%\\%ProductVersion%\\",
                         subPath);
}

fs::path GetMyDocumentsFolder(bool noVersion, const std::string& subPath)
{
    return productFolder(noVersion ? "%MyDocuments%\\%ProductName%\\" : "%MyDocuments%\\%ProductName% %MajorVersion%\\",
                         subPath);
}

std::string GetProductName()
{
    return TextDecode("%ProductName%");
}

std::string GetProductUrl()
{
    return TextDecode("%Url%");
}

std::string GetSupportEmail()
{
    return TextDecode("%Email%");
}

fs::path GetBugReportFileName()
{
    // The unversioned folder keeps the report in one place across major versions.
    return GetMyDocumentsFolder(true) / "bugreport.txt";
}

fs::path FindFile(const std::vector<std::string>& fileNames, const std::vector<std::string>& folderList,
                  std::uint8_t flags, IPathResolver* resolver)
{
    fs::path target = candidate(fileNames, folderList, 0, 0, true, resolver);
    if (target.empty())
        return target;

    if (flags & kFindFileFirstWritable) {
        bool found = false;
        // Each folder tried is created by its expansion, up to the first writable one. An empty
        // list leaves the target from above.
        for (std::size_t f = 0; f < folderList.size() && !found; ++f) {
            target = candidate(fileNames, folderList, f, 0, true, resolver);
            found = IsFileWritable(target);
        }
        // No folder passes: the last one's candidate stays the target.
    }

    if (const auto existing = resolveExisting(target))
        return *existing;

    // At least one pass runs, so absolute names are tried even without folders. With folders A, B
    // and names x, y the order is A/x, A/y, B/x, B/y.
    for (std::size_t f = 0; f < std::max<std::size_t>(folderList.size(), 1); ++f) {
        for (std::size_t n = 0; n < fileNames.size(); ++n) {
            const auto other = resolveExisting(candidate(fileNames, folderList, f, n, false, resolver));
            // A candidate that names the target itself is skipped, so a file is never copied onto
            // itself.
            if (!other || sameFile(*other, target))
                continue;
            if (!(flags & kFindFileCopy))
                return *other;
            // Never over an existing file; a failed copy leaves the target
            // missing, and it is still the answer.
            const fs::path placed = spellingForNew(target);
            std::error_code ec;
            // A read-only source would give a read-only copy, so owner read and write are added; a
            // failure of that step is ignored.
            if (fs::copy_file(*other, placed, fs::copy_options::none, ec))
                fs::permissions(placed, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
            return placed;
        }
    }
    return target;
}

} // namespace km
