// Loading and saving the Performance Breakdown options.
#include "reports/printed/breakdown/BreakdownOptions.h"

#include "foundation/controls/Tools.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cctype>

namespace km {

namespace {

// Moves the breakdown options between the settings file and a TBreakdownOptions. Loading gives
// every key a fallback, forces out-of-range numbers back to a usable value and swaps empty
// templates for the built-in ones, so the struct it fills can be used without further checks on
// those fields. Saving writes the fields back under the same key names, which must therefore stay
// identical in both functions. The helpers between them name the comparison groups, convert line
// breaks to and from their stored tag, and find the class field in the sheet definition.
constexpr std::string_view kSection = "Performance Breakdown";
constexpr std::string_view kGradesSection = "Performance Breakdown Grades";
constexpr std::string_view kNewLineTag = "{NewLine}";

// Groups in the order the dialog writes their keys (User43 before User421).
constexpr std::array<int, kComparisonGroups> kSaveOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15};

// The cast matters: std::tolower is undefined for negative values, which a plain char can hold for
// non-ASCII text.
char lowered(char c) noexcept { return char(std::tolower(static_cast<unsigned char>(c))); }

std::size_t findCaseBlind(std::string_view text, std::string_view what, std::size_t from)
{
    if (what.size() > text.size())
        return std::string_view::npos;
    // The bound is a sum, not a difference, so it cannot wrap below zero. With 12 characters of
    // text and the 9-character tag, the last start tried is 3.
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (std::equal(what.begin(), what.end(), text.begin() + std::ptrdiff_t(i),
                [](char a, char b) { return lowered(a) == lowered(b); }))
            return i;
    return std::string_view::npos;
}

// Treats an empty stored value like a missing key, which the reader's own fallback would not
// cover.
std::string orDefault(std::string value, std::string_view fallback)
{
    return value.empty() ? std::string(fallback) : value;
}

} // namespace

// These constants are visible to other files only because the header declares them extern; a const
// at namespace scope is otherwise local to its file.
const std::string_view kDefaultSubHeader =
    "{Style Font=Arial,Size=18,Bold=1,Y=2.3,Tabs=3;4}{NewLine}{Style Size=15,Underline=1}{ExamName}"
    "{Style Size=12,Bold=0,Underline=0}{NewLine}{NewLine}{Tab}Date:{Tab}{ExamDate}{NewLine}{NewLine}"
    "{Tab}Candidate Name:{Tab}{CandidateName}{NewLine}{NewLine}{Tab}Candidate Number:{Tab}{CandidateNumber}"
    "{NewLine}{NewLine}";
const std::string_view kDefaultSubSubjectHeader =
    "{Style Tabs=4;0.4/1;0.4/0;0.4/2}{NewLine}{Style Underline=1}{Tab}Subject{Tab}Score{Style Underline=0}"
    "{NewLine}{NewLine}";
const std::string_view kDefaultSubSubject = "{Tab}{ExamLevel}{ExamName}{Tab}{RawScore}{Tab}out of{Tab}{MaxScore}";
const std::string_view kDefaultSubFooter = "{Style Y=9.5}Director of Examinations{NewLine}{NewLine}"
                                           "{Style Italic=1}Please note this is not the certificate.{Style Italic=0}";

// The lines have the same "grade=text" shape as the stored section, so saving can split them like
// any others.
std::vector<std::string> DefaultGradeTexts()
{
    return {"Default=Your scores are as follows:",
        "Passed=I am delighted to inform you that you have {Style Bold=1}PASSED{Style Bold=0} the {ExamName}."
        "{NewLine}Your scores are as follows:",
        "Failed=I regret to inform you that you have {Style Bold=1}FAILED{Style Bold=0} the {ExamName}."
        "{NewLine}Your scores are as follows:"};
}

// Walks the bits from field 4 down to 1 and appends a digit for each one set. Group 5 (binary
// 0101) gives "User31", group 12 (1100) gives "User43".
std::string ComparisonGroupKey(int group)
{
    if (group == 0)
        return "AllCands";
    std::string key = "User";
    for (int field = 4; field >= 1; --field)
        if (group & (1 << (field - 1)))
            key += char('0' + field);
    return key;
}

