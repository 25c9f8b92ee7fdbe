// Creating tables, changing their columns, packing and renaming them.
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/ReplacementFile.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/ForwardReader.h"
#include "platform/dbase/PackedMemos.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableFiles.h"
#include "platform/dbase/TablePairSwitch.h"
#include "platform/dbase/TableRewrite.h"
#include "platform/dbase/TableState.h"
#include "platform/dbase/WholeFileInMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>

namespace km::dbase {

namespace fs = std::filesystem;
using namespace layout;

// The column rewrite itself, without the index.
void rewriteTable(const fs::path& table, const Alteration& change, const SinkFilter& filter);

namespace {

// Collects bytes and hands them to a sink in large pieces.
class BufferedSink {
public:
    // `direct`: pieces of at least this many bytes go to the sink as they
    // are, after what is held.
    explicit BufferedSink(ByteSink& sink, std::size_t direct = kChunk) : m_sink(sink), m_direct(direct)
    {
        // Reserving the smaller of the two limits is enough: with `direct` at 4096, a larger piece
        // bypasses the buffer, and the vector still grows if many small pieces add up.
        m_buffer.reserve(std::min(direct, kChunk));
    }
    void write(std::span<const std::uint8_t> bytes)
    {
        // Held bytes go out first in both cases, so the sink receives everything in the order it
        // was written. Example: with 900,000 bytes held, a piece of 200,000 would pass 1,048,576,
        // so the 900,000 are flushed and the piece starts a new buffer.
        if (m_buffer.size() + bytes.size() > kChunk || bytes.size() >= m_direct)
            flush();
        if (bytes.size() >= m_direct)
            m_sink.write(bytes);
        else
            m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }
    // Writes padding from a shared block of 512 zero bytes, so nothing is allocated. A count of
    // 1200 goes out as 512, 512 and 176, and a count of 0 writes nothing.
    void zeros(std::size_t count)
    {
        static const std::uint8_t none[512] = {};
        while (count > 0) {
            const std::size_t n = std::min(count, sizeof none);
            write(std::span(none, n));
            count -= n;
        }
    }
    // There is no flushing destructor, so the owner has to call this before committing the file
    // behind the sink, or the last held bytes never reach it.
    void flush()
    {
        if (!m_buffer.empty())
            m_sink.write(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    ByteSink& m_sink;
    std::size_t m_direct;
    std::vector<std::uint8_t> m_buffer;
};

// Memo `i` of a pack, in row order: a view that holds until the next call.
using MemoAt = std::function<std::span<const std::uint8_t>(std::size_t i)>;

// Streams a fresh memo file holding the memos of `lengths` (given one by one
// by `memoAt`) in `style` with 512-byte blocks, and gives each memo's new
// block (0 for an empty one). A dBase III file keeps the rest of its old
// header block.
std::vector<std::uint32_t> writeMemos(ByteSink& out, std::span<const std::size_t> lengths, const MemoAt& memoAt,
                                      MemoStyle style, std::span<const std::uint8_t> oldHeader,
                                      std::string_view tableStem)
{
    const std::uint32_t blockSize = kMemoBlockSize;
    // Block 0 is the header, so memos start at block 1. The output is a stream and its header
    // carries the next free block, so this first pass adds up all the sizes before a byte is
    // written.
    std::uint64_t next = 1;
    for (const std::size_t length : lengths)
        if (length != 0)
            next += memoBlockBytes(length, blockSize, style) / blockSize;
    // Checked before the first write. It also keeps the 32-bit `block` counter of the second pass
    // from wrapping, as that pass adds up the same sizes.
    if (next > 0xFFFFFFFFu)
        throw Error(std::string(tableStem) + ": the memos do not fit one memo file");
    BufferedSink sink(out);
    sink.write(packedMemoHeader(style, oldHeader, tableStem, static_cast<std::uint32_t>(next)));
    std::vector<std::uint32_t> blocks;
    blocks.reserve(lengths.size());
    std::uint32_t block = 1;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        // An empty memo takes no space in the file and `memoAt` is not called for it. It still
        // gets an entry, so that `blocks` stays parallel to `lengths`.
        if (lengths[i] == 0) {
            blocks.push_back(0);
            continue;
        }
        // The view dies at the next `memoAt` call, so it is written out within this turn of the
        // loop. Its size must equal `lengths[i]`, otherwise the blocks handed out here drift from
        // the total already written in the header.
        const auto memo = memoAt(i);
        std::size_t used = memo.size();
        if (style == MemoStyle::Headed) {
            ByteWriter blockHead(kMemoBlockHeaderSize);
            blockHead.u32le(0, kMemoBlockSignature);
            // The stored length counts the block header as well as the memo's own bytes.
            blockHead.u32le(4, static_cast<std::uint32_t>(memo.size() + kMemoBlockHeaderSize));
            sink.write(blockHead.bytes());
            sink.write(memo);
            used += kMemoBlockHeaderSize;
        } else {
            // The terminated style stores no length, so this mark is what shows a reader where the
            // memo ends.
            static const std::uint8_t endMark[kMemoEndMarkSize] = {kEndOfFile, kEndOfFile};
            sink.write(memo);
            sink.write(endMark);
            used += kMemoEndMarkSize;
        }
        const std::size_t bytes = memoBlockBytes(memo.size(), blockSize, style);
        // Padding fills the last block, so the next memo starts on a block boundary. Example: a
        // memo that takes 1024 bytes in all and starts at block 1 uses blocks 1 and 2, and the
        // next one gets block 3.
        sink.zeros(bytes - used);
        blocks.push_back(block);
        block += static_cast<std::uint32_t>(bytes / blockSize);
    }
    sink.flush();
    return blocks;
}

// Only a name without any extension is completed: "CUST" becomes "CUST.DBF", while "CUST.OLD"
// stays as it is.
fs::path withTableExtension(const fs::path& table)
{
    fs::path p = table;
    if (!p.has_extension())
        p += ".DBF";
    return p;
}

// Re-encodes a field whose storage differs between the old layout and dBase 7
// (little-endian integers, 4-byte memo pointers); else copies the bytes.
void copyField(std::span<const std::uint8_t> from, const FieldDef& oldField, IntegerStyle oldStyle,
               std::span<std::uint8_t> to, const FieldDef& newField, const ErrorContext& context)
{
    if (oldField.type == FieldType::Integer && oldStyle != IntegerStyle::Level7)
        return encodeInteger(to, decodeInteger(from, oldStyle), IntegerStyle::Level7);
    // The pointer is read as a number and written again at the new width, for example from 4 bytes
    // to 10. The block number itself does not change, so this is right only while the memo file
    // stays as it is; converted memos get their numbers from `writeMemos` instead.
    if (oldField.isMemo() && oldField.length != newField.length)
        return encodeMemoBlock(to, decodeMemoBlock(from, context));
    // Plain copying relies on both fields having the same length. The column rewrite sees to that
    // by taking over the old definition and changing the length of memo fields only.
    std::copy(from.begin(), from.end(), to.begin());
}

} // namespace

// The field list is checked before any file is made, and the memo file is created before the
// table, so a failure there leaves no new table that lacks its memo file. A table without rows is
// just the header and the end mark.
void Table::create(const fs::path& table, std::vector<FieldDef> fields)
{
    const fs::path path = resolveTablePath(table);
    checkFieldList(fields, path);
    std::vector<std::uint8_t> bytes = makeTableHeader(fields, 0, false);
    bytes.push_back(kEndOfFile);
    if (std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.isMemo(); }))
        MemoFile::create(companionPath(path, ".DBT"), path.stem().string());
    writeFileBytes(path, bytes);
}

