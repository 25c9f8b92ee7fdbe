// Tags kept in key order as rows change; navigation and seeks in tag order.
#include "platform/dbase/ProductionIndex.h"

#include "platform/Error.h"
#include "platform/Prefetch.h"
#include "platform/StoredFloat.h"
#include "platform/dbase/EntrySort.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/MdxLayout.h"
#include "platform/dbase/StoredIndex.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableState.h"
#include "platform/dbase/WholeFileInMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace km::dbase {

namespace {

// Eight bytes that sort like the number.
std::string sortableNumber(double value)
{
    if (value == 0)
        value = 0;   // -0 and 0 are one key
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    return out;
}

double julianDay(const Date& date)
{
    return double(std::chrono::sys_days(date).time_since_epoch().count()) + 2440588.0;
}

// A character field's bytes from `from` on, with trailing 00 bytes made
// blanks: some writers pad with 00, and the text reads the same either way.
void blankTrailingZeros(std::string& key, std::size_t from)
{
    for (std::size_t i = key.size(); i > from && (key[i - 1] == '\0' || key[i - 1] == ' '); --i)
        key[i - 1] = ' ';
}

bool anyZeroByte(const IndexedRows& rows, const std::vector<KeySegment>& key)
{
    for (const std::uint8_t* row : rows.bytes)
        for (const KeySegment& segment : key)
            if (std::memchr(row + segment.offset, 0, segment.length))
                return true;
    return false;
}

// The first of `count` entries of `width` bytes at `data` whose leading
// bytes (as many as the probe has, at most the width) are not below the probe.
std::size_t lowerBoundIn(const char* data, std::size_t count, std::size_t width, std::string_view probe)
{
    std::size_t low = 0;
    std::size_t high = count;
    const std::size_t n = std::min(probe.size(), width);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (std::memcmp(data + mid * width, probe.data(), n) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

std::uint32_t recordOf(const char* entry, std::size_t width)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(entry + width - 4);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t littleEndian32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint64_t bigEndian64(const void* at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, 8);
    if constexpr (std::endian::native == std::endian::little)
        value = __builtin_bswap64(value);
    return value;
}

// Whether the n bytes at a and b are the same and none of them is 00,
// eight bytes at a time and in one pass: keys are short, and a call into
// the library for each costs more than the comparing. The word test is
// true when a byte of the word is 00.
bool sameBytesWithoutZero(const void* a, const void* b, std::size_t n)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (; n >= 8; n -= 8, x += 8, y += 8) {
        std::uint64_t p = 0;
        std::uint64_t q = 0;
        std::memcpy(&p, x, 8);
        std::memcpy(&q, y, 8);
        if (p != q || ((p - kOnes) & ~p & kHighs) != 0)
            return false;
    }
    for (; n > 0; --n, ++x, ++y)
        if (*x != *y || *x == 0)
            return false;
    return true;
}

// How the n bytes at a compare with those at b, as memcmp gives it.
int compareBytes(const void* a, const void* b, std::size_t n)
{
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (; n >= 8; n -= 8, x += 8, y += 8)
        if (const std::uint64_t p = bigEndian64(x), q = bigEndian64(y); p != q)
            return p < q ? -1 : 1;
    for (; n > 0; --n, ++x, ++y)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}

// Entries kept waiting before a merge, at the least; past that about the
// square root of the tag's size, which weighs the moves inside the waiting
// entries against the moves of a merge.
constexpr std::size_t kFewestWaiting = 64;

std::string trimmedKey(std::string key)
{
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

} // namespace

ProductionIndex::ProductionIndex(const Table& table, std::filesystem::path mdx, const std::vector<TagDef>& tags,
                                 bool fromFile)
    : m_path(std::move(mdx))
    , m_table(table.path())
    , m_fields(table.fields())
    , m_integers(table.level() == 7 ? IntegerStyle::Level7 : IntegerStyle::LittleEndian)
{
    if (tags.empty())
        return;
    const IndexedRows rows = liveRows(*table.m);
    std::vector<SortItem> items;
    for (const TagDef& def : tags) {
        m_tags.push_back(makeTag(def, fromFile));
        build(m_tags.back(), rows, items);
    }
}

std::unique_ptr<ProductionIndex> ProductionIndex::open(const Table& table, std::filesystem::path mdx)
{
    const WholeFileInMemory file(mdx);
    const std::vector<StoredTag> stored = readStoredTags(file.bytes(), mdx);
    // The tags are made first, with their definitions checked, then filled.
    auto index = std::make_unique<ProductionIndex>(table, std::move(mdx), std::vector<TagDef>(), true);
    index->m_rows = table.m.get();
    const std::uint32_t live = table.liveCount();
    std::optional<IndexedRows> rows;
    std::vector<SortItem> items;
    for (const StoredTag& s : stored) {
        index->m_tags.push_back(index->makeTag(s.def, true));
        IndexTag& tag = index->m_tags.back();
        // A unique tag is made now, so a duplicate key is refused at the
        // open as ever; numbers and dates are built now too.
        if (tag.keyType == 'C' && !tag.def.refusesDuplicates()) {
            tag.deferredFrom = s.headerPage;
            continue;
        }
        if (const auto loaded = index->load(tag, *table.m, file.bytes(), s.headerPage, live);
            loaded != StoredEntries::Unusable) {
            // The load compared each key with the one before: only equal
            // neighbours can be a duplicate.
            if (loaded == StoredEntries::EqualKeys)
                index->refuseDuplicates(tag);
            continue;
        }
        if (!rows)
            rows = liveRows(*table.m);
        index->build(tag, *rows, items);
    }
    return index;
}

const IndexTag& ProductionIndex::made(const IndexTag& tag) const
{
    if (!tag.deferredFrom || !m_rows)
        return tag;
    const std::uint32_t headerPage = *tag.deferredFrom;
    tag.deferredFrom.reset();
    std::uint32_t live = 0;
    for (std::uint32_t r = 1; r <= m_rows->count(); ++r)
        live += m_rows->live(r) ? 1 : 0;
    try {
        // Read again now: whatever the file holds is checked entry by entry.
        const WholeFileInMemory file(m_path);
        if (load(tag, *m_rows, file.bytes(), headerPage, live) != StoredEntries::Unusable)
            return tag;
    } catch (const Error&) {
        // A file gone or unreadable since the open: the rows say it all.
    }
    std::vector<SortItem> items;
    build(tag, liveRows(*m_rows), items);
    return tag;
}

bool ProductionIndex::keyOfRow(const IndexTag& tag, RowBytes row, std::uint32_t recordNo, const std::uint8_t* key) const
{
    // Keys are mostly the row's bytes as they stand; one padded with 00
    // bytes, or of numbers and dates, is made as a build makes it.
    if (tag.keyType == 'C') {
        const std::uint8_t* at = key;
        bool same = true;
        for (std::size_t i : tag.fields) {
            const FieldDef& f = m_fields[i];
            // A 00 byte may be padding the build turns into blanks: such a
            // field takes the build's way below.
            same = same && sameBytesWithoutZero(at, row.data() + f.offset, f.length);
            at += f.length;
        }
        if (same)
            return true;
    }
    const std::string entry = entryOf(tag, row, recordNo);
    return std::memcmp(entry.data(), key, tag.width - 4) == 0;
}

ProductionIndex::StoredEntries ProductionIndex::load(const IndexTag& tag, const TableRows& table,
                                                    std::span<const std::uint8_t> file, std::uint32_t headerPage,
                                                    std::uint32_t live) const
{
    // Only character keys are stored as the entries hold them; numbers and
    // dates are built.
    if (tag.keyType != 'C')
        return StoredEntries::Unusable;
    const auto leaves = storedLeaves(file, headerPage, tag, live);
    if (!leaves || leaves->entries != live)
        return StoredEntries::Unusable;
    std::vector<const std::uint8_t*> items;
    items.reserve(leaves->entries);
    for (const std::size_t block : leaves->blocks) {
        const std::uint8_t* node = file.data() + block;
        const std::uint32_t count = littleEndian32(node + mdx::kNodeCountAt);
        for (std::uint32_t i = 0; i < count; ++i)
            items.push_back(node + mdx::kNodeItemsAt + i * leaves->itemLength);
    }
    tag.added.clear();
    tag.entries.clear();
    tag.entries.resize(items.size() * tag.width);
    return loadEntries(tag, table, items, 0, items.size());
}

ProductionIndex::StoredEntries ProductionIndex::loadEntries(const IndexTag& tag, const TableRows& table,
                                                           const std::vector<const std::uint8_t*>& items,
                                                           std::size_t begin, std::size_t end) const
{
    char* out = tag.entries.data() + begin * tag.width;
    faultIn(out, (end - begin) * tag.width);
    // Each entry must name a live row and hold the key that row gives, and
    // sort above the entry before it. Two entries of one row would then be
    // equal, so no row is named twice, and with one entry per live row the
    // entries are the build's own result, entry for entry.
    const std::uint32_t rows = table.count();
    const std::size_t keyLength = tag.width - 4;
    // The rows come in key order, from all over the table: each is asked
    // for well before it is compared, so the waits for memory overlap.
    constexpr std::size_t kAhead = 12;
    const auto prefetch = [&](std::size_t i) {
        const std::uint32_t recordNo = littleEndian32(items[i]);
        if (recordNo == 0 || recordNo > rows)
            return;
        const std::uint8_t* row = table.row(recordNo).data();
        for (std::size_t f : tag.fields) {
            PrefetchLine(row + m_fields[f].offset);
            PrefetchLine(row + m_fields[f].offset + m_fields[f].length - 1);
        }
    };
    for (std::size_t i = begin; i < std::min(begin + kAhead, end); ++i)
        prefetch(i);
    bool equalKeys = false;
    for (std::size_t i = begin; i < end; ++i, out += tag.width) {
        if (i + kAhead < end)
            prefetch(i + kAhead);
        const std::uint32_t recordNo = littleEndian32(items[i]);
        if (recordNo == 0 || recordNo > rows)
            return StoredEntries::Unusable;
        const RowBytes row = table.row(recordNo);
        if (row[0] == '*' || !keyOfRow(tag, row, recordNo, items[i] + 4))
            return StoredEntries::Unusable;
        std::memcpy(out, items[i] + 4, keyLength);
        for (std::size_t b = 0; b < 4; ++b)
            out[keyLength + b] = static_cast<char>(recordNo >> (24 - 8 * b));
        // In key order, ties in record order (compared where they are
        // stored: the entry just written is not read back).
        if (i > 0) {
            const int order = compareBytes(items[i - 1] + 4, items[i] + 4, keyLength);
            if (order > 0 || (order == 0 && littleEndian32(items[i - 1]) >= recordNo))
                return StoredEntries::Unusable;
            equalKeys = equalKeys || order == 0;
        }
    }
    return equalKeys ? StoredEntries::EqualKeys : StoredEntries::Distinct;
}

IndexTag ProductionIndex::makeTag(const TagDef& def, bool fromFile) const
{
    const auto fail = [&](const std::string& problem) {
        if (fromFile)
            throw FileFormatError(m_path, "tag " + def.name + ": " + problem);
        throw Error(m_table.filename().string() + ": tag " + def.name + ": " + problem);
    };
    if (def.name.empty() || def.name.size() > mdx::kEntryNameSize - 1)
        fail("a tag name needs 1 to 10 characters");
    for (const IndexTag& other : m_tags)
        if (sameNameCaseBlind(other.def.name, def.name))
            fail("the table already has a tag of this name");
    if (m_tags.size() >= mdx::kMaxTags)
        fail("an index holds at most 47 tags");
    // The index file keeps the whole expression or the tag cannot be read
    // back; a new one stays within what dBase itself reads, while one from
    // another writer's file is kept as long as the tag header holds it.
    const std::size_t longest = fromFile ? mdx::kExpressionSize - 1 : mdx::kMaxExpressionLength;
    if (def.expression.size() > longest)
        fail("a key expression holds at most " + std::to_string(longest) + " characters");
    IndexTag tag;
    tag.def = def;
    std::string_view rest = def.expression;
    while (true) {
        const std::size_t plus = rest.find('+');
        std::string_view part = rest.substr(0, plus);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        const auto found = std::find_if(m_fields.begin(), m_fields.end(), [&](const FieldDef& f) { return sameNameCaseBlind(f.name, part); });
        if (found == m_fields.end())
            fail("the key expression \"" + def.expression + "\" names no field of the table"
                 + (part.empty() ? std::string() : " (" + std::string(part) + ")"));
        tag.fields.push_back(static_cast<std::size_t>(found - m_fields.begin()));
        if (plus == std::string_view::npos)
            break;
        rest.remove_prefix(plus + 1);
    }
    if (tag.fields.size() == 1) {
        const FieldDef& f = m_fields[tag.fields[0]];
        switch (f.type) {
        case FieldType::Character: case FieldType::Logical:
            tag.keyType = 'C';
            tag.keyLength = f.length;
            break;
        case FieldType::Numeric: case FieldType::Float: case FieldType::Integer: case FieldType::Autoincrement:
        case FieldType::Double:
            tag.keyType = 'N';
            tag.keyLength = mdx::kNumericKeyLength;
            break;
        case FieldType::Date: case FieldType::Timestamp:
            tag.keyType = 'D';
            tag.keyLength = mdx::kDateKeyLength;
            break;
        case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
            fail("a memo field cannot be a key");
        }
    } else {
        tag.keyType = 'C';
        for (std::size_t i : tag.fields) {
            if (m_fields[i].type != FieldType::Character)
                fail("only character fields can be joined with '+' in \"" + def.expression + "\"");
            tag.keyLength += m_fields[i].length;
        }
    }
    if (tag.keyLength > mdx::kMaxKeyLength)
        fail("the key of " + std::to_string(tag.keyLength) + " bytes is longer than 100");
    tag.width = (tag.keyType == 'C' ? tag.keyLength : 8) + 4;
    return tag;
}

std::uint32_t IndexTag::recordAt(std::size_t i) const
{
    return recordOf(entries.data() + i * width, width);
}

std::size_t IndexTag::lowerBound(std::string_view probe) const
{
    return lowerBoundIn(entries.data(), size(), width, probe);
}

void IndexTag::insert(std::string_view entry)
{
    // An entry after every settled one (rows appended in key order) goes
    // straight to the end.
    if (added.empty() && (entries.empty() || std::memcmp(entries.data() + entries.size() - width, entry.data(), width) < 0)) {
        entries.insert(entries.end(), entry.begin(), entry.end());
        return;
    }
    const std::size_t waiting = added.size() / width;
    if (waiting >= std::max<std::size_t>(kFewestWaiting, static_cast<std::size_t>(std::sqrt(double(size())))))
        settle();
    const std::size_t at = lowerBoundIn(added.data(), added.size() / width, width, entry);
    added.insert(added.begin() + static_cast<std::ptrdiff_t>(at * width), entry.begin(), entry.end());
}

void IndexTag::settle() const
{
    if (added.empty())
        return;
    const std::size_t waiting = added.size() / width;
    std::size_t end = size();
    entries.resize(entries.size() + added.size());
    // From the largest waiting entry down: the settled entries above it move
    // up past every waiting one at or below it, each stretch in one move.
    for (std::size_t j = waiting; j-- > 0;) {
        const char* entry = added.data() + j * width;
        const std::size_t at = lowerBoundIn(entries.data(), end, width, std::string_view(entry, width));
        std::memmove(entries.data() + (at + j + 1) * width, entries.data() + at * width, (end - at) * width);
        std::memcpy(entries.data() + (at + j) * width, entry, width);
        end = at;
    }
    added.clear();
}

const char* IndexTag::firstFrom(std::string_view probe, bool exact) const
{
    const auto firstIn = [&](const EntryBuffer& in) -> const char* {
        const std::size_t count = in.size() / width;
        const std::size_t at = lowerBoundIn(in.data(), count, width, probe);
        if (at == count)
            return nullptr;
        const char* entry = in.data() + at * width;
        if (exact && std::memcmp(entry, probe.data(), width - 4) != 0)
            return nullptr;
        return entry;
    };
    const char* settled = firstIn(entries);
    const char* waiting = firstIn(added);
    if (!settled || !waiting)
        return settled ? settled : waiting;
    return std::memcmp(settled, waiting, width) < 0 ? settled : waiting;
}

bool IndexTag::keyHeldElsewhere(std::string_view key, std::uint32_t recordNo) const
{
    for (const auto* in : {&entries, &added}) {
        const std::size_t count = in->size() / width;
        for (std::size_t i = lowerBoundIn(in->data(), count, width, key); i < count; ++i) {
            const char* entry = in->data() + i * width;
            if (std::memcmp(entry, key.data(), width - 4) != 0)
                break;
            if (recordOf(entry, width) != recordNo)
                return true;
        }
    }
    return false;
}

std::string ProductionIndex::entryOf(const IndexTag& tag, RowBytes row, std::uint32_t recordNo) const
{
    std::string entry;
    entry.reserve(tag.width);
    if (tag.keyType == 'C') {
        for (std::size_t i : tag.fields) {
            const FieldDef& f = m_fields[i];
            const std::size_t from = entry.size();
            entry.append(reinterpret_cast<const char*>(row.data()) + f.offset, f.length);
            blankTrailingZeros(entry, from);
        }
    } else {
        const FieldDef& f = m_fields[tag.fields[0]];
        const auto bytes = row.subspan(f.offset, f.length);
        std::optional<double> value;
        const auto context = [&] { return m_table.filename().string() + ": field " + f.name; };
        if (f.type == FieldType::Timestamp) {
            if (const auto stamp = decodeTimestamp(bytes))
                value = stamp->days();
        } else if (tag.keyType == 'D') {
            if (const auto date = decodeDate(bytes, context))
                value = julianDay(*date);
        } else if (f.isInteger()) {
            value = decodeInteger(bytes, m_integers);
        } else if (f.type == FieldType::Double) {
            value = decodeDouble(bytes);
        } else {
            value = decodeNumber(bytes, context);
        }
        entry = sortableNumber(value.value_or(0));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.push_back(static_cast<char>(recordNo >> shift));
    return entry;
}

IndexedRows ProductionIndex::liveRows(const TableRows& table)
{
    IndexedRows rows;
    rows.bytes.reserve(table.count());
    rows.recordNos.reserve(table.count());
    faultIn(rows.bytes.data(), rows.bytes.capacity() * sizeof(rows.bytes[0]));
    faultIn(rows.recordNos.data(), rows.recordNos.capacity() * sizeof(rows.recordNos[0]));
    for (std::uint32_t r = 1; r <= table.count(); ++r) {
        const RowBytes row = table.row(r);
        if (row[0] == '*')
            continue;
        rows.bytes.push_back(row.data());
        rows.recordNos.push_back(r);
        rows.rowSize = row.size();
    }
    return rows;
}

void ProductionIndex::build(const IndexTag& tag, const IndexedRows& rows, std::vector<SortItem>& items) const
{
    tag.added.clear();
    std::vector<KeySegment> key;
    if (tag.keyType == 'C')
        for (std::size_t i : tag.fields)
            key.push_back({m_fields[i].offset, m_fields[i].length});
    if (tag.keyType == 'C' && !anyZeroByte(rows, key)) {
        // Character keys are the fields' bytes as the rows hold them.
        sortEntries(rows, key, items, tag.entries);
    } else {
        // Numbers, dates and keys padded with 00 are made once into keys
        // that sort like them.
        const std::size_t width = tag.width - 4;
        std::vector<std::uint8_t> keys(rows.bytes.size() * width);
        IndexedRows decoded;
        decoded.recordNos = rows.recordNos;
        decoded.rowSize = width;
        decoded.bytes.reserve(rows.bytes.size());
        for (std::size_t i = 0; i < rows.bytes.size(); ++i) {
            const std::string entry = entryOf(tag, RowBytes(rows.bytes[i], rows.rowSize), 0);
            std::memcpy(keys.data() + i * width, entry.data(), width);
            decoded.bytes.push_back(keys.data() + i * width);
        }
        sortEntries(decoded, {{0, width}}, items, tag.entries);
    }
    refuseDuplicates(tag);
}

void ProductionIndex::refuseDuplicates(const IndexTag& tag) const
{
    const std::size_t count = tag.size();
    if (tag.def.refusesDuplicates())
        for (std::size_t i = 1; i < count; ++i)
            if (tag.keyAt(i) == tag.keyAt(i - 1))
                refuseDuplicate(tag, tag.keyAt(i));
}

void ProductionIndex::refuseDuplicate(const IndexTag& tag, std::string_view key) const
{
    const std::string shown = tag.keyType == 'C' ? "\"" + trimmedKey(std::string(key)) + "\"" : std::string("a value");
    throw Error("Key violation: " + shown + " is already in the unique index " + tag.def.name + " of "
                + m_table.filename().string());
}

std::vector<TagDef> ProductionIndex::tags() const
{
    std::vector<TagDef> out;
    for (const IndexTag& t : m_tags)
        out.push_back(t.def);
    return out;
}

const IndexTag* ProductionIndex::findTag(std::string_view name) const
{
    for (const IndexTag& t : m_tags)
        if (sameNameCaseBlind(t.def.name, name))
            return &t;
    return nullptr;
}

void ProductionIndex::addTag(const Table& table, const TagDef& def)
{
    IndexTag tag = makeTag(def, false);
    std::vector<SortItem> items;
    build(tag, liveRows(*table.m), items);
    m_tags.push_back(std::move(tag));
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::deleteTag(std::string_view name)
{
    const auto it = std::find_if(m_tags.begin(), m_tags.end(), [&](const IndexTag& t) { return sameNameCaseBlind(t.def.name, name); });
    if (it == m_tags.end())
        throw Error(m_table.filename().string() + ": the index has no tag " + std::string(name));
    const std::size_t index = static_cast<std::size_t>(it - m_tags.begin());
    if (m_current == index)
        m_current.reset();
    else if (m_current && *m_current > index)
        --*m_current;
    m_tags.erase(it);
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::setCurrent(std::optional<std::string_view> name)
{
    forgetPlace();
    if (!name) {
        m_current.reset();
        return;
    }
    const IndexTag* tag = findTag(*name);
    if (!tag)
        throw Error(m_table.filename().string() + ": the index has no tag " + std::string(*name));
    made(*tag);
    m_current = static_cast<std::size_t>(tag - m_tags.data());
}

std::optional<std::uint32_t> ProductionIndex::seek(std::string_view key, bool nearest) const
{
    const IndexTag* tag = current();
    if (!tag)
        throw Error(m_table.filename().string() + ": a seek needs a current index tag");
    if (tag->keyType != 'C') {
        const std::optional<double> value = parseStoredFloat(key);
        if (!value)
            return std::nullopt;
        return seek(*value, nearest);
    }
    if (!nearest && key.size() > tag->keyLength)
        return std::nullopt;
    std::string wanted(key.substr(0, tag->keyLength));
    if (!nearest)
        wanted.resize(tag->keyLength, ' ');
    const char* found = tag->firstFrom(wanted, !nearest);
    if (!found)
        return std::nullopt;
    return recordOf(found, tag->width);
}

std::optional<std::uint32_t> ProductionIndex::seek(double key, bool nearest) const
{
    const IndexTag* tag = current();
    if (!tag)
        throw Error(m_table.filename().string() + ": a seek needs a current index tag");
    if (tag->keyType == 'C')
        throw Error(m_table.filename().string() + ": tag " + tag->def.name + " has character keys");
    const std::string wanted = sortableNumber(key);
    const char* found = tag->firstFrom(wanted, !nearest);
    if (!found)
        return std::nullopt;
    return recordOf(found, tag->width);
}

void ProductionIndex::checkWrite(std::uint32_t recordNo, std::optional<RowBytes>, RowBytes after)
{
    for (const IndexTag& tag : m_tags) {
        if (!tag.def.refusesDuplicates() || tag.deferredFrom)
            continue;
        const std::string entry = entryOf(tag, after, 0);
        const std::string_view key(entry.data(), tag.width - 4);
        if (tag.keyHeldElsewhere(key, recordNo))
            refuseDuplicate(tag, key);
    }
}

void ProductionIndex::inserted(std::uint32_t recordNo, RowBytes row)
{
    // A tag left for later is made from the rows as they are then.
    for (IndexTag& tag : m_tags)
        if (!tag.deferredFrom)
            tag.insert(entryOf(tag, row, recordNo));
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::updated(std::uint32_t recordNo, RowBytes before, RowBytes after)
{
    for (IndexTag& tag : m_tags) {
        if (tag.deferredFrom)
            continue;
        const std::string old = entryOf(tag, before, recordNo);
        const std::string now = entryOf(tag, after, recordNo);
        if (old == now)
            continue;
        tag.settle();
        const std::size_t from = tag.lowerBound(old);
        if (from < tag.size() && std::memcmp(tag.entries.data() + from * tag.width, old.data(), tag.width) == 0) {
            const auto begin = tag.entries.begin() + static_cast<std::ptrdiff_t>(from * tag.width);
            tag.entries.erase(begin, begin + static_cast<std::ptrdiff_t>(tag.width));
        }
        const std::size_t to = tag.lowerBound(now);
        tag.entries.insert(tag.entries.begin() + static_cast<std::ptrdiff_t>(to * tag.width), now.begin(), now.end());
    }
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::removed(std::uint32_t recordNo, RowBytes row)
{
    for (IndexTag& tag : m_tags) {
        if (tag.deferredFrom)
            continue;
        tag.settle();
        const std::string old = entryOf(tag, row, recordNo);
        const std::size_t at = tag.lowerBound(old);
        if (at < tag.size() && std::memcmp(tag.entries.data() + at * tag.width, old.data(), tag.width) == 0) {
            const auto begin = tag.entries.begin() + static_cast<std::ptrdiff_t>(at * tag.width);
            tag.entries.erase(begin, begin + static_cast<std::ptrdiff_t>(tag.width));
        }
    }
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::rebuild(const Table& table)
{
    const IndexedRows rows = liveRows(*table.m);
    std::vector<SortItem> items;
    for (IndexTag& tag : m_tags) {
        tag.deferredFrom.reset();
        build(tag, rows, items);
    }
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::packedInPlace(const Table&)
{
    // Every row change passed through the hooks above, so the tags already
    // hold these rows under these numbers: a response file opened and packed
    // is built once, not twice. The flush then finds the file as it was.
    m_dirty = true;
    forgetPlace();
}

void ProductionIndex::flush()
{
    if (!m_dirty)
        return;
    // The tags are what the rows give at every open, so a flush after a
    // pack or a rebuild often has nothing new to say: such a file is not
    // written (and synced) again.
    writeIfChanged(m_table.stem().string());
    m_dirty = false;
}

std::vector<std::uint32_t> ProductionIndex::recordsInOrder() const
{
    const IndexTag* tag = current();
    if (!tag)
        return {};
    tag->settle();
    std::vector<std::uint32_t> records(tag->size());
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = tag->recordAt(i);
    return records;
}

std::optional<std::uint32_t> ProductionIndex::firstInOrder() const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    tag->settle();
    if (tag->size() == 0)
        return std::nullopt;
    return tag->recordAt(0);
}

std::optional<std::uint32_t> ProductionIndex::lastInOrder() const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    tag->settle();
    if (tag->size() == 0)
        return std::nullopt;
    return tag->recordAt(tag->size() - 1);
}

std::optional<std::size_t> ProductionIndex::placeOf(const IndexTag& tag, std::uint32_t recordNo, RowBytes row,
                                                    std::size_t& searched) const
{
    // A record has one entry per tag, so an entry there that still names it
    // is its entry.
    if (m_place && m_place->tag == *m_current && m_place->at < tag.size() && tag.recordAt(m_place->at) == recordNo)
        return m_place->at;
    const std::string entry = entryOf(tag, row, recordNo);
    searched = tag.lowerBound(entry);
    if (searched < tag.size() && std::memcmp(tag.entries.data() + searched * tag.width, entry.data(), tag.width) == 0)
        return searched;
    return std::nullopt;
}

std::optional<std::uint32_t> ProductionIndex::stepTo(const IndexTag& tag, std::size_t at) const
{
    m_place = Place{*m_current, at};
    return tag.recordAt(at);
}

std::optional<std::uint32_t> ProductionIndex::nextInOrder(std::uint32_t recordNo, RowBytes row) const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    tag->settle();
    // A row whose key is not in the tag goes on from where its key would be.
    std::size_t searched = 0;
    const auto place = placeOf(*tag, recordNo, row, searched);
    const std::size_t at = place ? *place + 1 : searched;
    if (at >= tag->size())
        return std::nullopt;
    return stepTo(*tag, at);
}

std::optional<std::uint32_t> ProductionIndex::priorInOrder(std::uint32_t recordNo, RowBytes row) const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    tag->settle();
    std::size_t searched = 0;
    const auto place = placeOf(*tag, recordNo, row, searched);
    const std::size_t at = place ? *place : searched;
    if (at == 0)
        return std::nullopt;
    return stepTo(*tag, at - 1);
}

} // namespace km::dbase
