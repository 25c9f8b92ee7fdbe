// Naming the files of a response file.
#include "model/resfile/ResFileNames.h"

#include "platform/CaseBlind.h"

namespace km {

std::filesystem::path responseCompanion(const std::filesystem::path& responseFile, std::string_view extension)
{
    // Only the last extension is dropped, so with ".DBF" the name "A.B.RES" gives "A.B" and then
    // "A.B.DBF".
    auto name = responseFile.stem();
    name += std::string(extension);
    return spellingForNew(responseFile.parent_path() / name);
}

ResponseFilePaths ResponseFilePaths::of(const std::filesystem::path& responseFile)
{
    ResponseFilePaths paths;
    // Set first, because every companion below is derived from this path. When no existing file is
    // found the name stays as given, so a response file yet to be made also gets its paths.
    paths.res = resolveExisting(responseFile).value_or(responseFile);
    paths.rsx = responseCompanion(paths.res, ".RSX");
    paths.rst = responseCompanion(paths.res, ".RST");
    paths.dbf = responseCompanion(paths.res, ".DBF");
    paths.mdx = responseCompanion(paths.res, ".MDX");
    paths.dbt = responseCompanion(paths.res, ".DBT");
    return paths;
}

std::filesystem::path extractedName(const std::filesystem::path& workingFile)
{
    // The suffix goes between stem and extension, so the extracted file keeps its type.
    auto name = workingFile.stem();
    name += ".Extracted";
    name += workingFile.extension();
    return spellingForNew(workingFile.parent_path() / name);
}

} // namespace km
