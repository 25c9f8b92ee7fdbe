// Writing and reading the version block layout.
#include "platform/version/VersionBlock.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <charconv>

namespace km::version {

namespace {

// Builds a version block from its strings and reads the strings back. writeVersionBlock lays the
// nodes out front to back, each with a zero length that patchLength fills in once the end of the
// node is known. On the way back, blockOfSection cuts the block out of its section, and
// readVersionStrings walks it from the fixed offsets that the writer's keys lead to. Both
// directions round offsets up to a multiple of four here, so 98 becomes 100, always counted from
// the start of the block.
std::size_t align4(std::size_t at) noexcept { return (at + 3) & ~std::size_t(3); }

// The length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
std::size_t utf8Length(unsigned char lead) noexcept
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // Continuation bytes (80 to BF) and values from F8 up end here; toUtf16 then keeps each as one
    // character.
    return 0;
}

// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence
// stands for itself (Latin-1), so nothing is lost silently.
std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8Length(lead);
        // The shift leaves just the payload bits of the lead byte. For E2 82 AC the length is 3
        // and the mask 0x0F, so code starts as 2 and grows to 0x82 and then 0x20AC.
        char32_t code = length <= 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            // Past the end of the text the byte counts as 0, which fails the test below, so a
            // cut-off sequence is treated like a broken one.
            const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = code << 6 | (next & 0x3F);
        }
        if (length == 0) {
            out += static_cast<char16_t>(lead);
            // Only the lead byte is used up; the bytes after it are decoded afresh.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Code points above FFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
            // splits into D83D and DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Writes the text and its NUL; returns the offset after the NUL.
std::size_t writeUtf16z(ByteWriter& out, std::size_t at, const std::string& text)
{
    for (const char16_t unit : toUtf16(text)) {
        out.u16le(at, unit);
        at += 2;
    }
    out.u16le(at, 0);
    return at + 2;
}

// A UTF-16 text from `at` to its NUL, never past `end`.
struct Utf16Text {
    std::string utf8;
    std::size_t next = 0; // the offset after the NUL
    bool terminated = false;
};

// Holds a high surrogate in pendingHigh until the next unit shows whether it is half of a pair; a
// half without its partner becomes U+FFFD. If `end` comes before a NUL, the text read so far is
// returned with terminated false, and callers must check that where the NUL matters.
Utf16Text readUtf16z(const ByteReader& in, std::size_t at, std::size_t end)
{
    Utf16Text result;
    char16_t pendingHigh = 0;
    while (at + 2 <= end) {
        const char16_t unit = in.u16le(at, "text");
        at += 2;
        if (unit == 0) {
            result.terminated = true;
            break;
        }
        if (pendingHigh) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // The reverse of the split in toUtf16: D83D and DE00 give 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                appendUtf8(result.utf8, 0x10000 + ((char32_t(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00));
                pendingHigh = 0;
                continue;
            }
            appendUtf8(result.utf8, 0xFFFD);
            // The current unit has not been used yet and falls through to the tests below, as it
            // may be an ordinary character or a new high half.
            pendingHigh = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            pendingHigh = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            appendUtf8(result.utf8, 0xFFFD);
        else
            appendUtf8(result.utf8, unit);
    }
    if (pendingHigh)
        appendUtf8(result.utf8, 0xFFFD);
    result.next = at;
    return result;
}

// Node header: length, value length, type; the key follows at +6.
std::size_t writeNodeHeader(ByteWriter& out, std::size_t at, std::uint16_t valueLength, std::uint16_t type,
                            const std::string& key)
{
    out.u16le(at, 0); // patched once the node is complete
    out.u16le(at + 2, valueLength);
    out.u16le(at + 4, type);
    return align4(writeUtf16z(out, at + 6, key));
}

// Call this after the node's children are written. The length leaves out the padding before the
// next node, which is why the reader aligns after adding it.
void patchLength(ByteWriter& out, std::size_t nodeAt, std::size_t endAt)
{
    out.u16le(nodeAt, static_cast<std::uint16_t>(endAt - nodeAt));
}

void writeVersionPair(ByteWriter& out, std::size_t at, const std::array<std::uint16_t, 4>& v)
{
    out.u32le(at, std::uint32_t(v[0]) << 16 | v[1]);
    out.u32le(at + 4, std::uint32_t(v[2]) << 16 | v[3]);
}

} // namespace

std::array<std::uint16_t, 4> fixedVersion(const std::string& text)
{
    std::array<std::uint16_t, 4> parts {};
    std::size_t at = 0;
    for (auto& part : parts) {
        if (at > text.size())
            break;
        const std::size_t dot = std::min(text.find('.', at), text.size());
        // from_chars leaves the part at 0 when it finds no number or one above 65535, and it stops
        // at the first non-digit, so "12a" counts as 12.
        std::from_chars(text.data() + at, text.data() + dot, part);
        // For "3.0" the second pass finds no dot and sets this to 4, beyond the text's size of 3,
        // which ends the loop with two parts still 0.
        at = dot + 1;
    }
    return parts;
}

