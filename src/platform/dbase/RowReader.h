// Rows of an open table read by record number from several threads at once.
#pragma once

#include "platform/dbase/Table.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace km::dbase {

// Reads what the table's getters read, for any row by its number, without
// moving the cursor and without the memo file's read window (which serves
// one thread): the memo file is mapped once, when a memo is first read (a
// reader made for a walk that reads no memo costs nothing), and a memo is a
// view into it. Its pages are read in as they are touched, and a caller
// done with a stretch of them lets them go (releaseMemoBytes), so the whole
// file never needs to be resident at once. Any number of threads may read at once while the
// table stays open and nothing writes it; whatever a read gives stays valid
// as long as the reader.
class RowReader {
public:
    // A reader when the rows in memory are the table's as it stands: none
    // while an edit is unposted or a batch owes its headers.
    static std::unique_ptr<RowReader> of(const Table& table);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Whether textInPlace reads this field.
    static bool readsTextInPlace(const FieldDef& field) noexcept;

    // The stored bytes of a row (deletion flag first); km::Error when no
    // row has that number.
    RowBytes row(std::uint32_t recordNo) const;
    // The field's text as Table::text reads it, where that is a slice of
    // the row's bytes; nullopt for binary numbers, timestamps and memos.
    std::optional<std::string_view> textInPlace(FieldHandle field, RowBytes row) const;
    std::optional<double> number(FieldHandle field, std::uint32_t recordNo) const;
    bool logical(FieldHandle field, std::uint32_t recordNo) const;
    // The memo's bytes, with the errors Table::memo gives for a damaged one;
    // FileIoError when the memo file cannot be read.
    std::span<const std::uint8_t> memo(FieldHandle field, std::uint32_t recordNo) const;

    // Lets go of the memo file's pages wholly inside these bytes (views
    // that memo() gave), which the caller has done with for now. Every view
    // stays valid: a page touched again is read again from the file.
    void releaseMemoBytes(const std::uint8_t* from, const std::uint8_t* to) const noexcept;

private:
    explicit RowReader(const Table::State& state);

    struct Mapping;
    const Mapping& memoFile() const;

    const Table::State& m;
    mutable std::once_flag m_mapped;
    mutable std::unique_ptr<Mapping> m_memo;
};

} // namespace km::dbase
