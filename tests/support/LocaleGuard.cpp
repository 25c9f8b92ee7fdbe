// Locale switching for tests that prove number texts ignore the C locale.
#include "support/LocaleGuard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace km::test {

LocaleGuard::LocaleGuard(std::string name, std::string source, std::string charmap)
    : m_name(std::move(name)), m_source(std::move(source)), m_charmap(std::move(charmap))
{
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        m_previousLocale = current;
    if (const char* locPath = std::getenv("LOCPATH")) {
        m_hadLocPath = true;
        m_previousLocPath = locPath;
    }
    m_active = std::setlocale(LC_ALL, m_name.c_str()) != nullptr;
    if (!m_active && compileIntoTemporaryFolder()) {
        ::setenv("LOCPATH", m_folder.c_str(), 1);
        m_active = std::setlocale(LC_ALL, m_name.c_str()) != nullptr;
    }
}

LocaleGuard::~LocaleGuard()
{
    std::setlocale(LC_ALL, m_previousLocale.empty() ? "C" : m_previousLocale.c_str());
    if (m_hadLocPath)
        ::setenv("LOCPATH", m_previousLocPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool LocaleGuard::compileIntoTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "km-locale-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return false;
    m_folder = pattern;
    const std::string output = (m_folder / m_name).string();
    std::vector<std::string> args{"localedef", "-i", m_source, "-f", m_charmap, output};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // localedef's warnings are of no interest to the test's output.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    // localedef answers 1 for warnings while still writing the locale.
    return std::filesystem::exists(std::filesystem::path(output) / "LC_NUMERIC");
}

} // namespace km::test
