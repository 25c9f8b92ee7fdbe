// The options a report run carries, with the item-analysis settings it loads
// from and saves to the settings file, and one column of a candidate listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace km::ini {
class CustomIniFile;
}

namespace km {

// Kinds of a placeable field; reports also use them as the column's
// justification.
inline constexpr std::uint8_t kCandidateField = 1; // number, name, user field: left
inline constexpr std::uint8_t kScoreField = 2; // right

// One column of a candidate listing or custom export.
struct TFieldPlacement {
    std::int32_t FieldNo = 0; // 1-based position in the list of placeable fields
    float WidthPercent = 0; // share of the printed page, from the layout bar
    std::int16_t Width = 0; // pixel width on the layout bar
    int Left = 0; // set by the field placement dialog
    std::string Caption; // up to 255 characters
    std::int32_t UserField = 0; // user field number of a user column, else 0
    std::int32_t Length = 0; // data length of a user column, else 0
    // A text-like user column (coded, date or text): delimited exports quote
    // its value when it holds the separator.
    bool IsText = false;
    std::uint8_t Kind = kCandidateField;

    bool operator==(const TFieldPlacement&) const = default;
};

// The options object of one report run. It owns its placements and lines.
// The report dialogs keep further settings of their own beside these.
struct TReportOptions {
    // As TCandReportList::SortOrder; 3 keeps the table's order.
    std::uint8_t CandSortOrder = 0;
    std::string ProgramName; // set by the print dialog
    std::string ResponseFileName; // the ".RES" name; set by the print dialog
    std::vector<TFieldPlacement> Placements; // the candidate-listing layout

    // The score distribution histogram ([DistHistogram]).
    std::string HistYTitle = "No. of Candidates";
    std::string HistXTitle = "Percentage Score";
    std::uint8_t Bands = 20; // 1 to 100 percentage bands
    std::uint16_t LabelsEvery = 1;
    std::uint8_t HistBarColour = 1;
    std::uint8_t HistBarStyle = 0;
    std::string HistDescText;

    // Item analysis ([ItemAnalysis] of the settings file); a new object
    // holds the defaults an empty settings file gives.
    bool ItemDisc = true;
    bool PointBiser = true;
    bool Thirds = true;
    bool AnswerFreq = true;
    bool Fifths = true;
    bool FifthValues = false;
    bool CMScores = true;
    bool Discrimination = false;
    std::uint8_t FifthBarColour = 1;
    std::uint8_t FifthBarStyle = 0;
    bool BreakEveryQ = true;
    std::uint8_t IASortOrder = 0;
    bool StandardDeviation = false; // divisor n instead of n - 1
    float ThirdsProportion = 33.33f; // per cent of candidates in the top and bottom groups
    bool MeanAsFV = false;
    bool ShowItemDiscrim = false;
    bool IncludeVoid = true;

    // Certainty-marking mode of the candidate listing, whether its bonus
    // column shows, and the bonus in points ([CM] Bonus holds hundredths).
    bool CertaintyMarking = false;
    bool ShowBonus = false;
    float Bonus = 3.0f;

    std::int32_t CentreField = 0; // 1-based user field holding the centre; 0 none
    std::string CentreLabel;
    bool ByCentre = false; // [Reporting] "By Centre"
    std::string CentreNo; // [Reporting] "Centre No": the one centre reported; empty = all
    bool FirstUse = true;
    std::vector<std::string> Lines; // text lines handed to a report
    bool ShowOrgHeader = true; // [Performance Breakdown] ShowOrgHeader

    // Reads the [ItemAnalysis] section; missing keys take their defaults.
    void LoadItemAnalysis(const ini::CustomIniFile& settings);
    // Rewrites the [ItemAnalysis] section (erased first).
    void SaveItemAnalysis(ini::CustomIniFile& settings) const;
    void LoadShowOrgHeader(const ini::CustomIniFile& settings);
};

} // namespace km
