// Case-blind file lookup for tables and their companions.
#include "platform/dbase/TableFiles.h"

#include "platform/dbase/Field.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace km::dbase {

namespace fs = std::filesystem;

fs::path resolveCaseBlind(const fs::path& path)
{
    return resolveExisting(path).value_or(path);
}

fs::path resolveTablePath(const fs::path& table)
{
    fs::path path = table;
    if (!path.has_extension())
        path += ".DBF";
    return resolveCaseBlind(path);
}

fs::path companionPath(const fs::path& table, std::string_view upperExtension)
{
    fs::path candidate = table;
    const std::string ext = table.extension().string();
    // The last letter of the table's extension decides: "exams.dbf" looks for "exams.dbt",
    // "EXAMS.DBF" for "EXAMS.DBT". A table without an extension, or with one ending in a digit,
    // keeps the capitals.
    const bool lower = !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
    std::string wanted(upperExtension);
    if (lower)
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    candidate.replace_extension(wanted);
    return resolveCaseBlind(candidate);
}

} // namespace km::dbase
