// Locale switching for tests that prove number texts ignore the C locale.
#include "support/LocaleGuard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <vector>

// Puts the whole process under a named C locale for the lifetime of a guard. The constructor saves
// the current locale and LOCPATH, tries the locale as the machine has it, and on failure takes a
// compiled copy from a cache shared by the program, points LOCPATH at it and tries again. The
// destructor puts both settings back. Since both belong to the process and not to the guard,
// overlapping guards must end in the reverse order of their creation.
extern char** environ;

namespace km::test {

namespace {

// Locales compiled by this test program, each in its own temporary folder.
class CompiledLocales {
public:
    ~CompiledLocales()
    {
        for (const auto& [name, folder] : m_folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // The LOCPATH folder that holds the locale, or empty when it cannot be made.
    std::filesystem::path folderFor(const std::string& name, const std::string& source, const std::string& charmap)
    {
        const auto it = m_folders.find(name);
        if (it != m_folders.end())
            return it->second;
        // A failed compile is stored too, as an empty path, so later guards for the same name do
        // not run localedef again. The name alone is the key: source and charmap count only on the
        // first request.
        std::filesystem::path folder = compile(name, source, charmap);
        m_folders.emplace(name, folder);
        return folder;
    }

private:
    static std::filesystem::path compile(const std::string& name, const std::string& source, const std::string& charmap)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "km-locale-XXXXXX").string();
        // mkdtemp writes the real folder name over the six X characters, so it needs the string's
        // own buffer.
        if (!::mkdtemp(pattern.data()))
            return {};
        const std::filesystem::path folder = pattern;
        // The slash in this path makes localedef write a plain folder instead of adding to the
        // system's locale archive. The folder bears the locale's name because setlocale looks for
        // that name below LOCPATH.
        const std::string output = (folder / name).string();
        std::vector<std::string> args{"localedef", "-i", source, "-f", charmap, output};
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must stay unchanged until the spawn.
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
        int status = 0;
        // localedef answers 1 for warnings while still writing the locale.
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid
            || !std::filesystem::exists(std::filesystem::path(output) / "LC_NUMERIC")) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return {};
        }
        return folder;
    }

    std::map<std::string, std::filesystem::path> m_folders;
};

CompiledLocales& compiledLocales()
{
    // Built on first use and destroyed at program exit, which is when the compiled folders go.
    static CompiledLocales locales;
    return locales;
}

} // namespace

LocaleGuard::LocaleGuard(std::string name, const std::string& source, const std::string& charmap)
    : m_name(std::move(name))
{
    // Copied at once, because a later setlocale call may overwrite the text behind the pointer.
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        m_previousLocale = current;
    if (const char* locPath = std::getenv("LOCPATH")) {
        m_hadLocPath = true;
        m_previousLocPath = locPath;
    }
    m_active = std::setlocale(LC_ALL, m_name.c_str()) != nullptr;
    if (!m_active) {
        const auto folder = compiledLocales().folderFor(m_name, source, charmap);
        if (!folder.empty()) {
            ::setenv("LOCPATH", folder.c_str(), 1);
            m_active = std::setlocale(LC_ALL, m_name.c_str()) != nullptr;
        }
    }
}

LocaleGuard::~LocaleGuard()
{
    std::setlocale(LC_ALL, m_previousLocale.empty() ? "C" : m_previousLocale.c_str());
    if (m_hadLocPath)
        ::setenv("LOCPATH", m_previousLocPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

} // namespace km::test
