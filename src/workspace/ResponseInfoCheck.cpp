/*
 * Checks one candidate record held in the editor model and collects what is wrong with it, in the
 * order name, response grid, user fields. The check also edits the model: empty cells become
 * missing marks, and impossible dates get marks in place of their day or month. Searching for the
 * next error runs the whole check again and then looks for the first entry beyond the cursor. The
 * counts of missing marks stay in the model, where the line shown for an error-free record picks
 * them up.
 */
#include "workspace/ResponseInfoCheck.h"

#include "foundation/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/ResponseInfo.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace km {

namespace {

constexpr const char* kResponseError = "Multi-mark, Missing or Invalid Value in response";
constexpr const char* kNotRequiredError = "Mark found where no mark required.";
constexpr const char* kUserDataError = "Multi-mark or Missing Value in user data";

// Totals that run on over all parts of a record. missingAtStart counts the missing cells before
// the first other mark of each grid pass, so with sub-test parts the leading gaps of every checked
// part add up.
struct Counters {
    int examined = 0;
    int missing = 0;
    int missingAtStart = 0;
};

bool isMarkSymbol(char c) { return c == kNoResponse || c == kMissingResponse || c == kMultipleResponse; }

void ValidateResponseGrid(CandidateEditorModel& model, Counters& counters)
{
    const auto& setup = model.setup();
    const auto& info = setup.sheet.Info;
    const bool stopOnMissing = setup.settings.StopOnMissing;
    const int paper = model.currentPaper();
    const int tab = paper - 1;
    const std::string selection = TrimStr(model.selectionText);
    const std::string trueFalse{info.TrueChar, info.FalseChar, info.DontKnowChar};
    const int firstCM = model.firstCertaintyColumn();
    bool marked = false;
    for (int r = 1; r < model.rowCount() + 1; ++r) {
        const auto& row = model.row(r);
        // Turns the row into a position in the exam: an offset of 21 and row 3 give position 23.
        const int position = setup.papers.Offsets[static_cast<std::size_t>(paper - 1)] + r - 1;
        const int subTest = SubTestOfPosition(setup.exam, position);
        // A position outside every sub-test, or a sub-test beyond the end of the selection text,
        // counts as in use. With "101", sub-test 2 is not in use, while sub-test 4 is.
        const bool inUse = subTest < 0 || static_cast<int>(selection.size()) < subTest
                           || selection[static_cast<std::size_t>(subTest - 1)] == '1';
        const int cells = std::min(row.single ? 1 : row.choices, model.parts());
        const std::string letters = AllowedLetters(row.choices);
        const auto check = [&](int column, bool certainty) {
            auto& cell = model.cell(column, r);
            // Cells of a sub-test that is not in use are neither counted nor changed; a mark in
            // one is an error only with StopOnMissing and outside key capture.
            if (!inUse) {
                if (cell.ch != 0 && cell.ch != kNoResponse && cell.ch != kMissingResponse && stopOnMissing
                    && !setup.keyCapture)
                    model.errors.push_back({kNotRequiredError, kGridTag, 1, tab, column, r});
                return;
            }
            // Both forms of an empty cell become the missing mark before anything is counted, so
            // the tests below need to know only one.
            if (cell.ch == 0 || cell.ch == kNoResponse)
                cell.ch = kMissingResponse;
            const char c = cell.ch;
            // Certainty columns accept the certainty tags, a single-answer row its choice letters,
            // and other rows the true, false and don't-know characters.
            const std::string_view allowed = certainty ? std::string_view(info.CMTags)
                                             : row.single ? std::string_view(letters)
                                                          : std::string_view(trueFalse);
            const bool valid = isMarkSymbol(c) || allowed.find(c) != std::string_view::npos;
            if (c == kMissingResponse) {
                ++counters.missing;
                // If the first two cells are missing, the third is marked and the fourth is
                // missing, missing ends at 3 and missingAtStart at 2.
                if (!marked)
                    ++counters.missingAtStart;
            } else {
                marked = true;
            }
            ++counters.examined;
            // A multiple mark is an error in every mode. Key capture lets invalid characters pass
            // but insists on a mark in each cell, as StopOnMissing does otherwise.
            if ((!valid && !setup.keyCapture) || c == kMultipleResponse
                || (c == kMissingResponse && (stopOnMissing || setup.keyCapture)))
                model.errors.push_back({kResponseError, kGridTag, 1, tab, column, r});
        };
        for (int c = 1; c <= cells; ++c)
            check(c, false);
        // Zero means there are no certainty columns; otherwise each answer cell has one.
        if (firstCM != 0)
            for (int c = firstCM; c < firstCM + cells; ++c)
                check(c, true);
    }
}

// A character that is not a digit counts as 0, so a pair without digits reads as 0 and
// CheckDateField treats it as missing.
int dateDigits(char tens, char units)
{
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0; };
    return digit(tens) * 10 + digit(units);
}

