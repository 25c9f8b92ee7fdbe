// The settings record of the program: installation folders, the operator's
// preferences, recent and open files, command-line switches, and the
// certainty-marking settings; with the settings and definitions files.
#pragma once

#include "foundation/controls/FormSettings.h"
#include "model/reporting/ReportList.h"
#include "model/sheet/SheetDef.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class Clock;
class KeyState;
class MessageService;
class FolderPicker;
namespace ini {
class CustomIniFile;
}

// A report font as the settings file keeps it: style in the font-style text
// ("Bold;Italic;"), colour as the classic 0x00BBGGRR number.
struct TReportFont {
    std::string Name = "Arial";
    std::int32_t Size = 11;
    std::string Style;
    std::int32_t Colour = 0;
    bool operator==(const TReportFont&) const = default;
};

inline constexpr int kCertaintyLevelSlots = 5;

struct TCertaintyMarkSettings {
    std::int32_t LevelCount = 3;  // 2 to 5
    std::string LevelTags = "123"; // the first LevelCount characters of "12345"
    std::array<std::int32_t, kCertaintyLevelSlots> CorrectMarks{1, 2, 3, 0, 0}; // least sure first
    std::array<std::int32_t, kCertaintyLevelSlots> WrongMarks{0, -1, -2, 0, 0};
    bool ShowRaw = false;
    bool NoResponse = false;
    std::int32_t NoResponseScore = 0;
    bool CorrectNoResponse = false;
    std::int32_t CorrectNoResponseScore = 0;
    std::int32_t MaxIncorrect = 10;
    bool operator==(const TCertaintyMarkSettings&) const = default;
};

using TSheetRegistry = TObjectStringList<TSheetsRegistered>;

// Created by start-up and handed to whatever needs it; the model reads no
// hidden global copy.
struct TSystemRec {
    TSystemRec();
    TSystemRec(const TSystemRec&) = delete;
    TSystemRec& operator=(const TSystemRec&) = delete;

    std::filesystem::path SettingsFile;    // "Kestramark.ini"
    std::filesystem::path DefinitionsFile; // "Kestramark.def"
    std::filesystem::path DatabaseFolder;  // ends with a separator once chosen
    bool Upgraded = false;
    std::filesystem::path ResponseFolder;
    std::filesystem::path DefaultDataFolder;
    std::filesystem::path DefaultImportFolder;
    std::filesystem::path DefaultResponseFolder;
    std::filesystem::path DefaultItemVaultFolder;
    std::filesystem::path ImportFolder;
    std::filesystem::path ItemVaultFolder;
    bool RepairMode = false;
    bool UseShortNames = false;
    bool ReopenRecent = true;
    bool SingleClickCand = true;
    bool CheckCorrectAnswers = false;
    bool ShowTipAtStart = false;
    std::int16_t CandListOrder = 0;
    bool QueryOnExit = false;
    bool StopOnError = true;
    bool StopOnMissing = false;
    bool StopOnBlank = true;
    bool DisableFirst = true;
    std::uint8_t PercentMissing = 0;
    std::uint8_t FirstMissing = 0;
    bool RejectCandNoErrors = false;
    bool AutoOverwrite = false;
    bool AllowNegativePercent = true;
    std::string CandNoLabel = "Candidate Number";
    std::string CandNameLabel = "Candidate Name";
    std::int32_t ErrorColour = 255;
    std::int32_t AuditColour = 16711680;
    std::string ParentDir;
    bool UseParentDir = false;
    bool ReportFooter = true;
    bool OpenReportFiles = false;
    std::string UserExtension = "csv";
    std::string ExportExtension = "csv";
    std::string ReportHeader = "Tollvane Kestramark Report";
    TReportFont HeaderFont;
    TReportFont BodyFont;
    std::int32_t ReportCount = 0;
    TReportList Reports;
    TSheetRegistry SheetRegistry;
    std::vector<std::string> MRUList;    // most recent first
    std::vector<std::string> OpenedList; // most recent first
    std::vector<std::string> Switches;   // line 0 the program, then one per switch
    std::int32_t CandsWarning = 0;
    bool AllowTestQns = true;
    bool IncludeTestQns = true;
    bool ForceImport = false;
    bool ForceExpExt = false;
    bool ShowScanSummary = true;
    std::string TestNoLabel = "Exam Number";
    std::string TestDateLabel = "Exam Date";
    std::string SubjectLabel = "Subject";
    bool NegativeScoring = false;
    bool NegativeZero = false;
    std::uint8_t QuickSearchMode = 0;
    std::string QuickSearchText;
    bool QuickSearchExactMatch = false;
    bool ShowResponsesAfterSearch = true;
    bool QuickSearchBackward = false;
    bool QuickSearchSelected = false;
    TFormSettingsList FormSettings; // section "Form"

