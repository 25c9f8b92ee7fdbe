// Reading version strings through the bounds-checked version block reader.
#include "foundation/files/TvVersionInfo.h"

#include "foundation/text/Numbers.h"
#include "platform/version/ElfSection.h"
#include "platform/version/OwnVersionBlock.h"
#include "platform/version/VersionBlock.h"

#include <limits>

namespace km {

namespace {

// Loads a version block from a file's section or from the running program's own, then answers
// lookups by key or by number. Loading ends in LoadFromSection, which fills the block and its
// key=value lines together, so HasBlock decides whether GetValue searches the lines or returns the
// not-available text. GetInfo turns its number into a key for GetValue, while GetVersionPart works
// on the text it is given and touches no loaded state.
const char* const kInfoKeys[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                                 "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

std::filesystem::path ownProgramFile()
{
    std::error_code error;
    auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
}

} // namespace

TTvVersionInfo::TTvVersionInfo(const std::filesystem::path& fileName)
{
    LoadFromFile(fileName);
}

void TTvVersionInfo::Clear() noexcept
{
    m_block.clear();
    m_keys.clear();
}

void TTvVersionInfo::LoadFromFile(const std::filesystem::path& fileName)
{
    if (fileName.empty()) {
        LoadFromSection(version::ownVersionSection(), ownProgramFile());
        return;
    }
    // Cleared before the read, so a file without a section doesn't keep the previous file's
    // strings under its own name.
    Clear();
    m_fileName = fileName;
    if (const auto section = version::readElfSection(fileName, version::kSectionName))
        LoadFromSection(*section, fileName);
}

void TTvVersionInfo::LoadFromSection(std::span<const std::uint8_t> section, const std::filesystem::path& fileName)
{
    Clear();
    m_fileName = fileName;
    if (section.empty())
        return;
    const auto block = version::blockOfSection(section);
    if (!block)
        return;
    // The block is stored last: if reading the strings throws, m_block is still empty and HasBlock
    // stays false.
    m_keys = version::readVersionStrings(*block);
    m_block.assign(block->begin(), block->end());
}

std::string TTvVersionInfo::GetValue(std::string_view key) const
{
    if (!HasBlock())
        return kVersionNotAvailable;
    for (const auto& line : m_keys) {
        const auto equals = line.find('=');
        // The first "=" splits the line, so a value may contain more of them. A line with none is
        // all key and has an empty value.
        if (std::string_view(line).substr(0, equals) == key)
            return equals == std::string::npos ? std::string() : line.substr(equals + 1);
    }
    return {};
}

std::string TTvVersionInfo::GetInfo(int kind) const
{
    if (kind == 0)
        return m_fileName.string();
    // Kinds count from 1, so the order of kInfoKeys is part of the contract: kind 3 reads
    // kInfoKeys[2], FileVersion.
    if (kind >= 1 && kind <= static_cast<int>(std::size(kInfoKeys)))
        return GetValue(kInfoKeys[kind - 1]);
    return {};
}

std::string TTvVersionInfo::GetVersionPart(std::string_view text, int index, bool asNumber)
{
    if (index < 0)
        return {};
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        const auto dot = text.find('.', begin);
        if (dot == std::string_view::npos)
            return {};
        begin = dot + 1;
    }
    // For "10.25.3" and index 1, begin is 3 and the next dot is at 5, giving "25". In the last
    // part find returns npos, and substr cuts the huge count at the end of the text.
    const std::string part(text.substr(begin, text.find('.', begin) - begin));
    if (asNumber) {
        // The classic integer conversion: blanks, a sign or "$" hex allowed,
        // within the 32-bit range.
        const auto value = parseIntStr(part);
        if (value && *value > 0 && *value <= std::numeric_limits<std::int32_t>::max())
            return std::to_string(*value);
    }
    return part;
}

std::uint8_t GetOSVersionLevel() noexcept
{
    return 11;
}

} // namespace km
