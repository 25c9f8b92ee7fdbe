// The Correct Answers Report's grade schemes, the question numbers of the
// exam versions and the question feedback texts.
#include "foundation/files/TvPaths.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/canvas/MemoBuffer.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/printed/correctanswers/CorrectAnswersRun.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <filesystem>

namespace km {

namespace {

using canvas::Justify;

// Prints the closing sections of the report, each from the run's shared canvas and context. The
// grade schemes come from a walk of the exam tree, the version tables from the scoring records of
// each paper in the exam, and the feedback from texts that two loaders read from disk and the
// caller hands to the printing method. Tabs, bold and shade are state of the canvas that outlasts
// a call, so each section sets what it needs and puts shade back to 0 when done. The grade schemes
// also read a flag that the sub-test table sets, so that table has to be printed first.
constexpr int kVersionShade = 15;
constexpr double kSectionLeft = 0.5;
constexpr std::size_t kMostSchemeNameShown = 50;

// Counts just the grades that get a printed row, since the printing loop skips empty names too.
// The page check relies on the two agreeing.
int gradeRows(const TGradeScheme& scheme)
{
    return int(std::count_if(scheme.Grades.begin(), scheme.Grades.end(),
        [](const std::string& grade) { return !grade.empty(); }));
}

// A selector that is neither standard nor weighted reads as raw score, and an expression type
// other than 0 includes the limit itself. A weighted scheme of type 0 gives "Weighted Score
// greater than".
std::string conditionText(const TGradeScheme& scheme)
{
    std::string text = scheme.Selector == kGradeStandardScore ? "Standard Score "
        : scheme.Selector == kGradeWeightedScore              ? "Weighted Score "
                                                              : "Raw Score ";
    return text + (scheme.ExpressionType == 0 ? "greater than" : "greater than or equal to");
}

} // namespace

// Visits a node before its children, so schemes print in the order of the exam tree. The lambda
// receives itself as a parameter because it cannot name itself inside its own initializer. Nodes
// with scheme id 0 print nothing, but their children are still visited.
void CorrectAnswersRun::printGradeSchemes()
{
    const auto visit = [this](const TExamInfo& node, const auto& self) -> void {
        const TGradeScheme& scheme = node.GradeScheme;
        if (scheme.SchemeId != 0) {
            const int rows = gradeRows(scheme);
            if (!gradesStarted) {
                // Only the first scheme found decides how the section is set off: a fresh page if
                // the question grid was printed before it, otherwise three blank lines. Deciding
                // it here, not before the walk, leaves no gap or empty page when no node has a
                // scheme.
                if (options.ShowSubTests && nonContiguousMet)
                    newPageWithHeading();
                else
                    for (int i = 0; i < 3; ++i)
                        canvas.newLine();
            }
            // Keeps a scheme on one page. The fixed part covers the section title, the two names,
            // the column heading and the blank lines around them; with 5 grades, fewer than 16
            // free lines start a new page.
            if (canvas.linesLeft() < rows + 11)
                newPageWithHeading();
            if (!gradesStarted) {
                canvas.setBold(true);
                canvas.printLeft(canvas.leftMargin(), "Grade Schemes");
                canvas.newLine();
                canvas.newLine();
                // Set after the title is out, so later schemes skip both the spacing above and the
                // title. The flag belongs to the run and is not reset here.
                gradesStarted = true;
            }
            canvas.setBold(true);
            canvas.printLeft(canvas.leftMargin(), "Sub-Test Name - " + node.ExamName);
            canvas.newLine();
            canvas.setBold(false);
            canvas.printLeft(canvas.leftMargin(), "Grade Scheme Name - " + scheme.SchemeName.substr(0,
                std::min(scheme.SchemeName.size(), kMostSchemeNameShown)));
            canvas.newLine();
            canvas.newLine();
            // The tabs are set again for each scheme because a new page prints the report heading,
            // which clears them.
            canvas.clearTabs();
            canvas.setTab(canvas.leftMargin() + kSectionLeft, Justify::Left, 1.5, 0, canvas::kBoxNone, 0);
            canvas.setTab(canvas::kAfterPrevious, Justify::Left, 5.0, 0, canvas::kBoxNone, 0);
            canvas.setBold(true);
            canvas.printTab("Grade");
            canvas.printTab(conditionText(scheme));
            canvas.newLine();
            canvas.setBold(false);
            for (std::size_t i = 0; i < scheme.Grades.size(); ++i) {
                if (scheme.Grades[i].empty())
                    continue;
                canvas.printTab(scheme.Grades[i]);
                // Values runs parallel to Grades, so the index has to stay that of the full list
                // even when empty grades are skipped.
                canvas.printTab(scheme.Values[i]);
                canvas.newLine();
            }
            canvas.newLine();
            canvas.newLine();
        }
        for (const TExamInfo& child : node.Children)
            self(child, self);
    };
    visit(*context.exam, visit);
}

namespace {

// Draws the version table of one paper at a time. The last slot must already be limited to the
// size of a record's slot array, because the rows index that array with it unchecked.
struct VersionPages {
    CorrectAnswersRun& run;
    int lastSlot; // v

