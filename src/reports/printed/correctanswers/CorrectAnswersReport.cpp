// The Correct Answers Report: the run's flow, the answer key pages and the
// scoring method.
#include "reports/printed/correctanswers/CorrectAnswersReport.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/correctanswers/CorrectAnswersRun.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>

namespace km {

namespace {

// Lays out the answer key one paper at a time, then the sections that follow it.
// PrintCorrectAnswersReport loads the options, sends the papers through printAnswerKeyPaper, and
// uses the results to decide whether the scoring method needs a page. Within a paper, an
// AnswerKeyLayout fixes the columns once, and AnswerKeyPage draws headings and grid cells from it,
// so both agree on the number of cells. Tab stops and row shade are state on the shared canvas:
// the heading leaves the stops that the rows then use, and each section sets its own.
constexpr int kRowShade = 10;
constexpr int kQuestionsPerBlock = 10;
constexpr int kLinesForAnotherBlock = 12;
constexpr double kHighestMargin = 0.1;
constexpr double kMethodLeft = 0.5;
constexpr double kMethodLabelWidth = 2.5;
constexpr double kMethodValueWidth = 0.5;
// Slot 0 of a question's values is not a response item, which leaves one item fewer than there are
// slots.
constexpr std::size_t kMostItems = kQuestionValueSlots - 1;

using canvas::Justify;

int itemsOf(const TQuestionScoring& record)
{
    // The cap keeps indexes from 1 to the item count inside Values, even when a record claims more
    // items.
    return std::min<int>(record.ItemCount, int(kMostItems));
}

// "B, D": the letters of the highest-scoring response items; "Withdrawn"
// when that score is the paper's don't-know score.
std::string highestResponses(const TQuestionScoring& record, const TPaperScoring& block)
{
    const int items = itemsOf(record);
    // Without items the range is empty, and reading its maximum would not be valid.
    if (items == 0)
        return {};
    const auto first = record.Values.begin() + 1;
    const float best = *std::max_element(first, first + items);
    // This comes before the letters are collected, so a question whose best score equals the
    // don't-know score shows no letters at all.
    if (best == block.DontKnowScore)
        return "Withdrawn";
    std::string text;
    for (int i = 1; i <= items; ++i) {
        // Exact comparison works because best is a copy of one of these values. Scores of 0, 1, 0,
        // 1 give "B, D".
        if (record.Values[std::size_t(i)] != best)
            continue;
        if (!text.empty())
            text += ", ";
        text += char('A' + i - 1);
    }
    return text;
}

// The layout of one paper's answer key table.
struct AnswerKeyLayout {
    bool trueFalse = false;
    bool grid = false;
    bool highest = false;
    bool voidColumn = false;
    int parts = 0;
    // Four parts with a void column make five grid columns, the void one first.
    int columns() const { return parts + (voidColumn ? 1 : 0); }
};

} // namespace

void CorrectAnswersRun::printHeading()
{
    canvas.home();
    canvas.setFont(reportFont(context.settings.BodyFont));
    canvas.printCenter(canvas.leftMargin() + canvas.printableWidth() / 2, title);
    canvas.newLine();
    PrintExamTitle(canvas, context);
    canvas.newLine();
    // The title may leave tab stops behind; callers add theirs after the previous one and need an
    // empty list to start from.
    canvas.clearTabs();
}

void CorrectAnswersRun::newPageWithHeading()
{
    canvas.newPage();
    printHeading();
}

int CorrectAnswersRun::paperCount() const
{
    const TSheetDefInfo& info = context.sheet.Info;
    // Sub-test parts take the place of papers when the sheet has them. The cap protects the arrays
    // that are indexed by paper.
    const std::size_t count = info.hasSubTestParts() ? info.SubTestParts.size() : info.Papers.size();
    return int(std::min<std::size_t>(count, kMaxPapers));
}

bool CorrectAnswersRun::paperInExam(int paper) const
{
    // Papers count from 0 here, but ExamQuestions counts from 1. A paper without questions in the
    // exam is left out of the key and the scoring method.
    return paper >= 0 && paper < kMaxPapers && context.papers.ExamQuestions[std::size_t(paper + 1)] > 0;
}

std::string CorrectAnswersRun::paperTitle(int paper) const
{
    if (context.sheet.Info.hasSubTestParts())
        return context.papers.PaperNames[std::size_t(paper + 1)];
    return "Paper " + std::to_string(paper + 1);
}

namespace {

struct AnswerKeyPage {
    CorrectAnswersRun& run;
    const AnswerKeyLayout& layout;
    int paper;

