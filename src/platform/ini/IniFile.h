// Settings files with the classic profile semantics: the one INI reader and
// writer every settings file of the program goes through.
#pragma once

#include "platform/ini/IniDocument.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace km::ini {

// Reads and writes sections and keys. Names are matched case-blind, the first
// occurrence wins, blanks around names and values are trimmed and one pair of
// surrounding quotes is stripped from a value read. Every read takes a default.
class CustomIniFile {
public:
    virtual ~CustomIniFile() = default;

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "$" or "0x"; the default when the value is
    // missing, not a number or outside 32 bits.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    // An integer, non-zero meaning true.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // A number with "." (a "," is taken as well); the default when not a number.
    double readFloat(std::string_view section, std::string_view key, double defaultValue) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    // Written "1" or "0".
    void writeBool(std::string_view section, std::string_view key, bool value);
    // Shortest text that reads back as the same number, with ".".
    void writeFloat(std::string_view section, std::string_view key, double value);

    void eraseSection(std::string_view section);
    void deleteKey(std::string_view section, std::string_view key);

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    // Section names in file order.
    std::vector<std::string> readSections() const;
    // Key names of a section in file order.
    std::vector<std::string> readSection(std::string_view section) const;
    // "key=value" lines of a section in file order.
    std::vector<std::string> readSectionValues(std::string_view section) const;

    // Makes many changes with one write: `edits` works on a copy of the text
    // in memory, which then replaces the text at once (one disk write for a
    // file; nothing is written when `edits` raises).
    void apply(const std::function<void(CustomIniFile&)>& edits);

    // Every write is already on disk; kept for callers that flush by habit.
    virtual void updateFile() {}

protected:
    // The text as it stands now (a file object looks at the disk first).
    virtual const IniDocument& current() const = 0;
    // Applies an edit to the text as it stands now and keeps the result when
    // the edit says it changed something (a file object writes it out).
    using Edit = std::function<bool(IniDocument&)>;
    virtual void change(const Edit& edit) = 0;
};

// An INI file on disk. Each write reaches the disk at once through a temporary
// file renamed over the old one, so the file is never half written; a failed
// write raises FileIoError naming the file and leaves the old file whole. Each
// read first looks whether the file changed on disk (another object or another
// process), so objects sharing one file see each other's writes. A missing or
// unreadable file reads as empty; the first write creates it (not its folder).
class IniFile final : public CustomIniFile {
public:
    explicit IniFile(std::filesystem::path fileName);

    const std::filesystem::path& fileName() const noexcept { return m_fileName; }

protected:
    const IniDocument& current() const override;
    void change(const Edit& edit) override;

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampNow() const;
    // Loads the file when its stamp differs from the one last loaded. With
    // `forWrite`, a file that exists but cannot be read raises instead of
    // reading as empty, so a write never drops lines it could not see.
    void refresh(bool forWrite) const;

    std::filesystem::path m_fileName;
    mutable IniDocument m_document;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
};

// An INI text held in memory (a settings text that is no file, or a copy to
// work on). Nothing is written anywhere; text() gives the current text.
class MemIniFile final : public CustomIniFile {
public:
    MemIniFile() = default;
    explicit MemIniFile(std::string_view text) : m_document(IniDocument::parse(text)) {}
    explicit MemIniFile(IniDocument document) : m_document(std::move(document)) {}

    std::string text() const { return m_document.text(); }
    void setText(std::string_view text) { m_document = IniDocument::parse(text); }
    const IniDocument& document() const noexcept { return m_document; }

protected:
    const IniDocument& current() const override { return m_document; }
    void change(const Edit& edit) override { edit(m_document); }

private:
    IniDocument m_document;
};

} // namespace km::ini
