// Builders of version blocks and of the ELF files that carry them.
#include "support/VersionFixture.h"

#include "platform/ByteWriter.h"

namespace km::test {

// Supplies sample version data and assembles small ELF files in memory around given section bytes.
// The file builder appends contents and names first and notes their offsets, then writes the
// section headers from those notes. The version-section builder is a thin caller of it that puts a
// one-byte .text section in front.
version::VersionBlockContent productVersionContent()
{
    version::VersionBlockContent content;
    content.fileVersion = {3, 0, 19, 995};
    content.productVersion = {3, 0, 0, 0};
    content.strings = {
        {"CompanyName", "Tollvane"},        {"FileDescription", "Tollvane Kestramark 3.0"},
        {"FileVersion", "3.0.19.995"},      {"InternalName", "KM"},
        {"LegalCopyright", "Copyright (C) Tollvane. All rights reserved."},
        {"OriginalFilename", "Kestramark.exe"}, {"ProductName", "Kestramark"},
        {"ProductVersion", "3.0"},          {"Comments", "Built for the tests"},
        {"Url", "https://www.tollvane.com"}, {"Email", "support@tollvane.com"},
        {"Client", ""},
    };
    return content;
}

std::vector<std::uint8_t> elfWithSections(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& sections)
{
    // Layout: 64-byte header, the section contents, the name table, then the
    // section headers (null, each section, the name table).
    ByteWriter out(64);
    // Written big-endian so that the bytes land in file order: 7F, then the letters ELF.
    out.u32be(0, 0x7F454C46);
    out.u8(4, 2);    // 64-bit
    out.u8(5, 1);    // little-endian
    out.u8(6, 1);    // ELF version
    out.u16le(16, 2); // executable
    out.u16le(18, 62); // x86-64
    out.u32le(20, 1);
    out.u16le(52, 64); // header size

    std::vector<std::pair<std::size_t, std::size_t>> placed; // offset, size
    for (const auto& [name, bytes] : sections) {
        // The size before appending is the section's file offset: the first section starts at 64,
        // and after one byte of content the next starts at 65.
        placed.emplace_back(out.size(), bytes.size());
        out.appendBytes(bytes);
    }
    // The leading zero byte makes offset 0 the empty name, which the null header uses. With .text
    // as the first section its name sits at 1 and the next name at 7.
    std::string names(1, '\0');
    std::vector<std::size_t> nameAt;
    for (const auto& [name, bytes] : sections) {
        nameAt.push_back(names.size());
        names += name + '\0';
    }
    const std::size_t namesNameAt = names.size();
    names += std::string(".shstrtab") + '\0';
    const std::size_t namesAt = out.size();
    out.appendText(names);

    // Pads to a multiple of 8 so that the 64-byte section headers start aligned.
    while (out.size() % 8)
        out.appendU8(0);
    const std::size_t tableAt = out.size();
    // Two more than the given sections, for the null header and the name table. Two sections give
    // four headers, with the name table at index 3.
    const std::size_t count = sections.size() + 2;
    out.u32le(0x28, static_cast<std::uint32_t>(tableAt));
    out.u16le(0x3A, 64);
    out.u16le(0x3C, static_cast<std::uint16_t>(count));
    out.u16le(0x3E, static_cast<std::uint16_t>(count - 1));
    // Fills one 64-byte section header; index 2 starts 128 bytes into the table. Offset and size
    // are 64-bit fields in the file, of which the low halves are written here.
    auto header = [&](std::size_t index, std::size_t name, std::uint32_t type, std::size_t offset, std::size_t size) {
        const std::size_t at = tableAt + index * 64;
        out.u32le(at, static_cast<std::uint32_t>(name));
        out.u32le(at + 4, type);
        out.u32le(at + 24, static_cast<std::uint32_t>(offset));
        out.u32le(at + 32, static_cast<std::uint32_t>(size));
        out.u32le(at + 60, 0);
    };
    header(0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i)
        header(i + 1, nameAt[i], 1 /* program data */, placed[i].first, placed[i].second);
    header(count - 1, namesNameAt, 3 /* string table */, namesAt, names.size());
    return out.take();
}

std::vector<std::uint8_t> elfWithVersionSection(std::span<const std::uint8_t> section)
{
    return elfWithSections({{".text", {0xC3}}, {version::kSectionName, {section.begin(), section.end()}}});
}

} // namespace km::test