    void printHeading()
    {
        canvas::ReportCanvas& canvas = run.canvas;
        // The shade is put aside for the heading and restored at its end, so the alternation of
        // rows continues across a page break.
        const int shade = canvas.tabShade();
        canvas.setTabShade(0);
        run.printHeading();
        const double a = canvas.printableWidth();
        const int columns = layout.columns();
        const auto tab = [&canvas](Justify justify, double width, unsigned lines, int cellShade, double margin = 0) {
            canvas.setTab(canvas::kAfterPrevious, justify, width, margin, lines, cellShade);
        };

        const bool severalPapers = run.paperCount() > 1;
        // The stops are set three times: for the title row with one cell over the whole grid, for
        // the headings with the grid divided, and for the question rows. The widths, 1/8, 0.575
        // and 0.3, add up to the full printable width when both optional columns are shown.
        tab(Justify::Center, a / 8, canvas::kBoxAll, kRowShade);
        if (layout.grid)
            tab(Justify::Center, 0.575 * a, canvas::kBoxAll, kRowShade);
        if (layout.highest)
            tab(Justify::Center, 0.3 * a, canvas::kBoxAll, kRowShade);
        canvas.printTab(severalPapers ? "Paper " + std::to_string(paper + 1) : std::string());
        if (layout.grid)
            canvas.printTab("Score Grid");
        if (layout.highest)
            canvas.printTab("Highest Scoring Response(s)");
        canvas.newLine();

        canvas.clearTabs();
        tab(Justify::Center, a / 8, canvas::kBoxAll, 0);
        if (layout.grid)
            for (int c = 0; c < columns; ++c)
                tab(Justify::Center, 0.575 * a / columns, canvas::kBoxAll, 0);
        if (layout.highest)
            tab(Justify::Left, 0.3 * a, canvas::kBoxAll, 0);
        canvas.printTab("Question No.");
        if (layout.grid) {
            for (int c = 0; c < columns; ++c) {
                std::string heading;
                if (layout.parts >= 2) {
                    // With a void column the first cell is "<" and the letters start in the
                    // second; without it they start at "A" at once. Fewer than two parts leave the
                    // headings blank.
                    const int part = layout.voidColumn ? c : c + 1;
                    heading = part == 0 ? std::string("<") : std::string(1, char('A' + part - 1));
                }
                canvas.printTab(heading);
            }
        }
        if (layout.highest)
            canvas.printTab({});
        canvas.newLine();

        canvas.clearTabs();
        // These stops stay set when the heading returns, and the question rows are printed into
        // them.
        tab(Justify::Left, a / 8, canvas::kBoxNone, 0);
        if (layout.grid)
            for (int c = 0; c < columns; ++c)
                tab(Justify::Center, 0.575 * a / columns, canvas::kBoxNone, 0);
        if (layout.highest)
            tab(Justify::Left, 0.3 * a, canvas::kBoxNone, 0, kHighestMargin);
        canvas.setTabShade(shade);
    }

