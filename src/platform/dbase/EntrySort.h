// Building a tag's sorted entries straight from the table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dbase/UninitAllocator.h"

namespace km::dbase {

// The rows a build indexes (the live ones), gathered once for all its tags.
struct IndexedRows {
    std::vector<const std::uint8_t*> bytes;   // each row's bytes, or its precomputed key
    std::vector<std::uint32_t> recordNos;
    std::size_t rowSize = 0;
};

// A tag's entries, one after another; sized without being cleared.
using EntryBuffer = std::vector<char, UninitAllocator<char>>;

// Where an entry's key bytes lie in its row: these stretches, in order.
struct KeySegment {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A row being sorted, with eight bytes of its entry (big-endian).
struct SortItem {
    std::uint64_t chunk;
    std::uint32_t row;   // index into the IndexedRows
};

// Fills `sorted` with one entry per row (the key's bytes, then the record
// number big-endian) in byte order, the order memcmp gives; `items` is
// scratch kept between the tags of one build. The keys are read where they
// lie rather than copied out first: on a large table the memory a build
// touches costs more than the sorting itself.
void sortEntries(const IndexedRows& rows, const std::vector<KeySegment>& key, std::vector<SortItem>& items,
                 EntryBuffer& sorted);

// Asks the system to map the pages under a freshly reserved buffer in one
// call. A build's buffers run to megabytes, and taking a page fault for each
// of their pages costs as much again as the sorting.
void faultIn(void* data, std::size_t bytes);

} // namespace km::dbase
