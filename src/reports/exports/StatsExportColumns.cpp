// Column catalogue, line shape, delimiter codec and file names of the
// statistics export.
#include "reports/exports/StatsExportColumns.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/reporting/ReportFields.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace km {

namespace {

// Describes the statistics export's columns and builds its texts: headers, row values, whole
// lines, the stored form of the delimiter and the output file names. A column's header and its
// values are made by separate functions that must yield the same number of fields in the same
// order, or headings shift against the figures. statExportLine() then puts the finished column
// texts together. The entries here must follow the order of StatColumn, because statColumnInfo()
// uses the enum value as an index. Columns with empty header names hold several fields, and
// statColumnHeader() makes their names itself.
constexpr std::array<StatColumnInfo, kStatColumnCount> kCatalogue{{
    {StatColumn::QuestNo, StatColumnGroup::Question, "Question Number", "QuestNo", "QnNo", "Question No"},
    {StatColumn::QStatsMean, StatColumnGroup::Question, "Question Mean", "QStatsMean", "QnMean", "Question Mean"},
    {StatColumn::QStatsStDev, StatColumnGroup::Question, "Question St. Dev.", "QStatsStDev", "QnStDev",
        "Question St. Dev."},
    {StatColumn::QStatsCoCo, StatColumnGroup::Question, "Question Corr. Coeff.", "QStatsCoCo", "QnCorr",
        "Question Corr."},
    {StatColumn::RespNo, StatColumnGroup::Response, "Response Number", "RespNo", "RespNo", "Response No."},
    {StatColumn::NoResponse, StatColumnGroup::Response, "Response No response count", "NoResponse", "NoResp",
        "No Response"},
    {StatColumn::RespStatsMean, StatColumnGroup::Response, "Response Mean", "RespStatsMean", "RespMean",
        "Response Mean"},
    {StatColumn::RespFacility, StatColumnGroup::Response, "Response Facility", "RespFacility", "RespFac",
        "Response Facility"},
    {StatColumn::RespStatsStDev, StatColumnGroup::Response, "Response St. Dev.", "RespStatsStDev", "RespStDv",
        "Response St. Dev."},
    {StatColumn::RespStatsItemDisc, StatColumnGroup::Response, "Response Item Disc.", "RespStatsItemDisc",
        "RespDisc", "Response Item Disc."},
    {StatColumn::RespStatsPointB, StatColumnGroup::Response, "Response Point Biserial", "RespStatsPointB",
        "RespPtBi", "Response Point Biserial"},
    {StatColumn::RespStatsCPct, StatColumnGroup::Response, "Response Correct %", "RespStatsCPct", "RespCorr",
        "Response Correct %"},
    {StatColumn::RespStatsIPct, StatColumnGroup::Response, "Response Incorrect %", "RespStatsIPct", "RespInco",
        "Response Incorrect %"},
    {StatColumn::RespStatsThirds, StatColumnGroup::Response, "Thirds", "RespStatsThirds", "", ""},
    {StatColumn::RespStatsFifths, StatColumnGroup::Response, "Fifths", "RespStatsFifths", "", ""},
    {StatColumn::RespStatsCorrCoeff, StatColumnGroup::Response, "Correlation Coefficient", "RespStatsCorrCoeff",
        "CorrCoeff", "Correlation Coefficient"},
    {StatColumn::RespStatsItems, StatColumnGroup::Response, "Items", "RespStatsItems", "", ""},
    {StatColumn::CM, StatColumnGroup::CertaintyMarking, "CM", "CM", "", ""},
}};

// Four figures for all candidates, then for the upper and the lower group, in the order of
// TResponseStatTexts::Thirds. The long names below must keep the same order, since both lists head
// the same values.
constexpr std::array<const char*, 12> kThirdsShort{"AllRight", "AllWrong", "AllR-W", "AllVoid", "UpRight", "UpWrong",
    "UpR-W", "UpVoid", "LowRight", "LowWrong", "LowR-W", "LowVoid"};
constexpr std::array<const char*, 12> kThirdsLong{"Third %All Right", "Third %All Wrong", "Third %All R-W",
    "Third %All Void", "Third %Upper Right", "Third %Upper Wrong", "Third %Upper R-W", "Third %Upper Void",
    "Third %Lower Right", "Third %Lower Wrong", "Third %Lower R-W", "Third %Lower Void"};
// The nth name heads the nth text of TResponseStatTexts::CM, here and in the long list.
constexpr std::array<const char*, 7> kCMShort{"%Correct", "%CMCorr", "SureCorr", "SureWrng", "UnsuCorr", "UnsuWrng",
    "NoSAResp"};
constexpr std::array<const char*, 7> kCMLong{"% Correct", "% CM Score", "Sure-Correct", "Sure-Wrong",
    "Unsure-Correct", "Unsure-Wrong", "No SA Resp"};

// Joins at most count texts, or fewer if the range ends first. The delimiter depends on the index
// and not on the content, so empty texts keep their field: "1", "" and "3" with "," give "1,,3".
template <typename Range>
std::string joined(const Range& texts, std::size_t count, std::string_view delimiter)
{
    std::string out;
    std::size_t i = 0;
    for (const auto& text : texts) {
        if (i == count)
            break;
        if (i++ > 0)
            out += delimiter;
        out += text;
    }
    return out;
}

// Names the Items fields in order. With 3 answer letters and true/false present, itemCount() is 8
// and the names are Multi, Blank, D, F, T, A, B, C.
std::vector<std::string> itemNames(const StatColumnShape& shape)
{
    std::vector<std::string> names{"Multi", "Blank"};
    if (shape.trueFalsePresent)
        names.insert(names.end(), {"D", "F", "T"});
    // The letters fill whatever itemCount() leaves after the fixed names, so the 2 and 5 in
    // itemCount() must match the number of names inserted above.
    for (char letter = 'A'; int(names.size()) < shape.itemCount(); ++letter)
        names.emplace_back(1, letter);
    return names;
}

// Replaces the first point only, by a separator of any length. A text without a point comes back
// unchanged.
std::string withSeparator(std::string text, std::string_view decimalSeparator)
{
    if (decimalSeparator != ".")
        if (const auto point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, decimalSeparator);
    return text;
}

} // namespace

