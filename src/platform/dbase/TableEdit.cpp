// Appending, editing, posting and deleting rows, and the whole-table edits.
#include "platform/Error.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableState.h"

#include <cmath>
#include <stdexcept>

namespace km::dbase {

using namespace layout;

namespace {

// The view aliases the row vector, so a write through it changes the row, and it is dead once that
// vector reallocates. Offsets count from the start of the record, whose byte 0 is the delete flag.
// The vector must already hold the whole record, because `subspan` does not check its bounds.
std::span<std::uint8_t> fieldBytes(std::vector<std::uint8_t>& row, const FieldDef& f)
{
    return std::span(row).subspan(f.offset, f.length);
}

// Writes a typed value into a row's field; a value of the wrong kind for the
// field is a km::Error naming it.
void storeValue(std::span<std::uint8_t> bytes, const FieldDef& f, const Value& value, IntegerStyle style,
                const std::string& context)
{
    const auto& v = value.get();
    // A blank is settled before the types are looked at, so it needs no matching kind of value.
    if (value.isBlank()) {
        encodeBlank(bytes, f, style);
        return;
    }
    // A value of a fitting kind returns from inside its case. Reaching a `break` means the kind
    // does not fit and leads to the shared error at the end.
    switch (f.type) {
    case FieldType::Character:
        if (const auto* s = std::get_if<std::string>(&v))
            return encodeCharacter(bytes, *s, context);
        break;
    case FieldType::Numeric: case FieldType::Float:
        if (const auto* d = std::get_if<double>(&v))
            return encodeNumber(bytes, *d, f.decimals, context);
        if (const auto* i = std::get_if<std::int32_t>(&v))
            return encodeNumber(bytes, double(*i), f.decimals, context);
        break;
    case FieldType::Integer: case FieldType::Autoincrement:
        if (const auto* i = std::get_if<std::int32_t>(&v))
            return encodeInteger(bytes, *i, style);
        // A double goes into an integer field only when it is whole and within 32 bits: 7.0 is
        // stored as 7, while 7.5 and 2147483648.0 are refused. The range test has to come before
        // the cast, since converting an out-of-range double is undefined. NaN fails the first
        // comparison, as it is not equal to itself.
        if (const auto* d = std::get_if<double>(&v); d && std::nearbyint(*d) == *d && *d >= -2147483648.0 && *d <= 2147483647.0)
            return encodeInteger(bytes, static_cast<std::int32_t>(*d), style);
        break;
    case FieldType::Logical:
        if (const auto* b = std::get_if<bool>(&v))
            return encodeLogical(bytes, *b);
        break;
    case FieldType::Date:
        if (const auto* d = std::get_if<Date>(&v))
            return encodeDate(bytes, *d, context);
        break;
    case FieldType::Double:
        // Infinity and NaN are refused here and end in the error below.
        if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d))
            return encodeDouble(bytes, *d);
        if (const auto* i = std::get_if<std::int32_t>(&v))
            return encodeDouble(bytes, double(*i));
        break;
    // Only a blank can be stored in a timestamp, and that has already returned above.
    case FieldType::Timestamp:
        break;
    case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
        throw Error(context + " is a memo; set it with setMemo()");
    }
    throw Error(context + ": the value does not suit a field of type " + std::string(1, static_cast<char>(f.type)));
}

