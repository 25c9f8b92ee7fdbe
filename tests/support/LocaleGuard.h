// Switches the process's C locale for one test and restores it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace km::test {

// Sets LC_ALL to a locale such as "de_DE.UTF-8". When the machine has not
// generated it, the guard compiles it with localedef into a temporary folder
// (once per test program, removed at its end) and points LOCPATH there.
// active() tells whether the locale is in force; a test skips its locale
// case when it is not.
class LocaleGuard {
public:
    // `source` and `charmap` name the localedef inputs ("de_DE", "UTF-8").
    LocaleGuard(std::string name, const std::string& source, const std::string& charmap);
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;
    ~LocaleGuard();

    bool active() const noexcept { return m_active; }

private:
    std::string m_name;
    std::string m_previousLocale;
    bool m_hadLocPath = false;
    std::string m_previousLocPath;
    bool m_active = false;
};

} // namespace km::test