// A shorter text is returned whole, and an empty one stays empty. "Question 12" has 11 characters
// and becomes "Question 1".
std::string statText(std::string_view text)
{
    return std::string(text.substr(0, kStatTextLength));
}

std::span<const StatColumnInfo> statColumnCatalogue()
{
    return kCatalogue;
}

// A value outside the catalogue makes at() throw std::out_of_range.
const StatColumnInfo& statColumnInfo(StatColumn column)
{
    return kCatalogue.at(std::size_t(column));
}

// Only the four columns with several fields need a case of their own; the others take their name
// from the catalogue.
std::string statColumnHeader(StatColumn column, std::string_view delimiter, const StatColumnShape& shape)
{
    const bool s = shape.shortNames;
    switch (column) {
    case StatColumn::RespStatsThirds:
        return s ? joined(kThirdsShort, 12, delimiter) : joined(kThirdsLong, 12, delimiter);
    case StatColumn::RespStatsFifths: {
        std::array<std::string, 5> names;
        // Gives "Fifth1" to "Fifth5" in the short style and "Fifth 1" to "Fifth 5" in the long
        // one.
        for (int i = 0; i < 5; ++i)
            names[std::size_t(i)] = (s ? "Fifth" : "Fifth ") + std::to_string(i + 1);
        return joined(names, 5, delimiter);
    }
    case StatColumn::RespStatsItems: {
        const auto names = itemNames(shape);
        return joined(names, names.size(), delimiter);
    }
    case StatColumn::CM:
        return s ? joined(kCMShort, 7, delimiter) : joined(kCMLong, 7, delimiter);
    default: {
        const StatColumnInfo& info = statColumnInfo(column);
        return s ? info.shortName : info.longName;
    }
    }
}

