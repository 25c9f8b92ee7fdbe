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

namespace km::dbase {

// Reads dBase III memos (text ended by 0x1A) and dBase IV/7 memos (a block
// header with the length, so binary bytes pass unchanged); writes the dBase
// IV/7 form. The next free block in the header is written after every write.
class MemoFile {
public:
    // Writes an empty memo file (header block only) for the table `tableName`.
    static void create(const std::filesystem::path& path, std::string_view tableName);
    // `table` names the table in error messages; `terminatedText` is true for
    // dBase III tables, whose memo blocks carry no length.
    MemoFile(const std::filesystem::path& path, const std::filesystem::path& table, bool writable, bool terminatedText);

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::uint32_t blockSize() const noexcept { return m_blockSize; }
    std::uint32_t nextFreeBlock() const noexcept { return m_nextFree; }

    // The bytes of the memo at `block` (0 = empty). `context` names the field
    // and record in the FileFormatError of a block out of range. A walk
    // forward through the memos is served from a read-ahead window, so it
    // costs one read call per window rather than per memo.
    std::string read(std::uint32_t block, const ErrorContext& context) const;
    // Writes a memo and returns its block (0 for no bytes). Rewrites in place
    // when the old value's blocks hold the new one, else appends.
    std::uint32_t write(std::string_view bytes, std::uint32_t oldBlock);

    void close();

    // The memo at `block` inside a whole memo file held in memory (pack reads
    // the old file once this way); the same checks as read().
    static std::span<const std::uint8_t> viewFrom(std::span<const std::uint8_t> file, std::uint32_t blockSize, std::uint32_t block,
                                const std::filesystem::path& table, const std::filesystem::path& memo,
                                const ErrorContext& context);

    // What read() takes at once for a memo away from the last one read: the
    // block header and the memo's first bytes, enough for a row of responses.
    static constexpr std::size_t kFirstRead = 4096;
    // What it takes when the reads move forward through the file, as a walk
    // over the rows in natural order does.
    static constexpr std::size_t kReadAhead = 256 * 1024;

private:
    void readAt(std::uint64_t at, void* into, std::size_t count) const;
    // `count` bytes at `at` (at most kReadAhead, within the file), from the
    // window, which is read again when it does not hold them.
    std::span<const std::uint8_t> view(std::uint64_t at, std::size_t count) const;
    void writeAt(std::uint64_t at, const void* from, std::size_t count);
    std::uint32_t blocksFor(std::size_t bytes) const noexcept;

    std::filesystem::path m_path;
    std::filesystem::path m_table;
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
    std::uint32_t m_blockSize = 512;
    std::uint32_t m_nextFree = 1;
    bool m_terminatedText = false;
    // Bytes of the file from m_windowAt, as last read; our own writes drop
    // it where they overlap (the lock keeps other writers out while open).
    // Allocated once at kReadAhead and never cleared to zero: the read fills
    // what is used.
    mutable std::unique_ptr<std::uint8_t[]> m_window;
    mutable std::size_t m_windowSize = 0;
    mutable std::uint64_t m_windowAt = 0;
};

} // namespace km::dbase
