// Writing the multiple-index file, and reading the tag definitions of one.
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/MdxLayout.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/StoredIndex.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

namespace km::dbase {

using namespace mdx;

namespace {

// Turns an eight-byte key whose bytes sort like the numbers back into the double it stands for.
// Keys of tags other than character ones reach diskKey in this form.
double numberFromSortable(std::string_view key)
{
    // A key of another length, an empty one included, counts as 0.
    if (key.size() != 8)
        return 0;
    std::uint64_t bits = 0;
    // The first byte is the most significant. The cast keeps a char of 0x80 or above from being
    // sign-extended, which would set all the bits already shifted in.
    for (char c : key)
        bits = bits << 8 | static_cast<std::uint8_t>(c);
    // A set top bit marks a positive, so only that bit is cleared; otherwise every bit is inverted
    // back. BF F0 and six zero bytes give 3FF0000000000000, which is 1.0; 40 0F and six FF bytes
    // give BFF0000000000000, which is -1.0.
    bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
    return std::bit_cast<double>(bits);
}

// dBase numeric keys: byte 0 is 0x34 plus the number of digits before the
// decimal point, byte 1 the count of significant digits times 4 (bit 7 set
// for negatives), then up to 20 digits packed two to a byte.
void numericKey(ByteWriter& w, std::size_t at, double value)
{
    // The digits are taken without the sign, which goes into byte 1 alone. 12.5 leaves the digits
    // 125 with two before the point and is written 36 0C 12 50.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
    std::string digits;
    int before = 0;
    bool point = false;
    for (const char* p = text; error == std::errc() && p < end; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        digits.push_back(*p);
        before += point ? 0 : 1;
    }
    // Leading zeros are not significant, but each one dropped moves the point, so `before` may go
    // negative. 0.05 gives the digits 005 with one before the point, then 5 with -1, so byte 0 is
    // 0x33.
    std::size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    digits.erase(0, lead);
    before -= static_cast<int>(lead);
    // Trailing zeros go without touching `before`, which still carries the magnitude: 100 is the
    // single digit 1 with three places before the point.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    // Digits past the twentieth are cut, not rounded. Twenty take ten bytes, and 20 times 4 is 80,
    // which stays clear of the sign in bit 7.
    if (digits.size() > 20)
        digits.resize(20);
    // Zero consists of leading zeros alone, so no digit is left; its key is the bare exponent byte
    // and a digit count of 0.
    if (digits.empty()) {
        w.u8(at, 0x34);
        w.u8(at + 1, 0);
        return;
    }
    w.u8(at, static_cast<std::uint8_t>(0x34 + before));
    w.u8(at + 1, static_cast<std::uint8_t>((digits.size() << 2) | (value < 0 ? 0x80 : 0)));
    // The even digit goes first and writes its whole byte with the low half zero; the odd digit is
    // then merged into that byte. An odd number of digits therefore ends in a zero half.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto nibble = static_cast<std::uint8_t>(digits[i] - '0');
        const std::size_t byte = at + 2 + i / 2;
        const std::uint8_t old = i % 2 ? w.bytes()[byte] : 0;
        w.u8(byte, i % 2 ? static_cast<std::uint8_t>(old | nibble) : static_cast<std::uint8_t>(nibble << 4));
    }
}

// Writes one key in the form its key type has on disk. The entries keep the order they have in the
// tag; only the bytes of each key are converted here.
void diskKey(ByteWriter& w, std::size_t at, const IndexTag& tag, std::string_view key)
{
    // A key of full length is copied as it is; another is written as text into a field of
    // keyLength, filled up with blanks.
    if (tag.keyType == 'C' && key.size() == tag.keyLength)
        w.bytes(at, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    else if (tag.keyType == 'C')
        w.text(at, key, tag.keyLength, ' ');
    else if (tag.keyType == 'D')
        w.f64le(at, numberFromSortable(key));
    else
        numericKey(w, at, numberFromSortable(key));
}

void putDate(ByteWriter& w, std::size_t at)
{
    const auto date = headerDateToday();
    for (std::size_t i = 0; i < 3; ++i)
        w.u8(at + i, date[i]);
}

// The tag table's links: each entry inserted in turn into a binary search
// tree by name, entry 1 the root, as a writer adding the tags one by one
// builds it. Gives {lesser, greater, parent} per entry, numbered from 1.
std::vector<std::array<std::uint8_t, 3>> tagTree(const std::vector<std::string>& names)
{
    // Numbering from 1 leaves 0 free to mean no link. The names B, A, C give B the links {2, 3,
    // 0}, and A and C each {0, 0, 1}.
    std::vector<std::array<std::uint8_t, 3>> links(names.size(), {0, 0, 0});
    for (std::size_t t = 1; t < names.size(); ++t) {
        std::size_t at = 0;
        while (true) {
            // An equal name goes to the greater side. `child` is a reference into the parent's
            // links, so filling it below hangs the new entry on the tree.
            std::uint8_t& child = links[at][names[t] < names[at] ? 0 : 1];
            if (child == 0) {
                child = static_cast<std::uint8_t>(t + 1);
                links[t][2] = static_cast<std::uint8_t>(at + 1);
                break;
            }
            at = child - 1u;
        }
    }
    return links;
}

// An item is a four-byte number and its key, rounded up to a multiple of four: a key of 10 bytes
// takes 16, and so does one of 12.
std::size_t itemLength(const IndexTag& tag)
{
    return (tag.keyLength + 4 + 3) / 4 * 4;
}

// The four bytes held back are for the pointer that follows a branch's last key. In a leaf that
// place stays zero, and storedLeaves tells the two apart by it.
std::size_t keysPerBlock(const IndexTag& tag)
{
    return (kBlockSize - kNodeItemsAt - 4) / itemLength(tag);
}

// The blocks a tag takes: its header, its leaves (one even when empty) and
// each branch level above them.
std::size_t tagBlocks(const IndexTag& tag)
{
    // Both divisions round up. A branch of perBlock keys has perBlock + 1 children, so with 50
    // keys to a block 10000 entries need 200 leaves, 4 branches and a root, 206 blocks with the
    // header. image() must group the nodes in the same way.
    const std::size_t perBlock = keysPerBlock(tag);
    std::size_t level = std::max<std::size_t>(1, (tag.size() + perBlock - 1) / perBlock);
    std::size_t blocks = 1 + level;
    while (level > 1) {
        level = (level + perBlock) / (perBlock + 1);
        blocks += level;
    }
    return blocks;
}

// Whether the file at `path` already holds `image`, the dates in its header
// aside: an index whose keys, records and tags are what they were is left as
// it is, its dates then telling when its content last changed.
bool holdsIndex(const std::filesystem::path& path, std::span<const std::uint8_t> image)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A file that cannot be opened or has another size counts as different, so the caller writes
    // it anew; the size is compared before any content is read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != image.size())
        return false;
    std::vector<std::uint8_t> chunk(std::min<std::size_t>(image.size(), std::size_t(1) << 18));
    for (std::size_t at = 0; at < image.size(); at += chunk.size()) {
        const auto want = image.subspan(at, std::min(chunk.size(), image.size() - at));
        const auto got = std::span(chunk).first(want.size());
        if (readAt(fd.get(), at, got, path) != want.size())
            return false;
        // The wanted dates are laid over those just read, so that the comparison below cannot fail
        // on them. This has to come before it.
        if (at == 0)
            for (const std::size_t date : {kCreatedAt, kUpdatedAt})
                for (std::size_t i = date; i < date + 3 && i < got.size(); ++i)
                    got[i] = want[i];
        if (!std::equal(want.begin(), want.end(), got.begin()))
            return false;
    }
    return true;
}

} // namespace

