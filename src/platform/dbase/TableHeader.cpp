// Header and field descriptors of dBase III, IV and 7 tables.
#include "platform/dbase/TableHeader.h"

#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/dbase/DbfLayout.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace km::dbase {

using namespace layout;

bool TableHeader::hasMemo() const
{
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.isMemo(); });
}

namespace {

// The type byte in a descriptor is itself the enum value, so any byte may be cast and then tested
// here. Both reading and creating a table rely on this test before they use the type.
bool knownType(char t)
{
    switch (static_cast<FieldType>(t)) {
    case FieldType::Character: case FieldType::Numeric: case FieldType::Float: case FieldType::Logical:
    case FieldType::Date: case FieldType::Integer: case FieldType::Memo: case FieldType::BinaryMemo:
    case FieldType::Autoincrement: case FieldType::Timestamp: case FieldType::Double: case FieldType::Ole:
        return true;
    }
    return false;
}

// The types this layer writes; the other dBase 7 types are read only.
bool writtenType(FieldType t)
{
    switch (t) {
    case FieldType::Autoincrement: case FieldType::Timestamp: case FieldType::Double: case FieldType::Ole:
        return false;
    default:
        return true;
    }
}

// The width a type must have, or 0 when the type allows a range.
std::string widthProblem(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Character:
        return f.length >= 1 ? "" : "a width of 0";
    case FieldType::Numeric: case FieldType::Float:
        if (f.length < 1 || f.length > 20)
            return "a numeric width of " + std::to_string(f.length) + " (1 to 20 allowed)";
        // The two extra places are for the decimal point and one digit before it: 3 decimals fit a
        // width of 5, but not a width of 4.
        if (f.decimals > 0 && f.decimals + 2 > f.length)
            return std::to_string(f.decimals) + " decimals in a width of " + std::to_string(f.length);
        return "";
    case FieldType::Logical:
        return f.length == 1 ? "" : "a logical width of " + std::to_string(f.length);
    case FieldType::Date:
        return f.length == 8 ? "" : "a date width of " + std::to_string(f.length);
    case FieldType::Integer: case FieldType::Autoincrement:
        return f.length == 4 ? "" : "an integer width of " + std::to_string(f.length);
    case FieldType::Timestamp:
        return f.length == 8 ? "" : "a timestamp width of " + std::to_string(f.length);
    case FieldType::Double:
        return f.length == 8 ? "" : "a double width of " + std::to_string(f.length);
    case FieldType::Memo: case FieldType::BinaryMemo: case FieldType::Ole:
        // Both memo widths are accepted, 10 and 4.
        return f.length == 10 || f.length == 4 ? "" : "a memo width of " + std::to_string(f.length);
    }
    return "an unknown type";
}

// The name ends at the first zero byte, or at the end of the slot when there is none; bytes after
// the zero are ignored. Trailing blanks are cut, so a slot of blanks gives an empty name, which
// the reader refuses.
std::string fieldName(std::span<const std::uint8_t> bytes)
{
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0)
        ++end;
    std::string name(reinterpret_cast<const char*>(bytes.data()), end);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace

TableHeader readTableHeader(const ByteReader& in, std::optional<std::uint64_t> fileSize)
{
    // `in` may hold just the beginning of the file as long as the whole header is in it. The
    // caller then passes the real size, which the record count is measured against.
    const std::uint64_t size = fileSize.value_or(in.size());
    if (in.size() < kHeaderFixedSize3)
        in.fail("the file is shorter than a table header (" + std::to_string(in.size()) + " bytes)");
    TableHeader h;
    h.version = in.u8(kVersionAt, "version");
    // Only the low three bits give the version; the higher bits are ignored. 0x03 and 0x83 both
    // give 3, and 0x8C gives 4, which is level 7.
    switch (h.version & 0x07) {
    case 3: h.level = 3; break;
    case 4: h.level = 7; break;
    default:
        in.fail("the version byte " + std::to_string(h.version) + " is not a dBase table version");
    }
    h.recordCount = in.u32le(kRecordCountAt, "record count");
    h.headerSize = in.u16le(kHeaderSizeAt, "header size");
    h.recordSize = in.u16le(kRecordSizeAt, "record size");
    h.productionIndex = in.u8(kProductionIndexAt, "production index flag") != 0;
    if (in.u8(kEncryptionAt, "encryption flag") != 0)
        in.fail("the table is encrypted");

    const std::size_t fixed = h.level == 7 ? kHeaderFixedSize7 : kHeaderFixedSize3;
    const std::size_t descriptor = h.level == 7 ? kDescriptorSize7 : kDescriptorSize3;
    // The extra byte is the terminator that has to follow the descriptors.
    if (h.headerSize < fixed + 1)
        in.fail("the header size " + std::to_string(h.headerSize) + " is too small for the header");
    if (h.headerSize > in.size())
        in.fail("the header size " + std::to_string(h.headerSize) + " lies past the end of the file ("
                + std::to_string(in.size()) + " bytes)");

    std::size_t at = fixed;
    // Field data starts at 1, after the delete flag. Widths of 10 and 5 give the offsets 1 and 11
    // and a record size of 16.
    std::size_t offset = 1;
    bool terminated = false;
    while (at < h.headerSize) {
        // The terminator is looked for at each descriptor position before a descriptor is read,
        // since it takes the place of the next one.
        if (in.u8(at, "field descriptor") == kDescriptorEnd) {
            terminated = true;
            break;
        }
        // Leaving here keeps `terminated` false, so too many fields or a descriptor cut off by the
        // header's end is reported below.
        if (h.fields.size() >= kMaxFieldCount || at + descriptor > h.headerSize)
            break;
        FieldDef f;
        const std::size_t nameAt = at + (h.level == 7 ? kName7At : kName3At);
        const std::size_t nameSize = h.level == 7 ? kName7Size : kName3Size;
        f.name = fieldName(in.bytes(nameAt, nameSize, "field name"));
        const char type = static_cast<char>(in.u8(at + (h.level == 7 ? kType7At : kType3At), "field type"));
        f.length = in.u8(at + (h.level == 7 ? kLength7At : kLength3At), "field length");
        f.decimals = in.u8(at + (h.level == 7 ? kDecimals7At : kDecimals3At), "field decimals");
        const std::string label = "field " + std::to_string(h.fields.size() + 1) + " (" + f.name + ")";
        if (f.name.empty())
            in.fail(label + " has no name");
        // A type byte that is not printable is shown as '?', which keeps control characters out of
        // the message.
        if (!knownType(type))
            in.fail(label + " has the unknown type '" + std::string(1, type >= 32 && type < 127 ? type : '?') + "'");
        f.type = static_cast<FieldType>(type);
        // Decimals have a meaning for the two numeric text types only; for the others whatever the
        // byte holds is dropped.
        if (f.type != FieldType::Numeric && f.type != FieldType::Float)
            f.decimals = 0;
        if (const std::string problem = widthProblem(f); !problem.empty())
            in.fail(label + " has " + problem);
        f.offset = offset;
        offset += f.length;
        h.fields.push_back(std::move(f));
        at += descriptor;
    }
    if (!terminated)
        in.fail("the field descriptors have no terminator within the header");
    if (h.fields.empty())
        in.fail("the table has no fields");
    // The sum of the widths plus the flag byte has to equal the stored record size, as every row
    // is cut up by these offsets.
    if (offset != h.recordSize)
        in.fail("the record size " + std::to_string(h.recordSize) + " in the header disagrees with the fields ("
                + std::to_string(offset) + " bytes)");
    // Computed in 64 bits, because the count times the record size can exceed 32. With a header of
    // 100 bytes, records of 20 and a count of 10, the file needs 300 bytes; one of 290 is refused
    // as holding only 9. Extra bytes at the end are accepted.
    const std::uint64_t needed = std::uint64_t(h.headerSize) + std::uint64_t(h.recordCount) * h.recordSize;
    if (needed > size)
        in.fail("the header gives " + std::to_string(h.recordCount) + " records but the file holds only "
                + std::to_string((size - h.headerSize) / h.recordSize));
    return h;
}

