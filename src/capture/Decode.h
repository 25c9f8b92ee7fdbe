// A loaded decode file (".dec"): header, sheet records of a document, the
// lines kept for the drivers, and the mark and text fields built from them.
#pragma once

#include "capture/CaptureContext.h"
#include "capture/Fields.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// The "R" line.
struct TDecodeHeader {
    std::uint8_t ControlLength = 0;
    std::uint8_t ZoneSize[4] = {0, 0, 0, 0}; // zones 1 to 4
    std::uint16_t RecordLength = 0;
    std::uint16_t Checksum = 0;
    bool DoubleSided = false;
};

// A "P" line: one sheet of the document.
struct TSheetRecord {
    std::uint8_t SheetNumber = 0;
    std::uint8_t FrontCode = 0;
    std::uint8_t RearCode = 0;
    std::uint8_t SkewPos = 0;
    std::uint8_t BlackPos = 0;
    std::uint8_t WhitePos = 0;
    std::uint16_t Start = 0;
    std::uint16_t Length = 0;
    std::uint16_t DocCodeField = 0;
    std::uint8_t DocCodeDigits = 0;
    std::uint16_t SheetNoField = 0;
    std::uint8_t SheetNoDigits = 0;
    std::uint32_t DocumentCode = 0;
    // Set by BuildFields: positions in the two field lists, from 0.
    int FirstMarkField = 0;
    int LastMarkField = 0;
    int FirstBarField = 0;
    int LastBarField = 0;
};

// The largest record a document can have, and the most sheets and fields.
inline constexpr std::uint16_t kMaxRecordLength = 8192;
inline constexpr int kMaxSheetRecords = 50;
inline constexpr std::size_t kMaxDecodeFields = 100000;
inline constexpr int kMaxGroupDepth = 5;

class TDecode {
public:
    // Loads the file (a name without a folder is looked for in the product's
    // common folder for all versions). A file that is missing or invalid is
    // reported to the operator, sets the error code 9001 and leaves what was
    // read before the fault.
    TDecode(const std::filesystem::path& fileName, CaptureContext& context);

    const std::filesystem::path& FileName() const noexcept { return m_fileName; }
    const std::string& Name() const noexcept { return m_name; }
    const TDecodeHeader& Header() const noexcept { return m_header; }
    int SheetCount() const noexcept { return static_cast<int>(m_sheets.size()); }
    // Sheet records counted from 1.
    TSheetRecord& Sheet(int number) { return m_sheets.at(static_cast<std::size_t>(number - 1)); }
    const TSheetRecord& Sheet(int number) const { return m_sheets.at(static_cast<std::size_t>(number - 1)); }
    const std::vector<std::string>& Lines() const noexcept { return m_lines; }
    std::uint16_t RecordLength() const noexcept { return m_recordLength; }
    bool Loaded() const noexcept { return m_loaded; }

    // Builds the fields from the stored lines; raises DecodeError naming the
    // file and the line with the location of the fault.
    void BuildFields();
    bool FieldsBuilt() const noexcept { return m_fieldsBuilt; }
    // Every mark field's character becomes blank and its darkness 0.
    void ClearFields();

    std::vector<std::unique_ptr<TBufferScanField>>& MarkFields() noexcept { return m_markFields; }
    std::vector<std::unique_ptr<TBufferBarCodeField>>& BarCodeFields() noexcept { return m_barCodeFields; }

private:
    void load(const std::filesystem::path& path, CaptureContext& context);
    void readLine(const std::string& line);
    void readHeader(const std::string& line);
    void readSheetRecord(const std::string& line);
    void raiseRecordLength(std::uint32_t end);

    std::filesystem::path m_fileName;
    std::string m_name;
    TDecodeHeader m_header;
    std::vector<TSheetRecord> m_sheets;
    std::vector<std::string> m_lines;
    std::vector<std::unique_ptr<TBufferScanField>> m_markFields;
    std::vector<std::unique_ptr<TBufferBarCodeField>> m_barCodeFields;
    std::uint16_t m_recordLength = 0;
    bool m_loaded = false;
    bool m_fieldsBuilt = false;
};

// The text of columns first..last (from 1) of a line, clipped at its end.
std::string DecodeColumns(const std::string& line, std::size_t first, std::size_t last);
// The number in those columns, blanks around it removed; missing (unless
// `optional`, then 0), not a number or outside minimum..maximum raises a
// DecodeError naming `what` and the columns.
long DecodeNumber(const std::string& line, std::size_t first, std::size_t last, long minimum, long maximum,
                  std::string_view what, bool optional = false);

} // namespace km
