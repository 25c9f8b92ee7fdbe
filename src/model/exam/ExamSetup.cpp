// The exam definition dialog's rules over one exam tree.
#include "model/exam/ExamSetup.h"

#include "foundation/text/Numbers.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace km {

namespace {

// Carries an exam node to and from the dialog's text fields, converts its dates and manages which
// questions its sub-tests choose. ShowExamNode fills a view, the check functions keep its
// percentage boxes consistent, and StoreExamNode writes it back. For question choice,
// FindQuestionChoiceTarget first settles the exam and its sub-tests; the grid functions then rely
// on that target's order. Numeric text that does not parse leaves the field it was meant for
// unchanged.
template <typename Int>
void storeInt(const std::string& text, Int& field)
{
    if (const auto value = parseIntStr(text))
        field = static_cast<Int>(*value);
}

// Day 0 of the stored date serials is 30 December 1899, so 1 January 1900 is serial 2.
constexpr std::chrono::sys_days kDateZero = std::chrono::year{1899} / 12 / 30;

// The order of day, month and year in a short date pattern.
std::vector<char> dateFieldOrder(std::string_view pattern)
{
    std::vector<char> order;
    // Remembers the previous field letter so that a run such as "yyyy" counts once; any other
    // character resets it. "dd/mm/yyyy" gives d, m, y.
    char last = 0;
    for (const char raw : pattern) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if ((c == 'd' || c == 'm' || c == 'y') && c != last)
            order.push_back(c);
        last = (c == 'd' || c == 'm' || c == 'y') ? c : 0;
    }
    return order;
}

} // namespace

ExamNodeView ShowExamNode(const TExamInfo& node, const ExamSetupOptions& options)
{
    ExamNodeView view;
    view.Name = node.ExamName;
    view.Subject = node.Subject;
    view.ColumnHeading = node.ColumnHeading;
    view.FirstResponse = std::to_string(node.FirstResponse);
    view.ResponseCount = std::to_string(node.ResponseCount);
    view.FirstQuestion = std::to_string(node.FirstQuestion);
    view.QuestionCount = std::to_string(node.QuestionCount);
    view.PaperNo = std::to_string(node.PaperNo);
    view.ExamPaper = std::to_string(node.ExamPaper);
    view.PaperFieldsVisible = options.StructuralEdit;
    view.RangeEnabled = options.StructuralEdit;
    view.FirstResponseVisible = node.FirstResponse > 0 || options.StructuralEdit;
    view.DefineVisible = node.FirstResponse <= 0;
    view.FirstResponseLabel = node.FirstResponse <= 0 ? "Non-contiguous Questions" : "First Response";
    // Only a root node on a sheet with several papers may take its percentage from the papers;
    // elsewhere the weighted range is the sole choice and stays enabled.
    if (!node.Parent && options.SheetPaperCount > 1) {
        view.PercentEnabled = true;
        view.AddPercent = node.PercentStyle == 1;
        view.MeanPercent = node.PercentStyle == 2;
        view.WeightedEnabled = !view.AddPercent && !view.MeanPercent;
    } else {
        view.PercentEnabled = false;
        view.WeightedEnabled = true;
    }
    view.WeightedLow = formatFixed(node.WeightedLow, 1);
    view.WeightedHigh = formatFixed(node.WeightedHigh, 1);
    view.GradeScheme = node.GradeScheme.SchemeName;
    // A negative number means none: the field stays blank, and StoreExamNode turns blank back into
    // -1.
    if (node.ExamNumber < 0) {
        view.ExamNumberEnabled = false;
    } else {
        view.ExamNumberEnabled = !node.Locked;
        view.ExamNumber = std::to_string(node.ExamNumber);
        if (node.ExamDate != 0)
            view.ExamDate = FormatExamDate(node.ExamDate, options.ShortDateFormat);
    }
    view.TakeFirstVisible = options.CaptureDevice == 3;
    view.TakeFirstResponse = node.TakeFirstResponse;
    return view;
}