std::vector<std::uint8_t> writeVersionBlock(const VersionBlockContent& content)
{
    ByteWriter out;
    std::size_t at = writeNodeHeader(out, 0, kFixedInfoSize, 0, kRootKey);

    out.u32le(at, kFixedInfoSignature);
    out.u32le(at + 4, 0x00010000);          // structure version 1.0
    writeVersionPair(out, at + 8, content.fileVersion);
    writeVersionPair(out, at + 16, content.productVersion);
    out.u32le(at + 24, 0x3F);               // flags mask
    out.u32le(at + 28, 0);                  // flags
    out.u32le(at + 32, 0x00040004);         // operating system (32-bit Windows NT)
    out.u32le(at + 36, 1);                  // file type: application
    out.u32le(at + 40, 0);                  // subtype
    out.u32le(at + 44, 0);                  // date, high
    out.u32le(at + 48, 0);                  // date, low
    at += kFixedInfoSize;

    // This is 40 + 52 = 92. The keys written next put the string table at 128 and the first string
    // at 152, and readVersionStrings relies on these positions; a change to a key's length moves
    // them.
    const std::size_t stringFileInfoAt = at;
    at = writeNodeHeader(out, at, 0, 1, kStringFileInfoKey);
    const std::size_t tableAt = at;
    at = writeNodeHeader(out, at, 0, 1, kStringTableKey);
    // With no strings the table ends right after its key, and the lengths patched below still
    // hold.
    std::size_t end = at;
    for (const auto& [key, value] : content.strings) {
        at = align4(end);
        const std::u16string value16 = toUtf16(value);
        // The value length counts UTF-16 units with the NUL, not bytes or UTF-8 characters, so the
        // text is converted here just for its size.
        const std::size_t valueAt = writeNodeHeader(out, at, static_cast<std::uint16_t>(value16.size() + 1), 1, key);
        end = writeUtf16z(out, valueAt, value);
        patchLength(out, at, end);
    }
    patchLength(out, tableAt, end);
    patchLength(out, stringFileInfoAt, end);

    const std::size_t varFileInfoAt = align4(end);
    const std::size_t varAt = writeNodeHeader(out, varFileInfoAt, 0, 1, "VarFileInfo");
    const std::size_t translationAt = writeNodeHeader(out, varAt, 4, 0, "Translation");
    // These two numbers repeat the language and code page in kStringTableKey, 0809 and 04B0. The
    // node has type 0, and its value length of 4 is in bytes.
    out.u16le(translationAt, 0x0809);
    out.u16le(translationAt + 2, 0x04B0);
    end = translationAt + 4;
    patchLength(out, varAt, end);
    patchLength(out, varFileInfoAt, end);
    patchLength(out, 0, end);
    return out.take();
}

std::optional<std::span<const std::uint8_t>> blockOfSection(std::span<const std::uint8_t> section)
{
    const ByteReader in(section);
    const std::size_t keyEnd = kRootKeyAt + 2 * sizeof kRootKey;
    if (!in.has(0, keyEnd))
        throw VersionBlockError();
    // keyEnd leaves room for exactly the root key and its NUL, so a longer key stays unterminated
    // and counts as no block.
    const Utf16Text key = readUtf16z(in, kRootKeyAt, keyEnd);
    if (!key.terminated || key.utf8 != kRootKey)
        return std::nullopt;
    const std::size_t length = in.u16le(kTotalLengthAt, "block length");
    // The section may be longer than the block, and the rest is dropped. A length below 38 could
    // not even cover the root key.
    if (length > section.size() || length < keyEnd)
        throw VersionBlockError();
    return section.first(length);
}

std::vector<std::string> readVersionStrings(std::span<const std::uint8_t> block)
{
    try {
        const ByteReader in(block);
        const Utf16Text childKey = readUtf16z(in, kFirstChildKeyAt, block.size());
        if (!childKey.terminated || childKey.utf8 != kStringFileInfoKey)
            throw VersionBlockError();

        const std::size_t tableEnd = kStringTableAt + in.u16le(kStringTableAt, "string table length");
        if (tableEnd > block.size())
            throw VersionBlockError();
        std::vector<std::string> lines;
        std::size_t at = kFirstStringAt;
        while (at < tableEnd) {
            const std::size_t length = in.u16le(at, "string length");
            // A string must hold its header and lie inside the table; a
            // length of 0 would otherwise never move on.
            if (length < 6 || length > tableEnd - at)
                throw VersionBlockError();
            const std::size_t stringEnd = at + length;
            const Utf16Text key = readUtf16z(in, at + 6, stringEnd);
            if (!key.terminated)
                throw VersionBlockError();
            // A one-letter key in the string at 152 starts at 158 and ends at 162 with its NUL, so
            // its value is looked for at 164. A string that ends before that point has no value
            // and yields "key=".
            const std::size_t valueAt = align4(key.next);
            const std::string value = valueAt < stringEnd ? readUtf16z(in, valueAt, stringEnd).utf8 : std::string();
            lines.push_back(key.utf8 + "=" + value);
            // Padding after the last string may carry this past tableEnd, which just ends the
            // loop.
            at = align4(stringEnd);
        }
        return lines;
    } catch (const FileFormatError&) {
        throw VersionBlockError();
    }
}

} // namespace km::version
