/*
 * Validation walks one record in a fixed order, name, response grid, then user fields, and appends
 * each error to model.errors. CheckRecord drives it; ValidateResponseGrid takes either a
 * sixteen-lane block path or a cell-by-cell path, and both rewrite blanks in the model's cells and
 * add to one shared Counters object. NextError repeats the whole check before it searches, so an
 * index from an earlier call may not match the rebuilt list. NoErrorLine checks nothing and reads
 * the counts that CheckRecord left in the model.
 */
#include "workspace/editor/ResponseInfoCheck.h"

#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/ResponseInfo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace km {

namespace {

constexpr const char* kResponseError = "Multi-mark, Missing or Invalid Value in response";
constexpr const char* kNotRequiredError = "Mark found where no mark required.";
constexpr const char* kUserDataError = "Multi-mark or Missing Value in user data";

// Totals of one CheckRecord run. Each grid checked adds its own leading missing cells to
// missingAtStart, so with several parts it is a sum of leading runs.
struct Counters {
    int examined = 0;
    int missing = 0;
    int missingAtStart = 0;
};

// These symbols are never reported as invalid characters; missing and multiple marks have
// conditions of their own.
bool isMarkSymbol(char c) { return c == kNoResponse || c == kMissingResponse || c == kMultipleResponse; }

// keyCapture works both ways: it turns off the error for an invalid character, but makes a missing
// mark an error even when stopOnMissing is off.
struct GridRules {
    bool stopOnMissing;
    bool keyCapture;
};

// One cell of a question in use: a blank becomes missing; true when it is an error.
inline bool CheckCellInUse(char& code, bool valid, const GridRules& rules, Counters& counters, bool& marked)
{
    // The caller judged `valid` on the character before the blank is replaced. A blank therefore
    // arrives as not valid and is excused below by isMarkSymbol, once it has become a missing
    // mark.
    char c = responseCharacter(code);
    if (c == 0 || c == kNoResponse) {
        c = kMissingResponse;
        code = responseCode(c, isChangedByHand(code));
    }
    if (c == kMissingResponse) {
        ++counters.missing;
        // `marked` belongs to the caller and stays true for the rest of the grid. Any other
        // character ends the leading run, even a multiple or invalid one.
        if (!marked)
            ++counters.missingAtStart;
    } else {
        marked = true;
    }
    ++counters.examined;
    return (!(valid || isMarkSymbol(c)) && !rules.keyCapture) || c == kMultipleResponse
           || (c == kMissingResponse && (rules.stopOnMissing || rules.keyCapture));
}

// One single-answer cell, by the same rule as the sixteen-lane blocks below:
// `out` the stored code (a blank becomes missing, its flag kept), `miss` 1
// for a missing mark, `wrong` 1 for an error.
inline void ClassifyAnswer(unsigned char code, unsigned char lastLetter, unsigned char notKey, unsigned char stop,
                           unsigned char& out, unsigned char& miss, unsigned char& wrong)
{
    const unsigned char c0 = code & 0x7F;
    const auto blank = static_cast<unsigned char>((c0 == 0) | (c0 == ' '));
    // Turns 1 into 0xFF and 0 into 0, so the choice needs no branch. Code 0xA0 is a flagged blank:
    // the low bits are 0x20, the mask is 0xFF and `out` becomes 0xBC, the flag plus '<'. For 'B'
    // the mask is 0 and the code passes unchanged.
    const auto mask = static_cast<unsigned char>(0 - blank);
    const auto c = static_cast<unsigned char>((c0 & ~mask) | (kMissingResponse & mask));
    out = static_cast<unsigned char>((code & ~mask) | (((code & 0x80) | kMissingResponse) & mask));
    miss = static_cast<unsigned char>(c == kMissingResponse);
    const auto multiple = static_cast<unsigned char>(c == kMultipleResponse);
    const auto letter = static_cast<unsigned char>((c >= 'A') & (c <= lastLetter));
    const auto valid = static_cast<unsigned char>(letter | miss | multiple);
    // `valid` is exactly 0 or 1, so the XOR inverts it. A missing mark counts as valid and can
    // become wrong only through `stop`. With last letter 'D', an 'E' is wrong unless keys are
    // being captured.
    wrong = static_cast<unsigned char>(((valid ^ 1) & notKey) | multiple | (miss & stop));
}

// Sixteen cells at once (a GCC/Clang vector type): comparisons give lanes of
// -1 or 0 that serve as masks.
using Lanes = signed char __attribute__((vector_size(16)));

// A single-answer paper without certainty marks whose questions are all in
// use: one cell per row, sixteen rows at a time; a block's error rows are
// listed only when it has any. The few rows past the last full block go
// through the scalar rule.
void ValidateSingleAnswers(CandidateEditorModel& model, const GridRules& rules, Counters& counters, int tab)
{
    // `last` must hold at least one letter for every cell, because each block copies sixteen bytes
    // from both arrays at the same offset.
    auto& cells = model.answerCells();
    const auto& last = model.lastLetters();
    const std::size_t n = cells.size();
    const auto notKey = static_cast<unsigned char>(!rules.keyCapture);
    const auto stop = static_cast<unsigned char>(rules.stopOnMissing || rules.keyCapture);
    constexpr std::size_t kBlock = sizeof(Lanes);
    // Subtracting 1 from zero sets all bits of a lane and subtracting 0 leaves it clear, which
    // matches the -1 or 0 that the comparisons yield.
    const Lanes notKeyMask = Lanes{} - static_cast<signed char>(notKey);
    const Lanes stopMask = Lanes{} - static_cast<signed char>(stop);
    const auto addError = [&](std::size_t row) {
        model.errors.push_back({kResponseError, kGridTag, 1, tab, 1, static_cast<int>(row) + 1});
    };
    int missing = 0;
    std::size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) {
        Lanes in;
        Lanes lastLetter;
        std::memcpy(&in, cells.data() + at, kBlock);
        std::memcpy(&lastLetter, last.data() + at, kBlock);
        // Besides dropping the flag, this keeps each lane non-negative, so the signed comparisons
        // order the characters as the unsigned scalar rule does.
        const Lanes c0 = in & 0x7F;
        const Lanes blank = (c0 == 0) | (c0 == ' ');
        const Lanes c = (c0 & ~blank) | (kMissingResponse & blank);
        const Lanes out = (in & ~blank) | (((in & static_cast<signed char>(0x80)) | kMissingResponse) & blank);
        const Lanes miss = c == kMissingResponse;
        const Lanes multiple = c == kMultipleResponse;
        const Lanes valid = ((c >= 'A') & (c <= lastLetter)) | miss | multiple;
        const Lanes wrong = (~valid & notKeyMask) | multiple | (miss & stopMask);
        // Written back even for a block without errors, since its blanks may have turned into
        // missing marks.
        std::memcpy(cells.data() + at, &out, kBlock);
        std::uint64_t halves[2];
        std::memcpy(halves, &miss, kBlock);
        // A missing lane has all eight bits set, so three missing rows in one half give 24 bits,
        // and 24 / 8 = 3.
        missing += std::popcount(halves[0]) / 8 + std::popcount(halves[1]) / 8;
        std::memcpy(halves, &wrong, kBlock);
        if ((halves[0] | halves[1]) != 0)
            for (std::size_t j = 0; j < kBlock; ++j)
                if (wrong[j])
                    addError(at + j);
    }
    // With 20 rows the block loop handles indexes 0 to 15 and this one 16 to 19. Both must apply
    // the same rule, or a row's result would depend on its place in the grid.
    for (; at < n; ++at) {
        unsigned char out = 0;
        unsigned char miss = 0;
        unsigned char wrong = 0;
        ClassifyAnswer(static_cast<unsigned char>(cells[at]), static_cast<unsigned char>(last[at]), notKey, stop, out,
                       miss, wrong);
        cells[at] = static_cast<char>(out);
        missing += miss;
        if (wrong)
            addError(at);
    }
    // Has to follow the loops above, which turned blanks into missing marks; before that a blank
    // would end the run. When every row is missing, the run equals n.
    std::size_t leading = 0;
    while (leading < n && responseCharacter(cells[leading]) == kMissingResponse)
        ++leading;
    counters.missingAtStart += static_cast<int>(leading);
    counters.missing += missing;
    counters.examined += static_cast<int>(n);
}

