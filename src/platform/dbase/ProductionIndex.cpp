// Tags kept in key order as rows change; navigation and seeks in tag order.
#include "platform/dbase/ProductionIndex.h"

#include "platform/Error.h"
#include "platform/dbase/FieldCodec.h"
#include "platform/dbase/MdxLayout.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace km::dbase {

namespace {

// Eight bytes that sort like the number; the blank (no value) is empty and
// sorts first.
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

std::string trimmedKey(std::string key)
{
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

} // namespace

ProductionIndex::ProductionIndex(const Table& table, const TableHeader& header, std::filesystem::path mdx,
                                 const std::vector<TagDef>& tags, bool fromFile)
    : m_path(std::move(mdx)), m_table(table.path()), m_fields(header.fields), m_integers(header.integerStyle())
{
    for (const TagDef& def : tags) {
        m_tags.push_back(makeTag(def, fromFile));
        build(m_tags.back(), table);
    }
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
        if (sameName(other.def.name, def.name))
            fail("the table already has a tag of this name");
    if (m_tags.size() >= mdx::kMaxTags)
        fail("an index holds at most 47 tags");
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
        const auto found = std::find_if(m_fields.begin(), m_fields.end(), [&](const FieldDef& f) { return sameName(f.name, part); });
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
        case FieldType::Numeric: case FieldType::Float: case FieldType::Integer:
            tag.keyType = 'N';
            tag.keyLength = mdx::kNumericKeyLength;
            break;
        case FieldType::Date:
            tag.keyType = 'D';
            tag.keyLength = mdx::kDateKeyLength;
            break;
        case FieldType::Memo: case FieldType::BinaryMemo:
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
    return tag;
}

std::string ProductionIndex::keyOf(const IndexTag& tag, RowBytes row) const
{
    if (tag.keyType == 'C') {
        std::string key;
        key.reserve(tag.keyLength);
        for (std::size_t i : tag.fields) {
            const FieldDef& f = m_fields[i];
            key.append(reinterpret_cast<const char*>(row.data()) + f.offset, f.length);
        }
        return key;
    }
    const FieldDef& f = m_fields[tag.fields[0]];
    const auto bytes = row.subspan(f.offset, f.length);
    const std::string context = m_table.filename().string() + ": field " + f.name;
    if (tag.keyType == 'D') {
        const auto date = decodeDate(bytes, context);
        return date ? sortableNumber(julianDay(*date)) : std::string();
    }
    if (f.type == FieldType::Integer)
        return sortableNumber(decodeInteger(bytes, m_integers));
    const auto number = decodeNumber(bytes, context);
    return number ? sortableNumber(*number) : std::string();
}

void ProductionIndex::build(IndexTag& tag, const Table& table) const
{
    std::vector<IndexEntry> entries;
    entries.reserve(table.recordCount());
    for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
        const RowBytes row = table.rowBytes(r);
        if (row[0] != '*')
            entries.push_back({keyOf(tag, row), r});
    }
    std::sort(entries.begin(), entries.end());
    if (tag.def.refusesDuplicates())
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].key == entries[i - 1].key)
                refuseDuplicate(tag, entries[i].key);
    tag.entries.clear();
    for (IndexEntry& e : entries)
        tag.entries.insert(tag.entries.end(), std::move(e));
}

void ProductionIndex::refuseDuplicate(const IndexTag& tag, const std::string& key) const
{
    const std::string shown = tag.keyType == 'C' ? "\"" + trimmedKey(key) + "\"" : std::string("a value");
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
        if (sameName(t.def.name, name))
            return &t;
    return nullptr;
}

void ProductionIndex::addTag(const Table& table, const TagDef& def)
{
    IndexTag tag = makeTag(def, false);
    build(tag, table);
    m_tags.push_back(std::move(tag));
    m_dirty = true;
}

void ProductionIndex::deleteTag(std::string_view name)
{
    const auto it = std::find_if(m_tags.begin(), m_tags.end(), [&](const IndexTag& t) { return sameName(t.def.name, name); });
    if (it == m_tags.end())
        throw Error(m_table.filename().string() + ": the index has no tag " + std::string(name));
    const std::size_t index = static_cast<std::size_t>(it - m_tags.begin());
    if (m_current == index)
        m_current.reset();
    else if (m_current && *m_current > index)
        --*m_current;
    m_tags.erase(it);
    m_dirty = true;
}