    TCertaintyMarkSettings CertaintyMarkSettings;
};

// What start-up does after the settings record was set up.
enum class StartupOutcome {
    Continue,
    EndProgram, // the operator cancelled the database folder prompt: exit with code 0
};

// The operator-facing services the settings code uses.
struct SettingsServices {
    MessageService& messages;
    FolderPicker& folderPicker;
    const KeyState& keys;
};

// Sets up the record: lists, the form-settings section "Form", the default
// data folder, the definitions file (found or placed), the database folder
// (asked for while it does not exist) and the settings file; splits `args`
// (argv) into Switches.
StartupOutcome InitSystemRec(TSystemRec& sys, const std::vector<std::string>& args, SettingsServices services);

// Reads [Folder] Database from the definitions file and asks for a folder
// until it exists; EndProgram when the operator cancels.
StartupOutcome LoadDatabaseFolder(TSystemRec& sys, SettingsServices services);
void LocateSettingsFile(TSystemRec& sys);
void SaveDatabaseFolder(TSystemRec& sys);
// Copies data files out of program and system folders once (see the .cpp).
void MigrateDataFolders(TSystemRec& sys, MessageService& messages);
void LoadSettings(TSystemRec& sys, SettingsServices services);
void SaveSettings(const TSystemRec& sys);

// The settings keys on their own, for reading or writing another INI text.
void ReadSettingsKeys(TSystemRec& sys, const ini::CustomIniFile& ini);
void WriteSettingsKeys(const TSystemRec& sys, ini::CustomIniFile& ini);
void ReadCertaintyMarkSettings(TCertaintyMarkSettings& settings, const ini::CustomIniFile& ini);
void WriteCertaintyMarkSettings(const TCertaintyMarkSettings& settings, ini::CustomIniFile& ini);

void AddToOpenedList(TSystemRec& sys, const std::string& fileName);
void RemoveFromOpenedList(TSystemRec& sys, const std::string& fileName);

// The switches of a command line: line 0 the program path, then one line per
// argument that starts with "-" or "/" followed by a letter (the prefix
// dropped); "/d" takes the next argument with it ("d FILE"). An argument
// starting with "/" that holds a further "/" is an absolute file name, not a
// switch. Plain arguments (file names) are not switches.
std::vector<std::string> SplitSwitches(const std::vector<std::string>& args);
bool HasSwitch(const TSystemRec& sys, std::string_view name);

// The path begins with the expanded %ProgramFiles% or %SystemRoot% (exact,
// case-sensitive prefix).
bool IsInProgramOrSystemFolder(const std::filesystem::path& path);

// The tips file "kmtips.tpf": in the common data folder, else in the program
// folder; empty when in neither.
std::filesystem::path TipsFileName();

// The name up to and including its first ".", or the whole name without one.
std::string FileNameUpToDot(std::string_view fileName);

// A new record id: the time of day as a fraction of a day times 10^7, to the
// nearest integer, 0 and 1 both giving 1. An id that `taken` reports in use,
// or that this process handed out before, is stepped over to the next free
// value (wrapping within 1..10^7).
std::int32_t NewTimeBasedId(const Clock& clock, const std::function<bool(std::int32_t)>& taken = {});

// Strict conversion of the whole text (blanks around it allowed).
bool TryParseFloat(std::string_view text, double& value);

// At least one "0" and none of the digits 1 to 9, the letters or "<" and ">":
// the number that marks the sheet with the correct answers.
bool IsCorrectAnswersSheetNumber(std::string_view candidateNo);

} // namespace km