void ValidateResponseGrid(CandidateEditorModel& model, Counters& counters)
{
    const auto& setup = model.setup();
    const auto& info = setup.sheet.Info;
    const GridRules rules{setup.settings.StopOnMissing, setup.keyCapture};
    const int paper = model.currentPaper();
    const int tab = paper - 1;
    const int firstCM = model.firstCertaintyColumn();
    const int parts = model.parts();
    // The block path reads neither the selection nor the certainty cells, hence these conditions.
    // Only row 1 is tested for single answers, so the grid must have the same kind of row
    // throughout.
    if (parts == 1 && firstCM == 0 && model.noSubTestRows() && model.rowCount() > 0 && model.row(1).single) {
        ValidateSingleAnswers(model, rules, counters, tab);
        return;
    }
    const std::string selection = TrimStr(model.selectionText);
    const std::string trueFalse{info.TrueChar, info.FalseChar, info.DontKnowChar};
    auto& answers = model.answerCells();
    auto& certainty = model.certaintyCells();
    bool marked = false;
    for (int r = 1; r <= model.rowCount(); ++r) {
        const auto& row = model.row(r);
        const int subTest = row.subTest;
        // Sub-test numbers count from 1 into the selection. With "10", sub-test 1 is in use and 2
        // is not, while 3 lies past the end and counts as in use. An empty selection leaves every
        // numbered sub-test in use.
        const bool inUse = subTest < 0 || static_cast<int>(selection.size()) < subTest
                           || selection[static_cast<std::size_t>(subTest - 1)] == '1';
        const int cells = std::min(row.single ? 1 : row.choices, parts);
        const char lastLetter = model.lastLetters()[static_cast<std::size_t>(r - 1)];
        const auto check = [&](std::string& block, int column, int part, bool isCertainty) {
            // Each row owns `parts` consecutive cells, even when it uses fewer. With 4 parts, row
            // 3 and part 1 give index 2 * 4 + 1 = 9.
            char& code = block[static_cast<std::size_t>((r - 1) * parts + part)];
            const char c = responseCharacter(code);
            // A cell not in use is neither rewritten nor counted, so it has no effect on the
            // missing percentage. A multiple mark here is reported as a mark that is not required.
            if (!inUse) {
                if (c != 0 && c != kNoResponse && c != kMissingResponse && rules.stopOnMissing && !rules.keyCapture)
                    model.errors.push_back({kNotRequiredError, kGridTag, 1, tab, column, r});
                return;
            }
            const bool valid = isCertainty ? info.CMTags.find(c) != std::string::npos
                               : row.single ? c >= 'A' && c <= lastLetter
                                            : trueFalse.find(c) != std::string::npos;
            if (CheckCellInUse(code, c != 0 && valid, rules, counters, marked))
                model.errors.push_back({kResponseError, kGridTag, 1, tab, column, r});
        };
        for (int c = 0; c < cells; ++c)
            check(answers, c + 1, c, false);
        // Certainty cells share the part index of the answers but live in their own block; only
        // the reported column is shifted by firstCM.
        if (firstCM != 0)
            for (int c = 0; c < cells; ++c)
                check(certainty, firstCM + c, c, true);
    }
}

