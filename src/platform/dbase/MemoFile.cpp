// Memo blocks of .DBT files, read bounded by the file and written in place.
#include "platform/dbase/MemoFile.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/Field.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace km::dbase {

using namespace layout;

void MemoFile::create(const std::filesystem::path& path, std::string_view tableName)
{
    ByteWriter w(kMemoBlockSize);
    w.u32le(kMemoNextFreeAt, 1);
    w.text(kMemoTableNameAt, upperName(tableName.substr(0, kMemoTableNameSize)), kMemoTableNameSize);
    w.u16le(kMemoBlockSizeAt, static_cast<std::uint16_t>(kMemoBlockSize));
    writeFileBytes(path, w.bytes());
}

MemoFile::MemoFile(const std::filesystem::path& path, const std::filesystem::path& table, bool writable,
                   bool terminatedText)
    : m_path(path), m_table(table), m_terminatedText(terminatedText)
{
    m_fd.reset(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!m_fd)
        throw FileIoError(path, "open the memo file", errno);
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0)
        throw FileIoError(path, "read", errno);
    m_size = static_cast<std::uint64_t>(st.st_size);
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(m_size, 32));
    readAt(0, head.data(), head.size());
    ByteReader in(head, path);
    if (head.size() < 4)
        in.fail("the memo file header is shorter than 4 bytes");
    const std::uint32_t next = in.u32le(kMemoNextFreeAt, "next free block");
    if (!terminatedText && in.has(kMemoBlockSizeAt, 2)) {
        const std::uint32_t size = in.u16le(kMemoBlockSizeAt, "block size");
        if (size >= 64 && size % 64 == 0)
            m_blockSize = size;
    }
    // Never hand out a block that already holds data, whatever the header says.
    const std::uint64_t used = (m_size + m_blockSize - 1) / m_blockSize;
    m_nextFree = static_cast<std::uint32_t>(std::max<std::uint64_t>({next, used, 1}));
}

void MemoFile::readAt(std::uint64_t at, void* into, std::size_t count) const
{
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd.get(), out + done, count - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileIoError(m_path, "read", errno);
        }
        if (n == 0)
            throw FileFormatError(m_table, "the memo file " + m_path.filename().string() + " ends early");
        done += static_cast<std::size_t>(n);
    }
}

void MemoFile::writeAt(std::uint64_t at, const void* from, std::size_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(from);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd.get(), in + done, count - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileIoError(m_path, "write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    m_size = std::max<std::uint64_t>(m_size, at + count);
}

std::uint32_t MemoFile::blocksFor(std::size_t bytes) const noexcept
{
    return static_cast<std::uint32_t>((bytes + kMemoBlockHeaderSize + m_blockSize - 1) / m_blockSize);
}

std::string MemoFile::read(std::uint32_t block, const ErrorContext& context) const
{
    if (block == 0)
        return {};
    const std::uint64_t at = std::uint64_t(block) * m_blockSize;
    if (at >= m_size)
        throw FileFormatError(m_table, context.text() + " points to memo block " + std::to_string(block)
                                           + ", past the end of " + m_path.filename().string());
    // The header and the memo's first bytes in one call: a row walk reads a
    // memo per row, and the calls, not the bytes, are what cost.
    std::uint8_t first[kFirstRead];
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, m_size - at));
    readAt(at, first, got);
    const std::span<const std::uint8_t> chunk(first, got);
    const ByteReader in(chunk);   // reads only within the 8 bytes checked here
    if (got >= kMemoBlockHeaderSize && in.u32le(0, "memo block") == kMemoBlockSignature) {
        const std::uint32_t length = in.u32le(4, "memo length");
        if (length < kMemoBlockHeaderSize || at + length > m_size)
            throw FileFormatError(m_table, context.text() + ": memo block " + std::to_string(block)
                                               + " gives a length that runs past the end of "
                                               + m_path.filename().string());
        std::string bytes(length - kMemoBlockHeaderSize, '\0');
        const std::size_t held = std::min(bytes.size(), got - kMemoBlockHeaderSize);
        std::copy_n(first + kMemoBlockHeaderSize, held, bytes.data());
        if (held < bytes.size())
            readAt(at + kMemoBlockHeaderSize + held, bytes.data() + held, bytes.size() - held);
        return bytes;
    }
    return readText(at, chunk);
}