// Picks texts that are already formatted; nothing is rounded or cut here. The switch has no
// default, so a compiler can warn when a new StatColumn is not handled, and a value outside the
// enum gives an empty text.
std::string statColumnValues(StatColumn column, std::string_view delimiter, const StatColumnShape& shape,
    const TQuestionStatTexts& q, const TResponseStatTexts& r)
{
    switch (column) {
    case StatColumn::QuestNo: return q.QuestionNo;
    case StatColumn::QStatsMean: return q.Mean;
    case StatColumn::QStatsStDev: return q.StDev;
    case StatColumn::QStatsCoCo: return q.Correlation;
    case StatColumn::RespNo: return r.ResponseNo;
    case StatColumn::NoResponse: return r.NoResponse;
    case StatColumn::RespStatsMean: return r.Mean;
    case StatColumn::RespFacility: return r.Facility;
    case StatColumn::RespStatsStDev: return r.StDev;
    case StatColumn::RespStatsItemDisc: return r.Discrimination;
    case StatColumn::RespStatsPointB: return r.PointBiserial;
    case StatColumn::RespStatsCPct: return r.CorrectPct;
    case StatColumn::RespStatsIPct: return r.IncorrectPct;
    case StatColumn::RespStatsThirds: return joined(r.Thirds, r.Thirds.size(), delimiter);
    case StatColumn::RespStatsFifths: return joined(r.Fifths, r.Fifths.size(), delimiter);
    case StatColumn::RespStatsCorrCoeff: return r.Correlation;
    case StatColumn::RespStatsItems:
        // Only the items in use are written: 4 letters without true/false give the first 6 of the
        // 31 texts. The clamp also keeps a negative count from turning into a huge unsigned one.
        return joined(r.Items, std::size_t(std::clamp(shape.itemCount(), 0, int(r.Items.size()))), delimiter);
    case StatColumn::CM: return joined(r.CM, r.CM.size(), delimiter);
    }
    return {};
}

// The texts "1" and "0.5" with "," and CRLF give "1,0.5" and the line end. Without columns the
// result is empty and has no record end either.
std::string statExportLine(std::span<const std::string> columnTexts, std::string_view fieldDelimiter,
    std::string_view recordDelimiter)
{
    std::string line;
    for (std::size_t i = 0; i < columnTexts.size(); ++i) {
        line += columnTexts[i];
        line += i + 1 == columnTexts.size() ? recordDelimiter : fieldDelimiter;
    }
    return line;
}

// formatReportScore() is given no separator, so the point is exchanged afterwards;
// statOneDecimal() can hand the separator straight to formatFixed().
std::string statNumber(double value, std::string_view decimalSeparator)
{
    return withSeparator(formatReportScore(value, 3), decimalSeparator);
}

std::string statOneDecimal(double value, std::string_view decimalSeparator)
{
    return formatFixed(value, 1, decimalSeparator);
}

std::string encodeFieldDelimiter(std::string_view delimiter)
{
    // The cast to unsigned char matters where char is signed: a byte above 127 would otherwise be
    // negative and pass as a control character.
    const bool control = delimiter.size() == 1 && static_cast<unsigned char>(delimiter[0]) < 32;
    // A text that would read back as a code is kept by its own code.
    const auto asCode = parseIntStr(delimiter);
    const bool readsAsCode = asCode && *asCode >= 0 && *asCode < 32;
    // Only single characters are turned into a code. A tab becomes "$09", the digit "9" becomes
    // "$39", and a comma is kept as it is.
    if (control || (readsAsCode && delimiter.size() == 1)) {
        // Exactly enough for "$", two hexadecimal digits and the closing null, as one byte never
        // needs more than two digits.
        char text[4];
        std::snprintf(text, sizeof text, "$%02X", unsigned(static_cast<unsigned char>(delimiter[0])));
        return text;
    }
    return std::string(delimiter);
}

// Reverses the "$hh" form. Codes below 32 are accepted with or without "$", so "9" and "$09" both
// give a tab.
std::string decodeFieldDelimiter(std::string_view stored)
{
    if (const auto code = parseIntStr(stored)) {
        if (*code >= 0 && *code < 32)
            return std::string(1, char(*code));
        // From 32 up the "$" is required: "$39" gives the character 9, while a plain "44" remains
        // the two-character text.
        if (!stored.empty() && stored[0] == '$' && *code >= 32 && *code < 256)
            return std::string(1, char(*code));
    }
    return std::string(stored);
}