int dateDigits(char tens, char units)
{
    // Anything but a digit counts as 0, so "<5" reads as 5 and "<<" as 0. The cast matters because
    // isdigit is undefined for negative char values.
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0; };
    return digit(tens) * 10 + digit(units);
}

void CheckUserFields(CandidateEditorModel& model)
{
    const auto& setup = model.setup();
    const bool stopOnMissing = setup.settings.StopOnMissing;
    int n = 0;
    for (auto& editor : model.userFields) {
        // Counted before the skip below, so that the tag follows the editor's position in
        // userFields whichever fields are checked.
        ++n;
        const auto& lookup = setup.sheet.Info.Lookups[editor.lookup];
        if (model.mode() == EditorMode::Acceptance && lookup.VersionPaper != 0
            && lookup.VersionPaper != model.currentPaper())
            continue;
        // An imported field is exempt from the general stop on missing values, but not from being
        // required.
        const bool missingIsError = editor.required || (stopOnMissing && !editor.imported);
        if (editor.type == kLookupCoded) {
            // Item 1 is an error whatever the settings, and item 0 only where a value is needed.
            // Other indexes, -1 included, add no error.
            if (editor.itemIndex == 1 || (editor.itemIndex == 0 && missingIsError))
                model.errors.push_back({kUserDataError, kUserFieldTag + n, 2, 0, 0, 0});
            continue;
        }
        // Runs before the searches, so the marks put over an impossible day or month are found
        // below and reported like scanned ones.
        if (editor.date && !TrimStr(editor.text).empty())
            editor.text = CheckDateField(editor.text);
        const auto multiple = editor.text.find(kMultipleResponse);
        const auto missing = editor.text.find(kMissingResponse);
        if (multiple != std::string::npos || missing != std::string::npos
            || (TrimStr(editor.text).empty() && missingIsError)) {
            // Pos() of the mark minus one; a field that is merely empty holds
            // neither, and its selection starts at the beginning.
            const auto found = multiple != std::string::npos ? multiple : missing;
            const int start = found != std::string::npos ? static_cast<int>(found) : 0;
            model.errors.push_back({kUserDataError, kUserFieldTag + n, 0, start, 1, 0});
        }
    }
}

} // namespace

