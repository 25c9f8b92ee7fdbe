// The inside of an open table, shared by the files that implement Table.
#pragma once

#include "platform/UniqueFd.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/MemoFile.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableHeader.h"
#include "platform/dbase/UninitAllocator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km::dbase {

class ProductionIndex;

// A table's rows, one after another.
using RowStore = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

enum class EditState { Browse, Append, Edit };

struct Table::State {
    std::filesystem::path path;
    OpenMode mode = OpenMode::Exclusive;
    UniqueFd fd;
    TableHeader header;
    std::vector<std::uint8_t> headerBytes;   // as read, for rewrites that keep the layout
    RowStore records;                        // recordCount × recordSize
    std::optional<MemoFile> memo;
    std::unique_ptr<TableIndex> index;
    ProductionIndex* production = nullptr;   // the index, when it is the production index

    std::uint32_t cursor = 0;
    bool eof = true;
    bool bof = true;

    // In a batch a post leaves the header's count and date to the batch's
    // end (or close); `headerStale` says they are owed.
    bool batching = false;
    bool headerStale = false;

    EditState editState = EditState::Browse;
    std::vector<std::uint8_t> buffer;
    std::map<std::size_t, std::string> pendingMemos;   // field index -> new bytes

    std::size_t recordSize() const { return header.recordSize; }
    std::uint32_t count() const { return header.recordCount; }
    std::span<std::uint8_t> row(std::uint32_t recordNo)
    {
        return {records.data() + std::size_t(recordNo - 1) * recordSize(), recordSize()};
    }
    std::span<const std::uint8_t> row(std::uint32_t recordNo) const
    {
        return {records.data() + std::size_t(recordNo - 1) * recordSize(), recordSize()};
    }
    bool live(std::uint32_t recordNo) const { return row(recordNo)[0] != '*'; }
    std::uint64_t rowOffset(std::uint32_t recordNo) const
    {
        return header.headerSize + std::uint64_t(recordNo - 1) * recordSize();
    }
    std::string tableName() const { return path.filename().string(); }

    void requireWritable() const;
    void requireBrowse() const;
    std::size_t fieldIndex(std::string_view name) const;
    std::size_t fieldIndex(FieldHandle handle) const;   // std::logic_error when out of range
    std::span<const std::uint8_t> currentRow() const;
    std::string context(std::size_t field) const;
    std::string context(std::size_t field, std::uint32_t recordNo) const;
    // context(field), made only when an error is raised.
    struct LazyContext {
        const State* state;
        std::size_t field;
        std::string operator()() const { return state->context(field); }
    };
    LazyContext lazyContext(std::size_t field) const { return {this, field}; }

    void writeAt(std::uint64_t at, std::span<const std::uint8_t> bytes);
    // Record count and update date, after every post outside a batch.
    void writeCountAndDate();
};

// What the getters read of a field in a row's bytes, whichever row that
// is: the cursor's getters and RowReader follow these, one rule each.
// The text when Table::text reads it as a plain slice of the row (every
// field but binary numbers, timestamps and memos), else nullopt.
bool textIsSlice(const FieldDef& field) noexcept;
std::optional<std::string_view> textInPlace(const FieldDef& field, RowBytes row) noexcept;
std::optional<double> numberIn(const Table::State& s, std::size_t field, RowBytes row, const ErrorContext& context);
bool logicalIn(const Table::State& s, std::size_t field, RowBytes row, const ErrorContext& context);
// The memo block the field points to (0 for an empty memo); a field that is
// no memo is a km::Error, a block without a memo file a FileFormatError.
std::uint32_t memoBlockIn(const Table::State& s, std::size_t field, RowBytes row, const ErrorContext& context);

// The memo layout of a table: dBase III tables keep text ended by 0x1A, every
// later level a block header with the length.
inline MemoStyle memoStyleOf(const TableHeader& header)
{
    return header.version == layout::kVersion3Memo ? MemoStyle::Terminated : MemoStyle::Headed;
}

// Opens the table's files, locks them and reads the header and rows. Without
// `withRows` only the header is read (for what it says alone): such a state
// holds no rows and never becomes a Table.
std::unique_ptr<Table::State> openState(const std::filesystem::path& table, OpenMode mode, bool withRows = true);

// Table::open, with the production index left out when `withIndex` is false
// (column changes build it again themselves).
Table openTable(const std::filesystem::path& table, OpenMode mode, bool withIndex);

} // namespace km::dbase
