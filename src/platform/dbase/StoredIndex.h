// What an open takes from a multiple-index file as it stands on disk.
#pragma once

#include "platform/dbase/Tag.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace km::dbase {

struct IndexTag;

// A tag as its index file holds it: the definition and its header's page.
struct StoredTag {
    TagDef def;
    std::uint32_t headerPage = 0;
};

// The tags of an index file's bytes; FileFormatError naming `mdx` when the
// tag table cannot be read.
std::vector<StoredTag> readStoredTags(std::span<const std::uint8_t> file, const std::filesystem::path& mdx);

// The leaf blocks of a stored tag's B-tree in key order.
struct StoredLeaves {
    std::vector<std::size_t> blocks;   // each leaf's byte offset in the file
    std::size_t itemLength = 0;        // record number and key, padded
    std::size_t entries = 0;           // keys in all the leaves
};

// Follows the B-tree of the tag whose header lies at `headerPage` down to
// its leaves, when its header agrees with `tag` (key type, key and item
// length) and every block lies inside the file. Nullopt for a tree that
// cannot be followed (a page outside the file, a cycle, leaves at different
// depths, more than `mostEntries` keys): the caller builds the tag instead.
// Says nothing of whether the keys are right; a loader checks each entry.
std::optional<StoredLeaves> storedLeaves(std::span<const std::uint8_t> file, std::uint32_t headerPage,
                                         const IndexTag& tag, std::size_t mostEntries);

} // namespace km::dbase
