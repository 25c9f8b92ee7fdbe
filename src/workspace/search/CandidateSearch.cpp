/*
 * Finds candidate records in a dBase table and marks them as selected. The quick search takes its
 * options from the settings, walks the table from either end or from the current record, and
 * leaves the cursor on the first hit. The search wizard's criterion is checked first and then
 * gives the numbers of all records that meet it, while sub-test selection gathers the records
 * taking one sub-test. ChangeSelection writes the Selected field for such a list. Gathering and
 * writing both move the table's one cursor, so gathering is finished before writing begins.
 */
#include "workspace/search/CandidateSearch.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/StoredFloat.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <chrono>

namespace km {

namespace {

constexpr std::size_t kResponseBytes = 2400;
constexpr unsigned char kChangedFlag = 0x80;

// The upper-case letter of a Windows-1252 byte (the code page's own pairs).
unsigned char upper1252(unsigned char c) noexcept
{
    // These lower-case letters lie 0x20 above their capitals: 0xE9 becomes 0xC9. 0xF7 is the
    // division sign, which subtracting would turn into the multiplication sign.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A; // s caron
    case 0x9C: return 0x8C; // oe
    case 0x9E: return 0x8E; // z caron
    case 0xFF: return 0x9F; // y diaeresis
    default: return c;
    }
}

// Puts the cursor back on the record it was on when made.
class CursorKeeper {
public:
    explicit CursorKeeper(dbase::Table& table) : m_table(table), m_recordNo(table.recordNo()) {}
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;
    ~CursorKeeper()
    {
        // An exception leaving a destructor would end the program, so a failing goTo is swallowed.
        // Record number 0 means there was no record to go back to.
        try {
            if (m_recordNo != 0)
                m_table.goTo(m_recordNo);
        } catch (const std::exception&) {
            // The record went away meanwhile; the cursor stays where it is.
        }
    }

private:
    dbase::Table& m_table;
    std::uint32_t m_recordNo;
};

bool step(dbase::Table& table, bool backwards)
{
    return backwards ? table.prior() : table.next();
}

bool start(dbase::Table& table, bool backwards)
{
    return backwards ? table.last() : table.first();
}

} // namespace

QuickSearchOptions LoadQuickSearch(std::uint8_t mode, const TSystemRec& settings)
{
    QuickSearchOptions options;
    options.mode = mode;
    if (mode == kSearchRepeat) {
        options.mode = settings.QuickSearchMode;
        options.repeat = true;
    }
    options.showResponses = settings.ShowResponsesAfterSearch;
    options.backwards = settings.QuickSearchBackward;
    options.selectedOnly = settings.QuickSearchSelected;
    options.exactMatch = options.mode == kSearchNumber || settings.QuickSearchExactMatch;
    // The stored text belongs to the stored mode: a name typed last time is not offered when a
    // number search is opened.
    if (settings.QuickSearchMode == options.mode)
        options.text = settings.QuickSearchText;
    return options;
}

void StoreQuickSearch(const QuickSearchOptions& options, TSystemRec& settings)
{
    settings.QuickSearchMode = options.mode;
    settings.QuickSearchText = options.text;
    settings.QuickSearchExactMatch = options.exactMatch;
    settings.ShowResponsesAfterSearch = options.showResponses;
    settings.QuickSearchBackward = options.backwards;
    settings.QuickSearchSelected = options.selectedOnly;
}

std::string QuickSearchText(const QuickSearchOptions& options, const TSheetDef& sheet)
{
    // A number search compares the whole field, so a number of fixed length is brought to
    // CandNoLen with zeros. Names and numbers of variable length pass as typed.
    if (options.mode == kSearchNumber && !sheet.Info.CandNoVariable)
        return PadZeros(options.text, sheet.Info.CandNoLen);
    return options.text;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  return upper1252(static_cast<unsigned char>(x)) == upper1252(static_cast<unsigned char>(y));
              });
}

bool SearchTextMatches(std::string_view value, std::string_view wanted, bool exact)
{
    // Without `exact` only the start has to agree: "smi" matches "Smith". An empty wanted text
    // then matches every value, but with `exact` only an empty one.
    if (exact)
        return SameTextIgnoringCase(value, wanted);
    return value.size() >= wanted.size() && SameTextIgnoringCase(value.substr(0, wanted.size()), wanted);
}