void ProductionIndex::write(std::string_view tableName) const
{
    writeFileBytes(m_path, image(tableName));
}

// Returns whether the file was written. The image is built in either case; an equal file is spared
// the write and keeps its old dates.
bool ProductionIndex::writeIfChanged(std::string_view tableName) const
{
    const auto bytes = image(tableName);
    if (holdsIndex(m_path, bytes))
        return false;
    writeFileBytes(m_path, bytes);
    return true;
}

// Works in two passes: the first counts the pages, the second fills them tag by tag, each tag's
// header block first, then its leaves, then its branches.
std::vector<std::uint8_t> ProductionIndex::image(std::string_view tableName) const
{
    // The whole file is sized at once: growing it block by block costs more
    // than building the keys.
    std::size_t pages = kHeaderPages;
    // tagBlocks counts by tag.size(), and the leaves below are written by it again, so whatever
    // can change the number of entries has to happen before the count.
    for (const IndexTag& tag : m_tags) {
        made(tag);
        tag.settle();
        pages += tagBlocks(tag) * kPagesPerBlock;
    }
    ByteWriter w(pages * kPageSize);
    w.u8(kVersionAt, 2);
    putDate(w, kCreatedAt);
    w.text(kTableNameAt, upperName(tableName.substr(0, kTableNameSize)), kTableNameSize);
    w.u16le(kPagesPerBlockAt, static_cast<std::uint16_t>(kPagesPerBlock));
    w.u16le(kBlockSizeAt, static_cast<std::uint16_t>(kBlockSize));
    w.u8(kProductionAt, 1);
    w.u8(kTagEntriesAt, static_cast<std::uint8_t>(kTagEntries));
    w.u8(kTagEntrySizeAt, static_cast<std::uint8_t>(kTagEntrySize));
    w.u16le(kTagsInUseAt, static_cast<std::uint16_t>(m_tags.size()));
    putDate(w, kUpdatedAt);

    // The tree is built from the same upper-case names that go into the table, so its links agree
    // with the order of the stored names.
    std::vector<std::string> names;
    for (const IndexTag& tag : m_tags)
        names.push_back(upperName(tag.def.name));
    const auto tree = tagTree(names);

    std::uint32_t nextPage = kHeaderPages;
    // Blocks are handed out in file order and a tag takes all of its own before the next tag
    // starts, so each tag's pages lie together.
    const auto newBlock = [&] {
        const std::uint32_t page = nextPage;
        nextPage += kPagesPerBlock;
        w.u8(std::size_t(nextPage) * kPageSize - 1, 0);   // grow the file to cover the block
        return page;
    };
    for (std::size_t t = 0; t < m_tags.size(); ++t) {
        const IndexTag& tag = m_tags[t];
        const std::uint32_t headerPage = newBlock();
        const std::size_t entry = kTagTableAt + t * kTagEntrySize;
        const std::uint8_t field = tag.fields.size() == 1 ? kFieldKeyFormat : 0;
        // Uniqueness is recorded twice, as a bit of the key format and as a flag byte of its own;
        // readStoredTags accepts either.
        const bool unique = tag.def.refusesDuplicates();
        w.u32le(entry + kEntryPageAt, headerPage);
        w.text(entry + kEntryNameAt, names[t], kEntryNameSize);
        w.u8(entry + kEntryFormatAt, field);
        w.u8(entry + kEntryLesserAt, tree[t][0]);
        w.u8(entry + kEntryGreaterAt, tree[t][1]);
        w.u8(entry + kEntryParentAt, tree[t][2]);
        w.u8(entry + kEntryMarkerAt, 0x02);
        w.u8(entry + kEntryKeyTypeAt, static_cast<std::uint8_t>(tag.keyType));

        // Leaves left to right, then each branch level above them, the root last.
        const std::size_t perBlock = keysPerBlock(tag);
        const std::size_t item = itemLength(tag);
        // `lastKey` is the greatest key below the node. It is a view, so the tag's keys must stay
        // in place until the root is written.
        struct Node {
            std::uint32_t page;
            std::string_view lastKey;
        };
        std::vector<Node> level;
        std::uint32_t previousLeaf = 0;
        std::size_t next = 0;
        // The body runs once even for a tag without entries, which gives it an empty leaf as its
        // root, as tagBlocks counted. The first leaf has 0 as its previous page.
        do {
            const std::uint32_t page = newBlock();
            const std::size_t at = std::size_t(page) * kPageSize;
            std::size_t count = 0;
            std::string_view last;
            for (; next < tag.size() && count < perBlock; ++next, ++count) {
                const std::size_t itemAt = at + kNodeItemsAt + count * item;
                w.u32le(itemAt, tag.recordAt(next));
                diskKey(w, itemAt + 4, tag, tag.keyAt(next));
                last = tag.keyAt(next);
            }
            w.u32le(at + kNodeCountAt, static_cast<std::uint32_t>(count));
            w.u32le(at + kNodePreviousAt, previousLeaf);
            previousLeaf = page;
            level.push_back({page, last});
        } while (next < tag.size());
        // A tag with a single leaf skips this loop, and that leaf is the root.
        while (level.size() > 1) {
            std::vector<Node> above;
            for (std::size_t first = 0; first < level.size(); first += perBlock + 1) {
                const std::size_t children = std::min(perBlock + 1, level.size() - first);
                const std::uint32_t page = newBlock();
                const std::size_t at = std::size_t(page) * kPageSize;
                for (std::size_t c = 0; c < children; ++c) {
                    const std::size_t itemAt = at + kNodeItemsAt + c * item;
                    w.u32le(itemAt, level[first + c].page);
                    // The last child has a pointer but no key: three children are stored as page,
                    // key, page, key, page with a count of 2. A group of one child has a count of
                    // 0 and is still a branch, since its pointer is not zero.
                    if (c + 1 < children)
                        diskKey(w, itemAt + 4, tag, level[first + c].lastKey);
                }
                w.u32le(at + kNodeCountAt, static_cast<std::uint32_t>(children - 1));
                above.push_back({page, level[first + children - 1].lastKey});
            }
            level = std::move(above);
        }
        // The header block was claimed first but is filled last, because the root page and the
        // number of pages are known only now.
        const std::size_t head = std::size_t(headerPage) * kPageSize;
        w.u32le(head + kRootPageAt, level.front().page);
        w.u32le(head + kTagPagesAt, nextPage - headerPage);
        w.u8(head + kKeyFormatAt, static_cast<std::uint8_t>(field | (unique ? kUniqueKeyFormat : 0)));
        w.u8(head + kKeyTypeAt, static_cast<std::uint8_t>(tag.keyType));
        w.u16le(head + kKeyLengthAt, static_cast<std::uint16_t>(tag.keyLength));
        w.u16le(head + kKeysPerBlockAt, static_cast<std::uint16_t>(perBlock));
        w.u16le(head + kSecondaryKeyTypeAt, tag.keyType == 'D' ? kSecondaryKeyDate : 0);
        w.u16le(head + kItemLengthAt, static_cast<std::uint16_t>(item));
        w.u8(head + kPrimaryAt, tag.def.primary ? kPrimaryMark : 0);
        w.u8(head + kUniqueAt, unique ? kUniqueFlag : 0);
        w.text(head + kExpressionAt, upperName(tag.def.expression), kExpressionSize);
    }
    w.u32le(kPageCountAt, nextPage);
    // The count made beforehand and the blocks really taken must agree. A change to the grouping
    // here or in tagBlocks alone ends in this exception, before write() touches the file.
    if (nextPage != pages)
        throw std::logic_error("ProductionIndex: the index took " + std::to_string(nextPage) + " pages, not "
                               + std::to_string(pages));
    return w.take();
}

