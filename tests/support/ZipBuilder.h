// Zip archives made in code with libzip, for the tests of what takes
// archives: files (stored unless a method is given), folders and links.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace km::test {

class ZipBuilder {
public:
    // Stored entries by default, so a test can find an entry's bytes in the
    // file and damage them.
    ZipBuilder& file(std::string name, std::string data, zip_int32_t method = ZIP_CM_STORE);
    ZipBuilder& folder(std::string name);
    ZipBuilder& link(std::string name, std::string target);
    std::filesystem::path write(const std::filesystem::path& path) const;

private:
    enum class Kind { File, Folder, Link };
    struct Entry {
        std::string name;
        std::string data;
        Kind kind;
        zip_int32_t method;
    };
    std::vector<Entry> m_entries;
};

} // namespace km::test
