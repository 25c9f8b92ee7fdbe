// The rules of the options dialog that need no window: its pages and which
// of them the tree lists, the font sample text, the certainty-marking edits
// checked and assembled, the capture method of the reader settings file, and
// saving the settings when the dialog is confirmed.
#pragma once

#include "model/settings/KMGlob.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
struct TReportOptions;

struct OptionsPage {
    const char* name;    // the page's object name, also its help subject
    const char* caption; // as the tree shows it, without "&"
};

// Every page in the dialog's order.
const std::vector<OptionsPage>& OptionsPages();
// The pages the tree lists: "Scanner" and "Communications" only while the
// capture method is 1 (an OMR reader).
std::vector<std::size_t> ListedOptionsPages(std::uint8_t captureMethod);
// The listed page whose caption equals `caption` without regard to case.
std::optional<std::size_t> FindOptionsPage(const std::vector<std::size_t>& listed, std::string_view caption);

// size + " pt. " + name, then " Bold" and " Italic" for those styles.
std::string FontSampleText(const TReportFont& font);

// A folder as the settings keep it: with a trailing delimiter.
std::filesystem::path FolderWithDelimiter(const std::filesystem::path& folder);

// The certainty-marking page as typed.
struct CertaintyMarkEdits {
    int levels = 3;
    std::array<std::string, kCertaintyLevelSlots> correct;
    std::array<std::string, kCertaintyLevelSlots> wrong;
    bool noResponse = false;
    std::string noResponseScore;
    bool correctNoResponse = false;
    std::string correctNoResponseScore;
    int maxIncorrect = 10;
    bool showRaw = false;
};

// A value the operator must correct before the options are stored.
struct OptionsInputProblem {
    std::string control; // object name of the edit at fault
    std::string message;
};

// The settings the edits give: levels from `levels` on are 0, the tags
// follow the level count. A mark or score that is not a whole number is a
// problem naming its edit, and nothing is assembled.
struct CertaintyMarkResult {
    TCertaintyMarkSettings settings;
    std::optional<OptionsInputProblem> problem;
};
CertaintyMarkResult AssembleCertaintyMarks(const CertaintyMarkEdits& edits);
// Three levels, correct 1, 2, 3 and incorrect 0, -1, -2.
CertaintyMarkEdits DefaultCertaintyMarkEdits(CertaintyMarkEdits edits);
// The keys a mark edit takes: digits, "+" and "-".
bool IsMarkCharacter(char c) noexcept;

// [Capture] Device, [OCR] Folder and [Webex] Folder of the reader settings file.
struct CaptureMethodSettings {
    std::uint8_t method = 1;
    std::string ocrFolder;
    std::string webexFolder;
};
// Device 1 and both folders the import folder when the file or a key is missing.
CaptureMethodSettings ReadCaptureMethodSettings(const std::filesystem::path& omrIniFile,
                                                const std::filesystem::path& importFolder);
void WriteCaptureMethodSettings(const std::filesystem::path& omrIniFile, const CaptureMethodSettings& settings);

// After OK: the definitions file's database folder, the settings file found
// again for it, the settings with the item-analysis options, and the capture
// method in the reader settings file. False, after telling the operator,
// when a file could not be written.
bool SaveOptionsSettings(TSystemRec& sys, const TReportOptions& itemAnalysis, const CaptureMethodSettings& capture,
                         const std::filesystem::path& omrIniFile, MessageService& messages);

} // namespace km