void StoreExamNode(const ExamNodeView& view, TExamInfo& node, const ExamSetupOptions& options)
{
    node.ExamName = view.Name;
    node.Subject = view.Subject;
    node.ColumnHeading = view.ColumnHeading;
    // Without structural editing the layout numbers in the view are ignored, so text in those
    // fields cannot alter the node.
    if (options.StructuralEdit) {
        storeInt(view.FirstResponse, node.FirstResponse);
        storeInt(view.ResponseCount, node.ResponseCount);
        storeInt(view.FirstQuestion, node.FirstQuestion);
        storeInt(view.QuestionCount, node.QuestionCount);
        storeInt(view.PaperNo, node.PaperNo);
        storeInt(view.ExamPaper, node.ExamPaper);
    }
    if (view.PercentEnabled && view.AddPercent)
        node.PercentStyle = 1;
    else if (view.PercentEnabled && view.MeanPercent)
        node.PercentStyle = 2;
    else
        node.PercentStyle = 0;
    // Percentages taken from the papers are on a fixed scale of 0 to 100, so the range texts in
    // the view are disregarded.
    if (node.PercentStyle != 0) {
        node.WeightedLow = 0;
        node.WeightedHigh = 100;
    } else {
        if (const auto low = parseStoredFloat(TrimStr(view.WeightedLow)))
            node.WeightedLow = static_cast<float>(*low);
        if (const auto high = parseStoredFloat(TrimStr(view.WeightedHigh)))
            node.WeightedHigh = static_cast<float>(*high);
    }
    const auto number = TrimStr(view.ExamNumber);
    if (number.empty())
        node.ExamNumber = -1;
    else
        storeInt(number, node.ExamNumber);
    // Blank or unparsable text both end as 0, meaning no date. ValidateExamDate is the function
    // that tells the two apart and has a message for the user.
    node.ExamDate = 0;
    if (const auto date = TrimStr(view.ExamDate); !date.empty())
        node.ExamDate = ParseExamDate(date, options.ShortDateFormat).value_or(0);
    node.TakeFirstResponse = view.TakeFirstResponse;
}

// Ticking one percentage box clears the other, while unticking leaves the other alone. The
// weighted range is open only when neither is ticked.
void CheckAddPercent(ExamNodeView& view, bool checked) noexcept
{
    view.AddPercent = checked;
    if (checked)
        view.MeanPercent = false;
    view.WeightedEnabled = !view.AddPercent && !view.MeanPercent;
}

void CheckMeanPercent(ExamNodeView& view, bool checked) noexcept
{
    view.MeanPercent = checked;
    if (checked)
        view.AddPercent = false;
    view.WeightedEnabled = !view.AddPercent && !view.MeanPercent;
}

// Expects a real calendar date and does not check it; ParseExamDate calls ok() before coming here.
double ExamDateSerial(int year, int month, int day) noexcept
{
    const std::chrono::sys_days date = std::chrono::year{year} / month / day;
    return static_cast<double>((date - kDateZero).count());
}

std::string FormatExamDate(double serial, std::string_view shortDateFormat)
{
    // floor drops a time of day held in the fraction, also for serials before day 0: 2.75 is still
    // 1 January 1900, and -0.5 is 29 December 1899.
    const auto days = std::chrono::days{static_cast<int>(std::floor(serial))};
    const std::chrono::year_month_day date{kDateZero + days};
    return formatDate(shortDateFormat, static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                      static_cast<int>(unsigned(date.day())));
}

