// Offsets of the dBase multiple-index file (.MDX).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km::dbase::mdx {

// Pages are 512 bytes; page numbers in the file count them. Blocks (tag
// headers and B-tree nodes) are two pages.
//
// File header (pages 0 to 3):
//   0  u8    version (2)
//   1  u8×3  creation date (year - 1900, month, day)
//   4  char×16 table name without extension
//  20  u16   pages per block
//  22  u16   block size in bytes
//  24  u8    production index flag
//  25  u8    tag table entries (48)
//  26  u8    tag table entry size (32)
//  28  u16   tags in use
//  32  u32   pages in the file
//  36  u32   first free page
//  44  u8×3  date of last update
// 544  tag table, 32 bytes per entry:
//        0 u32 tag header page, 4 char×11 name,
//        15 key format (0x10 a field, 0x00 an expression),
//        16/17/18 tag tree: entry numbers (from 1, 0 for none) of the lesser
//        and greater child and the parent; the entries form a binary search
//        tree by name with its root at entry 1;
//        19 0x02, 20 key type
//
// Tag header (one block):
//   0  u32  root page     4 u32 pages used by the tag
//   8  u8   key format (0x10 a field, 0x08 descending, 0x40 unique)
//   9  u8   key type 'C', 'N', 'D'
//  12  u16  key length   14 u16 keys per block
//  16  u16  secondary key type (dBase IV: 0 character or numeric, 1 date)
//  18  u16  key item length (record/page pointer + key, a multiple of 4)
//  20  u8   reserved in the published layout; 0x01 here marks the table's
//           primary tag (always also unique), which other readers ignore
//  23  u8   unique flag (0x01 written, as other readers expect; any
//           non-zero value read as unique, since files written here
//           before carried 0x40)
//  24  char key expression, zero-terminated, within the block's first page
//           (dBase itself makes none longer than 220 characters)
//
// B-tree node (one block): u32 key count, u32 previous leaf page, then key
// items (u32 record number in a leaf or child page in a branch, then the
// key); a branch has one pointer more than keys, after its last key.
constexpr std::size_t kPageSize = 512;
constexpr std::size_t kPagesPerBlock = 2;
constexpr std::size_t kBlockSize = kPageSize * kPagesPerBlock;
constexpr std::size_t kHeaderPages = 4;

constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kCreatedAt = 1;
constexpr std::size_t kTableNameAt = 4;
constexpr std::size_t kTableNameSize = 16;
constexpr std::size_t kPagesPerBlockAt = 20;
constexpr std::size_t kBlockSizeAt = 22;
constexpr std::size_t kProductionAt = 24;
constexpr std::size_t kTagEntriesAt = 25;
constexpr std::size_t kTagEntrySizeAt = 26;
constexpr std::size_t kTagsInUseAt = 28;
constexpr std::size_t kPageCountAt = 32;
constexpr std::size_t kFreePageAt = 36;
constexpr std::size_t kUpdatedAt = 44;
constexpr std::size_t kTagTableAt = 544;
constexpr std::size_t kTagEntrySize = 32;
constexpr std::size_t kTagEntries = 48;
constexpr std::size_t kMaxTags = 47;

constexpr std::size_t kEntryPageAt = 0;
constexpr std::size_t kEntryNameAt = 4;
constexpr std::size_t kEntryNameSize = 11;
constexpr std::size_t kEntryFormatAt = 15;
constexpr std::size_t kEntryLesserAt = 16;
constexpr std::size_t kEntryGreaterAt = 17;
constexpr std::size_t kEntryParentAt = 18;
constexpr std::size_t kEntryMarkerAt = 19;
constexpr std::size_t kEntryKeyTypeAt = 20;

constexpr std::size_t kRootPageAt = 0;
constexpr std::size_t kTagPagesAt = 4;
constexpr std::size_t kKeyFormatAt = 8;
constexpr std::size_t kKeyTypeAt = 9;
constexpr std::size_t kKeyLengthAt = 12;
constexpr std::size_t kKeysPerBlockAt = 14;
constexpr std::size_t kSecondaryKeyTypeAt = 16;
constexpr std::size_t kItemLengthAt = 18;
constexpr std::size_t kPrimaryAt = 20;
constexpr std::size_t kUniqueAt = 23;
constexpr std::size_t kExpressionAt = 24;
constexpr std::size_t kExpressionSize = kPageSize - kExpressionAt;
constexpr std::size_t kMaxExpressionLength = 220;

constexpr std::uint8_t kFieldKeyFormat = 0x10;
constexpr std::uint8_t kUniqueKeyFormat = 0x40;   // the unique bit of the key format byte
constexpr std::uint8_t kUniqueFlag = 0x01;        // the unique flag byte
constexpr std::uint8_t kPrimaryMark = 0x01;
constexpr std::uint16_t kSecondaryKeyDate = 1;
constexpr std::size_t kNodeCountAt = 0;
constexpr std::size_t kNodePreviousAt = 4;
constexpr std::size_t kNodeItemsAt = 8;

constexpr std::size_t kNumericKeyLength = 12;
constexpr std::size_t kDateKeyLength = 8;
constexpr std::size_t kMaxKeyLength = 100;

} // namespace km::dbase::mdx
