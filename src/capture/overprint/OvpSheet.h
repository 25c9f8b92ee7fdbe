// Where things lie on one kind of pre-printed OMR sheet: the paper, the grid
// of tracks and lines, the three alignment marks of a test print and the
// alignment text. Positions are hundredths of an inch from the sheet's
// top-left corner, or track and line numbers where the sheet says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
namespace ini {
class CustomIniFile;
}

enum class TPaperSize { psNone = 0, psA4 = 1, psA5 = 2, psCustom = 3 };
enum class TMarkStyle { msNone = 0, msAcrossBox = 1, msLozenge = 2 };

// The alignment text's font as the sheet stores it. The colour is the stored
// platform value; character set and pitch are kept for a faithful copy.
struct TOvpFont {
    std::string Name = "Arial";
    std::int32_t Size = 11;
    std::int32_t Charset = 1;               // default character set
    std::int32_t Color = std::int32_t(0xFF000008); // the window-text colour
    std::int32_t Pitch = 0;                 // default pitch
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const TOvpFont&) const = default;
};

// Width and length of a paper size, hundredths of an inch.
struct PaperExtent {
    std::int32_t width = 0;
    std::int32_t length = 0;
};
PaperExtent paperExtent(TPaperSize size) noexcept;

inline constexpr std::string_view kOvpSheetSection = "Sheet Align Overprint ";

class TOverprintSheet {
public:
    TOverprintSheet() { SetPaperSize(TPaperSize::psA4); }

    std::string SheetIniFile;
    std::string SheetName;
    TPaperSize PaperSize = TPaperSize::psA4;
    std::int32_t SheetWidth = 827;
    std::int32_t SheetLength = 1169;
    TMarkStyle MarkStyle = TMarkStyle::msAcrossBox;
    bool CTrackRight = true;
    bool UseTracks = true;
    bool UseLPitch = false;
    std::int32_t TracksPI = 5;
    std::int32_t LPitchPI = 0;
    std::int32_t OMRMarkWidth = 16;
    std::int32_t OMRMarkHeight = 10;
    std::int32_t PrimaryTop = 0;
    std::int32_t PrimaryLeft = 0;
    std::int32_t PrimaryTrack = 0;
    std::int32_t PrimaryLine = 0;
    bool SecondaryAcross = true;
    std::int32_t SecondaryPos = 0;
    std::int32_t TertiaryAcross = 0;
    std::int32_t TertiaryDown = 0;
    TOvpFont TextFont;
    std::int32_t TextAcross = 0;
    std::int32_t TextDown = 0;
    std::string OverpText = "Overprinting Alignment";
    std::string PrimaryText;
    std::string SecondaryText;
    std::string TertiaryText;

    // Stores the paper and takes its width and length from the paper table.
    void SetPaperSize(TPaperSize size);
    void Assign(const TOverprintSheet& other) { *this = other; }

    // SheetIniFile completed: the program's own name with ".ini" when it has
    // no file name, ".ini" when it has no extension, the program's folder
    // when it has no folder.
    std::filesystem::path IniFileName(const std::filesystem::path& programFile) const;

    // Finds the section whose Description is `name` (sections counted from 0,
    // the search ending at the first without a Description) and reads it.
    // False, with nothing changed, when there is none; otherwise the result
    // of Validate, the settings read being kept either way.
    bool LoadFromIni(const ini::CustomIniFile& ini, const std::string& name, MessageService& messages);
    // The same from the file IniFileName names; a missing file matches nothing.
    bool LoadFromIni(const std::filesystem::path& programFile, const std::string& name, MessageService& messages);

    // One line per check the geometry fails, in check order; empty when usable.
    std::vector<std::string> ValidationErrors() const;
    // True when usable; otherwise shows "Invalid overprint settings" with the lines.
    bool Validate(MessageService& messages) const;
};

} // namespace km
