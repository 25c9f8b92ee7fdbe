// The files of one response file: the saved ".RES", ".RSX" and ".RST" and the
// working table ".DBF", ".MDX" and ".DBT" beside them.
#pragma once

#include <filesystem>
#include <string_view>

namespace km {

// Every companion is the response file's name with its last extension
// replaced (also for names with several dots), spelt as an existing file of
// that name in any letter case, so "X.RES" and "X.res" never both come to be.
struct ResponseFilePaths {
    std::filesystem::path res;
    std::filesystem::path rsx;
    std::filesystem::path rst;
    std::filesystem::path dbf;
    std::filesystem::path mdx;
    std::filesystem::path dbt;

    static ResponseFilePaths of(const std::filesystem::path& responseFile);
};

// The response file's name with its last extension replaced by `extension`
// (".DBF"), in the spelling of an existing file of that name.
std::filesystem::path responseCompanion(const std::filesystem::path& responseFile, std::string_view extension);

// Where repair mode extracts a working file that already exists:
// "F.DBF" gives "F.Extracted.DBF".
std::filesystem::path extractedName(const std::filesystem::path& workingFile);

} // namespace km
