// The report list rules of the report dialog.
#include "reports/printed/ReportTable.h"

#include "foundation/files/TvPathFunctions.h"
#include "model/sheet/SheetDef.h"
#include "reports/exports/CustomerFormats.h"
#include "reports/printed/CertaintyMarkingReport.h"
#include "reports/printed/CustomerReport.h"
#include "reports/printed/ReportRegistry.h"

namespace km {

namespace {

// The certainty marking report's list index; it is left out of the list on
// sheets without certainty marking.
constexpr int kCertaintyMarkingIndex = kCertaintyMarkingReport - 1;

} // namespace

int reportNumberOfIndex(int index, bool hasCertaintyMarking) noexcept
{
    int number = index + 1;
    // With the entry gone, index 5 still gives 6, but index 6 gives 8 and index 8 gives 10; 7 is
    // skipped.
    if (index >= kCertaintyMarkingIndex && !hasCertaintyMarking)
        ++number;
    return number;
}

int reportIndexOfNumber(int number, bool hasCertaintyMarking) noexcept
{
    int index = number - 1;
    // Without certainty marking, number 8 gives 7 - 1 = 6. Number 7 has no entry then and would
    // also give 6, so it must not be asked for.
    if (number > kCertaintyMarkingReport && !hasCertaintyMarking)
        --index;
    return index;
}

std::vector<ReportListEntry> reportListFor(const TReportList& reports, const TSheetDef& sheet)
{
    std::vector<ReportListEntry> entries;
    for (std::size_t i = 0; i < reports.Count(); ++i) {
        const std::string& caption = reports.Strings(i);
        // The entry is known by its exact caption, not by its place in the settings list.
        if (!sheet.Info.CM && caption == kCertaintyMarkingReportDefinition.caption)
            continue;
        entries.push_back({caption, 0});
    }
    // Only a customer report the program can draw is offered.
    if (sheet.CustomReport && customerReportOf(sheet) != CustomerReport::None)
        entries.push_back(
            {sheet.ReportDescription.empty() ? kCustomerReportDefinition.caption : sheet.ReportDescription, 0});
    // Numbers follow from final positions, so this runs after the removal and the append; until
    // then each entry holds 0. The customer entry gets 10 only when the other standard reports
    // precede it in order.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].number = reportNumberOfIndex(int(i), sheet.Info.CM);
    return entries;
}

ReportIndexSet disabledReports(const TSheetDef& sheet)
{
    ReportIndexSet set;
    if (sheet.HideCorrectAnswers) {
        // Indexes 0, 2 and 4 lie before the entry that can be missing, so they hold with or
        // without certainty marking.
        set.set(0);
        set.set(2);
        set.set(4);
    }
    return set;
}

bool reportAvailable(int index, int number, const ReportIndexSet& disabled, bool hasCandidates) noexcept
{
    // The range is checked first because test throws on a bad position, which would end the
    // program in a noexcept function.
    if (index >= 0 && index < int(disabled.size()) && disabled.test(std::size_t(index)))
        return false;
    const ReportDefinition* definition = FindReportDefinition(number);
    const bool needsCandidates = definition ? definition->needsCandidates : true;
    return hasCandidates || !needsCandidates;
}

std::vector<std::string> candidateChoiceItems(int number)
{
    const ReportDefinition* definition = FindReportDefinition(number);
    const CandidateChoiceItems items = definition ? definition->candidateItems : CandidateChoiceItems::Attended;
    if (items == CandidateChoiceItems::Registered)
        return {"Selected Candidates", "All Candidates"};
    // The position of a caption is the choice: selected first, all second, which
    // keptCandidateChoice relies on for its 0 and 1.
    std::vector<std::string> captions{"Selected Candidates who Attended", "All Candidates who Attended"};
    if (items == CandidateChoiceItems::AttendedOrAbsent) {
        captions.emplace_back("Selected Candidates including Absentees");
        captions.emplace_back("All Candidates including Absentees");
    }
    return captions;
}

int keptCandidateChoice(int previous, int itemCount, bool hasSelected) noexcept
{
    // Going from four items to two keeps choice 1 but drops choice 3, which falls back to 0 or 1.
    if (previous >= 0 && previous < itemCount)
        return previous;
    return hasSelected ? 0 : 1;
}

ReportOptionsKind reportOptionsDialog(int position, bool hasCertaintyMarking) noexcept
{
    const ReportDefinition* definition = FindReportDefinition(reportNumberOfIndex(position - 1, hasCertaintyMarking));
    return definition ? definition->options : ReportOptionsKind::None;
}

std::string reportShortName(int number, const TSheetDef& sheet)
{
    const ReportDefinition* definition = FindReportDefinition(number);
    if (definition && definition->shortName)
        return definition->shortName;
    return sheet.ReportShortName;
}

std::filesystem::path reportOutputFolder(const std::filesystem::path& lastReportFolder,
                                         const std::filesystem::path& responseFile)
{
    const std::filesystem::path folder = lastReportFolder.empty() ? responseFile.parent_path() : lastReportFolder;
    // With an error code, absolute reports a file system failure instead of throwing; the folder
    // is then returned as given.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal();
}

std::filesystem::path reportOutputFile(const std::filesystem::path& chosen, const std::filesystem::path& folder)
{
    // An empty choice stays empty rather than turning into the folder itself.
    if (chosen.empty() || chosen.is_absolute())
        return chosen;
    return (folder / chosen).lexically_normal();
}

std::filesystem::path defaultReportFileName(const std::filesystem::path& folder, const std::string& responseName,
    const std::string& shortName, const std::optional<std::string>& subTestText)
{
    std::string name = responseName + " " + shortName;
    if (subTestText)
        name += *subTestText;
    // Only the name is filtered, so the folder's separators stay; "Maths" and "response analysis"
    // give "Maths response analysis.pdf".
    return folder / (RemoveChars(name, 0, false) + ".pdf");
}

} // namespace km
