// A fresh folder of our own, made with a unique name inside a parent folder;
// it and whatever is left in it go when it goes out of scope. Files that
// come from outside (packages, exports) are unpacked into one, so nothing
// the operator keeps beside them is read, replaced or deleted.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace km {

class PrivateFolder {
public:
    // `prefix` is the folder name's start; six random characters follow.
    PrivateFolder(const std::filesystem::path& parent, const std::string& prefix)
    {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot create a folder in " + parent.string());
        m_path = pattern;
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace km