// CRLF shares the final return with any value outside the enum, so the text is never empty. The
// views point to literals and stay valid.
std::string_view recordEndText(RecordEnd end) noexcept
{
    switch (end) {
    case RecordEnd::CROnly: return "\r";
    case RecordEnd::LFOnly: return "\n";
    case RecordEnd::CRLF: break;
    }
    return "\r\n";
}

// These keys must stay the same as the ones recordEndOfKey() compares with, or a kept setting
// would read back as CRLF.
std::string_view recordEndKey(RecordEnd end) noexcept
{
    switch (end) {
    case RecordEnd::CROnly: return "CROnly";
    case RecordEnd::LFOnly: return "LFOnly";
    case RecordEnd::CRLF: break;
    }
    return "CRLF";
}

// The comparison is exact, including case. An empty or unknown key gives CRLF.
RecordEnd recordEndOfKey(std::string_view key) noexcept
{
    if (key == "CROnly")
        return RecordEnd::CROnly;
    if (key == "LFOnly")
        return RecordEnd::LFOnly;
    return RecordEnd::CRLF;
}

namespace {

// Folder (with its separator), file name.
std::pair<std::string, std::string> splitPath(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {{}, std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// Cuts at the last dot only, so "data.2.txt" becomes "data.2".
std::string withoutExtension(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

// Settles the extension and a preferred folder by export type first, and then checks that folder.
// The existence test has to follow the defaults so that it covers the kept folders as well as the
// chosen one.
StatsExportNames statsExportFileName(const StatsExportNameRequest& request)
{
    std::string folder = request.chosenFolder;
    std::string extension;
    if (request.questionBank) {
        extension = "exp";
        if (folder.empty())
            folder = request.questionBankFolder;
    } else {
        if (!TrimStr(request.exportExtension).empty() && request.forceExtension)
            extension = request.exportExtension;
        else {
            extension = ExtractFileExtNoDot(request.chosenFileName);
            // "exp" is the question bank's extension, so another export does not take it over from
            // the chosen name: "res.exp" leads to "res.csv", while "res.txt" keeps "txt".
            if (extension.empty() || extension == "exp")
                extension = "csv";
        }
        if (folder.empty())
            folder = request.importFolder;
    }
    const auto [chosenFolder, chosenName] = splitPath(request.chosenFileName);
    // If no existence test was supplied, the folder counts as not found and the chosen file's own
    // folder is used. That one is not tested, and it may be empty, which leaves a bare file name.
    if (folder.empty() || !request.folderExists || !request.folderExists(folder))
        folder = chosenFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    StatsExportNames names;
    names.base = withoutExtension(chosenName);
    names.exportFile = folder + names.base + "." + extension;
    return names;
}

// The dot is looked for in the file name alone, so one in a folder name, as in "v1.2/all", is not
// taken for an extension. The extension keeps its dot, and without one nothing is added.
std::string statsFileNameForNode(std::string_view chosenFileName, std::string_view nodeName)
{
    const auto [folder, name] = splitPath(chosenFileName);
    const auto dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return folder + RemoveChars(nodeName, 0, false) + extension;
}

// An empty group value returns the path unchanged, so that group writes to the export file itself.
std::filesystem::path groupExportFile(const std::filesystem::path& exportFile, std::string_view groupValue)
{
    if (groupValue.empty())
        return exportFile;
    std::string value = RemoveChars(groupValue, 0, false);
    // Leading dots are removed after the cleaning, so dots that only come to the front through it
    // go too. A value made up of dots alone becomes empty.
    value.erase(0, value.find_first_not_of('.'));
    std::string name = exportFile.filename().string();
    // The first dot is used here, unlike in withoutExtension(): "all.v2.csv" with group B becomes
    // "all - B.v2.csv". A name without a dot gets the group at its end.
    const auto dot = name.find('.');
    name.insert(dot == std::string::npos ? name.size() : dot, " - " + value);
    return exportFile.parent_path() / name;
}

} // namespace km
