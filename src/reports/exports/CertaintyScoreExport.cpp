// The certainty-marking score export.
#include "reports/exports/CertaintyScoreExport.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomExport.h"
#include "reports/exports/ExportFiles.h"
#include "reports/exports/ExportRecordWriter.h"

#include <algorithm>
#include <array>

namespace km {

namespace {

constexpr const char* kSection = "CM Export";

struct OptionKey {
    const char* key;
    bool CertaintyExportOptions::*member;
};
// Loading and saving both walk this table, so an option added here is handled by both. The texts
// are the keys in the settings file: renaming one makes stored choices read as their default.
constexpr std::array<OptionKey, 7> kKeys{{{"Headings", &CertaintyExportOptions::Headings},
    {"Name", &CertaintyExportOptions::Name}, {"Correct", &CertaintyExportOptions::Correct},
    {"Percent", &CertaintyExportOptions::Percent}, {"CM", &CertaintyExportOptions::CM},
    {"CMRaw", &CertaintyExportOptions::CMRaw}, {"Count", &CertaintyExportOptions::Count}}};

// "%4.2f" in the regional format: never shorter than four characters.
std::string twoDecimals(double value, std::string_view decimalSeparator)
{
    return formatFixed(value, 2, decimalSeparator);
}

// A candidate without a first score entry gets a shared entry of default values, so the export
// still writes a full line for them. Otherwise the reference leads into the candidate and is valid
// only as long as that entry is.
const TExamScoreEntry& masterEntry(const TCandidateInfo& candidate)
{
    static const TExamScoreEntry kNone{};
    const TExamScoreEntry* entry = candidate.findScore(1);
    return entry ? *entry : kNone;
}

} // namespace

CertaintyExportOptions LoadCertaintyExportOptions(const ini::CustomIniFile& settings)
{
    CertaintyExportOptions options;
    // A missing key reads as true, so a settings file without this section switches these columns
    // on.
    for (const OptionKey& k : kKeys)
        options.*k.member = settings.readBool(kSection, k.key, true);
    return options;
}

void SaveCertaintyExportOptions(ini::CustomIniFile& settings, const CertaintyExportOptions& options)
{
    settings.apply([&](ini::CustomIniFile& file) {
        for (const OptionKey& k : kKeys)
            file.writeBool(kSection, k.key, options.*k.member);
    });
}

std::filesystem::path certaintyExportFileName(const std::filesystem::path& importFolder,
    std::string_view responseBase, int choice)
{
    // The order follows the request's choice: 0 attended, 1 selected, 2 all. RunCertaintyExport
    // uses the same order when it picks the candidates, so the two must change together.
    static constexpr std::array<const char*, 3> kEndings{" Attended.csv", " Selected.csv", " All.csv"};
    const std::filesystem::path base(std::string{responseBase});
    // Folders and the last extension are dropped: "June.dat" with choice 1 becomes "June
    // Selected.csv". A choice outside 0 to 2 takes the nearest ending.
    const std::string stem = base.has_extension() ? base.stem().string() : base.filename().string();
    return importFolder / (stem + kEndings[std::size_t(std::clamp(choice, 0, 2))]);
}

// The columns must keep the order and conditions of certaintyExportLine, or the headings stand
// over the wrong values. Each field brings its separator in front, so the line never ends in one.
// Two levels give "Correct 1", "Correct 2", "Incorrect 1", "Incorrect 2".
std::string certaintyExportHeading(const CertaintyExportOptions& options, int levels, std::string_view separator)
{
    std::string line = "Candidate Number";
    const auto add = [&](const std::string& text) { line.append(separator).append(text); };
    if (options.Name)
        add("Candidate Name");
    if (options.Correct) {
        for (int l = 1; l <= levels; ++l)
            add("Correct " + std::to_string(l));
        for (int l = 1; l <= levels; ++l)
            add("Incorrect " + std::to_string(l));
    }
    if (options.Percent)
        add("Percentage");
    if (options.CM)
        add("CM %");
    if (options.CMRaw)
        add("CM");
    if (options.Count) {
        add("Blank");
        add("Multi");
    }
    return line;
}

std::string certaintyExportLine(const TCandidateInfo& candidate, const CertaintyExportOptions& options, int levels,
    std::string_view separator, std::string_view decimalSeparator)
{
    const TExamScoreEntry& e = masterEntry(candidate);
    const TCertaintyMarkDetail& d = e.CMDetail();
    std::string line = exportTextValue(candidate.CandNo);
    const auto add = [&](const std::string& text) { line.append(separator).append(text); };
    if (options.Name) {
        const std::string name = exportTextValue(candidate.CandName);
        // A name holding the separator is quoted so that it stays one field: "Last, First" is
        // quoted in a comma-separated file but not in one using semicolons. The test for an empty
        // separator is needed because an empty text is found in every name.
        add(!separator.empty() && name.find(separator) != std::string::npos ? quotedExportText(name, "\"") : name);
    }
    if (options.Correct) {
        // Levels count from 1 and slot 0 is not exported, so the highest usable level is one less
        // than the array's size. With four slots, a request for 5 levels is cut to 3.
        levels = std::clamp(levels, 1, int(d.CorrectByLevel.size()) - 1);
        for (int l = 1; l <= levels; ++l)
            add(std::to_string(d.CorrectByLevel[std::size_t(l)]));
        for (int l = 1; l <= levels; ++l)
            add(std::to_string(d.WrongByLevel[std::size_t(l)]));
    }
    if (options.Percent)
        add(twoDecimals(e.Weighted, decimalSeparator));
    if (options.CM)
        add(twoDecimals(e.CMPercent, decimalSeparator));
    if (options.CMRaw)
        add(twoDecimals(d.CMRaw, decimalSeparator));
    if (options.Count) {
        add(std::to_string(d.BlankCount));
        add(std::to_string(d.MultipleCount));
    }
    return line;
}

bool RunCertaintyExport(ReportRunContext& context, const CertaintyExportRequest& request, MessageService& messages)
{
    Progress& progress = context.runProgress;
    progress.hint("Exporting ...");
    TCandReportList list;
    // The request counts its choices from 0 and the candidate list from 1, so 0 becomes 1 and an
    // out-of-range 5 becomes 3.
    ExportCandidates(context, list, std::uint8_t(std::clamp(request.choice, 0, 2) + 1), false);
    list.SetGroupField(0);
    // A sort order other than 1 means by number. Grouping and order are set before Sort() so that
    // they apply to it.
    list.SetSortOrder(request.sortOrder == 1 ? kSortByName : kSortByNumber);
    list.Sort();
    // The heading and the candidate lines share this one level count, which keeps their columns in
    // step.
    const int levels = scoring::certaintyLevels(context.sheet.Info);
    // The heading, if wanted, goes out first and then one line per candidate in sorted order. An
    // empty list still produces the heading.
    const bool written = saveExportFile(messages, request.exportFile, [&](ExportLineSink& out) {
        if (request.options.Headings)
            out.addLine(certaintyExportHeading(request.options, levels, request.listSeparator));
        for (std::size_t i = 0; i < list.Count(); ++i)
            out.addLine(certaintyExportLine(list[i], request.options, levels, request.listSeparator,
                request.decimalSeparator));
    });
    // A failed save returns before the completion hint and message, so neither appears for a file
    // that was not written.
    if (!written)
        return false;
    progress.hint("Export Complete.");
    messages.show(MessageType::Information, "Export Complete.\r\n\r\n" + request.exportFile.string(),
        {MessageButton::OK}, kNoHelpContext);
    return true;
}

} // namespace km