std::optional<double> ParseExamDate(std::string_view text, std::string_view shortDateFormat)
{
    const auto order = dateFieldOrder(shortDateFormat);
    // The pattern must name day, month and year as exactly three fields, otherwise the groups of
    // digits could not be assigned.
    if (order.size() != 3)
        return std::nullopt;
    std::vector<std::string> groups;
    std::string current;
    for (const char c : TrimStr(text)) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            current += c;
        } else {
            // An empty group means a leading separator or two in a row, and the text is refused.
            // Any non-digit separates, so "5.3.2024" is read like "5/3/2024", and a single
            // separator at the end is tolerated.
            if (current.empty())
                return std::nullopt;
            groups.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared explicitly before the
            // next group is collected.
            current.clear();
        }
    }
    if (!current.empty())
        groups.push_back(std::move(current));
    if (groups.size() != 3)
        return std::nullopt;
    int day = 0;
    int month = 0;
    int year = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (groups[i].size() > 4)
            return std::nullopt;
        const auto parsed = parseIntStr(groups[i]);
        if (!parsed)
            return std::nullopt;
        const int value = static_cast<int>(*parsed);
        // Each group takes its meaning from the pattern's order, not from its size. A year of one
        // or two digits is put in the 1900s: "24" becomes 1924, which ValidateExamDate later moves
        // to 2024.
        if (order[i] == 'd')
            day = value;
        else if (order[i] == 'm')
            month = value;
        else
            year = groups[i].size() <= 2 ? 1900 + value : value;
    }
    const std::chrono::year_month_day date{std::chrono::year{year} / month / day};
    // Refuses days that the month lacks, such as 31 April, which the serial conversion would
    // otherwise carry into the next month.
    if (!date.ok())
        return std::nullopt;
    return ExamDateSerial(year, month, day);
}

ExamDateCheck ValidateExamDate(std::string_view text, std::string_view shortDateFormat)
{
    ExamDateCheck check;
    check.Text = TrimStr(text);
    // Blank text is returned without a message, as a date is optional.
    if (check.Text.empty())
        return check;
    auto serial = ParseExamDate(check.Text, shortDateFormat);
    if (!serial) {
        check.Valid = false;
        check.Message = "Invalid Date.\r\nMust be " + std::string(shortDateFormat) + ".";
        return check;
    }
    const std::chrono::year_month_day date{kDateZero + std::chrono::days{static_cast<int>(*serial)}};
    // Years before 1950 are moved on by a century, so with "dd/mm/yyyy" the text "12/06/24" is
    // parsed as 1924 and comes back as "12/06/2024", while "12/06/75" stays in 1975.
    if (date.year() < std::chrono::year{1950}) {
        const auto moved = date.year() + std::chrono::years{100};
        // The same day may not exist a hundred years later: 29/02/1600 would land in 1700, which
        // is no leap year, and so becomes 1 March 1700.
        const std::chrono::year_month_day later{moved / date.month() / date.day()};
        // 29 February of a year that is no leap year a century on.
        serial = later.ok() ? ExamDateSerial(static_cast<int>(moved), static_cast<int>(unsigned(date.month())),
                                             static_cast<int>(unsigned(date.day())))
                            : ExamDateSerial(static_cast<int>(moved), 3, 1);
    }
    check.Text = FormatExamDate(*serial, shortDateFormat);
    return check;
}

QuestionChoiceTarget FindQuestionChoiceTarget(TExamInfo& root, TExamInfo& selected)
{
    QuestionChoiceTarget target;
    TExamInfo* exam = &selected;
    // Climbs from the selected node to the nearest one with a paper number, or to the root if
    // there is none, in which case paper 1 is assumed.
    while (exam->Parent && exam->PaperNo == 0)
        exam = exam->Parent;
    target.Exam = exam;
    target.Paper = exam->PaperNo != 0 ? exam->PaperNo : 1;

    // The tree in the order the dialog lists it; the sub-tests are the
    // nodes after the exam, below the root, without a paper number.
    std::vector<TExamInfo*> order;
    std::vector<TExamInfo*> stack{&root};
    while (!stack.empty()) {
        auto* node = stack.back();
        stack.pop_back();
        order.push_back(node);
        // Children are pushed last to first so that they are popped first to last. A root with
        // children A and B, where A has A1, is listed as root, A, A1, B.
        for (std::size_t i = node->Children.size(); i > 0; --i)
            stack.push_back(&node->Children[i - 1]);
    }
    const auto at = std::find(order.begin(), order.end(), exam);
    // If the exam is not in this tree the loop does not start and the list of sub-tests stays
    // empty. Otherwise it ends at the next paper, so sub-tests of any depth under this exam are
    // gathered but not those of its neighbour.
    for (auto it = at == order.end() ? at : at + 1; it != order.end(); ++it) {
        if (!(*it)->Parent || (*it)->PaperNo != 0)
            break;
        target.SubTests.push_back(*it);
    }
    return target;
}

