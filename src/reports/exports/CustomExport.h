// The custom export ("Export File"): the chosen candidates scored once from
// the master exam, then one record per candidate with the columns of the
// last used layout, fixed-length or delimited, into one file or one file
// per centre. Also the reading and scoring step the certainty-marking score
// export shares.
#pragma once

#include "model/reporting/ReportOptions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace km {

class MessageService;
class TCandReportList;
struct ReportRunContext;
struct TSheetDef;

// Reads the chosen rows (0 selected who attended, 1 all who attended,
// 2 selected, 3 all) into `list` and scores every node of the master exam:
// raw, weighted and standard scores, grades, certainty marking. The scores
// always come from the master exam (sub-test selections counted from its
// first node), whatever an earlier report chose. `populationSD` is the
// [ItemAnalysis] StandardDeviation option.
void ExportCandidates(ReportRunContext& context, TCandReportList& list, std::uint8_t choice, bool populationSD);

// A user field's value as the export writes it: for a list-type field the
// export value that stands beside the stored value in the sheet's list;
// empty when the list is not empty and lacks the value.
std::string exportUserValue(const TSheetDef& sheet, int userField, std::string_view value);

// The same for many values: the field's list looked up once.
class ExportValueMap {
public:
    ExportValueMap() = default;
    ExportValueMap(const TSheetDef& sheet, int userField);
    std::string operator()(std::string_view value) const { return std::string(view(value)); }
    // The same without a copy: a view of `value` itself or of the map.
    std::string_view view(std::string_view value) const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    bool m_listed = false;
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> m_values;
};

// The file of one centre: "<base> <value><ext>", the value cleaned of
// characters a file name may not hold and of leading dots, so it stays in
// the chosen folder.
std::filesystem::path centreExportFile(const std::filesystem::path& exportFile, std::string_view centre);

// The save dialog of the export: the filter, the default extension and the
// proposed file (the response file's name in the import folder with the
// export extension, ".exp" without one).
struct CustomExportDestination {
    std::string filter;
    std::string defaultExtension;
    std::filesystem::path proposed;
};
CustomExportDestination customExportDestination(const std::filesystem::path& importFolder,
    std::string_view responseBase, std::string_view exportExtension, bool forceExtension);
// With the extension forced, the message for a chosen file whose extension
// is another (compared without regard to case); nothing when it may be used.
std::string customExportExtensionError(const std::filesystem::path& chosen, std::string_view exportExtension,
    bool forceExtension);

struct CustomExportRequest {
    std::vector<TFieldPlacement> columns; // the layout, left to right
    std::uint8_t sortOrder = 0;           // as TCandReportList; 3 keeps the table's order
    int decimals = 2;
    bool fixedLength = false;
    bool fieldNames = false;
    std::string fieldDelimiter = ",";
    std::string stringDelimiter = "\"";
    std::string decimalSeparator = ".";
    std::uint8_t candidateChoice = 1;
    bool populationSD = false;
    int centreField = 0; // 1-based user field of the files by centre; 0 for one file
    std::filesystem::path exportFile;
};

struct CustomExportResult {
    std::vector<std::filesystem::path> written;
    bool failed = false;
};

// The whole export. Every file is written beside its target and renamed into
// place when complete; a file that cannot be written is shown and leaves any
// earlier one whole. The closing box names the files written.
CustomExportResult RunCustomExport(ReportRunContext& context, const CustomExportRequest& request,
    MessageService& messages);

} // namespace km