// Stops at the highest bit set: group 6 (binary 0110) gives 3.
int ComparisonGroupHighestField(int group) noexcept
{
    for (int field = 4; field >= 1; --field)
        if (group & (1 << (field - 1)))
            return field;
    return 0;
}

int TBreakdownOptions::legendCount() const noexcept
{
    return int(std::count(Groups.begin(), Groups.end(), true));
}

std::string NewLineTagsToBreaks(std::string_view text)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = findCaseBlind(text, kNewLineTag, 0); at != std::string_view::npos;
         at = findCaseBlind(text, kNewLineTag, from)) {
        out.append(text.substr(from, at - from));
        out += '\n';
        // Skips the whole tag as found in the text, so the search resumes after it and the tag's
        // characters are not copied.
        from = at + kNewLineTag.size();
    }
    // Copies what follows the last tag, or the whole text when there is no tag.
    out.append(text.substr(from));
    return out;
}

std::string BreaksToNewLineTags(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "\r\n" pair must give one tag, not two, while a lone "\r" still gives its own.
        // "a\r\n\nb" becomes "a{NewLine}{NewLine}b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the "\n" that follows writes the tag
        if (text[i] == '\n' || text[i] == '\r')
            out += kNewLineTag;
        else
            out += text[i];
    }
    return out;
}

int BreakdownClassField(const TSheetDef& sheet) noexcept
{
    // The loop runs on after a match, so a later Narrative field replaces an earlier one.
    int field = -1;
    for (std::size_t i = 0; i < sheet.Info.Lookups.size(); ++i)
        if (sheet.Info.Lookups[i].Narrative)
            field = int(i) + 1;
    return field;
}

void LoadBreakdownOptions(const ini::CustomIniFile& settings, const TSheetDef& sheet, TBreakdownOptions& options)
{
    // A default-constructed set supplies the label fallbacks, which keeps their wording in the
    // struct alone.
    const TBreakdownOptions defaults;
    const auto text = [&](std::string_view key, const std::string& fallback) {
        return settings.readString(kSection, key, fallback);
    };
    const auto flag = [&](std::string_view key, bool fallback) { return settings.readBool(kSection, key, fallback); };
    const int order = settings.readInteger(kSection, "Order", 0);
    // Only 1 and 3 pass; 2, negative or larger numbers become 0 before the narrowing to eight bits
    // could turn them into something else.
    options.Order = std::uint8_t(order == 1 || order == 3 ? order : 0);
    options.ShowOrgHeader = flag("ShowOrgHeader", true);
    // With nothing stored, only group 0, all candidates, is switched on.
    for (int group = 0; group < kComparisonGroups; ++group)
        options.Groups[std::size_t(group)] = flag(ComparisonGroupKey(group), group == 0);
    options.Logo = text("Logo", "");
    options.Title = text("Title", "");
    const int style = settings.readInteger(kSection, "Report Style", kBreakdownTabular);
    // The style must lie from 0 to 4; a stored 5 falls back to tabular.
    options.ReportStyle = style >= 0 && style < kBreakdownStyleCount ? style : kBreakdownTabular;
    const int score = settings.readInteger(kSection, "Candidate Score", 1);
    options.CandidateScore = score >= 0 && score <= 2 ? score : 1;
    options.ClassReport = flag("Class Report", false);
    // Derived from the sheet on each load and not written by the save, so it follows changes to
    // the sheet's fields.
    options.ClassField = BreakdownClassField(sheet);
    options.ClassNo = text("Class No", "");
    options.ExamQnNos = flag("Exam Qn Nos", false);
    options.ShowCorrectAnswers = flag("Show Correct Answers", false);
    options.ShowCandidateName = flag("Show Candidate Name", true);
    options.MaximumScoreLabel = text("Maximum Score", defaults.MaximumScoreLabel);
    options.MeanScoreLabel = text("Mean Score", defaults.MeanScoreLabel);
    options.DeviationLabel = text("Standard Deviation", defaults.DeviationLabel);
    options.YourScoreLabel = text("Your Score", defaults.YourScoreLabel);
    options.QuestionLabel = text("Question", defaults.QuestionLabel);
    // A template saved as empty comes back as the default on the next load, so these four cannot
    // be kept blank.
    options.SubHeader = orDefault(text("SubHeader", ""), kDefaultSubHeader);
    options.SubFooter = orDefault(text("SubFooter", ""), kDefaultSubFooter);
    options.SubSubjectHeader = orDefault(text("SubSubjectHeader", ""), kDefaultSubSubjectHeader);
    options.SubSubject = orDefault(text("SubSubject", ""), kDefaultSubSubject);
    options.Grades = settings.readSectionValues(kGradesSection);
    // The default grade texts apply only when the section yields no lines at all; a partly filled
    // section is not topped up.
    if (options.Grades.empty())
        options.Grades = DefaultGradeTexts();
    options.SubIncludeTotal = flag("SubIncludeTotal", false);
    options.SubIncludeZero = flag("SubIncludeZero", true);
    // Comes from another section, and SaveBreakdownOptions does not write it back.
    options.StandardDeviation = settings.readBool("ItemAnalysis", "StandardDeviation", false);
}

