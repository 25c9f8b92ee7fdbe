// The production index of a table: its tags kept in memory in key order and
// written to the .MDX beside the table.
#pragma once

#include "platform/dbase/EntrySort.h"
#include "platform/dbase/Tag.h"
#include "platform/dbase/TableIndex.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableHeader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::dbase {


// One tag's keys in one sorted, contiguous array: each entry is the key
// (fixed width) followed by the record number big-endian, so comparing whole
// entries byte by byte orders by key, then record. Character keys are the
// fields' stored bytes, blank-padded (trailing 00 bytes count as blanks);
// numeric and date keys are eight bytes that sort like the numbers. A blank
// number or date is the key 0, as dBase makes it and as the file holds it:
// it ranks with the zeros, all of them in record order.

// The rows of an open table, as the index reads them.
using TableRows = Table::State;

struct IndexTag {
    TagDef def;
    char keyType = 'C';                 // 'C', 'N' or 'D'
    std::size_t keyLength = 0;          // on disk
    std::size_t width = 0;              // in memory: key bytes + 4
    std::vector<std::size_t> fields;    // the expression's fields, in order
    // The entries in order. Rows inserted since they were last walked wait
    // in `added` (sorted too, at most a few hundred): inserting each into the
    // middle of a large tag would move everything after it, so a run of
    // appends (a merge) pays once per few hundred rows instead. Seeks look in
    // both; anything that walks the order merges them first (settle()).
    mutable EntryBuffer entries;
    mutable EntryBuffer added;
    // While set, the entries are not made yet: they are read from the tag
    // whose header lies at this page of the index file (checked against the
    // rows) or built from the rows when first needed, so the changes made
    // meanwhile are in them either way.
    mutable std::optional<std::uint32_t> deferredFrom;

    // Of the settled entries: call settle() first.
    std::size_t size() const { return width ? entries.size() / width : 0; }
    std::string_view keyAt(std::size_t i) const { return {entries.data() + i * width, width - 4}; }
    std::uint32_t recordAt(std::size_t i) const;
    // The first entry not below `probe` (key bytes + record number).
    std::size_t lowerBound(std::string_view probe) const;

    // Takes an entry in, into `added` while that stays short.
    void insert(std::string_view entry);
    // Merges the entries waiting in `added` into `entries`.
    void settle() const;
    // The smallest entry of both not below `probe`; with `exact` only when
    // its key bytes equal the probe's. Null when none.
    const char* firstFrom(std::string_view probe, bool exact) const;
    // Whether an entry of either holds `key` for a record other than `recordNo`.
    bool keyHeldElsewhere(std::string_view key, std::uint32_t recordNo) const;
};

// The tag definitions stored in a multiple-index file, whatever wrote it;
// FileFormatError naming the file when they cannot be read.
std::vector<TagDef> readTagDefinitions(const std::filesystem::path& mdx);

class ProductionIndex final : public TableIndex {
public:
    // Builds every tag from the table's live rows. A tag whose expression does
    // not fit the table throws km::Error (FileFormatError naming `mdx` when
    // `fromFile`); a unique tag over duplicate keys throws km::Error.
    ProductionIndex(const Table& table, std::filesystem::path mdx, const std::vector<TagDef>& tags, bool fromFile);
    // The index a table's header names, from its file: the tag definitions
    // as stored, each tag's entries as stored when they are exactly what a
    // build from the rows would give (every live row once, under the key the
    // row holds, in order), else built from the rows. A stale or damaged
    // index is thus never believed, and an index that matches its table
    // opens without sorting anything. Throws as the constructor does, and
    // FileFormatError naming `mdx` when its tag table cannot be read.
    // A tag that no key can be refused from and that is not the current
    // order is only made when first needed.
    static std::unique_ptr<ProductionIndex> open(const Table& table, std::filesystem::path mdx);

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::vector<TagDef> tags() const;
    const IndexTag* findTag(std::string_view name) const;
    void addTag(const Table& table, const TagDef& tag);
    void deleteTag(std::string_view name);
    void setCurrent(std::optional<std::string_view> name);
    const IndexTag* current() const { return m_current ? &m_tags[*m_current] : nullptr; }

    // The first row whose key equals (exact) or is at least (nearest) `key`
    // on the current tag; character keys are blank-padded for an exact seek.
    // On a numeric or date tag `key` is a stored number ("12.5"); text that
    // is not one finds no row.
    std::optional<std::uint32_t> seek(std::string_view key, bool nearest) const;
    std::optional<std::uint32_t> seek(double key, bool nearest) const;

