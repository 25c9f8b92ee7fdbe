// The Correct Answers Report's sub-test table and, when a sub-test is not
// one range of responses, the grid of the questions each sub-test holds.
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/printed/correctanswers/CorrectAnswersRun.h"
#include "reports/PageFrame.h"
#include "reports/ReportGridDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>

namespace km {

namespace {

using canvas::Justify;

// Prints the exam tree as a table of response and question ranges, one row per node, and then, if
// a node's responses do not form one range, a grid that marks with an X the questions each node
// holds. Both parts walk the tree parent first and indent a name by its depth. The table's rows
// set the run's nonContiguousMet flag, which decides whether the grid follows. Row striping lives
// in the canvas's tab shade, which each row flips, so headings have to clear it and the code after
// them has to set it again.
constexpr int kRowShade = 10;
constexpr double kTableLeft = 0.5;
constexpr double kNameWidth = 3.9;
constexpr double kNonContiguousWidth = 3.4;
constexpr double kGridLabelMargin = 0.05;
constexpr double kGridRowMargin = 0.01;

// The four number columns add up to 0.8 + 0.8 + 1.0 + 0.8 = 3.4, the width of the single text
// column used for non-contiguous rows, so both kinds of row end at the same right edge.
void setSubTestTabs(canvas::ReportCanvas& canvas)
{
    canvas.clearTabs();
    canvas.setTab(kTableLeft, Justify::Left, kNameWidth, 0, canvas::kBoxNone, 0);
    for (const double width : {0.8, 0.8, 1.0, 0.8})
        canvas.setTab(canvas::kAfterPrevious, Justify::Right, width, 0, canvas::kBoxNone, 0);
}

int childCount(const TExamInfo& node)
{
    return int(node.Children.size());
}

// Adds one space per level. The lower limit of 0 matters because a negative depth converted to
// size_t would ask for an enormous string.
std::string indented(const TExamInfo& node, int depth)
{
    return std::string(std::size_t(std::max(depth, 0)), ' ') + node.ExamName;
}

} // namespace

namespace {

// Prints the table recursively. The heading and both kinds of row replace the canvas's tabs, so
// nothing here may count on tabs left by an earlier row.
struct SubTestTable {
    CorrectAnswersRun& run;

    void printTableHeading()
    {
        canvas::ReportCanvas& canvas = run.canvas;
        setSubTestTabs(canvas);
        canvas.setBold(true);
        canvas.printTab("Sub-Tests");
        canvas.newLine();
        canvas.newLine();
        for (const char* text : {"", "First", "Last", "First", "Last"})
            canvas.printTab(text);
        canvas.newLine();
        for (const char* text : {"Sub-Test Name", "Response", "Response", "Question", "Question"})
            canvas.printTab(text);
        canvas.newLine();
        canvas.setBold(false);
    }

    // The first and last question of a contiguous node's responses, as the
    // sheet numbers them.
    std::pair<int, int> questionsOf(const TExamInfo& node) const
    {
        const ReportRunContext& context = run.context;
        const TSheetDefInfo& info = context.sheet.Info;
        const int firstResponse = node.FirstResponse;
        // The range is inclusive: 20 responses from 41 on end at 60.
        const int lastResponse = node.FirstResponse + node.ResponseCount - 1;
        const int paper = PaperOfResponse(info, firstResponse);
        const TPaperSpec* spec = PaperSpecOfIndex(info, paper);
        const TPaperScoring* block = PaperScoringOfIndex(context.scoring, paper);
        // The fallback is the whole question list, used when the range spans more than one paper
        // or its paper has no specification or scoring. Question numbers start at 1, so the last
        // one is the count less one.
        int first = 1;
        int last = int(context.scoring.count()) - 1;
        if (spec && block && PaperOfResponse(info, lastResponse) == paper) {
            // How responses map to questions depends on whether the paper is a single-answer one,
            // so the flag goes into both conversions.
            const bool single = IsSingleAnswerSpec(*spec);
            first = QuestionOfResponse(single, *block, firstResponse);
            last = QuestionOfResponse(single, *block, lastResponse);
            // The sheet numbers each paper's questions from its own first
            // number: count from the paper's first question, not from the
            // exam's.
            if (!info.hasSubTestParts()) {
                // With a paper starting at question 41, exam question 45 becomes 45 - 40 = 5.
                // Sheets with sub-test parts skip this and keep the exam's count.
                first -= block->FirstQuestion - 1;
                last -= block->FirstQuestion - 1;
            }
        }
        const auto printed = [&](int question) {
            return PrintedQuestionNumber(context.sheet, context.papers, paper + 1, nullptr, std::nullopt, question);
        };
        return {printed(first), printed(last)};
    }