    void printHeading(int paper)
    {
        canvas::ReportCanvas& canvas = run.canvas;
        // A page break can come in the middle of the shaded rows, so shade is cleared before the
        // headings. The row loop sets it again for its next row.
        canvas.setTabShade(0);
        run.printHeading();
        canvas.setBold(true);
        canvas.printLeft(kSectionLeft, "Question Numbers in each Version of the Examination");
        canvas.newLine();
        canvas.newLine();
        if (run.context.scoring.header().PaperCount > 1) {
            canvas.printLeft(kSectionLeft, run.paperTitle(paper));
            canvas.newLine();
            canvas.newLine();
        }
        // One column holds the question's own number and one each of the slots 0 to lastSlot. A
        // lastSlot of 2 gives 4 columns of 1.0; a lastSlot of 6 gives 8 columns of 7.0 / 8 =
        // 0.875, so the table stays within a width of 7.0.
        const int columns = lastSlot + 2;
        const double width = lastSlot < 6 ? 1.0 : 7.0 / columns;
        canvas.clearTabs();
        canvas.setTab(kSectionLeft, Justify::Center, width, 0, canvas::kBoxAll, 0);
        for (int c = 1; c < columns; ++c)
            canvas.setTab(canvas::kAfterPrevious, Justify::Center, width, 0, canvas::kBoxAll, 0);
        for (int c = 1; c <= columns; ++c)
            canvas.printTab("Version " + std::to_string(c));
        canvas.newLine();
        canvas.setBold(false);
    }

