// Opening, closing, navigating and reading a dBase table.
#include "platform/dbase/Table.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/TableFiles.h"
#include "platform/dbase/TablePairSwitch.h"
#include "platform/dbase/TableState.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace km::dbase {

namespace fs = std::filesystem;
using namespace layout;

namespace {

// The header's size is a 16-bit field.
constexpr std::size_t kMostHeaderBytes = 0xFFFF;

// The start of a table file, as much as a header can take, and the size of
// the whole file.
RowStore readStart(int fd, const fs::path& path, std::uint64_t& fileSize)
{
    // The file's full size goes back through `fileSize`, while at most 65535 bytes are read. The
    // buffer is sized first because readAt fills it in place; the second resize then trims it to
    // the bytes that were really read.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileIoError(path, "read", errno);
    fileSize = static_cast<std::uint64_t>(st.st_size);
    RowStore bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kMostHeaderBytes)));
    bytes.resize(km::readAt(fd, 0, bytes, path));
    return bytes;
}

// Everything after the header of a table file of `fileSize` bytes.
RowStore readRows(int fd, const fs::path& path, std::size_t headerSize, std::uint64_t fileSize)
{
    RowStore bytes;
    // Taking the smaller of the two sizes keeps the unsigned subtraction from wrapping. A file of
    // 1000 bytes with a header of 161 gives 839 bytes of rows; a file of 100 bytes with the same
    // header gives 0.
    bytes.resize(static_cast<std::size_t>(fileSize - std::min<std::uint64_t>(fileSize, headerSize)));
    bytes.resize(km::readAt(fd, headerSize, bytes, path));
    return bytes;
}

// The memo file a table with memo fields needs beside it.
void openMemo(Table::State& s)
{
    if (!s.header.hasMemo())
        return;
    const fs::path memoPath = companionPath(s.path, ".DBT");
    // With an error code, exists() does not throw: a path that cannot be examined is reported as a
    // missing memo file too.
    std::error_code ec;
    if (!fs::exists(memoPath, ec))
        throw FileFormatError(s.path, "the memo file " + memoPath.filename().string() + " is missing");
    s.memo.emplace(memoPath, s.path, s.mode == OpenMode::Exclusive, memoStyleOf(s.header));
}

} // namespace

// --- State helpers ---

void Table::State::requireWritable() const
{
    if (mode != OpenMode::Exclusive)
        throw Error(tableName() + ": the table is open read-only");
}

void Table::State::requireBrowse() const
{
    // A logic_error, unlike the Error above, because moving during an edit is a mistake in the
    // calling code and not a condition of the file.
    if (editState != EditState::Browse)
        throw std::logic_error(tableName() + ": post or cancel the edit first");
}

std::size_t Table::State::fieldIndex(std::string_view name) const
{
    // The first match wins if two fields have the same name apart from case.
    for (std::size_t i = 0; i < header.fields.size(); ++i)
        if (sameNameCaseBlind(header.fields[i].name, name))
            return i;
    throw Error(tableName() + ": the table has no field " + std::string(name));
}

std::size_t Table::State::fieldIndex(FieldHandle handle) const
{
    // Handles are plain indexes, so this catches one past the end, but not one taken from another
    // table that happens to be in range.
    if (handle.index >= header.fields.size())
        throw std::logic_error(tableName() + ": no field has the handle " + std::to_string(handle.index));
    return handle.index;
}

std::span<const std::uint8_t> Table::State::currentRow() const
{
    // During an edit or append every getter that goes through here sees the unposted buffer. This
    // test comes before the cursor test, so an append works in an empty table, where the cursor is
    // 0.
    if (editState != EditState::Browse)
        return buffer;
    if (cursor == 0)
        throw Error(tableName() + ": there is no current record");
    return row(cursor);
}

std::string Table::State::context(std::size_t field) const
{
    // An appended row has no number yet, so messages name the one it would get: with 10 rows,
    // record 11.
    return context(field, editState == EditState::Append ? count() + 1 : cursor);
}

std::string Table::State::context(std::size_t field, std::uint32_t recordNo) const
{
    return tableName() + ": field " + header.fields[field].name + " of record " + std::to_string(recordNo);
}

void Table::State::writeAt(std::uint64_t at, std::span<const std::uint8_t> bytes)
{
    km::writeAt(fd.get(), at, bytes, path);
}

