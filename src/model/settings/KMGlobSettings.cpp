// The keys of the settings file: read with their defaults, written in the
// order the file has always had them.
#include "model/settings/KMGlob.h"

#include "foundation/files/TvPathFunctions.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <limits>

namespace km {

namespace {

// Integers kept in narrow fields are held to the field's range, never wrapped.
std::uint8_t readByte(const ini::CustomIniFile& ini, std::string_view section, std::string_view key, std::uint8_t def)
{
    // Clamping comes before the cast because a bare cast would wrap: 300 in the file gives 255
    // here, not 44, and -1 gives 0.
    return static_cast<std::uint8_t>(std::clamp(ini.readInteger(section, key, def), 0, 255));
}

std::int16_t readInt16(const ini::CustomIniFile& ini, std::string_view section, std::string_view key, std::int16_t def)
{
    // The template argument is spelled out because the value is 32 bits wide and the two limits
    // are 16, so the compiler could not deduce one type for all three. A value of 40000 comes back
    // as 32767.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(ini.readInteger(section, key, def),
                                                              std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// Tells a missing key apart from an empty one. Only a missing key gives `def`; a key that is
// present but empty is still decoded and returned, so an emptied folder setting does not fall back
// to the default.
std::filesystem::path readFolder(const ini::CustomIniFile& ini, std::string_view key, const std::filesystem::path& def)
{
    if (!ini.valueExists("Folder", key))
        return def;
    // The file holds folders in the form PathEncode gives them in WriteSettingsKeys, so they must
    // pass through PathDecode here. The default is already a plain path and skips this step.
    return std::filesystem::path(PathDecode(ini.readString("Folder", key, "")));
}

// Builds four key names from the prefix: "Body" reads BodyFont, BodySize, BodyStyle and
// BodyColour. Only the default size differs between callers; the other defaults are shared by all
// report fonts.
void readFont(const ini::CustomIniFile& ini, const std::string& prefix, TReportFont& font, std::int32_t defaultSize)
{
    font.Name = ini.readString("Reporting", prefix + "Font", "Arial");
    font.Size = ini.readInteger("Reporting", prefix + "Size", defaultSize);
    font.Style = ini.readString("Reporting", prefix + "Style", "");
    font.Colour = ini.readInteger("Reporting", prefix + "Colour", 0);
}

// Must build the same four key names as readFont, or a saved font would come back as the defaults.
void writeFont(ini::CustomIniFile& ini, const std::string& prefix, const TReportFont& font)
{
    ini.writeString("Reporting", prefix + "Font", font.Name);
    ini.writeInteger("Reporting", prefix + "Size", font.Size);
    ini.writeString("Reporting", prefix + "Style", font.Style);
    ini.writeInteger("Reporting", prefix + "Colour", font.Colour);
}

// Reads File1 to File5 and closes any gaps: with only File1 and File3 present the list has two
// entries, and the next writeFileList stores the second one as File2.
void readFileList(const ini::CustomIniFile& ini, std::string_view section, std::vector<std::string>& list)
{
    // Entries are appended below, so without this a second read into the same record would add to
    // the old list instead of replacing it.
    list.clear();
    for (int i = 1; i <= 5; ++i) {
        auto name = ini.readString(section, "File" + std::to_string(i), "");
        if (!name.empty())
            list.push_back(std::move(name));
    }
}

// The first five entries; an empty entry is skipped but keeps its number.
void writeFileList(ini::CustomIniFile& ini, std::string_view section, const std::vector<std::string>& list)
{
    // The old section goes first; otherwise a list that shrank from four names to two would leave
    // File3 and File4 behind, and readFileList would bring them back.
    ini.eraseSection(section);
    // The limit of five matches the loop in readFileList; further entries stay in memory but are
    // not stored.
    for (std::size_t i = 0; i < list.size() && i < 5; ++i)
        if (!list[i].empty())
            ini.writeString(section, "File" + std::to_string(i + 1), list[i]);
}

// One tag character per certainty level, indexed from 0. It needs at least kCertaintyLevelSlots
// characters, since the level count may go up to that number.
constexpr std::string_view kLevelTags = "12345";

} // namespace

// Fills every mark slot, not just those in use. Keys count from 0 while tags count from 1: a Count
// of 3 reads Correct0 to Correct2 and Wrong0 to Wrong2 and gives the tags "123".
void ReadCertaintyMarkSettings(TCertaintyMarkSettings& cm, const ini::CustomIniFile& ini)
{
    constexpr std::string_view s = "Certainty Marking";
    // A freshly built record supplies the default marks of each level, so those numbers are kept
    // in one place, the type itself.
    const TCertaintyMarkSettings defaults;
    // A hand-edited count outside the five level slots is held to 2..5.
    cm.LevelCount = std::clamp(ini.readInteger(s, "Count", 3), 2, kCertaintyLevelSlots);
    // The loop appends one tag per level, so tags from an earlier read have to go first or "123"
    // would become "123123".
    cm.LevelTags.clear();
    // Slots at or above LevelCount are not touched by the loop. Resetting the whole arrays here
    // gives them default marks rather than values left from an earlier read, even when the file
    // holds keys for those levels.
    cm.CorrectMarks = defaults.CorrectMarks;
    cm.WrongMarks = defaults.WrongMarks;
    for (int i = 0; i < cm.LevelCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        cm.LevelTags += kLevelTags[at];
        cm.CorrectMarks[at] = ini.readInteger(s, "Correct" + std::to_string(i), defaults.CorrectMarks[at]);
        cm.WrongMarks[at] = ini.readInteger(s, "Wrong" + std::to_string(i), defaults.WrongMarks[at]);
    }
    cm.ShowRaw = ini.readBool(s, "Show Raw", false);
    cm.NoResponse = ini.readBool(s, "No Response", false);
    // The score counts only while its switch is on. With the switch off it becomes 0, whatever
    // score the file still holds, and the same goes for the correct-answer pair below.
    cm.NoResponseScore = cm.NoResponse ? ini.readInteger(s, "No Response Score", 0) : 0;
    cm.CorrectNoResponse = ini.readBool(s, "Correct No Response", false);
    cm.CorrectNoResponseScore = cm.CorrectNoResponse ? ini.readInteger(s, "Correct No Response Score", 0) : 0;
    cm.MaxIncorrect = ini.readInteger(s, "Max Incorrect", 10);
}

// The counterpart of ReadCertaintyMarkSettings; key names and the numbering from 0 must stay the
// same in both.
void WriteCertaintyMarkSettings(const TCertaintyMarkSettings& cm, ini::CustomIniFile& ini)
{
    constexpr std::string_view s = "Certainty Marking";
    // The same range as on reading, so the loop stays inside the mark arrays and the stored Count
    // is one the reader accepts unchanged. A LevelCount of 7 is stored as 5, while `cm` itself
    // keeps its 7.
    const int count = std::clamp(cm.LevelCount, 2, kCertaintyLevelSlots);
    ini.writeInteger(s, "Count", count);
    // Keys of higher levels already in the file stay as they are.
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ini.writeInteger(s, "Correct" + std::to_string(i), cm.CorrectMarks[at]);
        ini.writeInteger(s, "Wrong" + std::to_string(i), cm.WrongMarks[at]);
    }
    ini.writeBool(s, "Show Raw", cm.ShowRaw);
    ini.writeBool(s, "No Response", cm.NoResponse);
    // With the switch off the score key is left alone, so a score already in the file is not
    // overwritten with the 0 that the reader put in memory.
    if (cm.NoResponse)
        ini.writeInteger(s, "No Response Score", cm.NoResponseScore);
    ini.writeBool(s, "Correct No Response", cm.CorrectNoResponse);
    if (cm.CorrectNoResponse)
        ini.writeInteger(s, "Correct No Response Score", cm.CorrectNoResponseScore);
    ini.writeInteger(s, "Max Incorrect", cm.MaxIncorrect);
}

// The three default folders in `sys` must be set before this call, because they stand in for
// missing folder keys. The other settings read here take their defaults from the literals below,
// so values held before the call do not survive a missing key.
void ReadSettingsKeys(TSystemRec& sys, const ini::CustomIniFile& ini)
{
    sys.ResponseFolder = readFolder(ini, "Response Files", sys.DefaultResponseFolder);
    sys.ImportFolder = readFolder(ini, "Import Files", sys.DefaultImportFolder);
    sys.ItemVaultFolder = readFolder(ini, "IVLT Files", sys.DefaultItemVaultFolder);

    sys.UseShortNames = ini.readBool("Startup", "UseShortNames", false);
    sys.ReopenRecent = ini.readBool("Startup", "ReopenRecent", true);
    sys.SingleClickCand = ini.readBool("Startup", "SingleClickCand", true);
    sys.ShowTipAtStart = ini.readBool("Startup", "ShowTipAtStart", false);
    // Held to the 16-bit range by readInt16, as the field is narrower than the integer the file
    // can hold.
    sys.CandListOrder = readInt16(ini, "Startup", "CandListOrder", 0);
    sys.QueryOnExit = ini.readBool("Startup", "QueryOnExit", false);
    sys.AllowTestQns = ini.readBool("Startup", "AllowTestQns", true);
    sys.IncludeTestQns = ini.readBool("Startup", "IncludeTestQns", true);

    sys.CheckCorrectAnswers = ini.readBool("Exam", "CheckCorrectAnswers", false);
    sys.NegativeScoring = ini.readBool("Exam", "NegativeScoring", false);
    sys.NegativeZero = ini.readBool("Exam", "NegativeZero", false);
    sys.AllowNegativePercent = ini.readBool("Exam", "AllowNegativePercent", true);
    sys.DisableFirst = ini.readBool("Exam", "DisableFirst", true);

    sys.StopOnError = ini.readBool("Capture", "StopOnError", true);
    sys.StopOnMissing = ini.readBool("Capture", "StopOnMissing", false);
    sys.StopOnBlank = ini.readBool("Capture", "StopOnBlank", true);
    sys.AutoOverwrite = ini.readBool("Capture", "AutoOverwrite", false);
    sys.ShowScanSummary = ini.readBool("Capture", "ShowScanSummary", true);
    sys.RejectCandNoErrors = ini.readBool("Capture", "RejectCandNoErrors", false);
    // These two are byte fields and are held to 0..255; CandsWarning below is read without any
    // limit.
    sys.FirstMissing = readByte(ini, "Capture", "FirstMissing", 0);
    sys.PercentMissing = readByte(ini, "Capture", "PercentMissing", 0);
    sys.CandsWarning = ini.readInteger("Capture", "CandsWarning", 0);

    sys.CandNoLabel = ini.readString("Display", "CandNoLabel", "Candidate Number");
    sys.CandNameLabel = ini.readString("Display", "CandNameLabel", "Candidate Name");
    sys.ErrorColour = ini.readInteger("Display", "ErrorColour", 255);
    sys.AuditColour = ini.readInteger("Display", "AuditColour", 16711680);
    sys.QuickSearchMode = readByte(ini, "Display", "QuickSearchMode", 0);
    sys.QuickSearchText = ini.readString("Display", "QuickSearchText", "");
    sys.QuickSearchExactMatch = ini.readBool("Display", "QuickSearchExactMatch", false);
    sys.ShowResponsesAfterSearch = ini.readBool("Display", "ShowResponsesAfterSearch", true);
    sys.QuickSearchBackward = ini.readBool("Display", "QuickSearchBackward", false);
    sys.QuickSearchSelected = ini.readBool("Display", "QuickSearchSelected", false);

    sys.UserExtension = ini.readString("Files/Dirs", "UserExtension", "csv");
    sys.ExportExtension = ini.readString("Files/Dirs", "ExportExtension", "csv");
    sys.ForceExpExt = ini.readBool("Files/Dirs", "ForceExpExt", false);
    sys.ForceImport = ini.readBool("Files/Dirs", "ForceImport", false);
    sys.ParentDir = ini.readString("Files/Dirs", "ParentDir", "");
    sys.UseParentDir = ini.readBool("Files/Dirs", "UseParentDir", false);

    sys.TestNoLabel = ini.readString("Display", "Test No", "Exam Number");
    sys.TestDateLabel = ini.readString("Display", "Test Date", "Exam Date");
    sys.SubjectLabel = ini.readString("Display", "Subject", "Subject");

    sys.ReportHeader = ini.readString("Reporting", "Header", "Tollvane Kestramark Report");
    // The prefix "Header" makes HeaderFont, HeaderSize and so on, so it does not collide with the
    // plain "Header" key above, which holds the report's title text.
    readFont(ini, "Header", sys.HeaderFont, 12);
    readFont(ini, "Body", sys.BodyFont, 11);
    sys.ReportFooter = ini.readBool("Reporting", "ReportFooter", true);
    sys.OpenReportFiles = ini.readBool("Reporting", "OpenReportFiles", false);

    ReadCertaintyMarkSettings(sys.CertaintyMarkSettings, ini);

    // Both lists use the keys File1 to File5; only the section name keeps them apart.
    readFileList(ini, "MRU List", sys.MRUList);
    readFileList(ini, "Opened List", sys.OpenedList);
    sys.FormSettings.LoadFromIni(ini);
}

// Section and key names must match those in ReadSettingsKeys exactly, since a misspelt key would
// quietly read back as its default.
void WriteSettingsKeys(const TSystemRec& sys, ini::CustomIniFile& ini)
{
    // Folders are written even when they equal the defaults. From then on readFolder finds the
    // key, so a later change of the default folder no longer reaches this setting.
    ini.writeString("Folder", "Response Files", PathEncode(sys.ResponseFolder.string()));
    ini.writeString("Folder", "Import Files", PathEncode(sys.ImportFolder.string()));
    ini.writeString("Folder", "IVLT Files", PathEncode(sys.ItemVaultFolder.string()));

    ini.writeBool("Startup", "UseShortNames", sys.UseShortNames);
    ini.writeBool("Startup", "ReopenRecent", sys.ReopenRecent);
    ini.writeBool("Startup", "SingleClickCand", sys.SingleClickCand);
    ini.writeBool("Startup", "ShowTipAtStart", sys.ShowTipAtStart);
    ini.writeInteger("Startup", "CandListOrder", sys.CandListOrder);
    ini.writeBool("Startup", "QueryOnExit", sys.QueryOnExit);
    ini.writeBool("Startup", "AllowTestQns", sys.AllowTestQns);
    ini.writeBool("Startup", "IncludeTestQns", sys.IncludeTestQns);

    ini.writeBool("Exam", "CheckCorrectAnswers", sys.CheckCorrectAnswers);
    ini.writeBool("Exam", "NegativeScoring", sys.NegativeScoring);
    ini.writeBool("Exam", "NegativeZero", sys.NegativeZero);
    ini.writeBool("Exam", "AllowNegativePercent", sys.AllowNegativePercent);
    ini.writeBool("Exam", "DisableFirst", sys.DisableFirst);

    ini.writeBool("Capture", "StopOnError", sys.StopOnError);
    ini.writeBool("Capture", "StopOnMissing", sys.StopOnMissing);
    ini.writeBool("Capture", "StopOnBlank", sys.StopOnBlank);
    ini.writeBool("Capture", "AutoOverwrite", sys.AutoOverwrite);
    ini.writeBool("Capture", "ShowScanSummary", sys.ShowScanSummary);
    ini.writeBool("Capture", "RejectCandNoErrors", sys.RejectCandNoErrors);
    ini.writeInteger("Capture", "FirstMissing", sys.FirstMissing);
    ini.writeInteger("Capture", "PercentMissing", sys.PercentMissing);
    ini.writeInteger("Capture", "CandsWarning", sys.CandsWarning);

    ini.writeString("Display", "CandNoLabel", sys.CandNoLabel);
    ini.writeString("Display", "CandNameLabel", sys.CandNameLabel);
    ini.writeInteger("Display", "ErrorColour", sys.ErrorColour);
    ini.writeInteger("Display", "AuditColour", sys.AuditColour);
    ini.writeInteger("Display", "QuickSearchMode", sys.QuickSearchMode);
    ini.writeString("Display", "QuickSearchText", sys.QuickSearchText);
    ini.writeBool("Display", "QuickSearchExactMatch", sys.QuickSearchExactMatch);
    ini.writeBool("Display", "ShowResponsesAfterSearch", sys.ShowResponsesAfterSearch);
    ini.writeBool("Display", "QuickSearchBackward", sys.QuickSearchBackward);
    ini.writeBool("Display", "QuickSearchSelected", sys.QuickSearchSelected);

    ini.writeString("Files/Dirs", "UserExtension", sys.UserExtension);
    ini.writeString("Files/Dirs", "ExportExtension", sys.ExportExtension);
    ini.writeBool("Files/Dirs", "ForceExpExt", sys.ForceExpExt);
    ini.writeBool("Files/Dirs", "ForceImport", sys.ForceImport);
    // This key belongs to the Display section, where ReadSettingsKeys looks for it, although its
    // neighbours here go to Files/Dirs.
    ini.writeString("Display", "Test No", sys.TestNoLabel);
    ini.writeString("Files/Dirs", "ParentDir", sys.ParentDir);
    ini.writeBool("Files/Dirs", "UseParentDir", sys.UseParentDir);

    ini.writeString("Reporting", "Header", sys.ReportHeader);
    writeFont(ini, "Header", sys.HeaderFont);
    writeFont(ini, "Body", sys.BodyFont);
    ini.writeBool("Reporting", "ReportFooter", sys.ReportFooter);
    ini.writeBool("Reporting", "OpenReportFiles", sys.OpenReportFiles);

    WriteCertaintyMarkSettings(sys.CertaintyMarkSettings, ini);

    sys.FormSettings.SaveToIni(ini);
    // Unlike the single keys above, each list replaces its whole section, so anything else stored
    // in these two sections is lost on writing.
    writeFileList(ini, "MRU List", sys.MRUList);
    writeFileList(ini, "Opened List", sys.OpenedList);
}

} // namespace km
