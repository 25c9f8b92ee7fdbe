// A FolderSource with folders, environment, program file and user name set by the test.
#pragma once

#include "platform/folders/FolderSource.h"

#include <map>
#include <string>

namespace km::test {

// Every folder starts empty (unknown); set() gives it a value, to which a
// trailing "/" is added as the real source does.
class FakeFolderSource final : public folders::FolderSource {
public:
    FakeFolderSource& set(folders::SpecialFolder which, const std::filesystem::path& folder)
    {
        m_folders[which] = folders::withTrailingSeparator(folder);
        return *this;
    }
    FakeFolderSource& setEnvironment(std::string name, std::string value)
    {
        m_environment[std::move(name)] = std::move(value);
        return *this;
    }
    FakeFolderSource& setProgramFile(std::filesystem::path file)
    {
        m_programFile = std::move(file);
        return *this;
    }
    FakeFolderSource& setUserName(std::string name)
    {
        m_userName = std::move(name);
        return *this;
    }

    std::filesystem::path folder(folders::SpecialFolder which) const override
    {
        const auto it = m_folders.find(which);
        return it == m_folders.end() ? std::filesystem::path() : it->second;
    }
    std::optional<std::string> environment(std::string_view name) const override
    {
        const auto it = m_environment.find(std::string(name));
        return it == m_environment.end() ? std::nullopt : std::optional(it->second);
    }
    std::filesystem::path programFile() const override { return m_programFile; }
    std::string userName() const override { return m_userName; }

private:
    std::map<folders::SpecialFolder, std::filesystem::path> m_folders;
    std::map<std::string, std::string> m_environment;
    std::filesystem::path m_programFile;
    std::string m_userName;
};

} // namespace km::test