std::vector<StoredTag> readStoredTags(std::span<const std::uint8_t> bytes, const std::filesystem::path& path)
{
    const ByteReader in(bytes, path);
    if (bytes.size() < kTagTableAt)
        in.fail("the index file is shorter than its header (" + std::to_string(bytes.size()) + " bytes)");
    const std::size_t count = in.u16le(kTagsInUseAt, "tag count");
    std::size_t entrySize = in.u8(kTagEntrySizeAt, "tag entry size");
    // An entry size of 0 is read as the usual one. Any other size is used as the stride through
    // the table, provided an entry reaches as far as its key type.
    if (entrySize == 0)
        entrySize = kTagEntrySize;
    if (count > kMaxTags || entrySize < kEntryKeyTypeAt + 1)
        in.fail("the tag table gives " + std::to_string(count) + " tags of " + std::to_string(entrySize) + " bytes");
    std::vector<StoredTag> tags;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kTagTableAt + i * entrySize;
        const std::uint32_t page = in.u32le(entry + kEntryPageAt, "tag table entry");
        const std::string label = "tag " + std::to_string(i + 1);
        // The offset is computed in 64 bits, since a large page number times the page size can
        // pass 32. The check also keeps the expression's length below from wrapping under zero.
        const std::uint64_t head = std::uint64_t(page) * kPageSize;
        if (page == 0 || head + kExpressionAt >= bytes.size())
            in.fail(label + " has its header at page " + std::to_string(page) + ", outside the file");
        TagDef tag;
        // The text ends at the first zero byte if there is one, and blanks before it are padding.
        // The key expression is trimmed likewise.
        const std::string name = in.text(entry + kEntryNameAt, kEntryNameSize, "tag name");
        tag.name = name.substr(0, name.find('\0'));
        while (!tag.name.empty() && tag.name.back() == ' ')
            tag.name.pop_back();
        const std::string expression = in.text(static_cast<std::size_t>(head) + kExpressionAt,
                                               std::min<std::size_t>(kExpressionSize, bytes.size() - head - kExpressionAt),
                                               "key expression");
        tag.expression = expression.substr(0, expression.find('\0'));
        while (!tag.expression.empty() && tag.expression.back() == ' ')
            tag.expression.pop_back();
        const std::uint8_t format = in.u8(static_cast<std::size_t>(head) + kKeyFormatAt, "key format");
        const std::uint8_t unique = in.u8(static_cast<std::size_t>(head) + kUniqueAt, "unique flag");
        // Writers differ on the value of the unique flag byte: any non-zero
        // value, or the unique bit of the key format, marks a unique tag.
        tag.unique = (format & kUniqueKeyFormat) != 0 || unique != 0;
        // The primary mark counts only on a unique tag; on another it is not even read.
        tag.primary = tag.unique && in.u8(static_cast<std::size_t>(head) + kPrimaryAt, "primary mark") == kPrimaryMark;
        if (tag.name.empty() || tag.expression.empty())
            in.fail(label + " has no name or no key expression");
        tags.push_back({std::move(tag), page});
    }
    return tags;
}

