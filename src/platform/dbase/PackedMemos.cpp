// The check that spares a pack with nothing to do the rewrite of the memo file.
#include "platform/dbase/PackedMemos.h"

#include "platform/ByteReader.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/ForwardReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace km::dbase {

using namespace layout;

namespace {

// Padding is at most a block less one byte.
bool zeros(std::span<const std::uint8_t> bytes)
{
    static const std::uint8_t none[kMemoBlockSize] = {};
    return bytes.size() <= sizeof none && std::memcmp(bytes.data(), none, bytes.size()) == 0;
}

// The length of the memo at `at` when it is framed as a pack frames it and
// padded with zeros to its last block; nullopt for an empty, damaged or
// differently framed one.
std::optional<std::size_t> packedMemoLength(ForwardReader& file, std::uint64_t at, MemoStyle style)
{
    std::size_t length = 0;
    std::size_t frame = 0;
    if (style == MemoStyle::Headed) {
        const auto head = file.from(at, kMemoBlockHeaderSize);
        if (head.empty())
            return std::nullopt;
        const ByteReader in(head.first(kMemoBlockHeaderSize));
        const std::uint32_t framed = in.u32le(4, "memo length");
        if (in.u32le(0, "memo block") != kMemoBlockSignature || framed <= kMemoBlockHeaderSize)
            return std::nullopt;
        length = framed - kMemoBlockHeaderSize;
    } else {
        // dBase III text runs to its first 0x1A; the pack ends it with two.
        for (std::uint64_t pos = at;;) {
            const auto chunk = file.from(pos, 1);
            if (chunk.empty())
                return std::nullopt;
            const auto end = std::find(chunk.begin(), chunk.end(), kEndOfFile);
            pos += static_cast<std::uint64_t>(end - chunk.begin());
            if (end != chunk.end()) {
                length = static_cast<std::size_t>(pos - at);
                break;
            }
        }
        const auto mark = file.from(at + length, kMemoEndMarkSize);
        if (length == 0 || mark.empty() || mark[1] != kEndOfFile)
            return std::nullopt;
        frame = kMemoEndMarkSize;
    }
    // The padding after the memo (and its end mark) to the end of its last block.
    const std::size_t used = length + (style == MemoStyle::Headed ? kMemoBlockHeaderSize : 0) + frame;
    const std::size_t padding = memoBlockBytes(length, kMemoBlockSize, style) - used;
    const std::uint64_t padAt = at + used;
    if (padding == 0)
        return padAt <= file.size() ? std::optional(length) : std::nullopt;
    const auto pad = file.from(padAt, padding);
    if (pad.empty() || !zeros(pad.first(padding)))
        return std::nullopt;
    return length;
}

} // namespace

bool memosLieAsPacked(const Table::State& table)
{
    const MemoFile& memo = *table.memo;
    if (memo.blockSize() != kMemoBlockSize)
        return false;
    const MemoStyle style = memo.style();
    ForwardReader file(memo.path());
    std::uint64_t next = kMemoBlockSize;
    std::array<std::uint8_t, 16> encoded {};
    for (std::uint32_t r = 1; r <= table.count(); ++r) {
        const auto row = table.row(r);
        for (std::size_t i = 0; i < table.header.fields.size(); ++i) {
            const FieldDef& f = table.header.fields[i];
            if (!f.isMemo())
                continue;
            const auto stored = row.subspan(f.offset, f.length);
            const std::uint32_t block = decodeMemoBlock(stored, [&] { return table.context(i, r); });
            if (block != 0) {
                if (std::uint64_t(block) * kMemoBlockSize != next)
                    return false;
                const auto length = packedMemoLength(file, next, style);
                if (!length)
                    return false;
                next += memoBlockBytes(*length, kMemoBlockSize, style);
            }
            // The field as the pack would encode the same block.
            if (stored.size() > encoded.size())
                return false;
            const auto mine = std::span(encoded).first(stored.size());
            encodeMemoBlock(mine, block);
            if (!std::equal(mine.begin(), mine.end(), stored.begin()))
                return false;
        }
    }
    if (next != file.size() || next / kMemoBlockSize > 0xFFFFFFFFu)
        return false;
    const auto head = file.from(0, kMemoBlockSize);
    if (head.empty())
        return false;
    const auto packed = packedMemoHeader(style, head.first(kMemoBlockSize), table.path.stem().string(),
                                         static_cast<std::uint32_t>(next / kMemoBlockSize));
    return std::equal(packed.begin(), packed.end(), head.begin());
}

} // namespace km::dbase