bool ResponsesInError(std::string_view responses, bool stopOnMissing)
{
    responses = responses.substr(0, std::min(responses.size(), kResponseBytes));
    // The comparison is with the plain byte, so a '>' (0x3E) carrying the change flag is 0xBE and
    // no longer counts as an error. ResponsesChanged picks it up instead.
    return std::any_of(responses.begin(), responses.end(), [stopOnMissing](char c) {
        return c == '>' || (stopOnMissing && c == '<'); // a byte changed by hand has bit 7 set
    });
}

bool ResponsesChanged(std::string_view responses)
{
    responses = responses.substr(0, std::min(responses.size(), kResponseBytes));
    return std::any_of(responses.begin(), responses.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & kChangedFlag) != 0; });
}

// Leaves the cursor on the record found; after a miss it may have moved, and putting it back is
// left to the caller. The search text is compared as it stands, without the padding of
// QuickSearchText.
std::optional<std::uint32_t> FindCandidate(dbase::Table& table, const QuickSearchOptions& options,
                                           bool stopOnMissing, bool fromCurrent)
{
    if (table.liveCount() == 0)
        return std::nullopt;
    const auto selected = table.fieldHandle("Selected");
    // The mode is turned into a test once, before the walk, so one loop serves every mode. The
    // lambdas hold references to the arguments and must not outlive this call.
    std::function<bool()> passes;
    switch (options.mode) {
    case kSearchNumber:
    case kSearchName: {
        const auto field = table.fieldHandle(options.mode == kSearchNumber ? "CandNo" : "CandName");
        passes = [&, field] { return SearchTextMatches(table.text(field), options.text, options.exactMatch); };
        break;
    }
    case kSearchError:
    case kSearchChange: {
        const auto field = table.fieldHandle("Responses");
        const bool errors = options.mode == kSearchError;
        passes = [&, field, errors] {
            const auto responses = table.memo(field);
            return errors ? ResponsesInError(responses, stopOnMissing) : ResponsesChanged(responses);
        };
        break;
    }
    default:
        passes = [] { return false; }; // no stored search: nothing is found
    }
    // Going on from the current record takes one step first, or the last hit would be found again.
    // Without a current record the search starts at the first record, or at the last when going
    // backwards.
    bool on = fromCurrent && table.recordNo() != 0 ? step(table, options.backwards) : start(table, options.backwards);
    for (; on; on = step(table, options.backwards))
        if ((!options.selectedOnly || table.logical(selected)) && passes())
            return table.recordNo();
    return std::nullopt;
}

QuickSearchOutcome RunQuickSearch(dbase::Table& table, const QuickSearchOptions& options, bool stopOnMissing,
                                  bool continueSearch, MessageService& messages, std::string_view appTitle,
                                  HelpContext help)
{
    const auto remembered = table.recordNo();
    bool fromCurrent = options.repeat && continueSearch;
    for (;;) {
        if (FindCandidate(table, options, stopOnMissing, fromCurrent))
            return QuickSearchOutcome::Found;
        const std::string question =
            std::string(appTitle) + " could not find the data specified.\r\n\r\nPerform another search?";
        if (messages.show(MessageType::Confirmation, question,
                          {MessageButton::Yes, MessageButton::No, MessageButton::Help}, help)
            != mrYes)
            return QuickSearchOutcome::GiveUp;
        // A repeat keeps its options, so the search runs again right here, now over the whole
        // table. A fresh search goes back to the caller for new options.
        if (options.repeat) {
            fromCurrent = false; // round again from the other end
            continue;
        }
        // The failed search moved the cursor, so it is put back before the caller asks again.
        if (remembered != 0)
            table.goTo(remembered);
        return QuickSearchOutcome::SearchAgain;
    }
}

std::optional<std::string> SubTestSelectionField(const TSheetDef& sheet)
{
    const auto& lookups = sheet.Info.Lookups;
    const std::size_t count = std::min(lookups.size(), static_cast<std::size_t>(kMaxLookups));
    // The loop does not stop at a hit, so the last flagged lookup wins: flags on the first and
    // third give "USER3".
    std::optional<std::string> field;
    for (std::size_t n = 0; n < count; ++n)
        if (lookups[n].Selection)
            field = "USER" + std::to_string(n + 1);
    return field;
}