std::vector<TagDef> readTagDefinitions(const std::filesystem::path& path)
{
    std::vector<TagDef> defs;
    for (StoredTag& tag : readStoredTags(readFileBytes(path), path))
        defs.push_back(std::move(tag.def));
    return defs;
}

// Finds the offsets of a stored tag's leaf blocks in key order without reading their keys.
// Whatever does not fit the tag or the layout gives no value rather than an exception, as do more
// than `mostEntries` entries.
std::optional<StoredLeaves> storedLeaves(std::span<const std::uint8_t> file, std::uint32_t headerPage,
                                         const IndexTag& tag, std::size_t mostEntries)
{
    // These two do not check bounds; each offset must first be covered by the size test below or
    // by blockAt.
    const auto u16 = [&](std::size_t at) { return std::uint16_t(file[at] | file[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16
             | std::uint32_t(file[at + 3]) << 24;
    };
    // Only blocks of the size written here are followed; a page number
    // names a whole block inside the file, past the file header.
    if (file.size() < kHeaderPages * kPageSize || u16(kPagesPerBlockAt) != kPagesPerBlock
        || u16(kBlockSizeAt) != kBlockSize)
        return std::nullopt;
    const auto blockAt = [&](std::uint32_t page) -> std::optional<std::size_t> {
        const std::uint64_t at = std::uint64_t(page) * kPageSize;
        if (page < kHeaderPages || at + kBlockSize > file.size())
            return std::nullopt;
        return static_cast<std::size_t>(at);
    };
    const auto head = blockAt(headerPage);
    if (!head)
        return std::nullopt;
    StoredLeaves leaves;
    leaves.itemLength = itemLength(tag);
    // The walk steps through the items by the tag's own item length, so a header that differs in
    // key type or lengths cannot be followed.
    if (file[*head + kKeyTypeAt] != static_cast<std::uint8_t>(tag.keyType) || u16(*head + kKeyLengthAt) != tag.keyLength
        || u16(*head + kItemLengthAt) != leaves.itemLength)
        return std::nullopt;

    // Depth first from the root, children left to right: the leaves come in
    // key order. A branch is told from a leaf by the pointer after its last
    // key, which only a branch has; every leaf lies at one depth. No block is
    // visited twice in a sound tree, so a walk that visits more blocks than
    // the file holds has met a cycle.
    struct Step {
        std::uint32_t page;
        std::size_t depth;
    };
    std::vector<Step> pending{{u32(*head + kRootPageAt), 0}};
    std::optional<std::size_t> leafDepth;
    std::size_t entries = 0;
    std::size_t visits = file.size() / kBlockSize;
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const auto at = blockAt(step.page);
        if (!at || visits-- == 0)
            return std::nullopt;
        // The limit on the count comes before `last` is used: it keeps the four bytes read there
        // inside the block.
        const std::size_t count = u32(*at + kNodeCountAt);
        if (count > keysPerBlock(tag))
            return std::nullopt;
        const std::size_t last = *at + kNodeItemsAt + count * leaves.itemLength;
        if (u32(last) != 0) {
            // Children are pushed from the last to the first, so that the leftmost is popped next.
            // A count of 2 pushes children 2, 1 and 0.
            for (std::size_t child = count + 1; child-- > 0;)
                pending.push_back({u32(*at + kNodeItemsAt + child * leaves.itemLength), step.depth + 1});
            continue;
        }
        // The first leaf met sets the depth, and every later one must match it.
        if (leafDepth.value_or(step.depth) != step.depth)
            return std::nullopt;
        leafDepth = step.depth;
        entries += count;
        if (entries > mostEntries)
            return std::nullopt;
        leaves.blocks.push_back(*at);
        leaves.entries = entries;
    }
    return leaves;
}

// Overwrites just the table name in the file header, in place; tags, keys and dates stay as they
// are.
void renameIndexTable(const std::filesystem::path& path, std::string_view tableName)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        throw FileIoError(path, "open", errno);
    ByteWriter w(kTableNameSize);
    // The name is cut to the field and written over its full width, so nothing of a longer old
    // name remains.
    w.text(0, upperName(tableName.substr(0, kTableNameSize)), kTableNameSize);
    if (::pwrite(fd.get(), w.bytes().data(), kTableNameSize, kTableNameAt) != static_cast<ssize_t>(kTableNameSize))
        throw FileIoError(path, "write", errno);
}

} // namespace km::dbase
