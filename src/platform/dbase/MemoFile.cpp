// Memo blocks of .DBT files, read bounded by the memo and the file, written in place.
#include "platform/dbase/MemoFile.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/ReplacementFile.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/Field.h"
#include "platform/dbase/ForwardReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace km::dbase {

using namespace layout;

namespace {

// What read() takes at once for a memo away from the last one read: the
// block header and the memo's first bytes, enough for a row of responses.
constexpr std::size_t kFirstRead = 4096;
// What it takes when the reads move forward through the file, as a walk over
// the rows in natural order does.
constexpr std::size_t kReadAhead = 256 * 1024;

std::string memoName(const std::filesystem::path& memo)
{
    return memo.filename().string();
}

// All four readers of a block number, in this class and in its static views, report through here
// or through unterminated(), so the same damage reads alike whichever way the file is walked. The
// error is filed under the table, because the bad pointer sits in one of its rows.
[[noreturn]] void pastEnd(const std::filesystem::path& table, const std::filesystem::path& memo, std::uint32_t block,
                          const ErrorContext& context)
{
    throw FileFormatError(table, context.text() + " points to memo block " + std::to_string(block)
                                     + ", past the end of " + memoName(memo));
}

// The length of the memo data after a dBase IV/7 block header, checked
// against the bytes from the block to the end of the file.
std::uint32_t headedLength(std::span<const std::uint8_t> head, std::uint64_t available,
                           const std::filesystem::path& table, const std::filesystem::path& memo,
                           std::uint32_t block, const ErrorContext& context)
{
    const ByteReader in(head);
    // The size test must come first: a block cut short by the end of the file has no complete
    // header to read the signature from.
    if (head.size() < kMemoBlockHeaderSize || in.u32le(0, "memo block") != kMemoBlockSignature)
        throw FileFormatError(table, context.text() + ": memo block " + std::to_string(block) + " of "
                                         + memoName(memo) + " does not start with a memo block header");
    const std::uint32_t length = in.u32le(4, "memo length");
    // The lower bound keeps the subtraction below from wrapping round to a huge value. The upper
    // bound limits what read() will allocate to bytes the file really has.
    if (length < kMemoBlockHeaderSize || length > available)
        throw FileFormatError(table, context.text() + ": memo block " + std::to_string(block)
                                         + " gives a length that runs past the end of " + memoName(memo));
    // The stored length counts the block header as well, so callers get the count of memo bytes
    // alone. write() stores it the same way.
    return length - static_cast<std::uint32_t>(kMemoBlockHeaderSize);
}

[[noreturn]] void unterminated(const std::filesystem::path& table, const std::filesystem::path& memo,
                               std::uint32_t block, const ErrorContext& context)
{
    throw FileFormatError(table, context.text() + ": memo block " + std::to_string(block) + " of " + memoName(memo)
                                     + " runs to the end of the file without its end mark");
}

bool allowedBlockSize(std::uint32_t size)
{
    // A size of 0 fails the first comparison, which matters because the block size is a divisor in
    // the constructor and in memoBlockBytes().
    return size >= kMemoBlockSizeUnit && size <= kMemoBlockSizeMax && size % kMemoBlockSizeUnit == 0;
}

} // namespace

// Rounds up to whole blocks, so the frame can cost a block of its own. With 512-byte blocks and a
// two-byte end mark, 510 bytes of text give 512 and stay in one block, while 511 give 513 and take
// 1024 bytes.
std::size_t memoBlockBytes(std::size_t length, std::uint32_t blockSize, MemoStyle style) noexcept
{
    const std::size_t used = length + (style == MemoStyle::Headed ? kMemoBlockHeaderSize : kMemoEndMarkSize);
    return (used + blockSize - 1) / blockSize * blockSize;
}

// memosLieAsPacked() compares this result byte for byte with the header on disk, so a change to
// what is written here also changes which packs are skipped as needless.
std::vector<std::uint8_t> packedMemoHeader(MemoStyle style, std::span<const std::uint8_t> oldHeader,
                                           std::string_view tableStem, std::uint32_t nextFree)
{
    ByteWriter head(kMemoBlockSize);
    if (style == MemoStyle::Terminated) {
        for (std::size_t i = 0; i < std::min<std::size_t>(oldHeader.size(), kMemoBlockSize); ++i)
            head.u8(i, oldHeader[i]);
    } else {
        head.text(kMemoTableNameAt, upperName(tableStem.substr(0, kMemoTableNameSize)), kMemoTableNameSize);
        head.u16le(kMemoBlockSizeAt, static_cast<std::uint16_t>(kMemoBlockSize));
    }
    // Set after the old header is copied, which would otherwise put the old count back.
    head.u32le(kMemoNextFreeAt, nextFree);
    return head.bytes();
}

