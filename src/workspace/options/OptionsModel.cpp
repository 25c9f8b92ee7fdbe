// The options dialog's rules.
#include "workspace/options/OptionsModel.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/reporting/ReportOptions.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"

#include <algorithm>

namespace km {

namespace {

// One tag per certainty level; the first LevelCount characters are used, so three levels give
// "123".
constexpr std::string_view kLevelTags = "12345";

bool isListedWithoutReader(std::string_view name)
{
    return name != "tsScanner" && name != "tsCommunications";
}

// A whole number as the mark edits take it; nullopt for an empty edit, signs
// alone or a value beyond 32 bits.
std::optional<std::int32_t> wholeNumber(const std::string& text)
{
    // The character check keeps blanks and letters away from the parser. A sign in the wrong
    // place, as in "1-2", passes it and is left to parseIntStr.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsMarkCharacter))
        return std::nullopt;
    const auto value = parseIntStr(text);
    // The range is tested before the cast, which could not hold the value: 2147483648 is refused
    // instead of wrapping.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

OptionsInputProblem notANumber(std::string control, const std::string& text)
{
    return {std::move(control), "'" + text + "' is not a valid integer value."};
}

} // namespace

const std::vector<OptionsPage>& OptionsPages()
{
    static const std::vector<OptionsPage> pages{
        {"tsStartup", "Startup"},
        {"tsExamSettings", "Exam Settings"},
        {"tsCapture", "Capture"},
        {"tsDisplay", "Display"},
        {"tsFoldersAndFiles", "Folders/Files"},
        {"tsCalculations", "Calculations"},
        {"tsReporting", "Reporting"},
        {"tsSelfAssessment", "Certainty Marking"},
        {"tsDataCaptureMethod", "Data Capture Method"},
        {"tsScanner", "Scanner"},
        {"tsCommunications", "Communications"},
    };
    return pages;
}

// The results are indexes into OptionsPages, not places in the tree. With capture method 1 they
// run from 0 to 10, otherwise from 0 to 8, as the two reader pages stand last.
std::vector<std::size_t> ListedOptionsPages(std::uint8_t captureMethod)
{
    std::vector<std::size_t> listed;
    const auto& pages = OptionsPages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (captureMethod == 1 || isListedWithoutReader(pages[i].name))
            listed.push_back(i);
    return listed;
}

// Gives the page's index in OptionsPages, not its place in `listed`. A page left out of `listed`
// is not found even if its caption matches.
std::optional<std::size_t> FindOptionsPage(const std::vector<std::size_t>& listed, std::string_view caption)
{
    for (const auto page : listed)
        if (sameNameCaseBlind(OptionsPages().at(page).caption, caption))
            return page;
    return std::nullopt;
}

std::string FontSampleText(const TReportFont& font)
{
    auto text = std::to_string(font.Size) + " pt. " + font.Name;
    const auto styles = StrToFontStyles(font.Style);
    if (styles & fsBold)
        text += " Bold";
    if (styles & fsItalic)
        text += " Italic";
    return text;
}

std::filesystem::path FolderWithDelimiter(const std::filesystem::path& folder)
{
    auto text = folder.string();
    if (text.empty() || (text.back() != '/' && text.back() != '\\'))
        text += '/';
    return text;
}

bool IsMarkCharacter(char c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// Works level by level and stops at the first edit that is not a whole number. The settings then
// hold only what was read before it, so `problem` must be looked at before they are used.
CertaintyMarkResult AssembleCertaintyMarks(const CertaintyMarkEdits& edits)
{
    CertaintyMarkResult result;
    auto& cm = result.settings;
    // A level count of 1 is treated as 2, and the second pair of edits is then checked as well.
    cm.LevelCount = std::clamp(edits.levels, 2, kCertaintyLevelSlots);
    cm.LevelTags = std::string(kLevelTags.substr(0, static_cast<std::size_t>(cm.LevelCount)));
    cm.CorrectMarks.fill(0);
    cm.WrongMarks.fill(0);
    for (int level = 0; level < cm.LevelCount; ++level) {
        const auto at = static_cast<std::size_t>(level);
        // Edits are numbered from 1 and slots from 0: a bad correct mark in slot 0 is reported for
        // "edtCorrect1".
        const auto suffix = std::to_string(level + 1);
        const auto correct = wholeNumber(edits.correct[at]);
        if (!correct) {
            result.problem = notANumber("edtCorrect" + suffix, edits.correct[at]);
            return result;
        }
        const auto wrong = wholeNumber(edits.wrong[at]);
        if (!wrong) {
            result.problem = notANumber("edtWrong" + suffix, edits.wrong[at]);
            return result;
        }
        cm.CorrectMarks[at] = *correct;
        cm.WrongMarks[at] = *wrong;
    }
    cm.NoResponse = edits.noResponse;
    // The score is read only while its option is on. When it is off, the typed text is not checked
    // and the score keeps its initial value.
    if (edits.noResponse) {
        const auto score = wholeNumber(edits.noResponseScore);
        if (!score) {
            result.problem = notANumber("edtNoResponse", edits.noResponseScore);
            return result;
        }
        cm.NoResponseScore = *score;
    }
    cm.CorrectNoResponse = edits.correctNoResponse;
    if (edits.correctNoResponse) {
        const auto score = wholeNumber(edits.correctNoResponseScore);
        if (!score) {
            result.problem = notANumber("edtCorrectNoResponse", edits.correctNoResponseScore);
            return result;
        }
        cm.CorrectNoResponseScore = *score;
    }
    cm.MaxIncorrect = edits.maxIncorrect;
    cm.ShowRaw = edits.showRaw;
    return result;
}

// Works on its own copy and replaces only the level count and the marks; the no-response options,
// the maximum and the raw flag come back as given.
CertaintyMarkEdits DefaultCertaintyMarkEdits(CertaintyMarkEdits edits)
{
    const TCertaintyMarkSettings defaults;
    edits.levels = 3;
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        edits.correct[i] = std::to_string(defaults.CorrectMarks[i]);
        edits.wrong[i] = std::to_string(defaults.WrongMarks[i]);
    }
    return edits;
}

CaptureMethodSettings ReadCaptureMethodSettings(const std::filesystem::path& omrIniFile,
                                                const std::filesystem::path& importFolder)
{
    CaptureMethodSettings settings;
    // Set before the file is looked for, the import folder serves both as the result without a
    // file and as the default for a missing key.
    settings.ocrFolder = importFolder.string();
    settings.webexFolder = importFolder.string();
    const auto file = resolveExisting(omrIniFile);
    if (!file)
        return settings;
    const ini::IniFile omr(*file);
    // Clamped before narrowing to eight bits: 300 becomes 255, where a plain cast would give 44.
    settings.method = static_cast<std::uint8_t>(std::clamp(omr.readInteger("Capture", "Device", 1), 0, 255));
    settings.ocrFolder = omr.readString("OCR", "Folder", settings.ocrFolder);
    settings.webexFolder = omr.readString("Webex", "Folder", settings.webexFolder);
    return settings;
}

void WriteCaptureMethodSettings(const std::filesystem::path& omrIniFile, const CaptureMethodSettings& settings)
{
    std::filesystem::create_directories(omrIniFile.parent_path());
    // A file that resolveExisting finds is the one updated; only when it finds none is the given
    // path used.
    ini::IniFile omr(resolveExisting(omrIniFile).value_or(omrIniFile));
    omr.apply([&](ini::CustomIniFile& ini) {
        ini.writeInteger("Capture", "Device", settings.method);
        ini.writeString("OCR", "Folder", settings.ocrFolder);
        ini.writeString("Webex", "Folder", settings.webexFolder);
    });
}

// The steps run in order and a failure ends them: what earlier steps wrote stays written.
// Exceptions other than the two kinds caught here go on to the caller.
bool SaveOptionsSettings(TSystemRec& sys, const TReportOptions& itemAnalysis, const CaptureMethodSettings& capture,
                         const std::filesystem::path& omrIniFile, MessageService& messages)
{
    try {
        SaveDatabaseFolder(sys);
        // This comes after the database folder is saved and before SaveSettings, because the
        // settings file depends on that folder. The item-analysis options then go to the path that
        // sys holds afterwards.
        LocateSettingsFile(sys);
        SaveSettings(sys);
        ini::IniFile(sys.SettingsFile).apply([&](ini::CustomIniFile& ini) { itemAnalysis.SaveItemAnalysis(ini); });
        WriteCaptureMethodSettings(omrIniFile, capture);
        return true;
    } catch (const Error& e) {
        messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    } catch (const std::filesystem::filesystem_error& e) {
        messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    }
    return false;
}

} // namespace km