// Counts for each question of the exam how many sub-tests mark it and stops at the first one with
// two or more. Numbers outside the selection's range count as unmarked.
bool QuestionsShared(const QuestionChoiceTarget& target)
{
    for (int j = 0; j < target.Exam->QuestionCount; ++j) {
        const int question = target.Exam->FirstQuestion + j;
        int marked = 0;
        for (const auto* sub : target.SubTests)
            marked += sub->isSelected(question) ? 1 : 0;
        if (marked > 1)
            return true;
    }
    return false;
}

// Entry j stands for question FirstQuestion + j. Numbers outside the selection array are neither
// stored nor counted, and selection bytes beyond the given entries keep their old values.
void ApplyQuestionChoice(const QuestionChoiceTarget& target, TExamInfo& subTest, const std::vector<bool>& chosen,
                         const TSheetDef& sheet)
{
    int count = 0;
    for (std::size_t j = 0; j < chosen.size(); ++j) {
        const int question = target.Exam->FirstQuestion + static_cast<int>(j);
        if (question < 1 || question > kMaxQuestions)
            continue;
        subTest.Selection[static_cast<std::size_t>(question - 1)] = chosen[j] ? 1 : 0;
        count += chosen[j] ? 1 : 0;
    }
    const auto* spec = GetPaperSpec(sheet, target.Paper);
    // On a sheet style of 0 each question takes as many responses as it has parts: 10 chosen
    // questions of 4 parts give 40. Other styles, or a paper without a specification, count one
    // per question.
    subTest.ResponseCount = spec && spec->SheetStyle == 0 ? count * spec->Parts : count;
    // A value of 0 or less marks the node as non-contiguous, so its questions are taken from
    // Selection.
    subTest.FirstResponse = -1;
}

ExamStyleQuestionChoice QuestionChoiceGrid(const QuestionChoiceTarget& target)
{
    ExamStyleQuestionChoice grid;
    grid.Title = target.Exam->ExamName;
    grid.Base = target.Exam->FirstQuestion;
    // A negative question count becomes 0, which keeps the conversion to size_t below from turning
    // into a huge row length.
    grid.Columns = std::clamp(target.Exam->QuestionCount, 0, kMaxQuestions);
    for (const auto* sub : target.SubTests) {
        grid.SubTests.push_back(sub->ExamId);
        grid.RowNames.push_back(sub->ExamName);
        std::vector<bool> row(static_cast<std::size_t>(grid.Columns));
        // Column j is question Base + j, the same mapping that ApplyQuestionChoice uses when the
        // grid is written back.
        for (int j = 0; j < grid.Columns; ++j)
            row[static_cast<std::size_t>(j)] = sub->isSelected(grid.Base + j);
        grid.Cells.push_back(std::move(row));
    }
    grid.MoreThanOne = QuestionsShared(target);
    return grid;
}

void ApplyQuestionChoiceGrid(const QuestionChoiceTarget& target, const ExamStyleQuestionChoice& grid,
                             const TSheetDef& sheet)
{
    // Rows are matched to sub-tests by position, not by the ids in the grid, so the target must
    // list them in the order it had when the grid was made. Surplus rows or sub-tests are left
    // alone.
    for (std::size_t i = 0; i < target.SubTests.size() && i < grid.Cells.size(); ++i)
        ApplyQuestionChoice(target, *target.SubTests[i], grid.Cells[i], sheet);
}

} // namespace km