void CheckUserFields(CandidateEditorModel& model)
{
    const auto& setup = model.setup();
    const bool stopOnMissing = setup.settings.StopOnMissing;
    int n = 0;
    for (auto& editor : model.userFields) {
        // Counted before a field can be skipped, so the error tag always matches the field's place
        // in the list.
        ++n;
        const auto& lookup = setup.sheet.Info.Lookups[editor.lookup];
        if (model.mode() == EditorMode::Acceptance && lookup.VersionPaper != 0
            && lookup.VersionPaper != model.currentPaper())
            continue;
        // StopOnMissing does not apply to imported fields, but a required field must be filled
        // even if it was imported.
        const bool missingIsError = editor.required || (stopOnMissing && !editor.imported);
        if (editor.type == kLookupCoded) {
            if (editor.itemIndex == 1 || (editor.itemIndex == 0 && missingIsError))
                model.errors.push_back({kUserDataError, kUserFieldTag + n, 2, 0, 0, 0});
            continue;
        }
        // This has to come before the searches below, because the marks it writes into a bad date
        // are what they find and report.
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
    // The range is half open: a first question of 11 and a count of 10 cover positions 11 to 20.
    if (child.isContiguous())
        return position >= child.FirstQuestion && position < child.FirstQuestion + child.QuestionCount;
    return position >= child.FirstQuestion && child.isSelected(position);
}

int SubTestOfPosition(const TExamInfo& node, int position)
{
    int found = -1;
    int number = 0;
    for (const auto& child : node.Children) {
        ++number;
        // The search goes on after a match, so where children overlap the last one wins. The
        // result counts from 1, and -1 means that no direct child holds the position.
        if (SubTestContainsPosition(child, position))
            found = number;
    }
    return found;
}

// Reads day and month from the front, with or without a slash after the day, and the year from the
// last two characters. Marks overwrite two characters in place, so the text keeps its length.
// Fewer than five characters cannot hold both day and month with a slash, and come back unchanged.
std::string CheckDateField(std::string text)
{
    if (text.size() < 5)
        return text;
    const std::size_t monthAt = text[2] == '/' ? 3 : 2;
    const int day = dateDigits(text[0], text[1]);
    const int month = dateDigits(text[monthAt], text[monthAt + 1]);
    const std::string trimmed = TrimStr(text);
    const char tens = trimmed[trimmed.size() - 2];
    const char units = trimmed[trimmed.size() - 1];
    const auto unknown = [](char c) { return c == kMissingResponse || c == kMultipleResponse; };
    int year = dateDigits(tens, units);
    if (unknown(tens) && unknown(units))
        year = -1;
    else if (unknown(tens))
        year = -1 + dateDigits('0', units);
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
        // For "31/02/24" the length is 28 + 1 = 29, so the day becomes two multiple marks while
        // month and year stay. The day is compared only when the month is 1 to 12 and the year is
        // not negative.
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
            model.storePaper();
            const bool multiPaper = HasMultiPaperSubTests(info);
            for (int part = 1; part <= model.paperCount(); ++part) {
                // Parts without a paper are passed over only if sub-tests span several papers;
                // otherwise every part is checked.
                if (multiPaper && !setup.papers.HasPaper(part))
                    continue;
                model.showPaper(part);
                ValidateResponseGrid(model, counters);
                // Stored again because the validation may have turned empty cells into missing
                // marks.
                model.storePaper();
            }
            model.showPaper(shown);
        }
    }
    model.missingAtStart = counters.missingAtStart;
    // With no cell examined the division is skipped and missingPercent keeps its earlier value.
    if (counters.examined > 0)
        model.missingPercent = static_cast<float>(counters.missing) * 100.0f / static_cast<float>(counters.examined);
    CheckUserFields(model);
    return static_cast<int>(model.errors.size());
}

// The check runs first, so the cursor is compared with the record as it stands now. The returned
// index points into the rebuilt model.errors and holds only until the next check.
std::optional<std::size_t> NextError(CandidateEditorModel& model, const ErrorCursor& cursor)
{
    CheckRecord(model);
    for (std::size_t i = 0; i < model.errors.size(); ++i) {
        const auto& error = model.errors[i];
        if (error.control > cursor.lastTag)
            return i;
        // All grid errors share one tag, so within the grid the cursor goes by tab, then row, then
        // column. From row 5, column 2 an error at row 5, column 3 is next, while one at row 5,
        // column 1 is passed over. Other kinds with the cursor's own tag are skipped.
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

// Relies on the counts left by the last CheckRecord. The first setting that applies decides the
// line, so FirstMissing hides PercentMissing.
std::string NoErrorLine(const CandidateEditorModel& model)
{
    const auto& settings = model.setup().settings;
    if (settings.FirstMissing != 0)
        return std::to_string(model.missingAtStart) + " marks missing at start.";
    // The cast cuts off the fraction: 3 missing of 40 cells is 7.5 and shows as 7%.
    if (settings.PercentMissing != 0)
        return std::to_string(static_cast<int>(model.missingPercent)) + "% of marks missing overall.";
    if (model.nameChanged && model.mode() == EditorMode::Acceptance)
        return "Error in " + settings.CandNameLabel + ".";
    return "No errors found";
}

} // namespace km
