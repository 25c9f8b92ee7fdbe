// The statistics export's column catalogue and text file shape: the value
// texts of one row, the header names of each column in the two naming
// styles, how a line is put together, the kept delimiter and the name of
// the file an export writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// A value text keeps at most this many characters. Numbers are not cut:
// beyond 5 integer digits their general notation may be longer, and a cut
// one would read as a different value.
inline constexpr std::size_t kStatTextLength = 10;
std::string statText(std::string_view text);

struct TQuestionStatTexts {
    std::string QuestionNo, Mean, StDev, Correlation, Facility;
};

struct TResponseStatTexts {
    std::string ResponseNo, Mean, Facility, StDev, NoResponse, Discrimination, PointBiserial, Correlation, CorrectPct,
        IncorrectPct;
    // All candidates, upper group, lower group: right %, wrong %, right
    // minus wrong, void %.
    std::array<std::string, 12> Thirds;
    std::array<std::string, 5> Fifths;
    std::array<std::string, 31> Items;
    std::array<std::string, 7> CM;
};

enum class StatColumn : std::uint8_t {
    QuestNo,
    QStatsMean,
    QStatsStDev,
    QStatsCoCo,
    RespNo,
    NoResponse,
    RespStatsMean,
    RespFacility,
    RespStatsStDev,
    RespStatsItemDisc,
    RespStatsPointB,
    RespStatsCPct,
    RespStatsIPct,
    RespStatsThirds,
    RespStatsFifths,
    RespStatsCorrCoeff,
    RespStatsItems,
    CM,
};
inline constexpr int kStatColumnCount = 18;

enum class StatColumnGroup : std::uint8_t { Question, Response, CertaintyMarking };

struct StatColumnInfo {
    StatColumn column;
    StatColumnGroup group;
    const char* caption;    // in the output-order list
    const char* key;        // its check box in [ExportStats]
    const char* shortName;  // 8-character header (single-value columns)
    const char* longName;
};
// In the fixed order the column list is built in.
std::span<const StatColumnInfo> statColumnCatalogue();
const StatColumnInfo& statColumnInfo(StatColumn column);

// What shapes the header and the Items column of one run.
struct StatColumnShape {
    bool shortNames = false;
    int maxAnswerLetters = 0;
    bool trueFalsePresent = false;
    int itemCount() const noexcept { return maxAnswerLetters + (trueFalsePresent ? 5 : 2); }
};

// A column's names (header) or values, several joined by the delimiter.
std::string statColumnHeader(StatColumn column, std::string_view delimiter, const StatColumnShape& shape);
std::string statColumnValues(StatColumn column, std::string_view delimiter, const StatColumnShape& shape,
    const TQuestionStatTexts& question, const TResponseStatTexts& response);

// Every column's text followed by the field delimiter, the last one by the
// record end.
std::string statExportLine(std::span<const std::string> columnTexts, std::string_view fieldDelimiter,
    std::string_view recordDelimiter);

// A real value: 5 significant digits, then fixed with 3 decimals (general
// notation beyond 5 integer digits), with the given decimal separator.
std::string statNumber(double value, std::string_view decimalSeparator);
// A percentage or fifth with 1 decimal.
std::string statOneDecimal(double value, std::string_view decimalSeparator);

// The kept field delimiter: one character below 32 as "$hh" (a tab is
// "$09"), anything else as itself. Reading also takes a decimal or "$"
// number below 32 as that character's code; a delimiter like "9" is kept as
// "$39" so it reads back as itself.
std::string encodeFieldDelimiter(std::string_view delimiter);
std::string decodeFieldDelimiter(std::string_view stored);

enum class RecordEnd : std::uint8_t { CRLF, CROnly, LFOnly };
std::string_view recordEndText(RecordEnd end) noexcept;
std::string_view recordEndKey(RecordEnd end) noexcept;
RecordEnd recordEndOfKey(std::string_view key) noexcept;

// Where the export goes: the chosen file's base name in the chosen folder
// (or the kept folder of the export type, or the chosen file's own folder
// when that does not exist), with the type's extension.
struct StatsExportNameRequest {
    std::string chosenFileName;
    std::string chosenFolder;
    bool questionBank = false;
    std::string exportExtension; // the setting ExportExtension
    bool forceExtension = false; // ForceExpExt
    std::string questionBankFolder;
    std::string importFolder;
    std::function<bool(const std::string&)> folderExists;
};
struct StatsExportNames {
    std::string exportFile;
    std::string base;
};
StatsExportNames statsExportFileName(const StatsExportNameRequest& request);

// The chosen file name after an exam node is picked: its folder, the node's
// name made safe for a file name, its old extension.
std::string statsFileNameForNode(std::string_view chosenFileName, std::string_view nodeName);

// The file of one group: " - value" before the first "." of the file-name
// part. The value is cleaned of path separators and characters not allowed
// in file names (and leading dots), so it stays in the export's folder.
std::filesystem::path groupExportFile(const std::filesystem::path& exportFile, std::string_view groupValue);

} // namespace km
