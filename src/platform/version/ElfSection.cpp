// A small ELF64 section-header reader: just enough to find a named section.
#include "platform/version/ElfSection.h"

#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace km::version {

namespace {

// ELF64 file header fields.
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kClassAt = 4;       // 2: 64-bit
constexpr std::size_t kDataAt = 5;        // 1: little-endian
constexpr std::size_t kSectionTableAt = 0x28;
constexpr std::size_t kSectionEntrySizeAt = 0x3A;
constexpr std::size_t kSectionCountAt = 0x3C;
constexpr std::size_t kNamesSectionAt = 0x3E;
// Section header fields.
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kOffsetAt = 24;
constexpr std::size_t kSizeAt = 32;
constexpr std::size_t kLinkAt = 40;
constexpr std::uint32_t kNoBits = 8;
constexpr std::uint16_t kExtendedIndex = 0xFFFF;
// A section-name table larger than this is not believed.
constexpr std::uint64_t kMaxNamesSize = 1 << 20;

std::uint64_t u64le(const ByteReader& in, std::size_t at, std::string_view field)
{
    return std::uint64_t(in.u32le(at, field)) | std::uint64_t(in.u32le(at + 4, field)) << 32;
}

// Owns the descriptor and the size that bounds every read. The constructor reports no failure: if
// the open fails or the path is not a regular file, m_size stays 0 and the first header read
// returns nullopt.
class ElfFile {
public:
    explicit ElfFile(const std::filesystem::path& file) : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st {};
        if (m_fd && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<std::uint64_t>(st.st_size);
    }

    // `count` bytes at `offset`, or nullopt when they do not lie in the file.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t count) const
    {
        // Offset and count come from the file's own headers, so their sum could wrap; subtracting
        // after the first test cannot. The check also runs before the allocation, so a damaged
        // size cannot ask for more memory than the file is long.
        if (offset > m_size || count > m_size - offset)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        try {
            // A short read is still possible when the file shrinks after its size was taken.
            if (readAt(m_fd.get(), offset, bytes, {}) < bytes.size())
                return std::nullopt;
        } catch (const FileIoError&) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
};

// Works from the outside in: file header, section 0, the whole section table, the table of names,
// then the wanted section. Each step uses only offsets and sizes that an earlier step has read,
// and any step that fails ends the search with nullopt.
std::optional<std::vector<std::uint8_t>> findSection(const ElfFile& elf, std::string_view name, std::size_t maxBytes)
{
    const auto header = elf.read(0, kHeaderSize);
    if (!header)
        return std::nullopt;
    const ByteReader h(*header);
    // The magic is read big-endian so that the constant shows the bytes in file order, while the
    // remaining fields are little-endian.
    if (h.u32be(0, "magic") != 0x7F454C46 || h.u8(kClassAt, "class") != 2 || h.u8(kDataAt, "byte order") != 1)
        return std::nullopt;
    const std::uint64_t tableAt = u64le(h, kSectionTableAt, "section table");
    const std::size_t entrySize = h.u16le(kSectionEntrySizeAt, "section entry size");
    // Entries may be larger than 64 bytes, and the code steps by entrySize; smaller ones would put
    // the fixed field offsets outside their own entry.
    if (tableAt == 0 || entrySize < kSectionHeaderSize)
        return std::nullopt;

    // With many sections the count and the names index move into section 0.
    const auto first = elf.read(tableAt, kSectionHeaderSize);
    if (!first)
        return std::nullopt;
    const ByteReader s0(*first);
    std::uint64_t count = h.u16le(kSectionCountAt, "section count");
    if (count == 0)
        count = u64le(s0, kSizeAt, "section count");
    std::uint64_t namesIndex = h.u16le(kNamesSectionAt, "names section");
    if (namesIndex == kExtendedIndex)
        namesIndex = s0.u32le(kLinkAt, "names section");
    // namesIndex must be below count so that the names header lies inside the table read next. The
    // division makes sure that tableAt + count * entrySize fits in 64 bits before the product is
    // formed.
    if (count == 0 || namesIndex >= count || count > (UINT64_MAX - tableAt) / entrySize)
        return std::nullopt;
    const auto table = elf.read(tableAt, count * entrySize);
    if (!table)
        return std::nullopt;
    const ByteReader sections(*table);

    const std::size_t namesAt = static_cast<std::size_t>(namesIndex) * entrySize;
    const std::uint64_t namesSize = u64le(sections, namesAt + kSizeAt, "names size");
    if (namesSize > kMaxNamesSize)
        return std::nullopt;
    const auto names = elf.read(u64le(sections, namesAt + kOffsetAt, "names offset"), namesSize);
    if (!names)
        return std::nullopt;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * entrySize;
        const std::size_t nameAt = sections.u32le(at + kNameAt, "section name");
        // A name offset outside the name table rules out this section only; the search goes on.
        if (nameAt >= names->size())
            continue;
        const auto* text = reinterpret_cast<const char*>(names->data()) + nameAt;
        // The length is bounded by the rest of the table, so a last name without its NUL cannot
        // run past the buffer.
        const std::string_view sectionName(text, ::strnlen(text, names->size() - nameAt));
        // A section of type kNoBits takes up no bytes in the file, so one with the right name is
        // passed over too.
        if (sectionName != name || sections.u32le(at + kTypeAt, "section type") == kNoBits)
            continue;
        const std::uint64_t size = u64le(sections, at + kSizeAt, "section size");
        // The first match decides the result. A longer section is cut, not refused: 70000 bytes
        // with maxBytes 65535 give the first 65535.
        return elf.read(u64le(sections, at + kOffsetAt, "section offset"), std::min<std::uint64_t>(size, maxBytes));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readElfSection(const std::filesystem::path& file, std::string_view name,
                                                        std::size_t maxBytes)
{
    try {
        // The temporary ElfFile lives until the call returns, and the result owns its bytes, so
        // the descriptor can close here.
        return findSection(ElfFile(file), name, maxBytes);
    } catch (const FileFormatError&) {
        return std::nullopt; // a header field outside what was read: not a usable ELF file
    }
}

} // namespace km::version
