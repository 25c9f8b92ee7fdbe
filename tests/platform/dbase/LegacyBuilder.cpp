// Byte-by-byte dBase III/IV and 7 fixtures, written from the published layout.
#include "LegacyBuilder.h"

#include "platform/ByteWriter.h"

#include <bit>

namespace km::test {

// Builds dBase table and memo files in memory and returns them as byte vectors. The table builders
// write header values and field descriptors at fixed offsets, then append the rows and an end
// mark. Memos come first: their builders report the block where each memo starts, and memoPointer
// turns that number into the text a table row carries. The level7 value functions likewise produce
// the raw bytes that rows of level7Table hold.
std::vector<std::uint8_t> legacyTable(std::uint8_t version, const std::vector<LegacyField>& fields,
                                      const std::vector<std::vector<std::string>>& rows)
{
    // Starts at 1 for the flag byte written as a space before each row; fields of 6 and 4 give 11.
    std::size_t recordSize = 1;
    for (const auto& f : fields)
        recordSize += f.length;
    const std::size_t headerSize = 32 + 32 * fields.size() + 1;
    ByteWriter w(headerSize);
    w.u8(0, version);
    w.u8(1, 99);
    w.u8(2, 12);
    w.u8(3, 31);
    w.u32le(4, static_cast<std::uint32_t>(rows.size()));
    w.u16le(8, static_cast<std::uint16_t>(headerSize));
    w.u16le(10, static_cast<std::uint16_t>(recordSize));
    std::size_t at = 32;
    for (const auto& f : fields) {
        w.text(at, f.name, 11);
        w.u8(at + 11, static_cast<std::uint8_t>(f.type));
        w.u8(at + 16, f.length);
        w.u8(at + 17, f.decimals);
        at += 32;
    }
    w.u8(at, 0x0D);
    for (const auto& row : rows) {
        w.appendU8(' ');
        // Every row needs at least one string per field, since row[i] is not bounds-checked.
        for (std::size_t i = 0; i < fields.size(); ++i)
            w.text(w.size(), row[i], fields[i].length, ' ');
    }
    w.appendU8(0x1A);
    return w.take();
}

// Block numbers are appended to `blocks` without clearing it, so a reused vector keeps its earlier
// entries in front.
std::vector<std::uint8_t> legacyMemo(const std::vector<std::string>& memos, std::vector<std::uint32_t>& blocks)
{
    ByteWriter w(512);
    std::uint32_t block = 1;
    for (const auto& memo : memos) {
        blocks.push_back(block);
        const std::size_t at = std::size_t(block) * 512;
        w.u32le(at, 0x0008FFFF);
        w.u32le(at + 4, static_cast<std::uint32_t>(memo.size() + 8));
        w.text(at + 8, memo, memo.size());
        // The stored length counts the 8-byte memo header, so 505 characters need 513 bytes and
        // take two blocks.
        block += static_cast<std::uint32_t>((memo.size() + 8 + 511) / 512);
    }
    w.u8(std::size_t(block) * 512 - 1, 0);
    w.u32le(0, block);
    w.u16le(20, 512);
    return w.take();
}

std::vector<std::uint8_t> legacyMemo3(const std::vector<std::string>& memos, std::vector<std::uint32_t>& blocks)
{
    std::vector<std::uint8_t> memo(512, 0);
    for (const auto& text : memos) {
        // The size is a multiple of 512 at this point, so the division is exact and the first memo
        // gets block 1.
        blocks.push_back(static_cast<std::uint32_t>(memo.size() / 512));
        memo.insert(memo.end(), text.begin(), text.end());
        memo.push_back(0x1A);
        memo.push_back(0x1A);
        // Rounds up to whole blocks: 510 characters plus both end marks stay in one, 511 spill
        // into a second.
        memo.resize((memo.size() + 511) / 512 * 512, 0);
    }
    const auto nextFree = static_cast<std::uint32_t>(memo.size() / 512);
    for (int i = 0; i < 4; ++i)
        memo[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(nextFree >> (8 * i));
    return memo;
}

std::string memoPointer(std::uint32_t block)
{
    const std::string n = std::to_string(block);
    // The largest 32-bit block number has 10 digits, so the padding width cannot go below zero.
    return std::string(10 - n.size(), ' ') + n;
}

std::vector<std::uint8_t> level7Table(const std::vector<LegacyField>& fields,
                                      const std::vector<std::vector<std::string>>& rows, bool memo)
{
    std::size_t recordSize = 1;
    for (const auto& f : fields)
        recordSize += f.length;
    const std::size_t headerSize = 68 + 48 * fields.size() + 1;
    ByteWriter w(headerSize);
    w.u8(0, memo ? 0x8C : 0x04);
    w.u8(1, 124);
    w.u8(2, 6);
    w.u8(3, 30);
    w.u32le(4, static_cast<std::uint32_t>(rows.size()));
    w.u16le(8, static_cast<std::uint16_t>(headerSize));
    w.u16le(10, static_cast<std::uint16_t>(recordSize));
    w.u8(29, 0x57);
    w.text(32, "DBWINUS0", 32);
    std::size_t at = 68;
    for (const auto& f : fields) {
        w.text(at, f.name, 32);
        w.u8(at + 32, static_cast<std::uint8_t>(f.type));
        w.u8(at + 33, f.length);
        w.u8(at + 34, f.decimals);
        // The next value is the row count plus one, which fits rows numbered from 1 without gaps.
        if (f.type == '+')
            w.u32le(at + 40, static_cast<std::uint32_t>(rows.size() + 1));
        at += 48;
    }
    w.u8(at, 0x0D);
    for (const auto& row : rows) {
        w.appendU8(' ');
        for (std::size_t i = 0; i < fields.size(); ++i)
            w.text(w.size(), row[i], fields[i].length, ' ');
    }
    w.appendU8(0x1A);
    return w.take();
}

std::string level7Long(std::int32_t value)
{
    // Flipping the sign bit makes unsigned byte order match numeric order: -1 becomes 7FFFFFFF, 0
    // becomes 80000000.
    const std::uint32_t bits = static_cast<std::uint32_t>(value) ^ 0x80000000u;
    std::string out(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<char>(bits >> (24 - 8 * i));
    return out;
}

std::string level7Double(double value)
{
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // Larger negative magnitudes must sort lower, hence the full inversion: -2.0 starts 3FFF, -1.0
    // starts 400F and 1.0 starts BFF0.
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
    std::string out(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<char>(bits >> (56 - 8 * i));
    return out;
}

std::string level7Timestamp(std::int32_t julianDay, std::int32_t milliseconds)
{
    // With the day first, comparing bytes orders by date before time.
    return level7Long(julianDay) + level7Long(milliseconds);
}

} // namespace km::test