    void printRow(const TExamInfo& node)
    {
        canvas::ReportCanvas& canvas = run.canvas;
        // The heading has to print without shade, and the row that follows then starts a new
        // striping with a shaded line.
        if (canvas.linesLeft() < 5) {
            run.newPageWithHeading();
            canvas.setTabShade(0);
            printTableHeading();
            canvas.setTabShade(kRowShade);
        }
        const std::string name = indented(node, ExamDepth(node));
        if (!node.isContiguous()) {
            // A node without one range has no first and last to show, so the four number columns
            // give way to one text column.
            canvas.clearTabs();
            canvas.setTab(kTableLeft, Justify::Left, kNameWidth, 0, canvas::kBoxNone, 0);
            canvas.setTab(canvas::kAfterPrevious, Justify::Left, kNonContiguousWidth, 0, canvas::kBoxNone, 0);
            canvas.printTab(name);
            canvas.printTab(std::to_string(node.ResponseCount) + " non-contiguous responses (see below)");
            // Remembered for the run: it makes the grid print after the table and the grade
            // schemes start on a new page.
            run.nonContiguousMet = true;
        } else {
            // Set again for each row, because a non-contiguous row before this one leaves its
            // two-column layout behind.
            setSubTestTabs(canvas);
            const auto [firstQuestion, lastQuestion] = questionsOf(node);
            canvas.printTab(name);
            canvas.printTab(std::to_string(node.FirstResponse));
            canvas.printTab(std::to_string(node.FirstResponse + node.ResponseCount - 1));
            canvas.printTab(std::to_string(firstQuestion));
            canvas.printTab(std::to_string(lastQuestion));
        }
        canvas.newLine();
        // The canvas itself holds the stripe state, so the alternation carries on through the
        // recursion without a parameter.
        canvas.setTabShade(canvas.tabShade() == 0 ? kRowShade : 0);
        for (const TExamInfo& child : node.Children)
            printRow(child);
    }
};

} // namespace

void CorrectAnswersRun::printSubTests()
{
    // Counts the direct children only. Deeper levels are covered by the check each row makes for
    // itself.
    if (canvas.linesLeft() < childCount(*context.exam) + 10)
        newPageWithHeading();
    SubTestTable table{*this};
    table.printTableHeading();
    canvas.setTabShade(kRowShade);
    table.printRow(*context.exam);
    canvas.setTabShade(0);
    // The flag is complete only after the whole tree has been printed, so this test has to follow
    // the table.
    if (nonContiguousMet)
        printQuestionGrid();
}

namespace {

// Draws one paper's grid in blocks of at most `columns` questions. The caller moves `first` from
// block to block and sets `last` to the paper's last question, so the block's real end comes from
// blockColumns().
struct QuestionGrid {
    CorrectAnswersRun& run;
    int columns;          // questions per block
    double columnWidth;
    int paperFirstQuestion;
    int first = 0;        // the block's questions
    int last = 0;

    // With 30 columns and questions 41 to 110, the blocks start at 41, 71 and 101; the last one
    // has min(30, 110 - 101 + 1) = 10 columns.
    int blockColumns() const { return std::min(columns, last - first + 1); }

    unsigned columnLines(int c) const
    {
        // Column indexes start at 0, so c = 4, 9, 14 and so on get a line on the right, which sets
        // the questions off in fives.
        return (c + 1) % 5 == 0 ? canvas::kBoxBottom | canvas::kBoxRight : canvas::kBoxBottom;
    }

