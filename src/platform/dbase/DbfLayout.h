// Offsets and sizes of the dBase table (.DBF) and memo (.DBT) layouts, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km::dbase::layout {

// Table header, common to every level:
//   0  u8   version (low three bits: 3 = dBase III/IV, 4 = dBase 7; 0x80/0x08 memo)
//   1  u8×3 date of last update: year - 1900, month, day
//   4  u32  record count
//   8  u16  header size (records start here)
//  10  u16  record size (deletion flag + fields)
//  14  u8   incomplete transaction flag
//  15  u8   encryption flag
//  28  u8   production index (.MDX) present
//  29  u8   language driver id
// dBase III/IV: field descriptors (32 bytes) from offset 32.
// dBase 7: language driver name (32 bytes) at 32, descriptors (48 bytes) from 68.
// The descriptors end with 0x0D; after the header come the records, then 0x1A.
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kUpdateDateAt = 1;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderSizeAt = 8;
constexpr std::size_t kRecordSizeAt = 10;
constexpr std::size_t kTransactionAt = 14;
constexpr std::size_t kEncryptionAt = 15;
constexpr std::size_t kProductionIndexAt = 28;
constexpr std::size_t kLanguageDriverIdAt = 29;
constexpr std::size_t kLanguageDriverNameAt = 32;
constexpr std::size_t kLanguageDriverNameSize = 32;

constexpr std::size_t kHeaderFixedSize3 = 32;
constexpr std::size_t kHeaderFixedSize7 = 68;
constexpr std::size_t kDescriptorSize3 = 32;
constexpr std::size_t kDescriptorSize7 = 48;

// dBase III/IV field descriptor (32 bytes).
constexpr std::size_t kName3At = 0;
constexpr std::size_t kName3Size = 11;
constexpr std::size_t kType3At = 11;
constexpr std::size_t kLength3At = 16;
constexpr std::size_t kDecimals3At = 17;
constexpr std::size_t kIndexFlag3At = 31;

// dBase 7 field descriptor (48 bytes).
constexpr std::size_t kName7At = 0;
constexpr std::size_t kName7Size = 32;
constexpr std::size_t kType7At = 32;
constexpr std::size_t kLength7At = 33;
constexpr std::size_t kDecimals7At = 34;
constexpr std::size_t kIndexFlag7At = 37;
constexpr std::size_t kAutoIncrement7At = 40;

constexpr std::uint8_t kDescriptorEnd = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::uint8_t kLiveFlag = ' ';
constexpr std::uint8_t kDeletedFlag = '*';

constexpr std::uint8_t kVersion7 = 0x04;
constexpr std::uint8_t kVersion7Memo = 0x8C;
constexpr std::uint8_t kVersion3 = 0x03;
constexpr std::uint8_t kVersion3Memo = 0x83;
constexpr std::uint8_t kVersion4Memo = 0x8B;

// The language driver written: Windows ANSI (code page 1252), so stored bytes
// keep their meaning for the old engine.
constexpr std::uint8_t kLanguageDriverId = 0x57;
constexpr const char* kLanguageDriverName = "DBWINUS0";

constexpr std::size_t kMaxFieldCount = 1024;

// Memo file header (one block; blocks of `block size` bytes):
//   0  u32  next free block
//   8  char×8 table name (dBase IV/7)
//  20  u16  block size (dBase IV/7; dBase III uses 512)
// dBase IV/7 memo block: u32 0x0008FFFF, u32 length including these 8 bytes,
// then the data. dBase III memo: text ended by 0x1A 0x1A, in 512-byte blocks.
// Block sizes are whole multiples of 64 bytes (dBase 7) or 512 (dBase IV),
// at most 32768.
constexpr std::size_t kMemoNextFreeAt = 0;
constexpr std::size_t kMemoTableNameAt = 8;
constexpr std::size_t kMemoTableNameSize = 8;
constexpr std::size_t kMemoBlockSizeAt = 20;
constexpr std::uint32_t kMemoBlockSignature = 0x0008FFFF;
constexpr std::size_t kMemoBlockHeaderSize = 8;
constexpr std::uint32_t kMemoBlockSize = 512;
constexpr std::uint32_t kMemoBlockSizeUnit = 64;
constexpr std::uint32_t kMemoBlockSizeMax = 32768;
constexpr std::size_t kMemoEndMarkSize = 2;

} // namespace km::dbase::layout