bool SubTestContainsPosition(const TExamInfo& child, int position)
{
    // The end is exclusive: a first question of 11 with 10 questions covers 11 to 20.
    if (child.isContiguous())
        return position >= child.FirstQuestion && position < child.FirstQuestion + child.QuestionCount;
    return position >= child.FirstQuestion && child.isSelected(position);
}

int SubTestOfPosition(const TExamInfo& node, int position)
{
    int found = -1;
    int number = 0;
    // There is no early exit, because a later child that also holds the position must replace an
    // earlier one.
    for (const auto& child : node.Children) {
        ++number;
        if (SubTestContainsPosition(child, position))
            found = number;
    }
    return found;
}

std::string CheckDateField(std::string text)
{
    // Five characters are the least that hold a day, a separator and a month; the fixed positions
    // read below reach index 4.
    if (text.size() < 5)
        return text;
    const std::size_t monthAt = text[2] == '/' ? 3 : 2;
    const int day = dateDigits(text[0], text[1]);
    const int month = dateDigits(text[monthAt], text[monthAt + 1]);
    // Reading the year from the end makes "24" and "2024" alike; two digits are enough for the
    // leap year test.
    const std::string trimmed = TrimStr(text);
    const char tens = trimmed[trimmed.size() - 2];
    const char units = trimmed[trimmed.size() - 1];
    const auto unknown = [](char c) { return c == kMissingResponse || c == kMultipleResponse; };
    int year = dateDigits(tens, units);
    // A year of -1 switches off the day-of-month test, since the length of February would be
    // unknown.
    if (unknown(tens) && unknown(units))
        year = -1;
    else if (unknown(tens))
        year = -1 + dateDigits('0', units);
    // Overwrites two characters in place, so the text keeps its length and separators: "05/13/24"
    // becomes "05/>>/24".
    const auto mark = [&](std::size_t at, char c) {
        text[at] = c;
        text[at + 1] = c;
    };
    if (month == 0)
        mark(monthAt, kMissingResponse);
    else if (month > 12)
        mark(monthAt, kMultipleResponse);
    if (day == 0) {
        mark(0, kMissingResponse);
    } else if (month >= 1 && month <= 12 && year >= 0) {
        static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // For 29/02/23, 23 % 4 is 3, February has 28 days and the day is marked; for 29/02/24 it
        // has 29 and the date stands.
        const int length = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && year % 4 == 0 ? 1 : 0);
        if (day > length)
            mark(0, kMultipleResponse);
    }
    return text;
}

