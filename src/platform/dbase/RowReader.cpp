// Reading rows by number on many threads: the rows in memory, the memo file
// mapped.
#include "platform/dbase/RowReader.h"

#include "platform/Error.h"
#include "platform/dbase/TableState.h"
#include "platform/dbase/WholeFileInMemory.h"

namespace km::dbase {

std::unique_ptr<RowReader> RowReader::of(const Table& table)
{
    const auto& state = *table.m;
    if (state.editState != EditState::Browse || state.batching || state.headerStale)
        return nullptr;
    return std::unique_ptr<RowReader>(new RowReader(state));
}

RowReader::RowReader(const Table::State& state) : m(state) {}

const WholeFileInMemory& RowReader::memoFile() const
{
    // A mapping that fails throws here and leaves the next read to try again.
    std::call_once(m_mapped, [&] { m_memo = std::make_unique<WholeFileInMemory>(m.memo->path()); });
    return *m_memo;
}

RowReader::~RowReader() = default;

bool RowReader::readsTextInPlace(const FieldDef& field) noexcept
{
    return textIsSlice(field);
}

RowBytes RowReader::row(std::uint32_t recordNo) const
{
    if (recordNo == 0 || recordNo > m.count())
        throw Error(m.tableName() + ": there is no record " + std::to_string(recordNo));
    return m.row(recordNo);
}

std::optional<std::string_view> RowReader::textInPlace(FieldHandle field, RowBytes row) const
{
    return dbase::textInPlace(m.header.fields[m.fieldIndex(field)], row);
}

std::optional<double> RowReader::number(FieldHandle field, std::uint32_t recordNo) const
{
    const std::size_t i = m.fieldIndex(field);
    const auto context = [&] { return m.context(i, recordNo); };
    return numberIn(m, i, row(recordNo), context);
}

bool RowReader::logical(FieldHandle field, std::uint32_t recordNo) const
{
    const std::size_t i = m.fieldIndex(field);
    const auto context = [&] { return m.context(i, recordNo); };
    return logicalIn(m, i, row(recordNo), context);
}

std::span<const std::uint8_t> RowReader::memo(FieldHandle field, std::uint32_t recordNo) const
{
    const std::size_t i = m.fieldIndex(field);
    const auto context = [&] { return m.context(i, recordNo); };
    const std::uint32_t block = memoBlockIn(m, i, row(recordNo), context);
    if (block == 0)
        return {};
    return MemoFile::viewFrom(memoFile().bytes(), m.memo->blockSize(), m.memo->style(), block, m.path,
                              m.memo->path(), context);
}

} // namespace km::dbase