void ProductionIndex::setCurrent(std::optional<std::string_view> name)
{
    if (!name) {
        m_current.reset();
        return;
    }
    const IndexTag* tag = findTag(*name);
    if (!tag)
        throw Error(m_table.filename().string() + ": the index has no tag " + std::string(*name));
    m_current = static_cast<std::size_t>(tag - m_tags.data());
}

std::optional<std::uint32_t> ProductionIndex::seek(std::string_view key, bool nearest) const
{
    const IndexTag* tag = current();
    if (!tag)
        throw Error(m_table.filename().string() + ": a seek needs a current index tag");
    if (tag->keyType != 'C') {
        double value = 0;
        try {
            value = std::stod(std::string(key));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return seek(value, nearest);
    }
    std::string wanted(key);
    if (!nearest) {
        if (wanted.size() > tag->keyLength)
            return std::nullopt;
        wanted.resize(tag->keyLength, ' ');
    }
    const auto it = tag->entries.lower_bound({wanted, 0});
    if (it == tag->entries.end() || (!nearest && it->key != wanted))
        return std::nullopt;
    return it->recordNo;
}

std::optional<std::uint32_t> ProductionIndex::seek(double key, bool nearest) const
{
    const IndexTag* tag = current();
    if (!tag)
        throw Error(m_table.filename().string() + ": a seek needs a current index tag");
    if (tag->keyType == 'C')
        throw Error(m_table.filename().string() + ": tag " + tag->def.name + " has character keys");
    const std::string wanted = sortableNumber(key);
    const auto it = tag->entries.lower_bound({wanted, 0});
    if (it == tag->entries.end() || (!nearest && it->key != wanted))
        return std::nullopt;
    return it->recordNo;
}

void ProductionIndex::checkWrite(std::uint32_t recordNo, std::optional<RowBytes>, RowBytes after)
{
    for (const IndexTag& tag : m_tags) {
        if (!tag.def.refusesDuplicates())
            continue;
        const std::string key = keyOf(tag, after);
        const auto it = tag.entries.lower_bound({key, 0});
        for (auto i = it; i != tag.entries.end() && i->key == key; ++i)
            if (i->recordNo != recordNo)
                refuseDuplicate(tag, key);
    }
}

void ProductionIndex::inserted(std::uint32_t recordNo, RowBytes row)
{
    for (IndexTag& tag : m_tags)
        tag.entries.insert({keyOf(tag, row), recordNo});
    m_dirty = true;
}

void ProductionIndex::updated(std::uint32_t recordNo, RowBytes before, RowBytes after)
{
    for (IndexTag& tag : m_tags) {
        std::string old = keyOf(tag, before);
        std::string now = keyOf(tag, after);
        if (old == now)
            continue;
        tag.entries.erase({std::move(old), recordNo});
        tag.entries.insert({std::move(now), recordNo});
    }
    m_dirty = true;
}

void ProductionIndex::removed(std::uint32_t recordNo, RowBytes row)
{
    for (IndexTag& tag : m_tags)
        tag.entries.erase({keyOf(tag, row), recordNo});
    m_dirty = true;
}

void ProductionIndex::rebuild(const Table& table)
{
    for (IndexTag& tag : m_tags)
        build(tag, table);
    m_dirty = true;
}

void ProductionIndex::flush()
{
    if (!m_dirty)
        return;
    write(m_table.stem().string());
    m_dirty = false;
}

std::optional<std::uint32_t> ProductionIndex::firstInOrder() const
{
    const IndexTag* tag = current();
    if (!tag || tag->entries.empty())
        return std::nullopt;
    return tag->entries.begin()->recordNo;
}

std::optional<std::uint32_t> ProductionIndex::lastInOrder() const
{
    const IndexTag* tag = current();
    if (!tag || tag->entries.empty())
        return std::nullopt;
    return tag->entries.rbegin()->recordNo;
}

std::optional<std::uint32_t> ProductionIndex::nextInOrder(std::uint32_t recordNo, RowBytes row) const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    const auto it = tag->entries.upper_bound({keyOf(*tag, row), recordNo});
    if (it == tag->entries.end())
        return std::nullopt;
    return it->recordNo;
}

std::optional<std::uint32_t> ProductionIndex::priorInOrder(std::uint32_t recordNo, RowBytes row) const
{
    const IndexTag* tag = current();
    if (!tag)
        return std::nullopt;
    const auto it = tag->entries.lower_bound({keyOf(*tag, row), recordNo});
    if (it == tag->entries.begin())
        return std::nullopt;
    return std::prev(it)->recordNo;
}

} // namespace km::dbase