void SaveBreakdownOptions(ini::CustomIniFile& settings, const TBreakdownOptions& options)
{
    settings.apply([&](ini::CustomIniFile& ini) {
        ini.writeInteger(kSection, "Order", options.Order);
        ini.writeBool(kSection, "ShowOrgHeader", options.ShowOrgHeader);
        // The loop follows kSaveOrder, which must list each group exactly once or a key would be
        // left unwritten.
        for (const int group : kSaveOrder)
            ini.writeBool(kSection, ComparisonGroupKey(group), options.Groups[std::size_t(group)]);
        ini.writeString(kSection, "Logo", options.Logo);
        ini.writeString(kSection, "Title", options.Title);
        ini.writeInteger(kSection, "Report Style", options.ReportStyle);
        ini.writeInteger(kSection, "Candidate Score", options.CandidateScore);
        ini.writeBool(kSection, "Class Report", options.ClassReport);
        ini.writeString(kSection, "Class No", options.ClassNo);
        ini.writeBool(kSection, "Exam Qn Nos", options.ExamQnNos);
        ini.writeBool(kSection, "Show Correct Answers", options.ShowCorrectAnswers);
        ini.writeBool(kSection, "Show Candidate Name", options.ShowCandidateName);
        ini.writeString(kSection, "Maximum Score", options.MaximumScoreLabel);
        ini.writeString(kSection, "Mean Score", options.MeanScoreLabel);
        ini.writeString(kSection, "Standard Deviation", options.DeviationLabel);
        ini.writeString(kSection, "Your Score", options.YourScoreLabel);
        ini.writeString(kSection, "Question", options.QuestionLabel);
        ini.writeString(kSection, "SubHeader", options.SubHeader);
        ini.writeString(kSection, "SubFooter", options.SubFooter);
        // Clears the old section first; otherwise grades removed from the list would remain in the
        // file and return on the next load.
        ini.eraseSection(kGradesSection);
        for (const std::string& line : options.Grades) {
            // Only the first "=" separates, so "Passed=Score=5" stores "Score=5" under "Passed".
            // Without one, find returns npos, substr takes the whole line as the grade, and its
            // text is stored empty.
            const std::size_t eq = line.find('=');
            const std::string grade = TrimStr(line.substr(0, eq));
            // A line with no grade name, such as a blank one, has no key to be stored under and is
            // dropped.
            if (!grade.empty())
                ini.writeString(kGradesSection, grade, eq == std::string::npos ? "" : line.substr(eq + 1));
        }
        ini.writeString(kSection, "SubSubjectHeader", options.SubSubjectHeader);
        ini.writeString(kSection, "SubSubject", options.SubSubject);
        ini.writeBool(kSection, "SubIncludeTotal", options.SubIncludeTotal);
        ini.writeBool(kSection, "SubIncludeZero", options.SubIncludeZero);
    });
}

} // namespace km