// Equality of a stored field and a value, by meaning (numbers as numbers,
// text without trailing blanks).
bool fieldEquals(const Table::State& s, std::span<const std::uint8_t> row, std::size_t field, const Value& wanted)
{
    const FieldDef& f = s.header.fields[field];
    const auto bytes = row.subspan(f.offset, f.length);
    const auto& w = wanted.get();
    switch (f.type) {
    case FieldType::Character: {
        if (wanted.isBlank())
            return decodeCharacter(bytes).empty();
        const auto* t = std::get_if<std::string>(&w);
        if (!t)
            return false;
        // Trailing blanks in the wanted text do not count: "AB  " is compared as "AB". Leading
        // blanks do count.
        std::string_view want(*t);
        while (!want.empty() && want.back() == ' ')
            want.remove_suffix(1);
        return decodeCharacter(bytes) == want;
    }
    case FieldType::Numeric: case FieldType::Float: case FieldType::Integer: case FieldType::Autoincrement:
    case FieldType::Double: {
        // All numeric types meet as doubles, so an integer field holding 5 equals both the integer
        // 5 and the double 5.0. A double holds every 32-bit integer exactly, and the comparison
        // has no tolerance. An integer field always yields a number here, so a blank never matches
        // one.
        const std::optional<double> have = f.isInteger()
            ? std::optional<double>(decodeInteger(bytes, s.header.integerStyle()))
            : f.type == FieldType::Double ? decodeDouble(bytes) : decodeNumber(bytes, s.lazyContext(field));
        if (wanted.isBlank())
            return !have;
        std::optional<double> want;
        if (const auto* d = std::get_if<double>(&w))
            want = *d;
        else if (const auto* i = std::get_if<std::int32_t>(&w))
            want = *i;
        // A wanted value that is not a number leaves `want` empty, which makes the row a mismatch
        // rather than an error.
        return have && want && *have == *want;
    }
    case FieldType::Logical: {
        const auto have = decodeLogical(bytes);
        if (wanted.isBlank())
            return !have;
        const auto* b = std::get_if<bool>(&w);
        // An unset logical counts as false here, so such a row matches both a wanted false and a
        // wanted blank.
        return b && have.value_or(false) == *b;
    }
    case FieldType::Date: {
        const auto have = decodeDate(bytes, s.lazyContext(field));
        if (wanted.isBlank())
            return !have;
        const auto* d = std::get_if<Date>(&w);
        return d && have && *have == *d;
    }
    // The refusal comes when a row is tested, so a search over a table without live rows returns
    // normally even for a timestamp or memo field.
    case FieldType::Timestamp:
        throw Error(s.tableName() + ": timestamp field " + f.name + " cannot be compared");
    case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
        break;
    }
    throw Error(s.tableName() + ": memo field " + f.name + " cannot be compared");
}

} // namespace

// Builds the new row in the buffer alone; the file and the loaded records change only in post().
// The cursor stays where it was, so cancel() leaves the former record current.
void Table::append()
{
    m->requireWritable();
    m->requireBrowse();
    m->buffer.assign(m->recordSize(), ' ');
    // Spaces are not the blank form of every type, so each field is encoded again in the table's
    // own integer style.
    for (const FieldDef& f : m->header.fields)
        encodeBlank(fieldBytes(m->buffer, f), f, m->header.integerStyle());
    m->pendingMemos.clear();
    m->editState = EditState::Append;
}

void Table::edit()
{
    m->requireWritable();
    m->requireBrowse();
    // Record numbers start at 1, and a cursor of 0 means that no record is current.
    if (m->cursor == 0)
        throw Error(m->tableName() + ": there is no current record to edit");
    const auto row = m->row(m->cursor);
    // The setters work on this copy, so the stored row stays intact until post() and cancel() has
    // nothing to restore. The delete flag is copied too, so editing a deleted row does not revive
    // it.
    m->buffer.assign(row.begin(), row.end());
    m->pendingMemos.clear();
    m->editState = EditState::Edit;
}

bool Table::editing() const
{
    return m->editState != EditState::Browse;
}

// May be called in any state. Memo texts wait in `pendingMemos` until post(), so dropping them
// here leaves the memo file as it was.
void Table::cancel()
{
    m->editState = EditState::Browse;
    m->pendingMemos.clear();
    m->buffer.clear();
}