    // Writes the whole index file now (through a temporary and a rename).
    void write(std::string_view tableName) const;
    // The same, unless the file already holds this index (its header dates
    // aside); gives whether it wrote.
    bool writeIfChanged(std::string_view tableName) const;

    // TableIndex
    void checkWrite(std::uint32_t recordNo, std::optional<RowBytes> before, RowBytes after) override;
    void inserted(std::uint32_t recordNo, RowBytes row) override;
    void updated(std::uint32_t recordNo, RowBytes before, RowBytes after) override;
    void removed(std::uint32_t recordNo, RowBytes row) override;
    void rebuild(const Table& table) override;
    void packedInPlace(const Table& table) override;
    void flush() override;
    bool ordered() const override { return m_current.has_value(); }
    std::optional<std::uint32_t> firstInOrder() const override;
    // The records of the current tag in its order; none without a tag.
    std::vector<std::uint32_t> recordsInOrder() const;
    std::optional<std::uint32_t> lastInOrder() const override;
    std::optional<std::uint32_t> nextInOrder(std::uint32_t recordNo, RowBytes row) const override;
    std::optional<std::uint32_t> priorInOrder(std::uint32_t recordNo, RowBytes row) const override;

private:
    // The bytes of the whole index file.
    std::vector<std::uint8_t> image(std::string_view tableName) const;
    IndexTag makeTag(const TagDef& def, bool fromFile) const;
    // What a load of a tag's stored entries found.
    enum class StoredEntries {
        Unusable,   // an entry did not check out: the entries are unset
        Distinct,   // loaded, no two keys equal
        EqualKeys,  // loaded, and two neighbours share a key
    };
    // Takes the tag's entries from the stored leaves when each one checks
    // out against the rows.
    StoredEntries load(const IndexTag& tag, const TableRows& table, std::span<const std::uint8_t> file,
                       std::uint32_t headerPage, std::uint32_t live) const;
    // Checks the stored entries [begin, end) and writes them to the tag.
    StoredEntries loadEntries(const IndexTag& tag, const TableRows& table,
                              const std::vector<const std::uint8_t*>& items, std::size_t begin, std::size_t end) const;
    // Makes the entries of a tag left for later (see IndexTag::deferredFrom).
    const IndexTag& made(const IndexTag& tag) const;
    // Whether a stored key is the one the row gives the tag.
    bool keyOfRow(const IndexTag& tag, RowBytes row, std::uint32_t recordNo, const std::uint8_t* key) const;
    // The key bytes of a row followed by its record number: an entry.
    std::string entryOf(const IndexTag& tag, RowBytes row, std::uint32_t recordNo) const;
    static IndexedRows liveRows(const TableRows& table);
    void build(const IndexTag& tag, const IndexedRows& rows, std::vector<SortItem>& items) const;
    void refuseDuplicate(const IndexTag& tag, std::string_view key) const;
    void refuseDuplicates(const IndexTag& tag) const;
    // The place of the record's entry in the current tag: where the last
    // step in tag order left it when that still holds, else found by the
    // row's key (nullopt when the key is not there).
    std::optional<std::size_t> placeOf(const IndexTag& tag, std::uint32_t recordNo, RowBytes row,
                                       std::size_t& searched) const;
    std::optional<std::uint32_t> stepTo(const IndexTag& tag, std::size_t at) const;
    void forgetPlace() const noexcept { m_place.reset(); }

    std::filesystem::path m_path;
    std::filesystem::path m_table;
    // The rows the tags left for later are made from: those of the table
    // the index lives in.
    const TableRows* m_rows = nullptr;
    std::vector<FieldDef> m_fields;
    IntegerStyle m_integers;
    std::vector<IndexTag> m_tags;
    std::optional<std::size_t> m_current;
    bool m_dirty = false;
    // Where the last move in tag order went: a walk from first to last then
    // steps through the entries instead of making and searching each row's
    // key again. Any change of the entries or of the current tag forgets it,
    // and it is trusted only while the entry there is still the record's.
    // Like any cache filled by const calls, not safe from two threads.
    struct Place {
        std::size_t tag = 0;
        std::size_t at = 0;
    };
    mutable std::optional<Place> m_place;
};

// Rewrites the table name stored in an index file (after a rename).
void renameIndexTable(const std::filesystem::path& mdx, std::string_view tableName);

} // namespace km::dbase