void MemoFile::create(const std::filesystem::path& path, std::string_view tableName)
{
    ByteWriter w(kMemoBlockSize);
    // Block 0 is the header itself, so the first memo goes to block 1. That also leaves 0 free to
    // mean no memo.
    w.u32le(kMemoNextFreeAt, 1);
    w.text(kMemoTableNameAt, upperName(tableName.substr(0, kMemoTableNameSize)), kMemoTableNameSize);
    w.u16le(kMemoBlockSizeAt, static_cast<std::uint16_t>(kMemoBlockSize));
    writeFileBytes(path, w.bytes());
}

MemoFile::MemoFile(const std::filesystem::path& path, const std::filesystem::path& table, bool writable,
                   MemoStyle style)
    : m_path(path), m_table(table), m_style(style)
{
    m_fd.reset(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!m_fd)
        throw FileIoError(path, "open the memo file", errno);
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0)
        throw FileIoError(path, "read", errno);
    m_size = static_cast<std::uint64_t>(st.st_size);
    // A file shorter than 32 bytes is read as far as it goes, so the check below can report it as
    // a short header instead of an early end.
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(m_size, 32));
    readAt(0, head.data(), head.size());
    ByteReader in(head, path);
    if (head.size() < 4)
        in.fail("the memo file header is shorter than 4 bytes");
    const std::uint32_t next = in.u32le(kMemoNextFreeAt, "next free block");
    // A Terminated file keeps the default of 512 bytes, and its header is not consulted for a
    // block size.
    if (style == MemoStyle::Headed) {
        // A wrong block size would put every memo at the wrong offset.
        const std::uint32_t size = in.u16le(kMemoBlockSizeAt, "block size");
        if (!allowedBlockSize(size))
            in.fail("the memo file gives a block size of " + std::to_string(size)
                    + " bytes; dBase memo blocks are a multiple of 64 bytes up to 32768");
        m_blockSize = size;
    }
    // Never hand out a block that already holds data, whatever the header says.
    const std::uint64_t used = (m_size + m_blockSize - 1) / m_blockSize;
    // The largest of three candidates wins. With 512-byte blocks, a file of 1300 bytes occupies 3
    // blocks, counting the partial one: a header saying 2 is raised to 3, one saying 9 stays at 9.
    // The 1 keeps the header block from being handed out.
    m_nextFree = static_cast<std::uint32_t>(std::max<std::uint64_t>({next, used, 1}));
}

void MemoFile::readAt(std::uint64_t at, void* into, std::size_t count) const
{
    // Callers ask only for ranges inside m_size, so a short read means the file no longer matches
    // the size noted at the open.
    if (km::readAt(m_fd.get(), at, std::span(static_cast<std::uint8_t*>(into), count), m_path) < count)
        throw FileFormatError(m_table, "the memo file " + memoName(m_path) + " ends early");
}

void MemoFile::writeAt(std::uint64_t at, const void* from, std::size_t count)
{
    // The window is dropped before the write, so even a write that fails halfway leaves no stale
    // bytes to be served. Ranges that merely touch do not overlap: a window over bytes 4096 to
    // 8191 survives a write at 8192.
    if (at < m_windowAt + m_windowSize && at + count > m_windowAt)
        m_windowSize = 0;
    km::writeAt(m_fd.get(), at, std::span(static_cast<const std::uint8_t*>(from), count), m_path);
    // The bounds checks in read() use m_size, so it has to grow here for an appended memo to be
    // readable at once.
    m_size = std::max<std::uint64_t>(m_size, at + count);
}

std::uint32_t MemoFile::blocksFor(std::size_t bytes) const noexcept
{
    return static_cast<std::uint32_t>(memoBlockBytes(bytes, m_blockSize, m_style) / m_blockSize);
}

// The caller must keep `at + count` within m_size and `count` within kReadAhead, the size of the
// buffer. The span points into the window and is overwritten when a later call refills it.
std::span<const std::uint8_t> MemoFile::view(std::uint64_t at, std::size_t count)
{
    const std::uint64_t held = m_windowAt + m_windowSize;
    if (at >= m_windowAt && at + count <= held)
        return {m_window.get() + (at - m_windowAt), count};
    // Reading on forward (a row walk) earns the long read; a jump elsewhere
    // (an index order) reads only about one memo, so it never drags in a
    // window of bytes it will not use.
    const bool forward = m_windowSize != 0 && at > m_windowAt && at < held + kReadAhead;
    // A request for 600 bytes reads 256 KiB when moving forward and 4096 bytes after a jump, in
    // both cases cut off at the end of the file.
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(count, forward ? kReadAhead : kFirstRead), m_size - at));
    if (!m_window)
        m_window = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAhead);
    // Marked empty until the read succeeds; if it throws, the half-filled buffer is not mistaken
    // for the old range.
    m_windowSize = 0;
    readAt(at, m_window.get(), size);
    m_windowAt = at;
    m_windowSize = size;
    return {m_window.get(), count};
}

