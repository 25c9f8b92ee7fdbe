// Reading rows by number on many threads: the rows in memory, the memo file
// mapped.
#include "platform/dbase/RowReader.h"

#include "platform/Error.h"
#include "platform/dbase/TableState.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km::dbase {

// The memo file mapped read-only, its pages read in on first touch rather
// than all at once.
struct RowReader::Mapping {
    // The descriptor is closed when the constructor ends; a mapping outlives the descriptor it was
    // made from, so only the address and size are kept.
    explicit Mapping(const std::filesystem::path& path)
    {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0)
            throw FileIoError(path, "read", errno);
        // mmap refuses a length of zero, so an empty file returns early with `data` still null,
        // and bytes() then gives an empty span.
        size = static_cast<std::size_t>(st.st_size);
        if (size == 0)
            return;
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (at == MAP_FAILED)
            throw FileIoError(path, "read", errno);
        data = static_cast<std::uint8_t*>(at);
    }
    // A copy would hold the same address, and both destructors would unmap it.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (data)
            ::munmap(data, size);
    }
    std::span<const std::uint8_t> bytes() const { return {data, data ? size : 0}; }

    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

std::unique_ptr<RowReader> RowReader::of(const Table& table)
{
    const auto& state = *table.m;
    if (state.editState != EditState::Browse || state.batching || state.headerStale)
        return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<RowReader>(new RowReader(state));
}

// Only a reference is kept, so the state must outlive the reader.
RowReader::RowReader(const Table::State& state) : m(state) {}

const RowReader::Mapping& RowReader::memoFile() const
{
    // A mapping that fails throws here and leaves the next read to try again.
    std::call_once(m_mapped, [&] { m_memo = std::make_unique<Mapping>(m.memo->path()); });
    return *m_memo;
}

void RowReader::releaseMemoBytes(const std::uint8_t* from, const std::uint8_t* to) const noexcept
{
    // Without a mapping (no memo read yet, or an empty memo file) there is nothing to let go.
    if (!m_memo || !m_memo->data || from >= to)
        return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = std::max(reinterpret_cast<std::uintptr_t>(m_memo->data), reinterpret_cast<std::uintptr_t>(from));
    const auto end = std::min(reinterpret_cast<std::uintptr_t>(m_memo->data) + m_memo->size,
                              reinterpret_cast<std::uintptr_t>(to));
    // The start is rounded up and the end down, so a page shared with a neighbouring memo stays
    // resident. With 4096-byte pages, 5000 to 13000 gives 8192 to 12288, one page; 5000 to 8000
    // gives 8192 to 4096, and nothing is released.
    const auto first = (begin + page - 1) / page * page;
    const auto last = end / page * page;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Defined here because destroying `m_memo` needs the complete Mapping type, which the header only
// declares.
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
    // Passed on as a function, so the message text need not be built for a read that succeeds.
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
    // Block 0 means the row has no memo, and returning then avoids mapping the file at all. For
    // any other block memoBlockIn has already thrown if the table has no memo file, so `m.memo`
    // holds a value below.
    const std::uint32_t block = memoBlockIn(m, i, row(recordNo), context);
    if (block == 0)
        return {};
    return MemoFile::viewFrom(memoFile().bytes(), m.memo->blockSize(), m.memo->style(), block, m.path,
                              m.memo->path(), context);
}

} // namespace km::dbase