    void printPaper(int paper)
    {
        canvas::ReportCanvas& canvas = run.canvas;
        const ScoringList& list = run.context.scoring;
        canvas.newPage();
        printHeading(paper);
        // Offsets is indexed from 0 and gives the paper's first question in exam numbering, while
        // Questions is indexed from 1. Mixing the two up would pair one paper's start with
        // another's length.
        const int f = run.context.papers.Offsets[std::size_t(paper)];
        const int questions = run.context.papers.Questions[std::size_t(paper + 1)];
        int shade = 0;
        for (int q = f; q < f + questions && q >= 1 && std::size_t(q) < list.count(); ++q) {
            // Breaks are considered only before every tenth question, so groups of ten stay
            // together. With f = 41 the candidates are questions 51, 61 and so on.
            if (q > f && (q - f) % 10 == 0 && canvas.linesLeft() < 15) {
                canvas.newPage();
                printHeading(paper);
            }
            const TQuestionScoring& record = list.question(std::size_t(q));
            if (record.ItemCount == 0)
                continue;
            canvas.setTabShade(shade);
            // Numbers restart at 1 in each paper: with f = 41, question 45 prints as 5. The mapped
            // numbers below are shifted in the same way.
            canvas.printTab(std::to_string(q - f + 1));
            for (int slot = 0; slot <= lastSlot; ++slot) {
                // A version that does not show this question has no number.
                const int mapped = record.VersionQuestion[std::size_t(slot)];
                canvas.printTab(mapped == 0 ? std::string() : std::to_string(mapped - f + 1));
            }
            canvas.newLine();
            // Toggled only after a printed row, so the stripes stay regular where questions
            // without items are skipped.
            shade = shade == 0 ? kVersionShade : 0;
        }
        canvas.setTabShade(0);
    }
};

} // namespace

void CorrectAnswersRun::printVersions()
{
    // Limits the slot from the response file to the array in each question record. A negative slot
    // means there are no further versions, and the section is left out without a page.
    const int lastSlot = std::min<int>(context.scoring.header().LastVersionSlot, int(kVersionQuestionSlots) - 1);
    if (lastSlot < 0)
        return;
    VersionPages pages{*this, lastSlot};
    for (int paper = 0; paper < paperCount(); ++paper)
        if (paperInExam(paper))
            pages.printPaper(paper);
}

namespace {

// Whether a multiple-choice question's best response scores no more than
// not answering it: such a question is withdrawn. The keys of a true/false
// question are no scores and never make it withdrawn.
bool isWithdrawn(const ReportRunContext& context, int question)
{
    const ScoringList& list = context.scoring;
    if (question < 1 || std::size_t(question) >= list.count())
        return false;
    const int paper = PaperOfQuestion(context.sheet.Info, question);
    const TPaperSpec* spec = PaperSpecOfIndex(context.sheet.Info, paper);
    const TPaperScoring* block = PaperScoringOfIndex(list, paper);
    const TQuestionScoring& record = list.question(std::size_t(question));
    // Values are read from index 1, so at most one fewer than the slot count can be looked at
    // without running past the array.
    const int items = std::min<int>(record.ItemCount, int(kQuestionValueSlots) - 1);
    if (!spec || !block || !IsSingleAnswerSpec(*spec) || items == 0)
        return false;
    const auto first = record.Values.begin() + 1;
    // With a score of 0 for not answering, item values 0, 0, 0, 0 give true, while 0, 1, 0, 0 give
    // false.
    return *std::max_element(first, first + items) == block->DontKnowScore;
}

bool onAPaper(const ReportRunContext& context, int question)
{
    return PaperOfQuestion(context.sheet.Info, question) != kNoPaper;
}

} // namespace

// The line at index i belongs to question i + 1, counted through the whole exam and not per paper.
// Either part may be empty; the page is started only when at least one has text.
void CorrectAnswersRun::printFeedback(const std::string& commonText, const std::vector<std::string>& lines)
{
    if (lines.empty() && commonText.empty())
        return;
    const double right = canvas.pageWidth() - canvas.rightMargin();
    newPageWithHeading();
    canvas.setBold(true);
    canvas.printLeft(canvas.leftMargin(), "Feedback Report Text");
    canvas.setBold(false);
    canvas.newLine();
    canvas.newLine();
    if (!commonText.empty()) {
        canvas.setBold(true);
        canvas.printLeft(canvas.leftMargin(), "Common Text");
        canvas.setBold(false);
        canvas.newLine();
        canvas.newLine();
        canvas::MemoBuffer memo;
        memo.setBounds(canvas.leftMargin(), right);
        memo.setJustify(Justify::Left);
        memo.setText(commonText);
        memo.printAll(canvas);
        canvas.newLine();
        canvas.newLine();
    }
    if (lines.empty())
        return;
    const auto printTitle = [this] {
        canvas.setBold(true);
        canvas.printLeft(canvas.leftMargin(), "Question Feedback");
        canvas.setBold(false);
        canvas.newLine();
        canvas.newLine();
    };
    printTitle();
    // Measured after the title has switched bold off, as the labels print in normal type. Three
    // digits reserve room for the widest usual label, so the texts line up whatever the number.
    const double labelWidth = canvas.textWidth("Question 999");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Checked only before every fifth question, and the section title is repeated on the new
        // page.
        if (canvas.linesLeft() < 10 && i % 5 == 0) {
            newPageWithHeading();
            printTitle();
        }
        const int question = int(i) + 1;
        canvas.printLeft(canvas.leftMargin(), "Question " + std::to_string(question));
        if (onAPaper(context, question)) {
            canvas::MemoBuffer memo;
            memo.setBounds(canvas.leftMargin() + labelWidth + 0.1, right);
            memo.setJustify(Justify::Block);
            const std::string& line = lines[i];
            // Withdrawal comes first, so a withdrawn question shows that word in place of any
            // stored feedback. Other lines are treated as rich text only if they contain the RTF
            // signature.
            if (isWithdrawn(context, question))
                memo.setText("Withdrawn");
            else if (line.find("\\rtf1") != std::string::npos)
                memo.setRtf(line);
            else
                memo.setText(line.empty() ? std::string(" ") : line);
            memo.printAll(canvas);
        }
        canvas.newLine();
    }
}

std::string commonFeedbackText(const ReportRunContext& context)
{
    const std::filesystem::path file = GetCommonAppDataFolder(true) / (context.responseFileName + ".txt");
    std::error_code error;
    // The error_code overload makes a failing file check count as no file instead of throwing.
    if (context.responseFileName.empty() || !std::filesystem::is_regular_file(file, error))
        return {};
    std::string text;
    for (const std::string& line : ReadTextFileLines(file)) {
        // The separator depends on text gathered so far, so blank lines at the start leave no
        // trace while later ones are kept: "", "A", "", "B" becomes "A", an empty line and "B".
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    return text;
}

std::vector<std::string> questionFeedbackLines(const ReportRunContext& context)
{
    if (context.responseFile.empty())
        return {};
    // The feedback file lies beside the response file under the same name with another extension.
    // No response file or no match gives an empty list, which makes the printing method leave out
    // the question part.
    std::filesystem::path file = context.responseFile;
    file.replace_extension(".obj");
    const auto found = resolveExisting(file);
    if (!found)
        return {};
    return ReadTextFileLines(*found);
}

} // namespace km