void Table::addFields(const fs::path& table, std::vector<FieldDef> fields)
{
    alterTable(table, Alteration{std::move(fields), {}});
}

void Table::dropFields(const fs::path& table, const std::vector<std::string>& names)
{
    alterTable(table, Alteration{{}, names});
}

// Works in three steps: remember the tag definitions, rewrite the rows, then add the tags again so
// that their keys come from the new rows. An index cannot simply be kept, as a tag may be built on
// a column that is gone.
void alterTable(const fs::path& table, const Alteration& change, const SinkFilter& filter)
{
    std::vector<TagDef> tags;
    {
        // The exclusive open lasts only for this block. It has to be released before the rewrite,
        // which opens the same table exclusively itself.
        auto s = openState(table, OpenMode::Exclusive);
        const fs::path mdx = companionPath(s->path, ".MDX");
        std::error_code ec;
        if (s->header.productionIndex && fs::exists(mdx, ec))
            tags = readTagDefinitions(mdx);
    }
    rewriteTable(table, change, filter);
    if (tags.empty())
        return;
    // Tags over a dropped column go with it; the rest are rebuilt for the new rows.
    Table t = openTable(table, OpenMode::Exclusive, false);
    std::vector<TagDef> kept;
    for (const TagDef& tag : tags) {
        bool usesDropped = false;
        for (const std::string& drop : change.drop)
            for (std::size_t from = 0, plus = 0; plus != std::string::npos; from = plus + 1) {
                plus = tag.expression.find('+', from);
                std::string part = tag.expression.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
                while (!part.empty() && part.front() == ' ')
                    part.erase(0, 1);
                while (!part.empty() && part.back() == ' ')
                    part.pop_back();
                usesDropped = usesDropped || sameNameCaseBlind(part, drop);
            }
        if (!usesDropped)
            kept.push_back(tag);
    }
    for (const TagDef& tag : kept)
        t.addTag(tag);
    // With every tag gone, the old index file would describe columns the table no longer has.
    if (kept.empty())
        std::filesystem::remove(companionPath(t.path(), ".MDX"));
    // Closed explicitly because close() reports failed final writes by throwing, while the
    // destructor would swallow them.
    t.close();
}

