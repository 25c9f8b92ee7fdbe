// Captions of the placeable fields and the column texts of one candidate.
#include "model/reporting/ReportFields.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace km {

namespace {

// Two jobs: the number of significant digits a score is rounded to, and the most digits before the
// point that formatReportScore still writes in fixed notation.
constexpr int kScorePrecision = 5;
// Columns each node contributes: raw, weighted, standard, grade, minimum,
// maximum, and with certainty marking the raw CM score and CM percentage.
constexpr int kScoreColumns = 6;
// These counts must equal the number of fields AddExamScoreFields adds per node, because
// DescribeReportColumn divides by them to find a column's node.
constexpr int kCertaintyColumns = 2;
// Columns 1 and 2 are the candidate number and name, which BuildReportFieldList adds
// unconditionally.
constexpr int kFirstScoreColumn = 3;

// The number is taken from the size before the push, so a field's FieldNo equals its 1-based
// position as long as entries are only appended here.
void addField(std::vector<TFieldPlacement>& fields, std::string caption, std::uint8_t kind)
{
    TFieldPlacement field;
    field.FieldNo = static_cast<std::int32_t>(fields.size() + 1);
    field.Caption = std::move(caption);
    field.Kind = kind;
    fields.push_back(std::move(field));
}

// The number of places the most significant digit of |value|, rounded to
// `precision` digits, lies before the point (0 for 0.1..., -1 for 0.01...).
int decimalExponent(double value, int precision)
{
    // Measuring the rounded text rather than the value counts a carry: 99999.6 becomes 100000 at 5
    // digits and so has 6 places, not 5.
    const std::string general = formatGeneral(std::fabs(value), precision);
    const auto e = general.find('E');
    if (e != std::string::npos)
        return static_cast<int>(parseIntStr(std::string_view(general).substr(e + 1)).value_or(0)) + 1;
    const auto point = general.find('.');
    const std::string whole = general.substr(0, point);
    if (whole != "0")
        return static_cast<int>(whole.size());
    // For "0.05" the point is at 1 and the first non-zero digit at 3, giving -(3 - 1 - 1) = -1.
    // The value must not be zero, as there would be no such digit to find.
    const auto firstDigit = general.find_first_not_of('0', point + 1);
    return -static_cast<int>(firstDigit - point - 1);
}

const TExamScoreEntry& entryOf(const TCandidateInfo& candidate, int scoreIndex)
{
    // Static, so that the reference returned for a missing entry stays valid after the call.
    static const TExamScoreEntry kNoEntry{};
    const TExamScoreEntry* entry = candidate.findScore(scoreIndex);
    return entry ? *entry : kNoEntry;
}

} // namespace

bool isPercentageRange(const TExamInfo& node)
{
    // The bounds are floats, so they are compared with a small tolerance instead of for equality.
    return std::fabs(node.WeightedHigh - 100.0f) < 0.001f && std::fabs(node.WeightedLow) < 0.001f;
}

// Limits the digits shown to those that 5-digit precision supports and pads the rest with zeros.
// 123.456 with 4 decimals has 3 places before the point, so 5 - 3 = 2 decimals are significant:
// "123.46" is padded to "123.4600".
std::string formatReportScore(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 18);
    // Zero and non-finite values have no leading digit for decimalExponent to locate, so they are
    // formatted directly.
    if (!std::isfinite(value) || value == 0.0)
        return formatFixed(value, decimals);
    const int exponent = decimalExponent(value, kScorePrecision);
    if (exponent > kScorePrecision)
        return formatGeneral(value, kScorePrecision, std::min(decimals, 4));
    // The significant digits reach this many places after the point; places
    // beyond them show as zeros.
    const int significantDecimals = kScorePrecision - exponent;
    // All the decimals asked for lie within the significant digits, so no padding is needed.
    if (decimals <= significantDecimals)
        return formatFixed(value, decimals);
    std::string text = formatFixed(value, significantDecimals);
    // With no decimals the fixed text ends without a point, which the padding needs: 12345.6 with
    // 2 decimals goes from "12346" to "12346." and then "12346.00".
    if (significantDecimals == 0)
        text += '.';
    text.append(static_cast<std::size_t>(decimals - significantDecimals), '0');
    return text;
}

// The order of the fields here must match kKinds in DescribeReportColumn, which works out a
// column's meaning from its position alone. A field added, dropped or moved here needs the same
// change there and in the column counts.
void AddExamScoreFields(const TExamInfo& node, std::vector<TFieldPlacement>& fields, bool withCertaintyMarking)
{
    const std::string& name = node.ExamName;
    addField(fields, name + " Raw Score", kScoreField);
    addField(fields, name + (isPercentageRange(node) ? " Percentage" : " Weighted Score"), kScoreField);
    addField(fields, name + " Std. Score", kScoreField);
    const std::string& scheme = node.GradeScheme.SchemeName;
    // A scheme name of blanks only counts as none; otherwise the caption takes the name untrimmed.
    addField(fields, TrimStr(scheme).empty() ? name + " Grade" : name + " " + scheme, kScoreField);
    addField(fields, name + " Minimum Score", kScoreField);
    addField(fields, name + " Maximum Score", kScoreField);
    if (withCertaintyMarking) {
        addField(fields, name + " Raw CM Score", kScoreField);
        addField(fields, name + " % CM Score", kScoreField);
    }
    // A node's own fields come before its children's, which gives the depth-first numbering that
    // DescribeReportColumn turns back into a score index.
    for (const TExamInfo& child : node.Children)
        AddExamScoreFields(child, fields, withCertaintyMarking);
}