void Table::State::writeCountAndDate()
{
    // The three date bytes and the four-byte count are neighbours in the header, so one write of
    // seven bytes covers both. The count comes from `header.recordCount`, which must be up to date
    // before the call.
    ByteWriter w(7);
    const auto date = headerDateToday();
    for (std::size_t i = 0; i < 3; ++i)
        w.u8(i, date[i]);
    w.u32le(kRecordCountAt - kUpdateDateAt, header.recordCount);
    writeAt(kUpdateDateAt, w.bytes());
    // The copy of the header in memory is kept the same as the file's; the bound covers a header
    // copy shorter than these bytes.
    for (std::size_t i = 0; i < 7 && kUpdateDateAt + i < headerBytes.size(); ++i)
        headerBytes[kUpdateDateAt + i] = w.bytes()[i];
}

std::unique_ptr<Table::State> openState(const fs::path& table, OpenMode mode, bool withRows)
{
    // The order matters: lock, then recover, then read. Until the state is returned it is owned
    // here, so a throw at any step closes the descriptor and with it drops the lock.
    auto s = std::make_unique<Table::State>();
    s->path = resolveTablePath(table);
    s->mode = mode;
    const bool writable = mode == OpenMode::Exclusive;
    s->fd.reset(::open(s->path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!s->fd)
        throw FileIoError(s->path, "open the table", errno);
    // A writer takes the exclusive lock and readers share one, so readers can be open together but
    // never beside a writer. LOCK_NB makes a conflict fail at once instead of waiting. The lock is
    // advisory: it holds off only programs that also use flock.
    if (::flock(s->fd.get(), (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw Error("The table " + s->path.string() + " is in use and cannot be opened "
                        + (writable ? "exclusively" : "for reading"));
        throw FileIoError(s->path, "lock", errno);
    }
    // A pack stopped by a crash between its renames is finished or undone
    // before anything is read; the lock keeps any pack under way out.
    TablePairSwitch::recover(s->path, companionPath(s->path, ".DBT"));
    // This branch serves callers that want only the field definitions, so the cost does not grow
    // with the number of rows.
    if (!withRows) {
        std::uint64_t fileSize = 0;
        const RowStore start = readStart(s->fd.get(), s->path, fileSize);
        s->header = readTableHeader(ByteReader(start, s->path), fileSize);
        s->headerBytes.assign(start.begin(), start.begin() + s->header.headerSize);
        s->header.recordCount = 0;   // no rows are held
        openMemo(*s);
        return s;
    }
    std::uint64_t fileSize = 0;
    const RowStore start = readStart(s->fd.get(), s->path, fileSize);
    s->header = readTableHeader(ByteReader(start, s->path), fileSize);
    s->headerBytes.assign(start.begin(), start.begin() + s->header.headerSize);
    // The rows are read straight into the buffer they are kept in: moving
    // megabytes down over the header after the read would cost a pass.
    RowStore bytes = readRows(s->fd.get(), s->path, s->header.headerSize, fileSize);
    // Rows posted in a batch a crash cut short lie whole after the counted
    // ones, each starting with its deletion flag: count them in, as dBase
    // readers do. A torn last row or the end-of-file mark ends the count.
    std::uint32_t found = s->header.recordCount;
    // With 10 counted rows of 50 bytes and 626 bytes read, `whole` is 12. If the bytes at 500 and
    // 550 are deletion flags, `found` becomes 12, and the last 26 bytes are left out as a torn
    // row. The count is only ever raised here, and a record size of 0 skips the division.
    if (const std::size_t size = s->header.recordSize; size > 0 && !bytes.empty()) {
        const std::size_t whole = bytes.size() / size;
        // The upper bound stops the 32-bit count from wrapping to 0.
        while (found < whole && found < 0xFFFFFFFFu) {
            // Widened before multiplying, since a row's offset can exceed 32 bits.
            const auto flag = bytes[std::size_t(found) * size];
            if (flag != ' ' && flag != kDeletedFlag)
                break;
            ++found;
        }
    }
    const bool recount = found != s->header.recordCount;
    s->header.recordCount = found;
    // Cuts off the end-of-file mark and any torn row, so the buffer holds exactly the counted
    // rows.
    bytes.resize(std::size_t(s->header.recordCount) * s->header.recordSize);
    s->records = std::move(bytes);
    // A read-only open keeps the corrected count in memory and leaves the file as it was.
    if (recount && writable)
        s->writeCountAndDate();
    openMemo(*s);
    return s;
}

// --- Table ---

Table::Table(std::unique_ptr<State> state) : m(std::move(state))
{
    // No index is attached yet, so this lands on the first live row in record order.
    first();
}

Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

Table::~Table()
{
    try {
        // Does nothing for a table already closed or moved from, as isOpen() is false for both.
        close();
    } catch (...) {
        // A destructor never throws; close() explicitly to see failures.
    }
}

Table openTable(const fs::path& table, OpenMode mode, bool withIndex)
{
    Table t(openState(table, mode));
    // A missing index file is tolerated, unlike a missing memo file: the table then opens in
    // record order.
    if (withIndex && t.m->header.productionIndex) {
        const fs::path mdx = companionPath(t.m->path, ".MDX");
        std::error_code ec;
        if (fs::exists(mdx, ec)) {
            auto index = ProductionIndex::open(t, mdx);
            // `production` is a plain pointer to the same object that `index` owns, so it has to
            // be taken before the move empties the local pointer.
            t.m->production = index.get();
            t.m->index = std::move(index);
            // The constructor placed the cursor by record number; with an index attached the first
            // row may be another one.
            t.first();
        }
    }
    return t;
}

Table Table::open(const fs::path& table, OpenMode mode)
{
    return openTable(table, mode, true);
}

std::vector<FieldDef> Table::fieldsOf(const fs::path& table)
{
    // The temporary state lives until the fields have been copied out, then closes the file and
    // drops its shared lock. The call therefore fails while another opener holds the table
    // exclusively.
    return openState(table, OpenMode::SharedReadOnly, false)->header.fields;
}

bool Table::exists(const fs::path& table)
{
    std::error_code ec;
    return fs::exists(resolveTablePath(table), ec);
}

bool Table::isOpen() const noexcept
{
    // The state pointer is null in a table that was moved from.
    return m && m->fd;
}

void Table::close()
{
    if (!isOpen())
        return;
    // An edit not yet posted is dropped, not saved, along with its pending memos.
    m->editState = EditState::Browse;
    m->pendingMemos.clear();
    m->batching = false;
    if (m->memo)
        m->memo->endBatch();
    if (m->headerStale) {
        // Cleared before the write, so if the write throws, a second close(), such as the
        // destructor's, goes on to the remaining steps instead of repeating it.
        m->headerStale = false;
        m->writeCountAndDate();
    }
    // The index is flushed while it still exists and the table file is still open. A read-only
    // table skips this.
    if (m->index && m->mode == OpenMode::Exclusive)
        m->index->flush();
    m->index.reset();
    // It pointed into the index just destroyed.
    m->production = nullptr;
    if (m->memo)
        m->memo->close();
    // Ownership is given up before closing, so a failed close is reported once and the same
    // descriptor number is not closed again later. Closing also releases the lock.
    const int fd = m->fd.release();
    if (::close(fd) != 0)
        throw FileIoError(m->path, "close", errno);
}

const fs::path& Table::path() const
{
    return m->path;
}

const std::vector<FieldDef>& Table::fields() const
{
    return m->header.fields;
}

std::optional<std::size_t> Table::findField(std::string_view name) const
{
    // The same search as State::fieldIndex, but an unknown name gives nullopt instead of an error.
    for (std::size_t i = 0; i < m->header.fields.size(); ++i)
        if (sameNameCaseBlind(m->header.fields[i].name, name))
            return i;
    return std::nullopt;
}

const FieldDef& Table::field(std::string_view name) const
{
    return m->header.fields[m->fieldIndex(name)];
}

FieldHandle Table::fieldHandle(std::string_view name) const
{
    return {m->fieldIndex(name)};
}

bool Table::readOnly() const
{
    return m->mode != OpenMode::Exclusive;
}

int Table::level() const
{
    return m->header.level;
}

std::uint32_t Table::recordCount() const
{
    return m->count();
}

std::uint32_t Table::liveCount() const
{
    // Tests every row on each call, so the cost grows with the table.
    std::uint32_t live = 0;
    for (std::uint32_t r = 1; r <= m->count(); ++r)
        live += m->live(r) ? 1 : 0;
    return live;
}

// --- Navigation ---

bool Table::first()
{
    m->requireBrowse();
    std::optional<std::uint32_t> found;
    // An ordered index decides which row comes first; otherwise deleted rows are skipped in record
    // order.
    if (m->index && m->index->ordered()) {
        found = m->index->firstInOrder();
    } else {
        for (std::uint32_t r = 1; r <= m->count() && !found; ++r)
            if (m->live(r))
                found = r;
    }
    // `bof` is set even when a row is found, while `eof` is set only when there is none. A loop of
    // first(), then next() until eof(), thus visits nothing in an empty table.
    m->bof = true;
    m->eof = !found;
    m->cursor = found ? *found : 0;
    return found.has_value();
}

bool Table::last()
{
    m->requireBrowse();
    std::optional<std::uint32_t> found;
    if (m->index && m->index->ordered()) {
        found = m->index->lastInOrder();
    } else {
        // `r` is unsigned, so the loop must stop on reaching 0; with no rows it starts at 0 and
        // never runs.
        for (std::uint32_t r = m->count(); r >= 1 && !found; --r)
            if (m->live(r))
                found = r;
    }
    // The mirror of first(): `eof` is set although the cursor is on a row, so a backward loop has
    // to test bof().
    m->eof = true;
    m->bof = !found;
    m->cursor = found ? *found : 0;
    return found.has_value();
}

bool Table::next()
{
    m->requireBrowse();
    // Cursor 0 means no current row, and the move then starts from the beginning.
    if (m->cursor == 0)
        return first();
    std::optional<std::uint32_t> found;
    if (m->index && m->index->ordered()) {
        // The index gets the current row's bytes as well as its number, to find its place in the
        // order.
        found = m->index->nextInOrder(m->cursor, m->row(m->cursor));
    } else {
        for (std::uint32_t r = m->cursor + 1; r <= m->count() && !found; ++r)
            if (m->live(r))
                found = r;
    }
    m->bof = false;
    m->eof = !found;
    // When nothing follows, the cursor stays on the last row and only `eof` tells of it. With 3
    // live rows in record order, next() from record 3 returns false and recordNo() is still 3.
    if (found)
        m->cursor = *found;
    return found.has_value();
}

bool Table::prior()
{
    m->requireBrowse();
    if (m->cursor == 0)
        return last();
    std::optional<std::uint32_t> found;
    if (m->index && m->index->ordered()) {
        found = m->index->priorInOrder(m->cursor, m->row(m->cursor));
    } else {
        // The cursor is at least 1 here, so the subtraction cannot wrap; from record 1 the loop
        // starts at 0 and ends at once.
        for (std::uint32_t r = m->cursor - 1; r >= 1 && !found; --r)
            if (m->live(r))
                found = r;
    }
    m->eof = false;
    m->bof = !found;
    if (found)
        m->cursor = *found;
    return found.has_value();
}

bool Table::eof() const
{
    return m->eof;
}

bool Table::bof() const
{
    return m->bof;
}

std::uint32_t Table::recordNo() const
{
    return m->cursor;
}

void Table::goTo(std::uint32_t recordNo)
{
    m->requireBrowse();
    // The number is a position in the file whatever the index order, and a deleted row is
    // accepted, unlike in the record-order scans of first() and next().
    if (recordNo == 0 || recordNo > m->count())
        throw Error(m->tableName() + ": there is no record " + std::to_string(recordNo));
    m->cursor = recordNo;
    m->eof = m->bof = false;
}

Bookmark Table::bookmark() const
{
    // Without a current row the bookmark holds 0, which goTo() refuses.
    return {m->cursor};
}

void Table::goTo(Bookmark bookmark)
{
    goTo(bookmark.recordNo);
}

std::vector<std::uint32_t> Table::liveRecordsInOrder() const
{
    // The production index can list its records itself; another ordered index is walked step by
    // step, and without one the live rows are scanned. The walk keeps its own position, so the
    // cursor does not move.
    if (m->production && m->production->ordered())
        return m->production->recordsInOrder();
    std::vector<std::uint32_t> records;
    if (m->index && m->index->ordered()) {
        for (auto r = m->index->firstInOrder(); r; r = m->index->nextInOrder(*r, m->row(*r)))
            records.push_back(*r);
        return records;
    }
    for (std::uint32_t r = 1; r <= m->count(); ++r)
        if (m->live(r))
            records.push_back(r);
    return records;
}

bool Table::isDeleted() const
{
    const auto row = m->currentRow();
    // A row begins with its deletion flag. During an edit this is the flag in the buffer.
    return row[0] == kDeletedFlag;
}

// --- Reading fields ---

namespace {

std::span<const std::uint8_t> fieldBytes(std::span<const std::uint8_t> row, const FieldDef& f)
{
    // Offsets count from the start of the row, flag included. The result is a view into the row,
    // not a copy.
    return row.subspan(f.offset, f.length);
}

} // namespace

bool textIsSlice(const FieldDef& f) noexcept
{
    // These types are stored in binary, so their bytes are not the text to show.
    // RowReader::readsTextInPlace asks this same function, which keeps its answer in step with
    // textInPlace().
    switch (f.type) {
    case FieldType::Integer: case FieldType::Autoincrement: case FieldType::Double: case FieldType::Timestamp:
        return false;
    default:
        return !f.isMemo();
    }
}

std::optional<std::string_view> textInPlace(const FieldDef& f, RowBytes row) noexcept
{
    if (!textIsSlice(f))
        return std::nullopt;
    // The view points into `row` and lasts only as long as those bytes do.
    return characterView(fieldBytes(row, f));
}

std::optional<double> numberIn(const Table::State& s, std::size_t i, RowBytes row, const ErrorContext& context)
{
    const FieldDef& f = s.header.fields[i];
    const auto bytes = fieldBytes(row, f);
    // Shared by Table::number and RowReader::number, so both read a field alike. Binary types are
    // decoded first; what is left must be Numeric or Float, whose digits are parsed as text and
    // can fail with the context's message.
    if (f.isInteger())
        return decodeInteger(bytes, s.header.integerStyle());
    if (f.type == FieldType::Double)
        return decodeDouble(bytes);
    if (f.type != FieldType::Numeric && f.type != FieldType::Float)
        throw Error(context.text() + " is not numeric");
    return decodeNumber(bytes, context);
}

bool logicalIn(const Table::State& s, std::size_t i, RowBytes row, const ErrorContext& context)
{
    const FieldDef& f = s.header.fields[i];
    if (f.type != FieldType::Logical)
        throw Error(context.text() + " is not logical");
    // A blank logical reads as false here; isBlank() and value() tell the two apart.
    return decodeLogical(fieldBytes(row, f)).value_or(false);
}

std::uint32_t memoBlockIn(const Table::State& s, std::size_t i, RowBytes row, const ErrorContext& context)
{
    const FieldDef& f = s.header.fields[i];
    if (!f.isMemo())
        throw Error(context.text() + " is not a memo");
    const std::uint32_t block = decodeMemoBlock(fieldBytes(row, f), context);
    // A row that points to a block needs a memo file, so callers may use `s.memo` once they have a
    // block other than 0.
    if (block != 0 && !s.memo)
        throw FileFormatError(s.path, "the table has no memo file");
    return block;
}

std::string Table::text(std::string_view name) const
{
    // Each call by name searches the fields again; a loop over many rows does better to fetch the
    // handle once.
    return text(fieldHandle(name));
}

std::optional<double> Table::number(std::string_view name) const
{
    return number(fieldHandle(name));
}

std::int32_t Table::integer(std::string_view name) const
{
    return integer(fieldHandle(name));
}

bool Table::logical(std::string_view name) const
{
    return logical(fieldHandle(name));
}

std::optional<Date> Table::date(std::string_view name) const
{
    return date(fieldHandle(name));
}

std::string Table::memo(std::string_view name) const
{
    return memo(fieldHandle(name));
}

bool Table::isBlank(std::string_view name) const
{
    return isBlank(fieldHandle(name));
}

Value Table::value(std::string_view name) const
{
    return value(fieldHandle(name));
}

std::string Table::text(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    const FieldDef& f = m->header.fields[i];
    // Memos go first, as their row bytes hold a block number and not the text.
    if (f.isMemo())
        return memo(handle);
    const auto row = m->currentRow();
    // Types stored as characters end here; the switch below deals with the binary ones.
    if (const auto slice = textInPlace(f, row))
        return std::string(*slice);
    const auto bytes = fieldBytes(row, f);
    // Binary values read as the text they stand for.
    switch (f.type) {
    case FieldType::Integer: case FieldType::Autoincrement:
        return integerText(decodeInteger(bytes, m->header.integerStyle()));
    case FieldType::Double: {
        const auto value = decodeDouble(bytes);
        // A blank double gives empty text, not "0".
        return value ? doubleText(*value) : std::string();
    }
    case FieldType::Timestamp: {
        const auto value = decodeTimestamp(bytes);
        return value ? timestampText(*value) : std::string();
    }
    default:
        return decodeCharacter(bytes);
    }
}

std::optional<double> Table::number(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    return numberIn(*m, i, m->currentRow(), m->lazyContext(i));
}

std::int32_t Table::integer(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    const FieldDef& f = m->header.fields[i];
    // Binary integers are decoded directly, without a detour through double.
    if (f.isInteger())
        return decodeInteger(fieldBytes(m->currentRow(), f), m->header.integerStyle());
    const auto n = number(handle);
    // A blank number reads as 0, so a caller who must tell them apart needs number() or isBlank().
    if (!n)
        return 0;
    // Checked before the cast, which is undefined for a value out of range. A fraction is then cut
    // toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (*n < -2147483648.0 || *n > 2147483647.0)
        throw Error(m->context(i) + " holds a number beyond 32 bits");
    return static_cast<std::int32_t>(*n);
}

bool Table::logical(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    return logicalIn(*m, i, m->currentRow(), m->lazyContext(i));
}

std::optional<Date> Table::date(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    const FieldDef& f = m->header.fields[i];
    if (f.type != FieldType::Date)
        throw Error(m->context(i) + " is not a date");
    return decodeDate(fieldBytes(m->currentRow(), f), m->lazyContext(i));
}

std::string Table::memo(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    // A memo set during an edit is held in `pendingMemos` by field index until the edit ends, so
    // it is looked up before the block number in the row. A field that is not a memo falls through
    // to memoBlockIn, which throws.
    if (m->editState != EditState::Browse && m->header.fields[i].isMemo())
        if (const auto pending = m->pendingMemos.find(i); pending != m->pendingMemos.end())
            return pending->second;
    const std::uint32_t block = memoBlockIn(*m, i, m->currentRow(), m->lazyContext(i));
    if (block == 0)
        return {};
    return m->memo->read(block, m->lazyContext(i));
}

bool Table::isBlank(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    const FieldDef& f = m->header.fields[i];
    const auto bytes = fieldBytes(m->currentRow(), f);
    switch (f.type) {
    case FieldType::Integer: case FieldType::Autoincrement:
        // A binary integer is never reported blank, not even when it is 0.
        return false;
    case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
        // Reads the memo itself, so an empty one counts as blank even if the row names a block,
        // and a damaged one can throw.
        return memo(handle).empty();
    case FieldType::Logical:
        return !decodeLogical(bytes).has_value();
    default:
        // Spaces and zero bytes both count as blank. Double and Timestamp come here too, so one
        // stored as all zero bytes is blank.
        for (std::uint8_t b : bytes)
            if (b != ' ' && b != 0)
                return false;
        return true;
    }
}

Value Table::value(FieldHandle handle) const
{
    const std::size_t i = m->fieldIndex(handle);
    const FieldDef& f = m->header.fields[i];
    const auto bytes = fieldBytes(m->currentRow(), f);
    // Blank fields become Value::blank() rather than 0 or false, except for character text and
    // binary integers, which always give a value of their own type. Timestamps and memos are
    // refused with a pointer to the getter that reads them.
    switch (f.type) {
    case FieldType::Character:
        return Value::text(decodeCharacter(bytes));
    case FieldType::Numeric: case FieldType::Float: {
        const auto n = decodeNumber(bytes, m->lazyContext(i));
        return n ? Value::number(*n) : Value::blank();
    }
    case FieldType::Logical: {
        const auto b = decodeLogical(bytes);
        return b ? Value::logical(*b) : Value::blank();
    }
    case FieldType::Date: {
        const auto d = decodeDate(bytes, m->lazyContext(i));
        return d ? Value::date(*d) : Value::blank();
    }
    case FieldType::Integer: case FieldType::Autoincrement:
        return Value::integer(decodeInteger(bytes, m->header.integerStyle()));
    case FieldType::Double: {
        const auto n = decodeDouble(bytes);
        return n ? Value::number(*n) : Value::blank();
    }
    case FieldType::Timestamp:
        throw Error(m->context(i) + " is a timestamp; read it with text()");
    case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
        break;
    }
    throw Error(m->context(i) + " is a memo; read it with memo()");
}

// --- Index hooks ---

void Table::setIndex(std::unique_ptr<TableIndex> index)
{
    // Cleared first, because the assignment below destroys the object it may point to. The cursor
    // stays where it is; later moves follow the new order.
    m->production = nullptr;
    m->index = std::move(index);
}

TableIndex* Table::index() const
{
    // The table keeps ownership; the pointer is null when no index is set and goes stale after
    // setIndex() or close().
    return m->index.get();
}

RowBytes Table::rowBytes(std::uint32_t recordNo) const
{
    // Gives the stored row even during an edit, where currentRow() would give the buffer. Numbers
    // start at 1.
    if (recordNo == 0 || recordNo > m->count())
        throw Error(m->tableName() + ": there is no record " + std::to_string(recordNo));
    return m->row(recordNo);
}

} // namespace km::dbase
