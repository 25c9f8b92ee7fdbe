// The hooks through which a table keeps its index up to date.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace km::dbase {

class Table;

// A record's bytes as stored: the deletion flag, then the fields.
using RowBytes = std::span<const std::uint8_t>;

// Every change of a table's rows passes through these calls, so the
// production index (or any other) follows the table without its callers'
// help. Deleted rows are not in the index: a delete removes the row's keys and
// an undelete puts them back.
class TableIndex {
public:
    virtual ~TableIndex() = default;

    // Before a row is written (insert when `before` is empty, else update or
    // undelete). Throws km::Error to refuse, e.g. a duplicate key on a unique
    // tag; nothing is written then.
    virtual void checkWrite(std::uint32_t recordNo, std::optional<RowBytes> before, RowBytes after) = 0;
    virtual void inserted(std::uint32_t recordNo, RowBytes row) = 0;
    virtual void updated(std::uint32_t recordNo, RowBytes before, RowBytes after) = 0;
    virtual void removed(std::uint32_t recordNo, RowBytes row) = 0;
    // After pack (rows renumbered) and after column changes: rebuild from the table.
    virtual void rebuild(const Table& table) = 0;
    // After a pack that dropped no row: every row kept its number and its
    // keys (only memo blocks moved). An index that followed every change
    // already matches and need only be written again; rebuilding is the safe
    // default for one that does not.
    virtual void packedInPlace(const Table& table) { rebuild(table); }
    // The table is closing or was packed: bring the index file up to date.
    virtual void flush() = 0;

    // Navigation in index order while a tag is current (else natural order).
    virtual bool ordered() const = 0;
    virtual std::optional<std::uint32_t> firstInOrder() const = 0;
    virtual std::optional<std::uint32_t> lastInOrder() const = 0;
    virtual std::optional<std::uint32_t> nextInOrder(std::uint32_t recordNo, RowBytes row) const = 0;
    virtual std::optional<std::uint32_t> priorInOrder(std::uint32_t recordNo, RowBytes row) const = 0;
};

} // namespace km::dbase
