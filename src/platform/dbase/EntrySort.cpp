// Building a tag's sorted entries straight from the table's rows.
#include "platform/dbase/EntrySort.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace km::dbase {

namespace {

// An entry as the sort reads it: the key's stretches of row bytes, the record
// number, then zeros up to a whole number of eight-byte chunks (every entry
// has the same width, so the filling never decides an order).
class EntryBytes {
public:
    EntryBytes(const IndexedRows& rows, const std::vector<KeySegment>& key)
        : m_rows(rows)
        , m_key(key)
    {
        for (const KeySegment& s : key)
            for (std::size_t i = 0; i < s.length; ++i)
                m_byteFrom.push_back(static_cast<std::ptrdiff_t>(s.offset + i));
        m_keyLength = m_byteFrom.size();
        for (std::ptrdiff_t i = 0; i < 4; ++i)
            m_byteFrom.push_back(-1 - i);
        m_width = m_byteFrom.size();
        // A chunk wholly inside one stretch is one load; the few that straddle
        // two stretches or the record number go byte by byte.
        for (std::size_t at = 0; at < m_width; at += 8) {
            bool contiguous = at + 8 <= m_keyLength;
            for (std::size_t i = 1; contiguous && i < 8; ++i)
                contiguous = m_byteFrom[at + i] == m_byteFrom[at] + std::ptrdiff_t(i);
            m_chunkFrom.push_back(contiguous ? m_byteFrom[at] : -1);
        }
    }

    std::size_t width() const { return m_width; }

    std::uint64_t chunk(std::uint32_t row, std::size_t depth) const
    {
        const std::uint8_t* bytes = m_rows.bytes[row];
        const std::ptrdiff_t from = m_chunkFrom[depth / 8];
        if (from >= 0) {
            std::uint64_t value = 0;
            std::memcpy(&value, bytes + from, 8);
            if constexpr (std::endian::native == std::endian::little)
                value = __builtin_bswap64(value);
            return value;
        }
        std::uint64_t value = 0;
        for (std::size_t at = depth; at < depth + 8; ++at)
            value = value << 8 | (at < m_width ? byteAt(row, bytes, at) : 0u);
        return value;
    }

    void write(std::uint32_t row, char* out) const
    {
        const std::uint8_t* bytes = m_rows.bytes[row];
        for (const KeySegment& s : m_key) {
            std::memcpy(out, bytes + s.offset, s.length);
            out += s.length;
        }
        const std::uint32_t recordNo = m_rows.recordNos[row];
        for (int shift = 24; shift >= 0; shift -= 8)
            *out++ = static_cast<char>(recordNo >> shift);
    }

private:
    std::uint8_t byteAt(std::uint32_t row, const std::uint8_t* bytes, std::size_t at) const
    {
        const std::ptrdiff_t from = m_byteFrom[at];
        if (from >= 0)
            return bytes[from];
        return static_cast<std::uint8_t>(m_rows.recordNos[row] >> (24 + 8 * (from + 1)));
    }

    const IndexedRows& m_rows;
    const std::vector<KeySegment>& m_key;
    std::vector<std::ptrdiff_t> m_byteFrom;    // per entry byte: row offset, or -1 - i for record number byte i
    std::vector<std::ptrdiff_t> m_chunkFrom;   // per chunk: row offset when contiguous, else -1
    std::size_t m_keyLength = 0;
    std::size_t m_width = 0;
};

// Sorts items by their entries' bytes from `depth` on, eight bytes a round:
// keys share long stretches (a common word, blank padding, a group code
// before a name), and comparing whole numbers passes over them far faster
// than comparing strings that meet the same stretch again at every step.
void sortFrom(SortItem* first, SortItem* last, const EntryBytes& entries, std::size_t depth)
{
    while (last - first > 1 && depth < entries.width()) {
        for (SortItem* p = first; p != last; ++p)
            p->chunk = entries.chunk(p->row, depth);
        const std::uint64_t chunk = first->chunk;
        if (std::all_of(first + 1, last, [chunk](const SortItem& i) { return i.chunk == chunk; })) {
            depth += 8;   // the same eight bytes throughout: nothing to order here
            continue;
        }
        std::sort(first, last, [](const SortItem& a, const SortItem& b) { return a.chunk < b.chunk; });
        for (SortItem* run = first; run != last;) {
            SortItem* end = run + 1;
            while (end != last && end->chunk == run->chunk)
                ++end;
            if (end - run > 1)
                sortFrom(run, end, entries, depth + 8);
            run = end;
        }
        return;
    }
}

// Sizes a buffer, faulting a fresh one in at once (see faultIn).
template <typename Buffer>
void resizeFaultedIn(Buffer& buffer, std::size_t count)
{
    if (buffer.capacity() < count) {
        Buffer().swap(buffer);
        buffer.reserve(count);
        faultIn(buffer.data(), count * sizeof(typename Buffer::value_type));
    }
    buffer.resize(count);
}

} // namespace

void faultIn([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);   // a hint: failure is harmless
#endif
}

void sortEntries(const IndexedRows& rows, const std::vector<KeySegment>& key, std::vector<SortItem>& items,
                 EntryBuffer& sorted)
{
    const EntryBytes entries(rows, key);
    const std::size_t count = rows.bytes.size();
    resizeFaultedIn(items, count);
    for (std::size_t i = 0; i < count; ++i)
        items[i].row = static_cast<std::uint32_t>(i);
    sortFrom(items.data(), items.data() + count, entries, 0);
    resizeFaultedIn(sorted, count * entries.width());
    for (std::size_t i = 0; i < count; ++i)
        entries.write(items[i].row, sorted.data() + i * entries.width());
}

} // namespace km::dbase
