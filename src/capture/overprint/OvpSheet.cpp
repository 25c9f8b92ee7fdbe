/*
 * Reads the alignment settings of a pre-printed sheet from an INI file and checks that they can be
 * used. Loading by program file first completes the INI file's path, then searches the numbered
 * sections for the wanted description, reads the match over the current settings and validates the
 * result. Values already in the object serve as defaults for the read, so what it held before
 * loading can show through. Paper sizes supply width and length where the section stores zero, and
 * stored enumeration values out of range become "none" so that validation reports them.
 */
#include "capture/overprint/OvpSheet.h"

#include "foundation/services/MessageService.h"
#include "platform/ini/IniFile.h"

namespace km {

// A4 is 210 x 297 mm, which at 25.4 mm to the inch gives 8.27 x 11.69 inches. Custom and missing
// sizes have no table entry and yield zero.
PaperExtent paperExtent(TPaperSize size) noexcept
{
    switch (size) {
    case TPaperSize::psA4:
        return {827, 1169};
    case TPaperSize::psA5:
        return {583, 827};
    case TPaperSize::psNone:
    case TPaperSize::psCustom:
        break;
    }
    return {0, 0};
}

// Overwrites width and length as well: choosing psCustom sets both to 0, so a custom size has to
// be assigned after this call.
void TOverprintSheet::SetPaperSize(TPaperSize size)
{
    PaperSize = size;
    const PaperExtent extent = paperExtent(size);
    SheetWidth = extent.width;
    SheetLength = extent.length;
}

// For a program /opt/scan/app.exe, an empty name gives /opt/scan/app.ini and "sheets" gives
// /opt/scan/sheets.ini. A name ending in a folder separator has no file name either and also gives
// the program's own INI file.
std::filesystem::path TOverprintSheet::IniFileName(const std::filesystem::path& programFile) const
{
    std::filesystem::path file(SheetIniFile);
    if (!file.has_filename())
        return std::filesystem::path(programFile).replace_extension(".ini");
    // Appends to the name itself; the slash operator would add a path component instead.
    if (!file.has_extension())
        file += ".ini";
    // Only a bare file name moves to the program's folder; a relative path with a folder of its
    // own stays relative.
    if (!file.has_parent_path())
        file = programFile.parent_path() / file;
    return file;
}

namespace {

// A stored enumeration outside its range reads as the "none" value, which
// validation then refuses, instead of an undefined value.
TPaperSize paperFromInt(std::int32_t value)
{
    // The upper bound is psCustom, the last enumerator, and has to grow with the enumeration. A
    // stored 4 reads as psNone.
    return value >= 0 && value <= 3 ? TPaperSize(value) : TPaperSize::psNone;
}

TMarkStyle markStyleFromInt(std::int32_t value)
{
    return value >= 0 && value <= 2 ? TMarkStyle(value) : TMarkStyle::msNone;
}

// Each read passes the field's present value as the default, so a key absent from the section
// leaves that setting alone.
void readSection(const ini::CustomIniFile& ini, const std::string& s, TOverprintSheet& sheet)
{
    sheet.PaperSize = paperFromInt(ini.readInteger(s, "Paper Size", std::int32_t(sheet.PaperSize)));
    const PaperExtent extent = paperExtent(sheet.PaperSize);
    sheet.SheetWidth = ini.readInteger(s, "Sheet Width", sheet.SheetWidth);
    // A stored zero means the size from the paper table, such as 827 for A4. For custom paper the
    // table gives zero as well, which validation then reports.
    if (sheet.SheetWidth == 0)
        sheet.SheetWidth = extent.width;
    sheet.SheetLength = ini.readInteger(s, "Sheet Length", sheet.SheetLength);
    if (sheet.SheetLength == 0)
        sheet.SheetLength = extent.length;
    sheet.MarkStyle = markStyleFromInt(ini.readInteger(s, "Mark Style", std::int32_t(sheet.MarkStyle)));
    sheet.CTrackRight = ini.readBool(s, "Clock Track Right", sheet.CTrackRight);
    sheet.UseTracks = ini.readBool(s, "Use Tracks", sheet.UseTracks);
    sheet.UseLPitch = ini.readBool(s, "Use Line Pitch", sheet.UseLPitch);
    sheet.TracksPI = ini.readInteger(s, "Tracks Per Inch", sheet.TracksPI);
    sheet.LPitchPI = ini.readInteger(s, "Line Pitch Per Inch", sheet.LPitchPI);
    sheet.OMRMarkWidth = ini.readInteger(s, "OMR Mark Width", sheet.OMRMarkWidth);
    sheet.OMRMarkHeight = ini.readInteger(s, "OMR Mark Height", sheet.OMRMarkHeight);
    sheet.PrimaryTop = ini.readInteger(s, "Primary Top", sheet.PrimaryTop);
    sheet.PrimaryLeft = ini.readInteger(s, "Primary Left", sheet.PrimaryLeft);
    sheet.PrimaryTrack = ini.readInteger(s, "Primary Track", sheet.PrimaryTrack);
    sheet.PrimaryLine = ini.readInteger(s, "Primary Line", sheet.PrimaryLine);
    sheet.SecondaryAcross = ini.readBool(s, "Secondary Across", sheet.SecondaryAcross);
    sheet.SecondaryPos = ini.readInteger(s, "Secondary Distance", sheet.SecondaryPos);
    sheet.TertiaryAcross = ini.readInteger(s, "Tertiary Across", sheet.TertiaryAcross);
    sheet.TertiaryDown = ini.readInteger(s, "Tertiary Down", sheet.TertiaryDown);
    TOvpFont& font = sheet.TextFont;
    const std::int32_t charset = ini.readInteger(s, "FontCharset", font.Charset);
    // A character set that does not fit in a byte is ignored and the earlier one kept.
    if (charset >= 0 && charset <= 255)
        font.Charset = charset;
    font.Color = ini.readInteger(s, "FontColor", font.Color);
    font.Name = ini.readString(s, "FontName", font.Name);
    font.Pitch = ini.readInteger(s, "FontPitch", font.Pitch);
    font.Size = ini.readInteger(s, "FontSize", font.Size);
    font.Bold = ini.readBool(s, "FontStyle0", font.Bold);
    font.Italic = ini.readBool(s, "FontStyle1", font.Italic);
    font.Underline = ini.readBool(s, "FontStyle2", font.Underline);
    font.StrikeOut = ini.readBool(s, "FontStyle3", font.StrikeOut);
    sheet.TextAcross = ini.readInteger(s, "Text Across", sheet.TextAcross);
    sheet.TextDown = ini.readInteger(s, "Text Down", sheet.TextDown);
    sheet.OverpText = ini.readString(s, "Overprint Text", sheet.OverpText);
    sheet.PrimaryText = ini.readString(s, "Primary Text", sheet.PrimaryText);
    sheet.SecondaryText = ini.readString(s, "Secondary Text", sheet.SecondaryText);
    sheet.TertiaryText = ini.readString(s, "Tertiary Text", sheet.TertiaryText);
}

} // namespace

bool TOverprintSheet::LoadFromIni(const ini::CustomIniFile& ini, const std::string& name, MessageService& messages)
{
    std::string section;
    std::string description;
    for (int n = 0;; ++n) {
        // The section prefix ends in a blank, so the first section is "Sheet Align Overprint 0".
        section = std::string(kOvpSheetSection) + std::to_string(n);
        description = ini.readString(section, "Description", "");
        // The first match wins if a description occurs twice. A gap in the numbering hides the
        // sections after it, because the missing one reads as an empty description.
        if (description == name || description.empty())
            break;
    }
    // The loop stops on a match or at the end of the sections; this tells the two apart before any
    // setting is touched.
    if (description != name)
        return false;
    readSection(ini, section, *this);
    return Validate(messages);
}

bool TOverprintSheet::LoadFromIni(const std::filesystem::path& programFile, const std::string& name,
                                  MessageService& messages)
{
    // The path depends on SheetIniFile, which must be set before loading.
    const ini::IniFile file(IniFileName(programFile));
    return LoadFromIni(file, name, messages);
}

// A newly constructed sheet fails with four lines: the primary track, since tracks are on by
// default, and the primary, secondary and tertiary positions, all still zero.
std::vector<std::string> TOverprintSheet::ValidationErrors() const
{
    std::vector<std::string> lines;
    if (PaperSize == TPaperSize::psNone)
        lines.emplace_back("Paper size is null");
    // Width and length are checked for custom paper only, where no table can fill them in.
    if (PaperSize == TPaperSize::psCustom) {
        if (SheetWidth == 0)
            lines.emplace_back("Sheet width is zero");
        if (SheetLength == 0)
            lines.emplace_back("Sheet length is zero");
    }
    if (MarkStyle == TMarkStyle::msNone)
        lines.emplace_back("Align mark style is null");
    if (UseTracks && TracksPI == 0)
        lines.emplace_back("Tracks per inch is zero");
    if (OMRMarkWidth == 0)
        lines.emplace_back("OMR mark width is zero");
    if (OMRMarkHeight == 0)
        lines.emplace_back("OMR mark height is zero");
    if (UseTracks && PrimaryTrack == 0)
        lines.emplace_back("Primary track is zero");
    if (UseLPitch && PrimaryLine == 0)
        lines.emplace_back("Primary line is zero");
    // Both coordinates share one line, so one or two zeros give the same message.
    if (PrimaryTop == 0 || PrimaryLeft == 0)
        lines.emplace_back("Primary position is invalid");
    if (SecondaryPos == 0)
        lines.emplace_back("Secondary position is invalid");
    if (TertiaryAcross == 0 || TertiaryDown == 0)
        lines.emplace_back("Tertiary position is invalid");
    return lines;
}

// Gathers all failures into a single message box, so the user sees them together; the settings are
// not changed.
bool TOverprintSheet::Validate(MessageService& messages) const
{
    const std::vector<std::string> lines = ValidationErrors();
    if (lines.empty())
        return true;
    std::string text = "Invalid overprint settings\n\n";
    for (const std::string& line : lines)
        text += line + "\n";
    messages.show(MessageType::Error, text, {MessageButton::OK}, kNoHelpContext);
    return false;
}

} // namespace km