    void printGridCells(const TQuestionScoring& record)
    {
        const TSheetDefInfo& info = run.context.sheet.Info;
        for (int c = 0; c < layout.columns(); ++c) {
            const int item = layout.voidColumn ? c : c + 1;
            // A question with fewer items than the paper has parts still needs its blank cells, or
            // the next column would move left. Three items in a five-part grid leave two blanks.
            if (item > itemsOf(record)) {
                run.canvas.printTab({});
                continue;
            }
            const float value = record.Values[std::size_t(item)];
            // True/false papers show the letter that belongs to the score, other papers the score
            // itself.
            run.canvas.printTab(layout.trueFalse ? std::string(1, TfdLetterForScore(info, value))
                                                 : formatGeneral(value, 5, 2));
        }
    }
};

} // namespace

bool CorrectAnswersRun::printAnswerKeyPaper(int paper, const TPaperSpec& spec)
{
    const ScoringList& list = context.scoring;
    const TPaperScoring* block = PaperScoringOfIndex(list, paper);
    // Leaving before the page break means a skipped paper adds no blank page. The false also tells
    // the caller that no true/false paper was printed.
    if (!block || !paperInExam(paper))
        return false;
    AnswerKeyLayout layout;
    layout.trueFalse = spec.SheetStyle == 0;
    // True/false papers get the grid whatever the option says, and never the column of highest
    // responses.
    layout.grid = options.ShowGrid || layout.trueFalse;
    layout.highest = options.ShowHighest && !layout.trueFalse;
    layout.voidColumn = block->VariableScoring;
    layout.parts = std::min<int>(block->Parts, int(kMostItems));
    AnswerKeyPage page{*this, layout, paper};

    if (paper > 0)
        canvas.newPage();
    page.printHeading();
    canvas.setTabShade(0);
    const bool parts = context.sheet.Info.hasSubTestParts();
    const int first = context.papers.Offsets[std::size_t(paper)];
    // Offsets is indexed by the paper itself, Questions by the paper plus one.
    const int questions = context.papers.Questions[std::size_t(paper + 1)];
    for (int d = 1; d <= questions; ++d) {
        // Maps the question's place in the paper to its place in the scoring list: with an offset
        // of 41 the third question is record 43.
        const int r = first + d - 1;
        // The scoring list may end before the paper's question count does; the table then ends
        // with it.
        if (r < 1 || std::size_t(r) >= list.count())
            break;
        const TQuestionScoring& record = list.question(std::size_t(r));
        // Questions without items get no row, but d still advances, so the numbers after them stay
        // right.
        if (record.ItemCount == 0)
            continue;
        // A gap comes before questions 11, 21 and so on. A block begins on the same page only with
        // more than 12 lines left, enough for the gap and ten rows; otherwise it moves to a new
        // page with its own heading.
        if (d > 1 && (d - 1) % kQuestionsPerBlock == 0) {
            if (canvas.linesLeft() > kLinesForAnotherBlock) {
                canvas.newLine();
            } else {
                canvas.newPage();
                page.printHeading();
            }
        }
        // Sub-test parts show the number in the whole list. Papers count from their first number:
        // 101 makes the third question 103.
        const int number = parts ? r : spec.FirstNumber + d - 1;
        canvas.printTab(std::to_string(number) + (record.TestQuestion ? " (Test)" : ""));
        if (layout.grid)
            page.printGridCells(record);
        if (layout.highest)
            canvas.printTab(highestResponses(record, *block));
        canvas.newLine();
        // The shade flips per printed row, so skipped questions do not put two equal rows
        // together.
        canvas.setTabShade(canvas.tabShade() == 0 ? kRowShade : 0);
    }
    // Later sections print with the same canvas and would inherit the last row's shade.
    canvas.setTabShade(0);
    return layout.trueFalse;
}

void CorrectAnswersRun::printScoringMethod()
{
    const TScoringHeader& header = context.scoring.header();
    canvas.clearTabs();
    // Labels start at 0.5 and are 2.5 wide; the values follow in a right-justified cell so that
    // they line up.
    canvas.setTab(kMethodLeft, Justify::Left, kMethodLabelWidth, 0, canvas::kBoxNone, 0);
    canvas.setTab(canvas::kAfterPrevious, Justify::Right, kMethodValueWidth, 0, canvas::kBoxNone, 0);
    canvas.setBold(true);
    canvas.printTab("Scoring Method");
    canvas.newLine();
    canvas.newLine();
    const auto valueLine = [this](const std::string& label, float value) {
        canvas.printTab(label);
        canvas.printTab(formatGeneral(value, 6, 2));
        canvas.newLine();
    };
    for (int paper = 0; paper < paperCount(); ++paper) {
        const TPaperScoring* block = PaperScoringOfIndex(context.scoring, paper);
        const TPaperSpec* spec = PaperSpecOfIndex(context.sheet.Info, paper);
        // The same conditions as in the answer key, so that the method is listed for papers the
        // key covers.
        if (!block || !spec || !paperInExam(paper))
            continue;
        if (header.PaperCount > 1) {
            canvas.setBold(true);
            canvas.printTab(paperTitle(paper));
            canvas.newLine();
            canvas.newLine();
        }
        canvas.setBold(false);
        valueLine("Correct Response", block->CorrectScore);
        // The middle of the three lines is shaded to set it apart; the shade is taken off again
        // before the third.
        canvas.setTabShade(kRowShade);
        valueLine("Incorrect Response", block->IncorrectScore);
        canvas.setTabShade(0);
        valueLine("Don't Know or Void Response", block->DontKnowScore);
        canvas.newLine();
        // The floor is stated only for true/false papers, and only when the setting is on.
        if (spec->SheetStyle == 0 && context.settings.NegativeZero) {
            canvas.printTab("Minimum Score for a Question is 0.0");
            canvas.newLine();
            canvas.newLine();
        }
    }
    canvas.setBold(false);
    canvas.newLine();
    canvas.newLine();
}

void PrintCorrectAnswersReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t /*candidateChoice*/, TReportOptions& /*options*/, const ini::CustomIniFile& settings)
{
    context.cancel.clear();
    CorrectAnswersRun run{canvas, context, title, {}};
    // The run starts with default options, and the stored ones must be loaded before any section
    // consults them.
    run.options.LoadOptions(settings);
    // With no scoring there is nothing to tabulate; the notice takes the place of the whole
    // report, heading included.
    if (context.scoring.empty()) {
        canvas.print("No scores defined");
        canvas.newLine();
        return;
    }

    bool trueFalseMet = false;
    for (int paper = 0; paper < run.paperCount(); ++paper) {
        if (const TPaperSpec* spec = PaperSpecOfIndex(context.sheet.Info, paper))
            trueFalseMet = run.printAnswerKeyPaper(paper, *spec) || trueFalseMet;
    }
    if ((run.options.ShowScoring && trueFalseMet) || run.options.ShowSubTests) {
        // The scoring method and the sub-tests share this page, so its heading is printed once,
        // before either.
        run.newPageWithHeading();
        if (run.options.ShowScoring)
            run.printScoringMethod();
        if (run.options.ShowSubTests)
            run.printSubTests();
    }
    if (run.options.ShowGrades)
        run.printGradeSchemes();
    // Versions need the option, a sheet that uses them and at least one version slot in the
    // scoring.
    if (run.options.ShowVersions && context.sheet.Versions && context.scoring.header().LastVersionSlot >= 0)
        run.printVersions();
    if (run.options.ShowFeedback && context.exam->FromItemVault)
        run.printFeedback(commonFeedbackText(context), questionFeedbackLines(context));
}

// No candidates are needed or offered for choice, which fits a writer that ignores its candidate
// argument. Its options come from the settings file through the wrapper.
const ReportDefinition kCorrectAnswersReportDefinition{
    .number = kCorrectAnswersReport,
    .caption = "Correct Answers Report",
    .shortName = "correct answers",
    .needsCandidates = false,
    .candidateChoice = false,
    .testQuestionChoice = false,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::CorrectAnswers,
    .makeWriter = WriterOverSettings<PrintCorrectAnswersReport>
};

} // namespace km
