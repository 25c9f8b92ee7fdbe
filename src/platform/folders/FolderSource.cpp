// The XDG mapping of the special folders and the KESTRAMARK_ROOT override.
#include "platform/folders/FolderSource.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace km::folders {

namespace fs = std::filesystem;

namespace {

// The value is copied, so a later change to the environment cannot alter what the caller holds. A
// variable set to nothing gives an empty string, not nullopt; callers test for that themselves.
std::optional<std::string> getEnv(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

// A variable that is set to an absolute path; XDG says to ignore relative ones.
std::optional<fs::path> absoluteEnvPath(const char* name)
{
    const auto value = getEnv(name);
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return fs::path(*value);
}

// Reads the home folder or the login name of the effective user from the password database; a
// missing entry and an empty field both give nullopt.
std::optional<std::string> passwdField(bool wantHome)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both must be checked.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    const char* field = wantHome ? found->pw_dir : found->pw_name;
    if (!field || !*field)
        return std::nullopt;
    // The field points into the local buffer, so it must be copied before the buffer goes.
    return std::string(field);
}

// HOME comes first, then the password entry, then "/", so the result is never empty and the
// folders built on it always have a base.
fs::path homeFolder()
{
    if (const auto home = absoluteEnvPath("HOME"))
        return *home;
    if (const auto home = passwdField(true))
        return *home;
    return "/";
}

fs::path xdgBase(const char* variable, const fs::path& fallbackUnderHome)
{
    if (const auto value = absoluteEnvPath(variable))
        return *value;
    return homeFolder() / fallbackUnderHome;
}

// One entry of $XDG_CONFIG_HOME/user-dirs.dirs, such as XDG_DOCUMENTS_DIR.
// The file holds lines KEY="$HOME/rest" or KEY="/absolute"; anything else,
// and a value that is the home folder itself or "/", counts as unset: such a
// folder would swallow every other folder of the home when paths are encoded.
std::optional<fs::path> userDir(const std::string& key)
{
    std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The "=" belongs to the match, so a longer key with the same beginning does not count.
        // The first line that matches decides: if its value is refused below, later lines are not
        // tried.
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        // The size test comes first because a lone quote would pass as both the opening and the
        // closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return std::nullopt;
        value = value.substr(1, value.size() - 2);
        fs::path folder;
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            // What follows the five characters of "$HOME" must be empty or start with "/", so
            // "$HOMES/x" is refused instead of being read as a folder under the home.
            if (!rest.empty() && rest.front() != '/')
                return std::nullopt;
            // Joining a path with an absolute one drops the left side, so the leading slashes must
            // go: "$HOME/Docs" leaves "/Docs", then "Docs", and becomes "<home>/Docs". For a bare
            // "$HOME" the rest is empty and stays so.
            rest.erase(0, rest.find_first_not_of('/'));
            folder = homeFolder() / rest;
        } else if (!value.empty() && value.front() == '/') {
            folder = value;
        } else {
            return std::nullopt;
        }
        // Normalizing first lets the test below see through "." and "..": with the home "/home/u",
        // the value "$HOME/x/.." becomes "/home/u/" and is refused. The separator is evened out on
        // both sides because either may end with or without one.
        folder = folder.lexically_normal();
        const auto home = homeFolder().lexically_normal();
        if (withTrailingSeparator(folder) == withTrailingSeparator(home) || folder == "/")
            return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

fs::path userDirOr(const char* key, const char* fallbackName)
{
    if (auto folder = userDir(key))
        return *folder;
    return homeFolder() / fallbackName;
}

fs::path tempFolder()
{
    if (const auto tmpdir = absoluteEnvPath("TMPDIR"))
        return *tmpdir;
    return "/tmp";
}

} // namespace

// Temp and Tmp share one sub-folder. The views point at string literals, so they stay valid after
// the call.
std::string_view rootSubFolderName(SpecialFolder which) noexcept
{
    switch (which) {
    case SpecialFolder::AppDir: return {};
    case SpecialFolder::Temp: return "Temp";
    case SpecialFolder::Tmp: return "Temp";
    case SpecialFolder::Desktop: return "Desktop";
    case SpecialFolder::CommonDesktop: return "CommonDesktop";
    case SpecialFolder::MyPictures: return "Pictures";
    case SpecialFolder::CommonPictures: return "CommonPictures";
    case SpecialFolder::MyTemplates: return "Templates";
    case SpecialFolder::MyDocuments: return "Documents";
    case SpecialFolder::CommonDocuments: return "CommonDocuments";
    case SpecialFolder::LocalAppData: return "LocalAppData";
    case SpecialFolder::AppData: return "AppData";
    case SpecialFolder::CommonAppData: return "CommonAppData";
    case SpecialFolder::CommonProgramFiles: return "CommonProgramFiles";
    case SpecialFolder::ProgramFiles: return "ProgramFiles";
    case SpecialFolder::SystemRoot: return "System";
    case SpecialFolder::SystemDrive: return {};
    case SpecialFolder::Runtime: return "Runtime";
    }
    return {};
}