std::string MemoFile::read(std::uint32_t block, const ErrorContext& context)
{
    if (block == 0)
        return {};
    // Widened before multiplying, since block numbers are 32-bit but offsets are not: block
    // 10,000,000 of 512 bytes starts at 5,120,000,000.
    const std::uint64_t at = std::uint64_t(block) * m_blockSize;
    if (at >= m_size)
        pastEnd(m_table, m_path, block, context);
    if (m_style == MemoStyle::Headed) {
        // Although only the header is asked for, a refill brings in at least 4096 bytes where the
        // file has them, so the second view() below usually finds a short memo already in the
        // window.
        const auto head = view(at, static_cast<std::size_t>(std::min<std::uint64_t>(kMemoBlockHeaderSize, m_size - at)));
        const std::uint32_t length = headedLength(head, m_size - at, m_table, m_path, block, context);
        // A memo too large for the window buffer is read straight into the result, and the window
        // stays as it was.
        if (length + kMemoBlockHeaderSize <= kReadAhead) {
            // This call may refill the window and overwrite the bytes behind `head`, which is why
            // the length was taken out of it first.
            const auto whole = view(at, length + kMemoBlockHeaderSize).subspan(kMemoBlockHeaderSize);
            return std::string(reinterpret_cast<const char*>(whole.data()), whole.size());
        }
        std::string bytes(length, '\0');
        readAt(at + kMemoBlockHeaderSize, bytes.data(), bytes.size());
        return bytes;
    }
    // dBase III text: up to the first 0x1A, which must come before the end.
    std::string bytes;
    // The second chunk of a long text lies just ahead of the window, so view() treats it as
    // forward reading and fetches the long stretch.
    for (std::uint64_t pos = at; pos < m_size;) {
        const auto chunk = view(pos, static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, m_size - pos)));
        const auto end = std::find(chunk.begin(), chunk.end(), kEndOfFile);
        bytes.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(end - chunk.begin()));
        if (end != chunk.end())
            return bytes;
        pos += chunk.size();
    }
    unterminated(m_table, m_path, block, context);
}

std::uint32_t MemoFile::write(std::string_view bytes, std::uint32_t oldBlock)
{
    if (bytes.empty())
        return 0;
    // The limit leaves room for the frame, so the framed length still fits the 32-bit field in the
    // block header.
    if (bytes.size() > 0xFFFFFFF0u - kMemoBlockHeaderSize)
        throw Error(memoName(m_path) + ": a memo of " + std::to_string(bytes.size()) + " bytes is too long");
    if (m_style == MemoStyle::Terminated && bytes.find(static_cast<char>(kEndOfFile)) != std::string_view::npos)
        throw Error(memoName(m_path) + ": a dBase III memo cannot hold the byte 1A, which ends its text");
    const std::uint32_t needed = blocksFor(bytes.size());
    std::uint32_t block = 0;
    // Only a Headed block tells how much room it has. Anything doubtful about the old block leaves
    // `block` at 0, which means append.
    if (oldBlock != 0 && m_style == MemoStyle::Headed && oldBlock < m_nextFree) {
        const std::uint64_t at = std::uint64_t(oldBlock) * m_blockSize;
        std::uint8_t head[kMemoBlockHeaderSize] = {};
        if (at + sizeof head <= m_size) {
            readAt(at, head, sizeof head);
            ByteReader in(head);
            const std::uint32_t oldLength = in.u32le(4, "memo length");
            // The tests run in this order because the length must cover the header before it is
            // subtracted. With 512-byte blocks, an old memo of 100 bytes can be replaced by one of
            // 400 in its single block, but one of 600 needs two and is appended. Room is judged by
            // the length now stored, so a memo cut from three blocks to one counts as one from
            // then on.
            if (in.u32le(0, "memo block") == kMemoBlockSignature && oldLength >= kMemoBlockHeaderSize
                && blocksFor(oldLength - kMemoBlockHeaderSize) >= needed
                && oldBlock + blocksFor(oldLength - kMemoBlockHeaderSize) <= m_nextFree)
                block = oldBlock;
        }
    }
    const bool append = block == 0;
    if (append)
        block = m_nextFree;
    const std::size_t framed = bytes.size() + (m_style == MemoStyle::Headed ? kMemoBlockHeaderSize : kMemoEndMarkSize);
    // The memo, framed and (when appended) padded with zeros to whole
    // blocks, goes out in one write.
    auto& out = m_out;
    // Rewriting in place sends only the framed bytes and leaves the rest of the old blocks alone,
    // as reading stops at the stored length.
    out.resize(append ? std::size_t(needed) * m_blockSize : framed);
    // The buffer is reused between calls, and resize() keeps what an earlier memo left in it, so
    // the padding must be cleared explicitly.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(framed), out.end(), std::uint8_t(0));
    if (m_style == MemoStyle::Headed) {
        ByteWriter head(kMemoBlockHeaderSize);
        head.u32le(0, kMemoBlockSignature);
        head.u32le(4, static_cast<std::uint32_t>(framed));
        std::copy(head.bytes().begin(), head.bytes().end(), out.begin());
        std::copy(bytes.begin(), bytes.end(), out.begin() + kMemoBlockHeaderSize);
    } else {
        std::copy(bytes.begin(), bytes.end(), out.begin());
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(bytes.size()), kMemoEndMarkSize, kEndOfFile);
    }
    writeAt(std::uint64_t(block) * m_blockSize, out.data(), out.size());
    // The memo is on its way to the file before the header counts it. If the header update is
    // lost, the next open still gets past these blocks from the file's length.
    if (append) {
        m_nextFree = block + needed;
        m_nextFreeOwed = true;
        if (!m_batching)
            writeNextFree();
    }
    return block;
}

