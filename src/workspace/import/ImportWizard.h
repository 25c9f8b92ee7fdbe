// The import wizard without its window: a plain text file (a candidate
// list, or a data-capture file of responses) cut into columns, either at
// delimiters or at column breaks, each column given a type or skipped,
// and written as a fresh dBase staging table the candidate import reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
class Progress;

// Bits of the preset delimiters.
inline constexpr std::uint8_t kDelimTab = 1;
inline constexpr std::uint8_t kDelimSemicolon = 2;
inline constexpr std::uint8_t kDelimComma = 4;
inline constexpr std::uint8_t kDelimSpace = 8;
inline constexpr std::uint8_t kDelimOther = 16;
inline constexpr std::uint8_t kDelimIgnoreConsecutive = 32;

// The delimiters page: which characters separate fields, and the text
// qualifier (none for "{none}").
struct DelimiterSet {
    bool tab = false;
    bool semicolon = false;
    bool comma = true;
    bool space = false;
    bool other = false;
    std::string otherText;
    bool ignoreConsecutive = false;
    std::optional<char> qualifier = '"';

    // The preset as the callers give it; a byte of 0 means Comma.
    static DelimiterSet fromBits(std::uint8_t bits, char otherDelimiter, std::optional<char> qualifier);
    // Tab, ";", ",", " " and the other text, in that order, as checked.
    std::string chars() const;
};

// Cuts the first field off `line` (which is consumed): a qualifier toggles
// quoting and is never part of a value, delimiters inside quotes stay in
// the value, and the delimiter that ends the field is dropped.
std::string NextDelimitedField(std::string_view& line, const DelimiterSet& delimiters);
// Every field of the line (a delimiter at the end gives no further field),
// or its first `maxFields` when it has more: the rest is not cut.
std::vector<std::string> DelimitedFields(std::string_view line, const DelimiterSet& delimiters,
                                         std::size_t maxFields = std::numeric_limits<std::size_t>::max());
// Field k (1-based) of a fixed-width line cut at the break columns (1-based
// character positions at which a new field starts).
std::string FixedField(std::string_view line, const std::vector<int>& breaks, int k);

// True when any line that is not empty holds a comma, a semicolon, a space
// or a Tab: the file is then taken as delimited.
bool GuessDelimited(const std::vector<std::string>& lines);

enum class ValueType : std::uint8_t { Text, Integer, Float, Date };

// The type a cell's text looks like (spaces at both ends removed).
ValueType ClassifyValue(std::string_view cell);

struct ColumnType {
    ValueType type = ValueType::Text;
    std::size_t length = 0;   // the longest trimmed value
};

// The type of a column over its values: the first value's type; integer
// and floating point agree as floating point; any other disagreement is
// text. With `allText` every column is text.
ColumnType DetectColumnType(const std::vector<std::string>& values, bool allText);

// "D/M/Y", "M/D/Y" or "Y/M/D" (a type cell "Date (D/M/Y)" holds it).
struct DateOrder {
    std::string pattern = "D/M/Y";
};

enum class FinishResult : std::uint8_t {
    Created, // the table is made and filled: the wizard closes with OK
    Stayed,  // the operator cancelled the type question: the wizard stays
    Failed,  // the table could not be made (told): the wizard closes with Cancel
};

// The most fields a line may have: a table holds at most 255 columns.
inline constexpr std::size_t kMaxImportFields = 255;

// What the wizard holds between its pages.
class ImportWizardModel {
public:
    // Set by the caller before the run.
    std::uint8_t DelimiterBits = 0;
    char OtherDelimiter = 0;
    std::string UserFileType;
    std::filesystem::path SourceFolder;
    std::optional<char> TextQualifier = '"';
    std::filesystem::path ResultDatabase;
    std::string ResultTableName = "IMPORTED.DBF";
    std::string SourceFileName;
    bool PresetDelimiters = false;
    bool AllColumnsText = false;

    // The source file: `SourceFolder` + `SourceFileName`, when that exists.
    std::optional<std::filesystem::path> presetSource() const;
    // The classic filter of the open dialog, the user's type first.
    std::string openFilter() const;
    // Takes the chosen file (splitting it into folder and name when no
    // name was set) and reads its lines; false when it could not be read
    // (the operator was told).
    bool load(const std::filesystem::path& file, MessageService& messages);
    const std::vector<std::string>& lines() const noexcept { return m_lines; }
    std::filesystem::path sourcePath() const { return SourceFolder / SourceFileName; }

    // Page 1.
    bool delimited = true;
    int startRow = 1;                      // 1 to the number of lines
    // Page 2, delimited.
    DelimiterSet delimiters;
    bool firstRowNames = false;
    void loadPresetDelimiters();
    // Lines from the start row on, cut into fields; a line is cut no
    // further than one field past the most a table takes.
    std::vector<std::vector<std::string>> previewRows() const;
    // Page 2, fixed: the break columns in the order they were placed.
    std::vector<int> breaks;
    bool addBreak(int column);             // false when one is there
    bool removeBreak(int column);
    bool moveBreak(int from, int to);      // to is 2 or more, and free
    // Page 3: the type cell of every field ("Auto", "Number", "Text",
    // "Skip", "Date (D/M/Y)"); filled with "Auto" by fillFieldTypes.
    std::vector<std::string> typeCells;
    void fillFieldTypes();
    std::size_t fieldCount() const;
    // The data rows' fields (the names row excluded).
    std::vector<std::vector<std::string>> dataRows() const;

    // Where the table goes: `ResultTableName` in `ResultDatabase`, or
    // "IMPORTED.DBF" when that would be the source file itself.
    std::filesystem::path resultPath() const;
    // Finish: checks the chosen types against the data (asking when they
    // differ), then creates and fills the table. Every value is checked
    // before the table is made; a table that cannot be made or filled is
    // reported and no partial table is left.
    FinishResult createResultTable(MessageService& messages, Progress& progress);

private:
    std::vector<std::string> rowFields(std::string_view line) const;

    std::vector<std::string> m_lines;
};

} // namespace km