void rewriteTable(const fs::path& table, const Alteration& change, const SinkFilter& filter)
{
    const auto s = openState(table, OpenMode::Exclusive);
    const std::string name = s->tableName();
    // An unknown name stops the change before anything is written, instead of being passed over in
    // silence.
    for (const std::string& drop : change.drop) {
        const bool known = std::any_of(s->header.fields.begin(), s->header.fields.end(),
                                       [&](const FieldDef& f) { return sameNameCaseBlind(f.name, drop); });
        if (!known)
            throw Error(name + ": the table has no field " + drop + " to drop");
    }
    std::vector<FieldDef> fields;
    // Runs parallel to `fields`: the old column each new one is filled from, or empty for an added
    // one. Dropping B from A, B, C and adding D gives fields A, C, D with sources 0, 2 and none.
    std::vector<std::optional<std::size_t>> source;
    for (std::size_t i = 0; i < s->header.fields.size(); ++i) {
        const FieldDef& f = s->header.fields[i];
        if (std::any_of(change.drop.begin(), change.drop.end(), [&](const std::string& d) { return sameNameCaseBlind(d, f.name); }))
            continue;
        FieldDef copy = f;
        // Memo pointers are 10 bytes wide in the new layout. Older 4-byte ones are widened here,
        // and `copyField` re-encodes their contents.
        if (copy.isMemo())
            copy.length = 10;
        fields.push_back(copy);
        source.push_back(i);
    }
    for (const FieldDef& f : change.add) {
        fields.push_back(f);
        source.push_back(std::nullopt);
    }
    checkFieldList(fields, s->path);

    const bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.isMemo(); });
    const fs::path memoPath = companionPath(s->path, ".DBT");
    std::error_code ec;
    // This is the case of a table getting its first memo column. The file is made before the table
    // is switched, so the new table finds it in place.
    if (memo && !fs::exists(memoPath, ec))
        MemoFile::create(memoPath, s->path.stem().string());

    // The table becomes dBase 7, so dBase III memos move into a dBase 7 memo
    // file with it: the pair always shares one memo layout.
    // The converted memo file and the table are switched as a pair.
    std::optional<TablePairSwitch> pair;
    std::optional<ReplacementFile> tableOnly;
    std::vector<std::uint32_t> newBlocks;
    // Memos already in the headed style stay where they are and only their pointers are copied, so
    // the table alone is replaced.
    const bool convertMemos = memo && s->memo && s->memo->style() == MemoStyle::Terminated;
    if (convertMemos) {
        // `memos` holds views into this buffer, so it has to live until `writeMemos` has finished.
        const WholeFileInMemory oldMemo(s->memo->path());
        std::vector<std::span<const std::uint8_t>> memos;
        // Memos are gathered row by row and, within a row, in the order of the new fields. The row
        // loop below takes the new blocks in the same order: with two memo columns, the second
        // memo of record 2 is entry 3. Deleted rows take part too, and both loops must skip the
        // same fields.
        for (std::uint32_t r = 1; r <= s->count(); ++r)
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (!source[i] || !fields[i].isMemo())
                    continue;
                const FieldDef& was = s->header.fields[*source[i]];
                const auto context = [&] { return name + ": field " + was.name + " of record " + std::to_string(r); };
                memos.push_back(MemoFile::viewFrom(oldMemo.bytes(), s->memo->blockSize(), MemoStyle::Terminated,
                                                   decodeMemoBlock(s->row(r).subspan(was.offset, was.length), context),
                                                   s->path, s->memo->path(), context));
            }
        std::vector<std::size_t> lengths;
        lengths.reserve(memos.size());
        for (const auto& m : memos)
            lengths.push_back(m.size());
        pair.emplace(s->path, s->memo->path());
        newBlocks = writeMemos(pair->memo(), lengths, [&](std::size_t i) { return memos[i]; }, MemoStyle::Headed, {},
                               s->path.stem().string());
    } else {
        tableOnly.emplace(s->path);
    }
    std::size_t memoNo = 0;

    ByteSink& file = pair ? pair->table() : tableOnly->sink();
    // The filter wraps the table's stream only; converted memos have already gone to their own
    // file.
    BufferedSink sink(filter ? filter(file) : file);
    const std::vector<std::uint8_t> header = makeTableHeader(fields, s->count(), false);
    sink.write(header);
    // Starts at 1 for the deletion flag in front of the fields: two fields of 10 and 4 bytes make
    // a record of 15.
    std::size_t recordSize = 1;
    for (const FieldDef& f : fields)
        recordSize += f.length;
    std::vector<std::uint8_t> row(recordSize);
    for (std::uint32_t r = 1; r <= s->count(); ++r) {
        const auto old = s->row(r);
        // The deletion flag is carried over and no row is left out, so deleted rows stay deleted
        // and every record keeps its number.
        row[0] = old[0];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto to = std::span(row).subspan(fields[i].offset, fields[i].length);
            if (source[i] && convertMemos && fields[i].isMemo()) {
                // Added memo columns have no source and fall to the blank branch, so they do not
                // advance `memoNo`, just as they added nothing to `memos`.
                encodeMemoBlock(to, newBlocks[memoNo++]);
            } else if (source[i]) {
                const FieldDef& was = s->header.fields[*source[i]];
                copyField(old.subspan(was.offset, was.length), was, s->header.integerStyle(), to, fields[i],
                          [&] { return name + ": field " + was.name + " of record " + std::to_string(r); });
            } else {
                encodeBlank(to, fields[i], IntegerStyle::Level7);
            }
        }
        sink.write(row);
    }
    const std::uint8_t end = kEndOfFile;
    sink.write(std::span(&end, 1));
    // Everything has to be in the file before the commit puts it in place of the old table.
    sink.flush();
    if (pair)
        pair->commit();
    else
        tableOnly->commit();
}

