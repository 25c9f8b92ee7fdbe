// The version strings of the program or of a named file, read from their
// version block, and the splitting of dotted version texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// What every key answers when no block was loaded.
inline constexpr char kVersionNotAvailable[] = "--not available--";

class TTvVersionInfo {
public:
    // Loads the file's block; an empty name means the program's own block.
    // Throws version::VersionBlockError ("Unrecognised version block") for a
    // damaged or foreign block.
    explicit TTvVersionInfo(const std::filesystem::path& fileName = {});

    // Forgets the block and its strings.
    void Clear() noexcept;
    // Replaces the content with the file's block. A file that cannot be read
    // or has no block leaves no block; a damaged block raises and leaves none.
    void LoadFromFile(const std::filesystem::path& fileName);
    // The same from the bytes of a version section (the host program's, a test's).
    void LoadFromSection(std::span<const std::uint8_t> section, const std::filesystem::path& fileName);

    // kVersionNotAvailable without a block; else the value of the first line
    // whose key equals `key` exactly (case-sensitive); "" when none does.
    std::string GetValue(std::string_view key) const;
    // 0: the file name; 1..10: CompanyName, FileDescription, FileVersion,
    // InternalName, LegalCopyright, LegalTrademarks, OriginalFilename,
    // ProductName, ProductVersion, Comments; any other kind "".
    std::string GetInfo(int kind) const;

    // The index-th part (from 0) of a dotted text; "" for a negative index or
    // one past the last part. With asNumber a part that is an integer above
    // 0 loses its leading zeros ("007" -> "7"); other parts stay as they are.
    static std::string GetVersionPart(std::string_view text, int index, bool asNumber);

    const std::filesystem::path& FileName() const noexcept { return m_fileName; }
    bool HasBlock() const noexcept { return !m_block.empty(); }
    // The lines "key=value" of the first string table, in block order.
    const std::vector<std::string>& Keys() const noexcept { return m_keys; }
    std::span<const std::uint8_t> Block() const noexcept { return m_block; }

private:
    std::vector<std::uint8_t> m_block;
    std::vector<std::string> m_keys;
    std::filesystem::path m_fileName;
};

// The Windows level the macros are checked against: 11, "a current system",
// so every macro exists.
std::uint8_t GetOSVersionLevel() noexcept;

} // namespace km
