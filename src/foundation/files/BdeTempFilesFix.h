// The database engine's own temp folder: each running copy of the program
// keeps its temporary tables and lock files in a folder private to the user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace km {

class TBdeTempFilesManager {
public:
    // Uses the program's temp folder and the running program's name.
    TBdeTempFilesManager();
    // For tests: a given temp folder and program name.
    TBdeTempFilesManager(const std::filesystem::path& temp, std::string_view programName);

    // "<temp>/<program>-BDE" when it is (or can be made) a real folder owned
    // by the user with no access for others; else a fresh private folder
    // "<temp>/<program>-BDE-XXXXXX"; else the temp folder itself; else empty
    // (the engine then keeps its defaults). Never throws.
    std::string Directory;
};

// The one instance, made on first use at start-up before any table is opened.
const TBdeTempFilesManager& BdeTempFilesManager();

} // namespace km