// Checks a list meant for a new table and also completes it: the offsets are filled in, and
// decimals are cleared where the type has none. It stops at the first problem, by which time
// earlier fields may already have been changed.
void checkFieldList(std::vector<FieldDef>& fields, const std::filesystem::path& table)
{
    const std::string where = table.filename().string() + ": ";
    if (fields.empty())
        throw Error(where + "a table needs at least one field");
    if (fields.size() > 255)
        throw Error(where + "a table can have at most 255 fields");
    std::size_t offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FieldDef& f = fields[i];
        // The name must be shorter than its slot in the descriptor, so it never fills the slot
        // completely.
        if (f.name.empty() || f.name.size() >= kName7Size)
            throw Error(where + "the field name \"" + f.name + "\" must have 1 to 31 characters");
        const bool plain = std::all_of(f.name.begin(), f.name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!plain)
            throw Error(where + "the field name \"" + f.name + "\" may hold only letters, digits and _");
        // Names are compared without regard to case, so "Name" and "NAME" count as the same field.
        for (std::size_t j = 0; j < i; ++j)
            if (sameNameCaseBlind(fields[j].name, f.name))
                throw Error(where + "the field name \"" + f.name + "\" appears twice");
        if (!knownType(static_cast<char>(f.type)))
            throw Error(where + "the field " + f.name + " has an unknown type");
        if (!writtenType(f.type))
            throw Error(where + "the field " + f.name + " has the type '" + std::string(1, static_cast<char>(f.type))
                        + "', which is read here but never written");
        // Cleared before the width check and before the descriptor is written, so a stray value
        // cannot reach the file.
        if (f.type != FieldType::Numeric && f.type != FieldType::Float)
            f.decimals = 0;
        if (const std::string problem = widthProblem(f); !problem.empty())
            throw Error(where + "the field " + f.name + " has " + problem);
        f.offset = offset;
        offset += f.length;
    }
    // The header stores the record size in 16 bits. `offset` includes the delete flag, so the
    // fields together may take 65534 bytes.
    if (offset > 0xFFFF)
        throw Error(where + "the record of " + std::to_string(offset) + " bytes is too long");
}

std::array<std::uint8_t, 3> headerDateToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // `tm_year` counts from 1900, so 2025 is stored as 125; the remainder keeps it within one
    // byte. `tm_mon` starts at 0, hence the added 1.
    return {static_cast<std::uint8_t>(local.tm_year % 256), static_cast<std::uint8_t>(local.tm_mon + 1),
            static_cast<std::uint8_t>(local.tm_mday)};
}

// Writes the level 7 layout whatever table the fields came from. The fields should have passed
// checkFieldList() first: sizes are cast to 16 bits here without a test, and a larger one would
// lose its high bits.
std::vector<std::uint8_t> makeTableHeader(std::span<const FieldDef> fields, std::uint32_t recordCount,
                                          bool productionIndex, std::span<const std::string> indexed)
{
    const bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.isMemo(); });
    std::size_t recordSize = 1;
    for (const FieldDef& f : fields)
        recordSize += f.length;
    // One descriptor for each field, plus one byte for the terminator. The first record begins
    // right after it.
    const std::size_t headerSize = kHeaderFixedSize7 + kDescriptorSize7 * fields.size() + 1;

    ByteWriter w(headerSize);
    // The version byte depends on whether any field is a memo, so it has to be worked out from the
    // list before the header is filled.
    w.u8(kVersionAt, memo ? kVersion7Memo : kVersion7);
    const auto date = headerDateToday();
    for (std::size_t i = 0; i < 3; ++i)
        w.u8(kUpdateDateAt + i, date[i]);
    w.u32le(kRecordCountAt, recordCount);
    w.u16le(kHeaderSizeAt, static_cast<std::uint16_t>(headerSize));
    w.u16le(kRecordSizeAt, static_cast<std::uint16_t>(recordSize));
    w.u8(kProductionIndexAt, productionIndex ? 1 : 0);
    w.u8(kLanguageDriverIdAt, kLanguageDriverId);
    w.text(kLanguageDriverNameAt, kLanguageDriverName, kLanguageDriverNameSize);
    std::size_t at = kHeaderFixedSize7;
    for (const FieldDef& f : fields) {
        w.text(at + kName7At, f.name, kName7Size);
        w.u8(at + kType7At, static_cast<std::uint8_t>(f.type));
        w.u8(at + kLength7At, f.length);
        w.u8(at + kDecimals7At, f.decimals);
        // Marks a field as indexed when its name is in `indexed`, whatever the case. A name there
        // that matches no field is ignored.
        const bool tagged = std::any_of(indexed.begin(), indexed.end(), [&](const std::string& n) { return sameNameCaseBlind(n, f.name); });
        w.u8(at + kIndexFlag7At, tagged ? 1 : 0);
        at += kDescriptorSize7;
    }
    // After the loop `at` stands on the last byte of the header, the place kept for the
    // terminator.
    w.u8(at, kDescriptorEnd);
    return w.take();
}

} // namespace km::dbase
