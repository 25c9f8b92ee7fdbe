// Reading the framing of scrambled sheet definitions.
#include "model/sheet/SdfFile.h"

#include "platform/ByteReader.h"

namespace km {

std::string DescrambleSdfLine(std::span<const std::uint8_t> record)
{
    return std::string(record.begin(), record.end());
}

// Each line gets its own line end, the last one included; without lines the text is empty.
std::string SdfContents::text() const
{
    std::string joined;
    for (const auto& line : Lines) {
        joined += line;
        joined += "\r\n";
    }
    return joined;
}

SdfContents ReadSdfFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                        const SdfDescrambler& descrambler)
{
    const ByteReader in(bytes, source);
    // Checked up front, so a file shorter than 115 bytes is refused before any description is
    // read.
    in.require(0, kSdfRecordsAt, "the sheet definition header");
    SdfContents contents;
    contents.ShortDescription = in.shortString(kSdfShortDescriptionAt, kSdfShortDescriptionCapacity, "short description");
    contents.LongDescription = in.shortString(kSdfLongDescriptionAt, kSdfLongDescriptionCapacity, "long description");

    ByteCursor cursor(in, kSdfRecordsAt);
    while (cursor.remaining() > 0) {
        // Taken before the length byte is read, so an error names the offset where the record
        // starts. Each pass consumes at least that byte, so the loop ends; a length of 0 hands the
        // descrambler an empty record.
        const auto at = cursor.position();
        const auto length = cursor.u8("record length");
        const auto record = cursor.bytes(length, "the record at offset " + std::to_string(at));
        contents.Lines.push_back(descrambler(record));
    }
    return contents;
}

} // namespace km