fs::path withTrailingSeparator(const fs::path& folder)
{
    std::string text = folder.string();
    if (text.empty())
        return {};
    // The loop stops at one character so that the root keeps its slash: "/a//" shrinks to "/a" and
    // gets one back, while "//" shrinks to "/" and stays.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.back() != '/')
        text += '/';
    return text;
}

std::optional<fs::path> SystemFolderSource::overrideRoot()
{
    const auto root = getEnv("KESTRAMARK_ROOT");
    if (!root || root->empty())
        return std::nullopt;
    std::error_code error;
    // A relative root is resolved against the current directory at each call, so it moves if the
    // program changes directory. If that fails, the root is returned as written.
    auto absolute = fs::absolute(*root, error);
    return error ? fs::path(*root) : absolute;
}

// The order of the tests matters. SystemDrive and AppDir must be answered before the override,
// because rootSubFolderName gives an empty name for them and the join would yield the root itself.
// The other folders take the XDG or fixed value only when no override is set.
fs::path SystemFolderSource::folder(SpecialFolder which) const
{
    if (which == SpecialFolder::SystemDrive)
        return {};
    if (which == SpecialFolder::AppDir)
        return withTrailingSeparator(programFile().parent_path());
    if (const auto root = overrideRoot())
        return withTrailingSeparator(*root / rootSubFolderName(which));

    switch (which) {
    case SpecialFolder::Temp:
        return withTrailingSeparator(tempFolder());
    case SpecialFolder::Tmp: {
        const auto value = environment("Tmp");
        // An unset or empty variable gives an empty path; unlike Temp, there is no fallback to
        // /tmp.
        return value && !value->empty() ? withTrailingSeparator(*value) : fs::path();
    }
    case SpecialFolder::Desktop:
    case SpecialFolder::CommonDesktop:
        return withTrailingSeparator(userDirOr("XDG_DESKTOP_DIR", "Desktop"));
    case SpecialFolder::MyPictures:
    case SpecialFolder::CommonPictures:
        return withTrailingSeparator(userDirOr("XDG_PICTURES_DIR", "Pictures"));
    case SpecialFolder::MyTemplates:
        return withTrailingSeparator(userDirOr("XDG_TEMPLATES_DIR", "Templates"));
    case SpecialFolder::MyDocuments:
    case SpecialFolder::CommonDocuments:
        return withTrailingSeparator(userDirOr("XDG_DOCUMENTS_DIR", "Documents"));
    case SpecialFolder::LocalAppData:
        return withTrailingSeparator(xdgBase("XDG_STATE_HOME", ".local/state"));
    case SpecialFolder::AppData:
        return withTrailingSeparator(xdgBase("XDG_CONFIG_HOME", ".config"));
    case SpecialFolder::CommonAppData:
        return withTrailingSeparator(xdgBase("XDG_DATA_HOME", ".local/share"));
    case SpecialFolder::CommonProgramFiles:
        return "/usr/share/";
    case SpecialFolder::ProgramFiles:
        return "/opt/";
    case SpecialFolder::SystemRoot:
        return "/etc/";
    case SpecialFolder::Runtime:
        if (const auto runtime = absoluteEnvPath("XDG_RUNTIME_DIR"))
            return withTrailingSeparator(*runtime);
        return withTrailingSeparator(tempFolder());
    // Both were answered before the switch; naming them here keeps it complete without a default
    // case.
    case SpecialFolder::AppDir:
    case SpecialFolder::SystemDrive:
        break;
    }
    return {};
}

std::optional<std::string> SystemFolderSource::environment(std::string_view name) const
{
    // Windows variable names are case-blind: try the name as written, then in
    // capitals ("Tmp", then "TMP").
    const std::string exact(name);
    // A variable that is set but empty under the exact name counts as found, so the capitals are
    // not tried.
    if (auto value = getEnv(exact))
        return value;
    std::string upper = exact;
    // toupper is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper != exact)
        return getEnv(upper);
    return std::nullopt;
}

// On Linux this link names the executable of the running process. If it cannot be read the path is
// empty, and so is the AppDir folder built from it.
fs::path SystemFolderSource::programFile() const
{
    std::error_code error;
    auto exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe;
}

std::string SystemFolderSource::userName() const
{
    return passwdField(false).value_or(std::string());
}

// Built at the first call, which the language makes thread-safe. The object holds no data, so
// sharing it is only a matter of the reference.
const FolderSource& systemFolderSource()
{
    static const SystemFolderSource source;
    return source;
}

} // namespace km::folders