void MemoFile::writeNextFree()
{
    ByteWriter next(4);
    next.u32le(0, m_nextFree);
    writeAt(kMemoNextFreeAt, next.bytes().data(), 4);
    m_nextFreeOwed = false;
}

void MemoFile::endBatch()
{
    m_batching = false;
    if (m_nextFreeOwed)
        writeNextFree();
}

// The result is a part of `file`, not a copy, so it lasts only as long as that memory does.
std::span<const std::uint8_t> MemoFile::viewFrom(std::span<const std::uint8_t> file, std::uint32_t blockSize,
                                                MemoStyle style, std::uint32_t block,
                                                const std::filesystem::path& table, const std::filesystem::path& memo,
                                                const ErrorContext& context)
{
    if (block == 0)
        return {};
    const std::uint64_t at = std::uint64_t(block) * blockSize;
    if (at >= file.size())
        pastEnd(table, memo, block, context);
    const auto rest = file.subspan(static_cast<std::size_t>(at));
    if (style == MemoStyle::Headed) {
        // A remainder shorter than a block header is passed on as it is, for headedLength() to
        // refuse.
        const std::uint32_t length = headedLength(rest.first(std::min(rest.size(), kMemoBlockHeaderSize)), rest.size(),
                                                  table, memo, block, context);
        return rest.subspan(kMemoBlockHeaderSize, length);
    }
    const auto end = std::find(rest.begin(), rest.end(), kEndOfFile);
    if (end == rest.end())
        unterminated(table, memo, block, context);
    return rest.first(static_cast<std::size_t>(end - rest.begin()));
}

std::span<const std::uint8_t> MemoFile::viewFrom(ForwardReader& file, std::uint32_t blockSize, MemoStyle style,
                                                std::uint32_t block, const std::filesystem::path& table,
                                                const std::filesystem::path& memo, const ErrorContext& context)
{
    if (block == 0)
        return {};
    const std::uint64_t at = std::uint64_t(block) * blockSize;
    if (at >= file.size())
        pastEnd(table, memo, block, context);
    const std::uint64_t available = file.size() - at;
    if (style == MemoStyle::Headed) {
        const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(available, kMemoBlockHeaderSize));
        // The length is worked out before the next from(), which may invalidate the header's span.
        // first() trims the result, as from() can return more than was asked for.
        const std::uint32_t length =
            headedLength(file.from(at, headSize).first(headSize), available, table, memo, block, context);
        return file.from(at + kMemoBlockHeaderSize, length).first(length);
    }
    // dBase III text: up to the first 0x1A, looked for in twice as much of
    // the file each time until the end.
    for (std::size_t wanted = 1;;) {
        const auto rest = file.from(at, wanted);
        const auto end = std::find(rest.begin(), rest.end(), kEndOfFile);
        if (end != rest.end())
            return rest.first(static_cast<std::size_t>(end - rest.begin()));
        // Everything up to the end of the file has been searched by now, so this is also what ends
        // the loop.
        if (rest.size() >= available)
            unterminated(table, memo, block, context);
        // Doubles what was actually returned, not what was asked for: after 1000 bytes without a
        // mark it asks for 2000, or for all that is left if that is less. Each search starts again
        // at the memo's first byte, so the view returned is one unbroken span.
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(available, std::uint64_t(rest.size()) * 2));
    }
}

void MemoFile::close()
{
    m_batching = false;
    // The header is written while the descriptor is still open. Testing the descriptor lets
    // close() be called again without effect.
    if (m_nextFreeOwed && m_fd)
        writeNextFree();
    m_fd.reset();
    m_window.reset();
    m_windowSize = 0;
}

} // namespace km::dbase