bool TakesSubTest(std::string_view selection, int subTest, bool numeric)
{
    const std::string trimmed = TrimStr(selection);
    // A numeric selection names one sub-test: "2" takes only sub-test 2, while 0 or text that is
    // no number takes them all.
    if (numeric) {
        const auto chosen = parseIntStr(trimmed);
        return !chosen || *chosen < 1 || *chosen == subTest;
    }
    // Otherwise each position is a flag: "101" takes sub-tests 1 and 3 but not 2, and sub-test 4,
    // past the end, counts as taken.
    if (subTest <= 0 || trimmed.empty() || trimmed.size() < static_cast<std::size_t>(subTest))
        return true;
    return selection.size() >= static_cast<std::size_t>(subTest) && selection[static_cast<std::size_t>(subTest - 1)] == '1';
}

std::int32_t SelectSubTestCandidates(dbase::Table& table, const TSheetDef& sheet, int subTest)
{
    const auto fieldName = SubTestSelectionField(sheet);
    std::optional<dbase::FieldHandle> field;
    if (fieldName && table.findField(*fieldName))
        field = table.fieldHandle(*fieldName);
    std::vector<std::uint32_t> taking;
    {
        // The inner block ends this keeper's life before ChangeSelection begins, so the cursor is
        // back on the starting record when ChangeSelection remembers it.
        CursorKeeper keep(table);
        for (bool on = table.first(); on; on = table.next())
            if (TakesSubTest(field ? table.text(*field) : std::string(), subTest, sheet.NumericSelections))
                taking.push_back(table.recordNo());
    }
    // Selection is only added here; records that do not take the sub-test keep the state they had.
    return ChangeSelection(table, taking, SelectionChange::Select);
}

const char* ComparisonText(Comparison comparison)
{
    // Indexed by the enum's value, so the texts must stay in the order of Comparison.
    static const char* const texts[kComparisonCount] = {
        "equal to", "not equal to", "less than", "less than or equal to", "greater than",
        "greater than or equal to", "between"};
    return texts[static_cast<std::size_t>(comparison)];
}

std::vector<SearchColumn> SearchWizardColumns(const TSheetDef& sheet, const std::string& candNoLabel,
                                              const std::string& candNameLabel)
{
    std::vector<SearchColumn> columns{{candNoLabel, "CandNo"}};
    if (!candNameLabel.empty())
        columns.push_back({candNameLabel, "CandName"});
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t k = 0; k < lookups.size(); ++k)
        columns.push_back({lookups[k].Label, "USER" + std::to_string(k + 1)});
    return columns;
}

ValueKind ValueKindOf(dbase::FieldType type)
{
    switch (type) {
    case dbase::FieldType::Character:
    case dbase::FieldType::Memo:
    case dbase::FieldType::BinaryMemo:
        return ValueKind::Text;
    case dbase::FieldType::Float:
    case dbase::FieldType::Date:
        return ValueKind::FloatOrDate;
    default:
        return ValueKind::OtherNumber;
    }
}

std::optional<ValueKind> ValueKindOfField(const dbase::Table& table, std::string_view field)
{
    if (const auto at = table.findField(field))
        return ValueKindOf(table.fields()[*at].type);
    return std::nullopt;
}

namespace {

std::string_view trimRightBlanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// A column value as a number: dates count their days from 30 December 1899,
// as the classic date-time numbers do.
std::optional<double> numberOf(const dbase::Value& value)
{
    using namespace std::chrono;
    const auto& v = value.get();
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int32_t>(&v))
        return *i;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1.0 : 0.0;
    // 1 January 1900 gives 2, so a date column can be compared with a plain day number.
    if (const auto* date = std::get_if<dbase::Date>(&v))
        return static_cast<double>((sys_days(*date) - sys_days(year{1899} / December / 30)).count());
    return std::nullopt;
}