// The order is index check, memos, row, header, index update. An error before the row is stored
// leaves the edit state as it was, so the caller can correct the buffer and post again, or cancel.
void Table::post()
{
    if (m->editState == EditState::Browse)
        throw std::logic_error(m->tableName() + ": post without append or edit");
    const bool appending = m->editState == EditState::Append;
    // With 0xFFFFFFFF records the next number would wrap to 0, which stands for no record.
    if (appending && m->count() == 0xFFFFFFFFu)
        throw Error(m->tableName() + ": the table is full");
    const std::uint32_t recordNo = appending ? m->count() + 1 : m->cursor;
    // A copy is needed because the stored row is overwritten below, while the index still wants
    // the old bytes afterwards.
    std::vector<std::uint8_t> before;
    if (!appending) {
        const auto old = m->row(recordNo);
        before.assign(old.begin(), old.end());
    }
    // Deleted rows have no index entries, so posting an edit to one leaves the index alone.
    const bool indexed = m->index && m->buffer[0] != kDeletedFlag;
    // Asked before anything is written, so a refusal leaves both the memo file and the table file
    // untouched. `nullopt` says that there is no earlier row whose keys would be replaced.
    if (indexed)
        m->index->checkWrite(recordNo, appending || before[0] == kDeletedFlag ? std::nullopt : std::optional<RowBytes>(before),
                             m->buffer);

    for (const auto& [field, bytes] : m->pendingMemos) {
        if (!m->memo)
            throw Error(m->tableName() + ": the table has no memo file");
        const FieldDef& f = m->header.fields[field];
        // An edited row passes on the block it already refers to; a new row has none and passes 0.
        // The block that comes back goes into the buffer, which is why memos are written before
        // the row.
        const std::uint32_t oldBlock = appending ? 0 : decodeMemoBlock(fieldBytes(m->buffer, f), m->lazyContext(field));
        const std::uint32_t block = m->memo->write(bytes, oldBlock);
        encodeMemoBlock(fieldBytes(m->buffer, f), block);
    }
    // The buffer now carries the block numbers, so a post repeated after a failed row write does
    // not write the memos a second time.
    m->pendingMemos.clear();

    if (appending) {
        // The row and the end-of-file mark in one write.
        m->buffer.push_back(kEndOfFile);
        try {
            m->writeAt(m->rowOffset(recordNo), m->buffer);
        } catch (...) {
            // The buffer has to shrink back to one record on the failing path as well, or a
            // repeated post would add a second end mark.
            m->buffer.pop_back();
            throw;
        }
        m->buffer.pop_back();
        // The loaded records and the count grow only after the file write has succeeded. With 10
        // records, number 11 is written first and `recordCount` becomes 11 afterwards.
        m->records.insert(m->records.end(), m->buffer.begin(), m->buffer.end());
        ++m->header.recordCount;
    } else {
        m->writeAt(m->rowOffset(recordNo), m->buffer);
        std::copy(m->buffer.begin(), m->buffer.end(), m->row(recordNo).begin());
    }
    // Within a batch the count and date wait for endBatch(), which saves a header write for each
    // row.
    if (m->batching)
        m->headerStale = true;
    else
        m->writeCountAndDate();
    m->editState = EditState::Browse;
    m->cursor = recordNo;
    m->eof = m->bof = false;
    // The index is told last, when the row it is given is the stored one.
    if (indexed) {
        if (appending || before[0] == kDeletedFlag)
            m->index->inserted(recordNo, m->row(recordNo));
        else
            m->index->updated(recordNo, before, m->row(recordNo));
    }
}

// Must be paired with endBatch(): until then the record count in the file can lag behind the rows
// already written.
void Table::beginBatch()
{
    m->requireWritable();
    m->batching = true;
    if (m->memo)
        m->memo->beginBatch();
}

void Table::endBatch()
{
    m->batching = false;
    // The memo header first: a row counted never points past it.
    if (m->memo)
        m->memo->endBatch();
    if (m->headerStale) {
        m->writeCountAndDate();
        // Cleared only after the write, so a failed header write leaves the flag set for another
        // endBatch().
        m->headerStale = false;
    }
}

namespace {

// Gives a view into the edit buffer, never into the stored row. Calling a setter while browsing is
// a programming mistake, hence `logic_error` instead of `Error`.
std::span<std::uint8_t> editableField(Table::State& s, std::size_t field)
{
    if (s.editState == EditState::Browse)
        throw std::logic_error(s.tableName() + ": call append() or edit() before setting a field");
    return fieldBytes(s.buffer, s.header.fields[field]);
}

} // namespace

// Memo fields take their own path, because their text goes to the memo file and the row holds only
// a block number.
void Table::setText(std::string_view name, std::string_view text)
{
    const std::size_t i = m->fieldIndex(name);
    if (m->header.fields[i].isMemo())
        return setMemo(name, text);
    setValue(name, Value::text(text));
}

// An empty optional stores a blank, which is distinct from the number 0.
void Table::setNumber(std::string_view name, std::optional<double> value)
{
    setValue(name, value ? Value::number(*value) : Value::blank());
}

void Table::setInteger(std::string_view name, std::int32_t value)
{
    setValue(name, Value::integer(value));
}

void Table::setLogical(std::string_view name, bool value)
{
    setValue(name, Value::logical(value));
}

void Table::setDate(std::string_view name, std::optional<Date> value)
{
    setValue(name, value ? Value::date(*value) : Value::blank());
}

void Table::setMemo(std::string_view name, std::string_view bytes)
{
    const std::size_t i = m->fieldIndex(name);
    if (!m->header.fields[i].isMemo())
        throw Error(m->context(i) + " is not a memo");
    // Called only for its check that an edit is under way; the view it gives is not used.
    editableField(*m, i);
    // Kept by field index, so setting the same memo twice before post() leaves just the later
    // text.
    m->pendingMemos[i] = std::string(bytes);
}

void Table::setBlank(std::string_view name)
{
    const std::size_t i = m->fieldIndex(name);
    if (m->header.fields[i].isMemo())
        return setMemo(name, {});
    setValue(name, Value::blank());
}

