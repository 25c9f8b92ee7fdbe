// The memo file (.DBT) beside a table: blocks of memo text and binary bytes.
#pragma once

#include "platform/UniqueFd.h"
#include "platform/dbase/ErrorContext.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::dbase {

class ForwardReader;

// The two memo layouts: dBase III memos are text ended by 0x1A 0x1A in
// 512-byte blocks; dBase IV/7 memos start with a block header giving their
// length, so binary bytes pass unchanged. A memo file is read and written in
// the layout of its table, never a mix of the two.
enum class MemoStyle { Terminated, Headed };

// Reads memos bounded by their own length and the file; a memo that does not
// fit its layout is a FileFormatError naming the memo file. The next free
// block in the header is written after every write.
class MemoFile {
public:
    // Writes an empty dBase IV/7 memo file (header block only) for the table `tableName`.
    static void create(const std::filesystem::path& path, std::string_view tableName);
    // `table` names the table in error messages. A Headed file must give a
    // block size the format allows (a multiple of 64 up to 32768 bytes).
    MemoFile(const std::filesystem::path& path, const std::filesystem::path& table, bool writable, MemoStyle style);

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::uint32_t blockSize() const noexcept { return m_blockSize; }
    MemoStyle style() const noexcept { return m_style; }

    // The bytes of the memo at `block` (0 = empty). `context` names the field
    // and record in the error of a damaged block. A walk forward through the
    // memos is served from a read-ahead window, so it costs one read call per
    // window rather than per memo.
    std::string read(std::uint32_t block, const ErrorContext& context);
    // Writes a memo and returns its block (0 for no bytes). A Headed memo is
    // rewritten in place when the old value's blocks hold the new one, else
    // appended; a Terminated memo is always appended and cannot hold 0x1A.
    std::uint32_t write(std::string_view bytes, std::uint32_t oldBlock);

    // Between these the next free block in the header is written once, at
    // the end (or at close): an open takes the file's length into account,
    // so a crash before it hands out no block twice.
    void beginBatch() noexcept { m_batching = true; }
    void endBatch();

    // Writes the next free block still owed, then closes the file.
    void close();

    // The memo at `block` inside a whole memo file held in memory (the row
    // reader and a column rewrite read the file once this way); the same
    // checks as read().
    static std::span<const std::uint8_t> viewFrom(std::span<const std::uint8_t> file, std::uint32_t blockSize,
                                                  MemoStyle style, std::uint32_t block,
                                                  const std::filesystem::path& table,
                                                  const std::filesystem::path& memo, const ErrorContext& context);

    // The same through a forward walk over the memo file (pack reads the
    // old file this way); the view holds until the next read of `file`.
    static std::span<const std::uint8_t> viewFrom(ForwardReader& file, std::uint32_t blockSize, MemoStyle style,
                                                  std::uint32_t block, const std::filesystem::path& table,
                                                  const std::filesystem::path& memo, const ErrorContext& context);

private:
    void readAt(std::uint64_t at, void* into, std::size_t count) const;
    // `count` bytes at `at` (within the file), from the window, which is read
    // again when it does not hold them.
    std::span<const std::uint8_t> view(std::uint64_t at, std::size_t count);
    void writeAt(std::uint64_t at, const void* from, std::size_t count);
    std::uint32_t blocksFor(std::size_t bytes) const noexcept;
    void writeNextFree();

    std::filesystem::path m_path;
    std::filesystem::path m_table;
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
    std::uint32_t m_blockSize = 512;
    std::uint32_t m_nextFree = 1;
    MemoStyle m_style = MemoStyle::Headed;
    bool m_batching = false;
    bool m_nextFreeOwed = false;
    // The framed memo of the last write, kept for the next one's bytes.
    std::vector<std::uint8_t> m_out;
    // Bytes of the file from m_windowAt, as last read; our own writes drop
    // it where they overlap (the lock keeps other writers out while open).
    // Allocated once at its largest size and never cleared to zero: the read
    // fills what is used.
    std::unique_ptr<std::uint8_t[]> m_window;
    std::size_t m_windowSize = 0;
    std::uint64_t m_windowAt = 0;
};

// The bytes a memo takes in a file of this layout and block size: its block
// header or end mark included, padded to whole blocks.
std::size_t memoBlockBytes(std::size_t length, std::uint32_t blockSize, MemoStyle style) noexcept;

// The header block a pack starts a fresh memo file with (512-byte blocks,
// `nextFree` the first block after its memos). A dBase III file keeps the
// rest of its old header block.
std::vector<std::uint8_t> packedMemoHeader(MemoStyle style, std::span<const std::uint8_t> oldHeader,
                                           std::string_view tableStem, std::uint32_t nextFree);

} // namespace km::dbase