std::vector<TFieldPlacement> BuildReportFieldList(const TExamInfo& root, const TSheetDef* sheet,
                                                  std::string_view candNoLabel, std::string_view candNameLabel,
                                                  bool withoutRank, bool withCertaintyMarking)
{
    std::vector<TFieldPlacement> fields;
    addField(fields, std::string(candNoLabel), kCandidateField);
    // An unused name still gets its field, since leaving it out would shift the score columns away
    // from kFirstScoreColumn.
    addField(fields, candNameLabel.empty() ? std::string("Candidate Name (not used)") : std::string(candNameLabel),
             kCandidateField);
    AddExamScoreFields(root, fields, withCertaintyMarking);
    if (!withoutRank)
        addField(fields, root.ColumnHeading + " Rank", kScoreField);
    if (sheet) {
        const auto& lookups = sheet->Info.Lookups;
        for (std::size_t i = 0; i < lookups.size(); ++i) {
            const TLookupSpec& lookup = lookups[i];
            if (!lookup.Exported)
                continue;
            addField(fields, lookup.Label, kCandidateField);
            TFieldPlacement& field = fields.back();
            // Counts all lookups, not just the exported ones: if the second of three is not
            // exported, the fields get user numbers 1 and 3.
            field.UserField = static_cast<std::int32_t>(i + 1);
            field.IsText = lookup.Type == kLookupCoded || lookup.Type == kLookupDate || lookup.Type == kLookupText;
            field.Length = lookup.DataLength;
        }
    }
    return fields;
}

// Reverses the numbering of BuildReportFieldList by arithmetic. withCertaintyMarking must be the
// value the list was built with, or the columns per node differ and later columns resolve to the
// wrong node.
ReportColumnInfo DescribeReportColumn(const TExamInfo& root, int column, bool withCertaintyMarking)
{
    if (column == 1)
        return {ReportColumnKind::Number, 0};
    if (column == 2)
        return {ReportColumnKind::Name, 0};
    // Catches zero and negative columns, which would otherwise give a negative offset and index
    // kKinds out of bounds.
    if (column < kFirstScoreColumn)
        return {};

    // Node k (1-based, depth first) owns score entry k and the columns
    // that follow its predecessors', so no walk of the tree is needed.
    const int perNode = kScoreColumns + (withCertaintyMarking ? kCertaintyColumns : 0);
    const int nodeCount = ExamNodeCount(root);
    const int offset = column - kFirstScoreColumn;
    // The rank directly follows the last node's columns: with 2 nodes of 6 columns each, offset 12
    // is column 15.
    if (offset == nodeCount * perNode)
        return {ReportColumnKind::Rank, 0};
    if (offset > nodeCount * perNode)
        return {};
    // The two certainty-marking kinds must stay last, so that with 6 columns per node the
    // remainder never reaches them.
    static constexpr ReportColumnKind kKinds[] = {ReportColumnKind::Raw, ReportColumnKind::Weighted,
        ReportColumnKind::Standard, ReportColumnKind::Grade, ReportColumnKind::Minimum, ReportColumnKind::Maximum,
        ReportColumnKind::CMRaw, ReportColumnKind::CMPercent};
    // With 6 columns per node, column 10 has offset 7: 7 % 6 = 1 is the weighted score and 7 / 6 +
    // 1 = 2 is the second node.
    return {kKinds[offset % perNode], offset / perNode + 1};
}

std::optional<float> ReportColumnNumber(const TCandidateInfo& candidate, const ReportColumnInfo& info)
{
    // Tested before the entry is looked up, so an absent candidate yields no number whatever
    // scores are stored.
    if (!candidate.Attended)
        return std::nullopt;
    const TExamScoreEntry& entry = entryOf(candidate, info.node);
    switch (info.kind) {
    case ReportColumnKind::Raw: return entry.Raw;
    case ReportColumnKind::Weighted: return entry.Weighted;
    case ReportColumnKind::Standard: return entry.Standard;
    case ReportColumnKind::Minimum: return entry.Minimum;
    case ReportColumnKind::Maximum: return entry.Maximum;
    case ReportColumnKind::CMRaw: return entry.CMDetail().CMRaw;
    case ReportColumnKind::CMPercent:
        // A negative percentage marks one that could not be given, so it must not reach a caller
        // as a score.
        if (entry.CMPercent < 0)
            return std::nullopt;
        return entry.CMPercent;
    default: return std::nullopt;
    }
}

std::string ReportColumnText(const TCandidateInfo& candidate, const TExamInfo& root, int column, int decimals,
                             bool withCertaintyMarking)
{
    const ReportColumnInfo info = DescribeReportColumn(root, column, withCertaintyMarking);
    // Also runs for columns without a node, where the index is 0; entryOf turns a null result into
    // an empty entry, so the reference can be bound before the kind is known.
    const TExamScoreEntry& entry = entryOf(candidate, info.node);
    switch (info.kind) {
    case ReportColumnKind::Number: return candidate.CandNo.str();
    case ReportColumnKind::Name: return candidate.CandName.str();
    case ReportColumnKind::Grade: return entry.Grade.str();
    case ReportColumnKind::CMPercent:
        // Decided here because ReportColumnNumber returns nothing both for this case and for an
        // absent candidate, and nothing becomes empty text below.
        if (entry.CMPercent < 0)
            return "n/a";
        break;
    case ReportColumnKind::Rank: return std::string(kRankPlaceholder);
    case ReportColumnKind::None: return {};
    default: break;
    }
    const auto number = ReportColumnNumber(candidate, info);
    return number ? formatReportScore(*number, decimals) : std::string();
}

} // namespace km