void Table::setValue(std::string_view name, const Value& value)
{
    const std::size_t i = m->fieldIndex(name);
    const auto bytes = editableField(*m, i);
    // Encode into a copy first, so a refused value leaves the field as it was.
    std::uint8_t scratch[256];
    const std::span<std::uint8_t> copy(scratch, bytes.size());
    try {
        // With an empty context the message begins at the colon, as in ": the value does not suit
        // a field of type L", and the handler below puts the field's context in front of it.
        storeValue(copy, m->header.fields[i], value, m->header.integerStyle(), std::string());
    } catch (const Error& e) {
        // The message names the table, field and record only when it is needed.
        throw Error(m->context(i) + e.what());
    }
    std::copy(copy.begin(), copy.end(), bytes.begin());
}

// Only the flag byte changes: the record keeps its place and its data, so other record numbers do
// not move and undelete() can bring it back.
void Table::deleteRecord()
{
    m->requireWritable();
    m->requireBrowse();
    if (m->cursor == 0)
        throw Error(m->tableName() + ": there is no current record to delete");
    auto row = m->row(m->cursor);
    if (row[0] == kDeletedFlag)
        return;
    const std::uint8_t flag = kDeletedFlag;
    // The file comes first, so a failed write leaves the loaded row and the index as they were.
    m->writeAt(m->rowOffset(m->cursor), std::span(&flag, 1));
    if (m->index) {
        // The index needs the row as it was while live, so the bytes are copied before the flag is
        // set.
        const std::vector<std::uint8_t> before(row.begin(), row.end());
        row[0] = kDeletedFlag;
        m->index->removed(m->cursor, before);
    } else {
        row[0] = kDeletedFlag;
    }
    m->writeCountAndDate();
}

void Table::undelete()
{
    m->requireWritable();
    m->requireBrowse();
    if (m->cursor == 0)
        throw Error(m->tableName() + ": there is no current record");
    auto row = m->row(m->cursor);
    if (row[0] != kDeletedFlag)
        return;
    std::vector<std::uint8_t> after(row.begin(), row.end());
    after[0] = kLiveFlag;
    // The returning row's keys have to be accepted again, since other rows may have been added or
    // changed while it was deleted. The check runs on a copy, before the file or the loaded row is
    // touched.
    if (m->index)
        m->index->checkWrite(m->cursor, std::nullopt, after);
    const std::uint8_t flag = kLiveFlag;
    m->writeAt(m->rowOffset(m->cursor), std::span(&flag, 1));
    row[0] = kLiveFlag;
    if (m->index)
        m->index->inserted(m->cursor, row);
    m->writeCountAndDate();
}

// --- Whole-table edits ---

namespace {

// Applies `change` to the live rows that `select` picks, through the index
// checks; a refusal undoes the rows already changed. Then writes the record
// area in one go. Gives the number of rows changed.
template <typename Select, typename Change>
std::size_t changeRows(Table::State& s, Select select, Change change)
{
    s.requireWritable();
    s.requireBrowse();
    struct Done {
        std::uint32_t recordNo;
        std::vector<std::uint8_t> before;
    };
    // Holds the former bytes of each changed row, in the order of change, for putting them back.
    std::vector<Done> done;
    try {
        for (std::uint32_t r = 1; r <= s.count(); ++r) {
            // Deleted rows are passed over before `select` is asked, so a selector sees live rows
            // only.
            if (!s.live(r) || !select(s.row(r)))
                continue;
            const auto row = s.row(r);
            std::vector<std::uint8_t> before(row.begin(), row.end());
            std::vector<std::uint8_t> after = before;
            change(after);
            // A row that already holds the result costs no index work and is not counted. If three
            // rows match and one of them has the new value already, the result is 2.
            if (after == before)
                continue;
            // Check and update alternate row by row, so each check sees the keys of the rows
            // changed before it.
            if (s.index)
                s.index->checkWrite(r, before, after);
            std::copy(after.begin(), after.end(), row.begin());
            if (s.index)
                s.index->updated(r, before, row);
            done.push_back({r, std::move(before)});
        }
    } catch (...) {
        // Undone in reverse, so the index goes back through the same states it came through. The
        // file needs no repair, as nothing is written before the loop has finished.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const auto row = s.row(it->recordNo);
            const std::vector<std::uint8_t> changed(row.begin(), row.end());
            std::copy(it->before.begin(), it->before.end(), row.begin());
            if (s.index)
                s.index->updated(it->recordNo, changed, row);
        }
        throw;
    }
    if (!done.empty()) {
        // `records` is the whole record area, so even one changed row rewrites all of it; with no
        // change the file is not touched.
        s.writeAt(s.header.headerSize, s.records);
        s.writeCountAndDate();
    }
    return done.size();
}

} // namespace