// dBase III text: up to the first 0x1A or the end of the file, going on from
// the chunk already read at `at`.
std::string MemoFile::readText(std::uint64_t at, std::span<const std::uint8_t> firstChunk) const
{
    const auto* begin = reinterpret_cast<const char*>(firstChunk.data());
    const char* end = std::find(begin, begin + firstChunk.size(), static_cast<char>(kEndOfFile));
    std::string bytes(begin, end);
    if (end != begin + firstChunk.size())
        return bytes;
    std::uint64_t pos = at + firstChunk.size();
    char chunk[4096];
    while (pos < m_size) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, m_size - pos));
        readAt(pos, chunk, count);
        const char* stop = std::find(chunk, chunk + count, static_cast<char>(kEndOfFile));
        bytes.append(chunk, static_cast<std::size_t>(stop - chunk));
        if (stop != chunk + count)
            break;
        pos += count;
    }
    return bytes;
}

std::uint32_t MemoFile::write(std::string_view bytes, std::uint32_t oldBlock)
{
    if (bytes.empty())
        return 0;
    if (bytes.size() > 0xFFFFFFF0u - kMemoBlockHeaderSize)
        throw Error(m_path.filename().string() + ": a memo of " + std::to_string(bytes.size()) + " bytes is too long");
    const std::uint32_t needed = blocksFor(bytes.size());
    std::uint32_t block = 0;
    if (oldBlock != 0 && !m_terminatedText && oldBlock < m_nextFree) {
        const std::uint64_t at = std::uint64_t(oldBlock) * m_blockSize;
        std::uint8_t head[kMemoBlockHeaderSize] = {};
        if (at + sizeof head <= m_size) {
            readAt(at, head, sizeof head);
            ByteReader in(head);
            const std::uint32_t oldLength = in.u32le(4, "memo length");
            if (in.u32le(0, "memo block") == kMemoBlockSignature && oldLength >= kMemoBlockHeaderSize
                && blocksFor(oldLength - kMemoBlockHeaderSize) >= needed
                && oldBlock + blocksFor(oldLength - kMemoBlockHeaderSize) <= m_nextFree)
                block = oldBlock;
        }
    }
    const bool append = block == 0;
    if (append)
        block = m_nextFree;
    std::vector<std::uint8_t> out(append ? std::size_t(needed) * m_blockSize : bytes.size() + kMemoBlockHeaderSize, 0);
    ByteWriter head(kMemoBlockHeaderSize);
    head.u32le(0, kMemoBlockSignature);
    head.u32le(4, static_cast<std::uint32_t>(bytes.size() + kMemoBlockHeaderSize));
    std::copy(head.bytes().begin(), head.bytes().end(), out.begin());
    std::copy(bytes.begin(), bytes.end(), out.begin() + kMemoBlockHeaderSize);
    writeAt(std::uint64_t(block) * m_blockSize, out.data(), out.size());
    if (append) {
        m_nextFree = block + needed;
        ByteWriter next(4);
        next.u32le(0, m_nextFree);
        writeAt(kMemoNextFreeAt, next.bytes().data(), 4);
    }
    return block;
}

std::span<const std::uint8_t> MemoFile::viewFrom(std::span<const std::uint8_t> file, std::uint32_t blockSize,
                                                std::uint32_t block, const std::filesystem::path& table,
                                                const std::filesystem::path& memo, const ErrorContext& context)
{
    if (block == 0)
        return {};
    const std::uint64_t at = std::uint64_t(block) * blockSize;
    if (at >= file.size())
        throw FileFormatError(table, context.text() + " points to memo block " + std::to_string(block)
                                         + ", past the end of " + memo.filename().string());
    const ByteReader in(file, table);
    const auto* start = file.data() + at;
    if (in.has(at, kMemoBlockHeaderSize) && in.u32le(at, "memo block") == kMemoBlockSignature) {
        const std::uint32_t length = in.u32le(at + 4, "memo length");
        if (length < kMemoBlockHeaderSize || !in.has(at, length))
            throw FileFormatError(table, context.text() + ": memo block " + std::to_string(block)
                                             + " gives a length that runs past the end of " + memo.filename().string());
        return file.subspan(static_cast<std::size_t>(at) + kMemoBlockHeaderSize, length - kMemoBlockHeaderSize);
    }
    const auto* end = std::find(start, file.data() + file.size(), kEndOfFile);
    return file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - start));
}

void MemoFile::close()
{
    m_fd.reset();
}

} // namespace km::dbase