    void printBlockHeader(bool firstBlock)
    {
        canvas::ReportCanvas& canvas = run.canvas;
        // The first block never starts a page itself, because its callers have just made room.
        // Passing true right after a page break therefore avoids a second one.
        if (firstBlock) {
            canvas.newLine();
            canvas.newLine();
        } else if (canvas.linesLeft() < childCount(*run.context.exam) + 5) {
            run.newPageWithHeading();
        } else {
            canvas.newLine();
            canvas.newLine();
        }
        const double a = canvas.printableWidth();
        const int k = blockColumns();
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), Justify::Right, a / 4, kGridLabelMargin,
            canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxBottom, 0);
        for (int c = 0; c < k; ++c)
            canvas.setTab(canvas::kAfterPrevious, Justify::Right, columnWidth, 0, columnLines(c), 0);
        canvas.setTabShade(0);
        canvas.setBold(true);
        canvas.printTab("Question");
        const bool parts = run.context.sheet.Info.hasSubTestParts();
        for (int c = 0; c < k; ++c) {
            const int q = first + c;
            // With a paper that starts at question 41, question 45 is headed 5; on sheets with
            // parts it stays 45.
            const int number = parts ? q : q - paperFirstQuestion + 1;
            // Tab 0 is the label column, so question column c sits at tab c + 1. The number is
            // drawn rotated at that position, and the empty tab after it moves on to the next
            // column.
            printRotatedInColumn(canvas, canvas.tab(c + 1).position, columnWidth, std::to_string(number));
            canvas.printTab({});
        }
        canvas.setBold(false);
        canvas.newLine();
        // The data rows need other tabs than the heading: a fully boxed name on the left and
        // centred marks. These tabs and the shade stay in force for the rows that follow.
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), Justify::Left, a / 4, kGridRowMargin, canvas::kBoxAll, 0);
        for (int c = 0; c < k; ++c)
            canvas.setTab(canvas::kAfterPrevious, Justify::Center, columnWidth, 0, columnLines(c), 0);
        canvas.setTabShade(kRowShade);
    }

    static bool holds(const TExamInfo& node, int question)
    {
        if (!node.isContiguous())
            return node.isSelected(question);
        // Both ends count. A node with a question count of 0 holds nothing, since its end then
        // lies before its start.
        return question >= node.FirstQuestion && question <= node.FirstQuestion + node.QuestionCount - 1;
    }

    void printRows(const TExamInfo& node, int depth)
    {
        canvas::ReportCanvas& canvas = run.canvas;
        if (canvas.linesLeft() < childCount(node) + 5) {
            run.newPageWithHeading();
            // The new page needs the question numbers again, and this call also restores the row
            // tabs and the first stripe's shade.
            printBlockHeader(true);
        }
        canvas.printTab(indented(node, depth));
        for (int c = 0; c < blockColumns(); ++c)
            canvas.printTab(holds(node, first + c) ? "X" : "");
        canvas.newLine();
        canvas.setTabShade(canvas.tabShade() == 0 ? kRowShade : 0);
        for (const TExamInfo& child : node.Children)
            printRows(child, depth + 1);
    }
};

} // namespace

// Gives each paper, or each part on a sheet with parts, its own page and splits its questions into
// blocks that fit the width.
void CorrectAnswersRun::printQuestionGrid()
{
    const ReportRunContext& ctx = context;
    canvas.setFont(reportFont(ctx.settings.BodyFont));
    const double a = canvas.printableWidth();
    const int n = gridColumnCount(canvas, 0.75 * a);
    // A quarter of the printable width goes to the names and the rest is shared by the n columns.
    // With a width of 8.0 and 30 columns, each gets 6.0 / 30 = 0.2.
    const double c = 0.75 * a / n;

    const TExamInfo& exam = *ctx.exam;
    const bool parts = ctx.sheet.Info.hasSubTestParts();
    const bool hasParent = exam.Parent != nullptr;
    const int paperCount = ctx.papers.PaperCount;
    int pages = paperCount;
    // For a top-level exam on a sheet with parts, the parts set the number of pages, with at least
    // one page even if the list is empty.
    if (parts && !hasParent)
        pages = std::max<int>(1, int(ctx.sheet.Info.SubTestParts.size()));
    pages = std::min(pages, kMaxPapers);
    for (int g = 1; g <= pages; ++g) {
        newPageWithHeading();
        canvas.setBold(true);
        std::string heading = "Questions in sub-tests";
        if (parts)
            heading += "  (" + ctx.papers.PaperNames[std::size_t(g)] + ")";
        else if (paperCount > 1)
            heading += "  (Paper " + std::to_string(pages == 1 ? int(exam.PaperNo) : g) + ")";
        canvas.printLeft(canvas.leftMargin(), heading);
        canvas.newLine();
        canvas.newLine();
        canvas.setBold(false);

        const TExamInfo* start = &exam;
        // With several papers, the top node's children are taken as the papers in order, so page g
        // starts at child g - 1. A sub-test, a one-paper exam or a page beyond the children starts
        // at the exam node itself.
        if (!hasParent && paperCount != 1 && std::size_t(g) <= exam.Children.size())
            start = &exam.Children[std::size_t(g - 1)];
        // Offsets counts papers from 0 and Questions from 1, so both lines speak of page g. With
        // no questions the last number falls below the first and the page keeps only its heading.
        const int firstQuestion = ctx.papers.Offsets[std::size_t(g - 1)];
        const int lastQuestion = firstQuestion + ctx.papers.Questions[std::size_t(g)] - 1;
        QuestionGrid grid{*this, n, c, firstQuestion};
        for (int m0 = firstQuestion; m0 <= lastQuestion; m0 += n) {
            if (canvas.linesLeft() < childCount(*start) + 10)
                newPageWithHeading();
            grid.first = m0;
            grid.last = lastQuestion;
            grid.printBlockHeader(m0 == firstQuestion);
            grid.printRows(*start, 0);
        }
        // Clears the stripe left by the last row, so that the next page's heading and whatever
        // prints after the grid are not shaded.
        canvas.setTabShade(0);
    }
}

} // namespace km
