// "Export Certainty Marking Scores": one delimited line per chosen candidate
// with the correct and incorrect answers at each certainty level, the
// percentage, the certainty-marking percentage and raw score, and the blank
// and multiple marks; the choices kept in [CM Export].
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
struct ReportRunContext;
struct TCandidateInfo;
struct TSheetDefInfo;

struct CertaintyExportOptions {
    bool Headings = true;
    bool Name = true;
    bool Correct = true;
    bool Percent = true;
    bool CM = true;
    bool CMRaw = true;
    bool Count = true;
};

CertaintyExportOptions LoadCertaintyExportOptions(const ini::CustomIniFile& settings);
void SaveCertaintyExportOptions(ini::CustomIniFile& settings, const CertaintyExportOptions& options);

// The dialog's candidate choices, in its order.
inline constexpr int kCertaintyAttended = 0;
inline constexpr int kCertaintySelected = 1;
inline constexpr int kCertaintyAll = 2;

// "<import folder>/<response base> Attended.csv" (" Selected.csv",
// " All.csv"); a base that has an extension has it replaced.
std::filesystem::path certaintyExportFileName(const std::filesystem::path& importFolder,
    std::string_view responseBase, int choice);

// The heading line and one candidate's line; `levels` certainty levels.
std::string certaintyExportHeading(const CertaintyExportOptions& options, int levels, std::string_view separator);
std::string certaintyExportLine(const TCandidateInfo& candidate, const CertaintyExportOptions& options, int levels,
    std::string_view separator, std::string_view decimalSeparator);

struct CertaintyExportRequest {
    CertaintyExportOptions options;
    int choice = kCertaintyAttended;
    std::uint8_t sortOrder = 0; // 0 by number, 1 by name
    std::string listSeparator = ",";
    std::string decimalSeparator = ".";
    std::filesystem::path exportFile;
};

// Scores the chosen candidates from the master exam and writes the file
// through a replacement; true when it was written (the closing box names it).
bool RunCertaintyExport(ReportRunContext& context, const CertaintyExportRequest& request, MessageService& messages);

} // namespace km