void Table::pack()
{
    packTable(*this, {});
}

// Builds the surviving rows in memory, writes the new files beside the old ones, switches them,
// and only then moves the open table over to them. Until the switch, the table's own rows and
// files are read but not changed. Record numbers may shift, so earlier bookmarks no longer hold.
void packTable(Table& table, const SwitchStep& step)
{
    Table::State* const m = table.m.get();
    m->requireWritable();
    m->requireBrowse();
    const std::size_t size = m->recordSize();
    RowStore records;
    std::uint32_t live = 0;
    for (std::uint32_t r = 1; r <= m->count(); ++r)
        if (m->live(r))
            ++live;
    // Sized first and copied into, as a buffer that is not cleared takes
    // rows in one move each rather than byte by byte.
    const auto keepLiveRows = [&] {
        records.resize(std::size_t(live) * size);
        auto to = records.begin();
        for (std::uint32_t r = 1; r <= m->count(); ++r)
            if (m->live(r)) {
                const auto old = m->row(r);
                to = std::copy(old.begin(), old.end(), to);
            }
    };
    // With a memo file the pair is switched together, recoverably; a table
    // alone is one rename.
    std::optional<TablePairSwitch> pair;
    std::optional<ReplacementFile> tableOnly;
    // Every open of a response file packs: a pair that would come out byte
    // for byte as it is (no row deleted, the memos already in row order back
    // to back) is not written again; only its index is regenerated.
    if (m->memo && live == m->count() && memosLieAsPacked(*m)) {
        m->writeCountAndDate();
        if (m->index) {
            // No record number has changed here, so the index is told of a pack in place rather
            // than rebuilt for moved rows.
            m->index->packedInPlace(table);
            m->index->flush();
        }
        table.first();
        return;
    }
    if (m->memo) {
        // The old memo file is walked twice through one window: first every
        // memo is found and checked, so a damaged memo stops the pack before
        // any file is written; then each is copied into the new file.
        ForwardReader oldFile(m->memo->path());
        const MemoStyle style = m->memo->style();
        // Where one memo of a live row is found, with the record and field needed to name it in an
        // error. `places` and `lengths` run parallel, one entry per memo field of each live row,
        // including empty memos.
        struct Place {
            std::uint32_t block;
            std::uint32_t record;
            const FieldDef* field;
        };
        std::vector<Place> places;
        std::vector<std::size_t> lengths;
        const auto memoAt = [&](const Place& p) {
            const auto context = [&] { return m->tableName() + ": field " + p.field->name + " of record " + std::to_string(p.record); };
            return MemoFile::viewFrom(oldFile, m->memo->blockSize(), style, p.block, m->path, m->memo->path(), context);
        };
        for (std::uint32_t r = 1; r <= m->count(); ++r) {
            if (!m->live(r))
                continue;
            for (const FieldDef& f : m->header.fields) {
                if (!f.isMemo())
                    continue;
                const auto context = [&] { return m->tableName() + ": field " + f.name + " of record " + std::to_string(r); };
                places.push_back({decodeMemoBlock(m->row(r).subspan(f.offset, f.length), context), r, &f});
                // Asking for the size makes the reader locate and check the memo. The bytes are
                // not kept; the copying pass fetches them again.
                lengths.push_back(memoAt(places.back()).size());
            }
        }
        const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(oldFile.size(), kMemoBlockSize));
        const auto head = oldFile.from(0, headSize).first(headSize);
        // Copied out because the view belongs to the reader's window, which moves again when the
        // memos are copied. A file shorter than one block gives a shorter header.
        const std::vector<std::uint8_t> oldHeader(head.begin(), head.end());
        // Puts the new block numbers into the kept rows. `records` holds live rows only, in record
        // order, so walking it row by row and field by field meets the memos in the order in which
        // `places` was filled.
        const auto encodeBlocks = [&](const std::vector<std::uint32_t>& blocks) {
            std::size_t memoNo = 0;
            for (std::size_t at = 0; at < records.size(); at += size)
                for (const FieldDef& f : m->header.fields)
                    if (f.isMemo())
                        encodeMemoBlock(std::span(records).subspan(at + f.offset, f.length), blocks[memoNo++]);
        };
        // The rows must be in `records` before their pointers are patched, and the memos must be
        // written before the table is, as their new block numbers are known only then.
        keepLiveRows();
        pair.emplace(m->path, m->memo->path());
        encodeBlocks(writeMemos(pair->memo(), lengths, [&](std::size_t i) { return memoAt(places[i]); }, style, oldHeader,
                                m->path.stem().string()));
    }

    if (!pair) {
        keepLiveRows();
        tableOnly.emplace(m->path);
    }
    {
        BufferedSink sink(pair ? pair->table() : tableOnly->sink());
        // Starts from the old header's bytes, so the field descriptions and the table's level stay
        // as they are; only the date and the record count are replaced. A column rewrite, by
        // contrast, makes a new header.
        std::vector<std::uint8_t> header = m->headerBytes;
        const auto date = headerDateToday();
        for (std::size_t i = 0; i < 3; ++i)
            header[kUpdateDateAt + i] = date[i];
        // The count is stored lowest byte first: 300 live rows give the bytes 44, 1, 0, 0.
        for (std::size_t i = 0; i < 4; ++i)
            header[kRecordCountAt + i] = static_cast<std::uint8_t>(live >> (8 * i));
        sink.write(header);
        sink.write(records);
        const std::uint8_t end = kEndOfFile;
        sink.write(std::span(&end, 1));
        sink.flush();
    }
    // The old files are held until the new ones are open, then let go off
    // the pack's path: freeing tens of megabytes waits for no one.
    UniqueFd oldTable = holdReplaced(m->path);
    UniqueFd oldMemo = m->memo ? holdReplaced(m->memo->path()) : UniqueFd();
    if (pair)
        pair->commit(step);
    else
        tableOnly->commit();

    // The descriptor still held refers to the replaced file, since a rename changes what the path
    // leads to and not what is open. Later posts through it would not reach the new table.
    UniqueFd fd(::open(m->path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        throw FileIoError(m->path, "open the table", errno);
    // A flock belongs to the opened file, so the lock on the old table does not cover the new one.
    // With LOCK_NB a lock held elsewhere gives an error at once instead of a wait.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw FileIoError(m->path, "lock", errno);
    m->fd = std::move(fd);
    if (m->memo) {
        // The path is copied first because the reset destroys the memo object that holds it.
        const fs::path memoPath = m->memo->path();
        m->memo.reset();
        m->memo.emplace(memoPath, m->path, true, memoStyleOf(m->header));
    }
    releaseReplaced(std::move(oldTable));
    releaseReplaced(std::move(oldMemo));
    // Compared before the rows and the header count are replaced below, while count() still stands
    // for the old table.
    const bool dropped = live != m->count();
    m->records = std::move(records);
    m->header.recordCount = live;
    m->writeCountAndDate();
    if (m->index) {
        // Once a row is dropped, the ones behind it move up: without record 2, the old record 3
        // becomes 2. Index entries refer to rows by number, so they have to be made anew.
        if (dropped)
            m->index->rebuild(table);
        else
            m->index->packedInPlace(table);
        m->index->flush();
    }
    table.first();
}

void Table::rename(const fs::path& from, const fs::path& to)
{
    // Held until the function returns, so a table that is open elsewhere is refused and none can
    // be opened between the moves.
    const auto s = openState(from, OpenMode::Exclusive);
    const fs::path source = s->path;
    const fs::path target = withTableExtension(to);
    std::error_code ec;
    struct Move {
        fs::path from;
        fs::path to;
    };
    std::vector<Move> moves;
    for (const char* ext : {".DBT", ".MDX"}) {
        const fs::path companion = companionPath(source, ext);
        if (fs::exists(companion, ec))
            moves.push_back({companion, companionPath(target, ext)});
    }
    // The table goes last, so a failure with the memo or index file happens while the table still
    // has its old name.
    moves.push_back({source, target});
    // All targets are checked before the first move, because rename() on POSIX silently replaces
    // an existing file. The check ignores case, so an existing "cust.dbf" blocks the name
    // "CUST.DBF".
    for (const Move& move : moves)
        if (fs::exists(resolveCaseBlind(move.to), ec))
            throw Error("Cannot rename " + source.filename().string() + ": " + move.to.filename().string()
                        + " already exists");
    std::vector<Move> done;
    try {
        for (const Move& move : moves) {
            if (::rename(move.from.c_str(), move.to.c_str()) != 0)
                throw FileIoError(move.to, "rename " + move.from.string() + " to", errno);
            // Noted before the index is edited, so that a failure in the edit also moves the index
            // file back.
            done.push_back(move);
            // The index names its table inside: it follows the rename.
            if (sameNameCaseBlind(move.to.extension().string(), ".MDX"))
                renameIndexTable(move.to, target.stem().string());
        }
    } catch (...) {
        // Names are put back in reverse order. Results are ignored here, so the caller gets the
        // error that stopped the rename and not one from the way back.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            ::rename(it->to.c_str(), it->from.c_str());
        throw;
    }
}

} // namespace km::dbase
