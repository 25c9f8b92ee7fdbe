// Registry-like keys and values kept in INI files.
#include "platform/folders/KeyStore.h"

#include <system_error>

namespace km::folders {

// Collects characters into a part and joins it on at each separator, so empty parts vanish:
// "/A//B" gives "A\B", and a key of separators alone gives an empty string.
std::string normalizeKeyPath(std::string_view key)
{
    std::string out;
    std::string part;
    auto flush = [&] {
        if (part.empty())
            return;
        if (!out.empty())
            out += '\\';
        out += part;
        part.clear();
    };
    for (const char c : key) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

// Members are initialized in the order the class declares them. The INI files come before the
// paths there, so they read the parameters before these are moved from; swapping the declarations
// would break that.
KeyStore::KeyStore(std::filesystem::path userFile, std::filesystem::path machineFile)
    : m_user(userFile), m_machine(machineFile), m_userFile(std::move(userFile)), m_machineFile(std::move(machineFile))
{
}

KeyStore KeyStore::forCurrentUser(const FolderSource& folders)
{
    const auto user = folders.folder(SpecialFolder::AppData) / "Tollvane" / "KeyStore.ini";
    const auto machine = folders.folder(SpecialFolder::SystemRoot) / "xdg" / "Tollvane" / "KeyStore.ini";
    return KeyStore(user, machine);
}

// The choice is made for each value, not each section: a section in the user's file does not hide
// machine-wide values it lacks. The section must already be normalized, and the pointer is to a
// member, so it lasts no longer than the store.
const ini::CustomIniFile* KeyStore::holder(std::string_view section, std::string_view name) const
{
    if (m_user.valueExists(section, name))
        return &m_user;
    if (m_machine.valueExists(section, name))
        return &m_machine;
    return nullptr;
}

bool KeyStore::keyExists(std::string_view key) const
{
    const auto section = normalizeKeyPath(key);
    return m_user.sectionExists(section) || m_machine.sectionExists(section);
}

bool KeyStore::valueExists(std::string_view key, std::string_view name) const
{
    return holder(normalizeKeyPath(key), name) != nullptr;
}

std::optional<std::string> KeyStore::readString(std::string_view key, std::string_view name) const
{
    const auto section = normalizeKeyPath(key);
    const auto* ini = holder(section, name);
    if (!ini)
        return std::nullopt;
    return ini->readString(section, name, "");
}

std::optional<std::int32_t> KeyStore::readInteger(std::string_view key, std::string_view name) const
{
    const auto section = normalizeKeyPath(key);
    const auto* ini = holder(section, name);
    if (!ini)
        return std::nullopt;
    // Two different defaults tell "not a number" from a stored value.
    const auto a = ini->readInteger(section, name, 0);
    const auto b = ini->readInteger(section, name, 1);
    // A stored 7 reads as 7 both times, while text that is no number gives 0 and then 1, and the
    // difference marks it.
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<bool> KeyStore::readBool(std::string_view key, std::string_view name) const
{
    const auto value = readInteger(key, name);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

void KeyStore::writeString(std::string_view key, std::string_view name, std::string_view value)
{
    std::error_code ignored; // a folder that cannot be made shows as the write's own error
    std::filesystem::create_directories(m_userFile.parent_path(), ignored);
    m_user.writeString(normalizeKeyPath(key), name, value);
}

void KeyStore::writeInteger(std::string_view key, std::string_view name, std::int32_t value)
{
    writeString(key, name, std::to_string(value));
}

// Only the user's file changes, so a machine-wide value of the same name shows through again
// afterwards.
void KeyStore::deleteValue(std::string_view key, std::string_view name)
{
    m_user.deleteKey(normalizeKeyPath(key), name);
}

// As with a single value, a section of this name in the machine-wide file remains, and keyExists
// then still answers true.
void KeyStore::deleteKey(std::string_view key)
{
    m_user.eraseSection(normalizeKeyPath(key));
}

} // namespace km::folders
