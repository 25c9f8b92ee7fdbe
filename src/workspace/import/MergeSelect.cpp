/*
 * Holds the rules behind choosing which exams to merge: it lists the exam styles on offer,
 * corrects the number boxes as they are typed in, and judges and converts the finished selection.
 * The selection functions keep no state and read the number texts through one shared parser, but
 * each gives a blank text its own meaning. Only the range edit remembers anything, namely the last
 * good number.
 */
#include "workspace/import/MergeSelect.h"

#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/IntegerText.h"
#include "platform/dbase/Table.h"
#include "workspace/window/MainWindowRules.h"

#include <algorithm>
#include <cctype>

namespace km {
namespace {

// Decimal only, with spaces trimmed. The cap on the magnitude keeps results within -2147483647 to
// 2147483647, so a caller can narrow them to 32 bits without loss.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    const auto number = scanIntegerText(TrimStr(std::string(text)));
    if (!number || number->hexadecimal || number->magnitude > 0x7FFFFFFF)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(number->magnitude);
    return number->negative ? -value : value;
}

bool lessCaseBlind(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char l, char r) {
        // The casts matter: toupper is undefined for a negative char, which accented letters can
        // be.
        return std::toupper(static_cast<unsigned char>(l)) < std::toupper(static_cast<unsigned char>(r));
    });
}

} // namespace

// Reads the whole table once per sheet and keeps rows whose PARENT is 0 and whose decode file
// matches the sheet's. Without an exams table the list is empty.
std::vector<MergeExamStyle> MergeExamStyles(const std::filesystem::path& databaseFolder,
                                            const std::vector<const TSheetsRegistered*>& sheets)
{
    std::vector<MergeExamStyle> styles;
    const auto file = resolveExisting(databaseFolder / "exams.dbf");
    if (!file)
        return styles;
    auto table = dbase::Table::open(*file, dbase::OpenMode::SharedReadOnly);
    for (const auto* sheet : sheets) {
        for (bool more = table.first(); more; more = table.next()) {
            if (table.integer("PARENT") != 0 || !sameNameCaseBlind(TrimStr(table.text("DECODEFILE")), sheet->DecodeFile))
                continue;
            styles.push_back({table.text("EXAMNAME"), table.integer("EXAMID")});
        }
    }
    // Stable, so styles with equal names stay in sheet order, then table order.
    std::stable_sort(styles.begin(), styles.end(),
                     [](const MergeExamStyle& a, const MergeExamStyle& b) { return lessCaseBlind(a.name, b.name); });
    return styles;
}

std::string MergeRangeEdit::filter(const std::string& text)
{
    // The digits test also refuses surrounding spaces, which the parser would accept. After "25",
    // typing "25x" puts "25" back.
    if (const auto number = wholeNumber(text); number && *number > 0 && text.find_first_not_of("0123456789") == std::string::npos) {
        m_remembered = *number;
        return text;
    }
    // An emptied box is allowed and leaves the remembered number as it was.
    if (text.empty())
        return text;
    return m_remembered < 2 ? "1" : std::to_string(m_remembered);
}

bool MergeSelectOkEnabled(const MergeSelection& selection)
{
    const auto bound = [](const std::string& text) {
        const auto number = wholeNumber(text);
        return number && *number >= 0;
    };
    const bool styleChosen = selection.examId.has_value();
    const bool anyCriterion = selection.datesChecked || bound(selection.lowText) || bound(selection.highText)
                              || (selection.styleChecked && styleChosen);
    // A ticked style box with no style chosen blocks OK even when dates or a number are given.
    return anyCriterion && (!selection.styleChecked || styleChosen);
}

MergeSelectProblem CheckMergeSelection(const MergeSelection& selection)
{
    // A blank text counts as 0 here, so a blank low with a high of 9 passes, as do two blanks.
    const auto orZero = [](const std::string& text) { return wholeNumber(text).value_or(0); };
    if (orZero(selection.lowText) > orZero(selection.highText))
        return MergeSelectProblem::Range;
    if (selection.datesChecked && selection.firstDate > selection.lastDate)
        return MergeSelectProblem::Dates;
    return MergeSelectProblem::None;
}

MergeCriteria CriteriaOf(const MergeSelection& selection)
{
    // Here a blank or unreadable text becomes -1, which keeps it apart from a typed 0.
    const auto bound = [](const std::string& text) {
        return static_cast<std::int32_t>(wholeNumber(text).value_or(-1));
    };
    MergeCriteria criteria;
    if (selection.styleChecked)
        criteria.examId = selection.examId;
    criteria.lowNumber = bound(selection.lowText);
    criteria.highNumber = bound(selection.highText);
    // Unticked dates are not copied, so the criteria keep their initial values.
    if (selection.datesChecked) {
        criteria.firstDate = selection.firstDate;
        criteria.lastDate = selection.lastDate;
    }
    return criteria;
}

// Characters are removed before the check, so the check judges the name that is returned, not the
// one typed.
std::optional<std::string> MergedFileName(std::string_view typed)
{
    // Separators are among the removed characters, so the name stays in the
    // chosen folder; what is left must still be a plain name.
    return CheckResponseFileName(RemoveChars(typed, 0, false));
}

} // namespace km