void Table::setAll(std::string_view name, const Value& value)
{
    const std::size_t i = m->fieldIndex(name);
    const FieldDef f = m->header.fields[i];
    std::vector<std::uint8_t> encoded(f.length);
    // Encoded once, before any row is visited, so an unsuitable value fails with the table
    // unchanged. The rows then just receive the finished bytes.
    storeValue(encoded, f, value, m->header.integerStyle(), m->tableName() + ": field " + f.name);
    changeRows(*m, [](RowBytes) { return true; },
               [&](std::vector<std::uint8_t>& row) { std::copy(encoded.begin(), encoded.end(), row.begin() + static_cast<std::ptrdiff_t>(f.offset)); });
}

std::size_t Table::updateWhere(std::string_view whereField, const Value& equals, std::string_view setField,
                               const Value& value)
{
    const std::size_t w = m->fieldIndex(whereField);
    const std::size_t i = m->fieldIndex(setField);
    const FieldDef f = m->header.fields[i];
    std::vector<std::uint8_t> encoded(f.length);
    storeValue(encoded, f, value, m->header.integerStyle(), m->tableName() + ": field " + f.name);
    // The condition is tested on the row before its change, so both names may refer to the same
    // field.
    return changeRows(*m, [&](RowBytes row) { return fieldEquals(*m, row, w, equals); },
                      [&](std::vector<std::uint8_t>& row) { std::copy(encoded.begin(), encoded.end(), row.begin() + static_cast<std::ptrdiff_t>(f.offset)); });
}

void Table::copyField(std::string_view from, std::string_view to)
{
    const std::size_t a = m->fieldIndex(from);
    const std::size_t b = m->fieldIndex(to);
    const FieldDef source = m->header.fields[a];
    const FieldDef target = m->header.fields[b];
    if (source.isMemo() || target.isMemo())
        throw Error(m->tableName() + ": memo fields cannot be copied as columns");
    const IntegerStyle style = m->header.integerStyle();
    std::uint32_t recordNo = 0;
    changeRows(*m, [&](RowBytes) { ++recordNo; return true; }, [&](std::vector<std::uint8_t>& row) {
        // Through the typed value, so N(4,0) to N(6,2) or C to C of another width convert.
        const auto bytes = std::span<const std::uint8_t>(row).subspan(source.offset, source.length);
        const auto context = [&] { return m->tableName() + ": field " + source.name; };
        // Stays blank when the source number, logical or date is empty, so the target is blanked
        // instead of keeping its old content.
        Value v = Value::blank();
        switch (source.type) {
        case FieldType::Character: v = Value::text(decodeCharacter(bytes)); break;
        case FieldType::Numeric: case FieldType::Float:
            if (const auto n = decodeNumber(bytes, context))
                v = Value::number(*n);
            break;
        case FieldType::Integer: case FieldType::Autoincrement: v = Value::integer(decodeInteger(bytes, style)); break;
        case FieldType::Double:
            if (const auto n = decodeDouble(bytes))
                v = Value::number(*n);
            break;
        case FieldType::Timestamp:
            throw Error(m->tableName() + ": the timestamp field " + source.name + " cannot be copied as a column");
        case FieldType::Logical:
            if (const auto l = decodeLogical(bytes))
                v = Value::logical(*l);
            break;
        case FieldType::Date:
            if (const auto d = decodeDate(bytes, context))
                v = Value::date(*d);
            break;
        case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole: break;
        }
        // Writes into the working copy that changeRows() compares and checks. Kinds must still
        // suit: 3.50 going to an integer field is refused, and the rows already changed are put
        // back.
        storeValue(fieldBytes(row, target), target, v, style, m->tableName() + ": field " + target.name);
    });
}

std::size_t Table::countWhere(std::string_view name, const Value& equals) const
{
    return selectWhere(name, equals).size();
}

// Reads each live row in turn without using the index, and gives the record numbers in ascending
// order.
std::vector<std::uint32_t> Table::selectWhere(std::string_view name, const Value& equals) const
{
    const std::size_t i = m->fieldIndex(name);
    std::vector<std::uint32_t> out;
    for (std::uint32_t r = 1; r <= m->count(); ++r)
        if (m->live(r) && fieldEquals(*m, m->row(r), i, equals))
            out.push_back(r);
    return out;
}

} // namespace km::dbase
