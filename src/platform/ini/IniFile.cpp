// The typed reads and writes of INI files, and the disk-backed file.
#include "platform/ini/IniFile.h"

#include "platform/Error.h"
#include "platform/IntegerText.h"
#include "platform/ReplacementFile.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <sys/stat.h>

namespace km::ini {

namespace {

// Turns the text values of an INI document into strings, integers, booleans and floats and back,
// and keeps a cached document in step with its file. Reads take the document from current() and
// fall back to the caller's default; writes pass an edit to change(), which the derived class
// carries out. For a file both start in refresh(), which compares a fresh stat stamp with the
// stored one and parses the text again when they differ. A write edits a copy, replaces the file
// and only then adopts the copy as the cached document.
std::string_view trimmed(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> parseInteger(std::string_view text)
{
    const auto scanned = scanIntegerText(trimmed(text));
    if (!scanned)
        return std::nullopt;
    const std::uint64_t magnitude = scanned->magnitude;
    if (scanned->hexadecimal) {
        // Eight hex digits cover the whole 32-bit pattern: "$FFFFFFFF" is -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto bits = static_cast<std::uint32_t>(magnitude);
        // Negation is done on the unsigned bits, where it wraps instead of overflowing: "-$1"
        // gives 0xFFFFFFFF, which converts to -1.
        return scanned->negative ? static_cast<std::int32_t>(0u - bits) : static_cast<std::int32_t>(bits);
    }
    // The bound is one above the largest positive value so that -2147483648 gets through;
    // 2147483648 without a sign passes here and is refused by the range check below.
    if (magnitude > 0x80000000ull)
        return std::nullopt;
    const std::int64_t value = scanned->negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Each comma becomes a point, so "1,5" reads as 1.5, while "1.234,5" turns into "1.234.5" and is
// refused because parsing stops at the second point.
std::optional<double> parseFloat(std::string_view text)
{
    std::string s(trimmed(text));
    for (auto& c : s)
        if (c == ',')
            c = '.';
    // from_chars accepts a leading minus but no plus, so the plus is taken off first.
    if (!s.empty() && s.front() == '+')
        s.erase(0, 1);
    if (s.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must use up the whole text: "12px" parses as 12 but stops early and counts as no
    // number.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string CustomIniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (auto v = current().value(section, key))
        return std::move(*v);
    return std::string(defaultValue);
}

std::int32_t CustomIniFile::readInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const auto v = current().value(section, key);
    if (!v)
        return defaultValue;
    return parseInteger(*v).value_or(defaultValue);
}

bool CustomIniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // The default travels as 1 or 0, so a missing key or a text that is no integer, such as "yes",
    // gives the caller's default back.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double CustomIniFile::readFloat(std::string_view section, std::string_view key, double defaultValue) const
{
    const auto v = current().value(section, key);
    if (!v)
        return defaultValue;
    return parseFloat(*v).value_or(defaultValue);
}

void CustomIniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    change([&](IniDocument& doc) {
        doc.setValue(section, key, value);
        // Reports a change even when the value was the same before, so a file is written on each
        // call.
        return true;
    });
}

void CustomIniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    writeString(section, key, std::to_string(value));
}

void CustomIniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void CustomIniFile::writeFloat(std::string_view section, std::string_view key, double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    writeString(section, key, ec == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : "0");
}

void CustomIniFile::eraseSection(std::string_view section)
{
    // An absent section makes the edit return false, and a file is then left unwritten.
    change([&](IniDocument& doc) { return doc.eraseSection(section); });
}

void CustomIniFile::deleteKey(std::string_view section, std::string_view key)
{
    change([&](IniDocument& doc) { return doc.deleteKey(section, key); });
}

// The edits must go through the object they are given. A write made on this object from inside
// them would be lost when the copy replaces the text.
void CustomIniFile::apply(const std::function<void(CustomIniFile&)>& edits)
{
    change([&](IniDocument& doc) {
        MemIniFile copy(doc);
        edits(copy);
        // Reached only when the edits did not throw, so a failure halfway leaves the text as it
        // was.
        doc = copy.document();
        return true;
    });
}

bool CustomIniFile::sectionExists(std::string_view section) const
{
    return current().hasSection(section);
}

bool CustomIniFile::valueExists(std::string_view section, std::string_view key) const
{
    return current().value(section, key).has_value();
}

std::vector<std::string> CustomIniFile::readSections() const
{
    return current().sections();
}

std::vector<std::string> CustomIniFile::readSection(std::string_view section) const
{
    return current().keys(section);
}

std::vector<std::string> CustomIniFile::readSectionValues(std::string_view section) const
{
    return current().keyValues(section);
}

IniFile::IniFile(std::filesystem::path fileName) : m_fileName(std::move(fileName)) {}

IniFile::Stamp IniFile::stampNow() const
{
    Stamp stamp;
    struct stat st {};
    // A failed stat gives the default stamp, whose false `exists` makes refresh() use an empty
    // document.
    if (::stat(m_fileName.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time and the inode catch what size and modification time can miss, such as
    // another file renamed into place with the same size and time.
    stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

void IniFile::refresh(bool forWrite) const
{
    // Taken before the file is read: if the file changes during the read, the stored stamp is
    // already out of date and the next call loads again.
    const Stamp now = stampNow();
    if (m_loaded && now == m_stamp)
        return;
    if (!now.exists) {
        m_document = IniDocument();
    } else {
        try {
            const auto bytes = readFileBytes(m_fileName);
            // The bytes die with this block, so the document has to copy them; parseInPlace would
            // leave it with dangling views.
            m_document = IniDocument::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const FileIoError&) {
            // Forces another attempt on the next call even if the stamp has not moved.
            m_loaded = false;
            if (forWrite)
                throw;
            m_document = IniDocument();
            return;
        }
    }
    m_stamp = now;
    m_loaded = true;
}

// The reference is to the cached document, whose content the next read or write may replace.
const IniDocument& IniFile::current() const
{
    refresh(false);
    return m_document;
}

void IniFile::change(const Edit& edit)
{
    // Edit the text as it is on disk now, so a write made meanwhile by
    // another object or process is not undone.
    refresh(true);
    // Working on a copy keeps the cached document unchanged when the edit or the disk write fails.
    IniDocument changed = m_document;
    if (!edit(changed))
        return;
    const std::string text = changed.text();
    try {
        ReplacementFile out(m_fileName);
        out.sink().write(text);
        out.commit();
    } catch (const FileIoError&) {
        m_loaded = false;
        throw;
    }
    m_document = std::move(changed);
    // The replaced file has a new stamp; keeping the old one would make the next read parse the
    // text again.
    m_stamp = stampNow();
    m_loaded = true;
}

} // namespace km::ini