template <typename T>
bool compare(const T& value, Comparison comparison, const T& first, const T& second)
{
    switch (comparison) {
    case Comparison::Equal: return value == first;
    case Comparison::NotEqual: return value != first;
    case Comparison::Less: return value < first;
    case Comparison::LessOrEqual: return value <= first;
    case Comparison::Greater: return value > first;
    case Comparison::GreaterOrEqual: return value >= first;
    // Both ends are included, and the lower one must come first: between 5 and 3 no value meets
    // the test.
    case Comparison::Between: return value >= first && value <= second;
    }
    return false;
}

} // namespace

std::optional<std::string> CriterionProblem(const dbase::Table& table, const SelectionCriterion& criterion)
{
    // This test has to come first, as the field's type is looked up by name next. Text columns
    // accept any value, and the second value is checked only for Between.
    if (!table.findField(criterion.column.field))
        return "The column '" + criterion.column.label + "' is not in this file.";
    if (ValueKindOf(table.field(criterion.column.field).type) == ValueKind::Text)
        return std::nullopt;
    const bool between = criterion.comparison == Comparison::Between;
    if (!IsFloatStr(criterion.value1) || (between && !IsFloatStr(criterion.value2)))
        return std::string("Invalid numeric value entered for search criterion.");
    return std::nullopt;
}

std::string CriterionSentence(const SelectionCriterion& criterion)
{
    // The last quote is left open so that either ending can close it: the range 10 to 20 reads "is
    // between '10' and '20'".
    std::string sentence = "Find all records where '" + criterion.column.label + "' " + "is "
                           + ComparisonText(criterion.comparison) + " '" + criterion.value1;
    if (criterion.comparison == Comparison::Between)
        sentence += "' and '" + criterion.value2;
    return sentence + "'";
}

std::vector<std::uint32_t> FilterCandidates(dbase::Table& table, const SelectionCriterion& criterion)
{
    if (const auto problem = CriterionProblem(table, criterion))
        throw Error(*problem);
    const auto field = table.fieldHandle(criterion.column.field);
    const bool text = ValueKindOf(table.field(criterion.column.field).type) == ValueKind::Text;
    std::function<bool()> meets;
    if (text) {
        // These are views into the criterion, which outlives the walk. Text is compared byte by
        // byte, so unlike in the quick search case matters, and "10" comes before "9".
        const std::string_view first = trimRightBlanks(criterion.value1);
        const std::string_view second = trimRightBlanks(criterion.value2);
        meets = [&table, field, comparison = criterion.comparison, first, second] {
            const std::string value = table.text(field);
            return compare(std::string_view(value), comparison, first, second);
        };
    } else {
        const double first = parseStoredFloat(criterion.value1).value_or(0);
        // The second value is unchecked unless the comparison is Between. Text that does not parse
        // becomes 0, which the other comparisons ignore.
        const double second = parseStoredFloat(criterion.value2).value_or(0);
        meets = [&table, field, comparison = criterion.comparison, first, second] {
            const auto value = numberOf(table.value(field));
            // A value that gives no number meets nothing, not even "not equal to".
            return value && compare(*value, comparison, first, second);
        };
    }
    std::vector<std::uint32_t> found;
    CursorKeeper keep(table);
    for (bool on = table.first(); on; on = table.next())
        if (meets())
            found.push_back(table.recordNo());
    return found;
}

// Returns the change in the number of selected records, not the number visited: selecting three
// records of which one was already selected returns 2.
std::int32_t ChangeSelection(dbase::Table& table, std::span<const std::uint32_t> records, SelectionChange change,
                             const std::function<void()>& step)
{
    const auto number = table.fieldHandle("CandNo");
    const auto selected = table.fieldHandle("Selected");
    std::int32_t delta = 0;
    CursorKeeper keep(table);
    for (const auto record : records) {
        table.goTo(record);
        // Deleted records and those without a candidate number are passed over, whatever change is
        // asked for.
        if (!table.isDeleted() && !table.text(number).empty()) {
            const bool was = table.logical(selected);
            const bool now = change == SelectionChange::Select ? true
                             : change == SelectionChange::Deselect ? false
                                                                   : !was;
            if (now != was) {
                table.edit();
                table.setLogical("Selected", now);
                table.post();
                delta += now ? 1 : -1;
            }
        }
        // Here `step` is the callback, which hides the function of that name above. It runs for
        // passed-over records too, once for each record number given.
        if (step)
            step();
    }
    return delta;
}

} // namespace km