int CheckRecord(CandidateEditorModel& model)
{
    model.errors.clear();
    const auto& setup = model.setup();
    if (const auto multiple = model.candName.find(kMultipleResponse); multiple != std::string::npos)
        model.errors.push_back({setup.settings.CandNameLabel + " contains Multi-mark", kNameTag, 0,
                                static_cast<int>(multiple) + 1, 0, 0});
    Counters counters;
    const auto& info = setup.sheet.Info;
    if (model.currentPaper() >= 1) {
        if (!info.hasSubTestParts()) {
            ValidateResponseGrid(model, counters);
        } else {
            // Each part in turn, through the model; the shown part is stored
            // first and shown again afterwards.
            const int shown = model.currentPaper();
            // Showing another part replaces the grid, so edits in the shown one must be stored
            // first. Each part is stored again after its check to keep the missing marks that
            // replaced its blanks.
            model.storePaper();
            const bool multiPaper = HasMultiPaperSubTests(info);
            for (int part = 1; part <= model.paperCount(); ++part) {
                if (multiPaper && !setup.papers.HasPaper(part))
                    continue;
                model.showPaper(part);
                ValidateResponseGrid(model, counters);
                model.storePaper();
            }
            model.showPaper(shown);
        }
    }
    model.missingAtStart = counters.missingAtStart;
    // Avoids a division by zero when no cell was examined; the percentage then keeps its previous
    // value.
    if (counters.examined > 0)
        model.missingPercent = static_cast<float>(counters.missing) * 100.0f / static_cast<float>(counters.examined);
    CheckUserFields(model);
    return static_cast<int>(model.errors.size());
}

std::optional<std::size_t> NextError(CandidateEditorModel& model, const ErrorCursor& cursor)
{
    CheckRecord(model);
    for (std::size_t i = 0; i < model.errors.size(); ++i) {
        const auto& error = model.errors[i];
        // The list is searched in the order CheckRecord built it, and the first error on a control
        // with a higher tag wins.
        if (error.control > cursor.lastTag)
            return i;
        // Only tags equal to the cursor's get this far, and only grid errors are then compared, by
        // tab, row and column. From row 3, column 2, an error in row 3, column 3 qualifies and one
        // in the cursor's own cell does not. Nothing wraps round to the start.
        if (error.kind == 1 && error.control >= cursor.lastTag) {
            const bool after = error.tabOrStart > cursor.tab
                               || (error.tabOrStart == cursor.tab && error.row > cursor.row)
                               || (error.tabOrStart == cursor.tab && error.row == cursor.row
                                   && error.columnOrLength > cursor.column);
            if (after)
                return i;
        }
    }
    return std::nullopt;
}

std::string NoErrorLine(const CandidateEditorModel& model)
{
    const auto& settings = model.setup().settings;
    if (settings.FirstMissing != 0)
        return std::to_string(model.missingAtStart) + " marks missing at start.";
    // The cast drops the fraction, so 12.9 is shown as 12%. This line appears only if the count at
    // the start is not wanted.
    if (settings.PercentMissing != 0)
        return std::to_string(static_cast<int>(model.missingPercent)) + "% of marks missing overall.";
    if (model.nameChanged && model.mode() == EditorMode::Acceptance)
        return "Error in " + settings.CandNameLabel + ".";
    return "No errors found";
}

} // namespace km
