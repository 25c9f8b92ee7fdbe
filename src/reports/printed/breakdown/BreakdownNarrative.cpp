// The narrative style of the Performance Breakdown, the examination
// feedback report: boxed sections with the scores of a candidate or a class,
// the comparison-group averages and, per subject area, every question's
// status with its feedback text.
#include "reports/printed/breakdown/BreakdownRun.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/MemoBuffer.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/PageFrame.h"

#include <algorithm>
#include <array>

namespace km {

namespace {

// These are page positions and widths, with the box running from 1.0 to 7.5. The constant kBoxLeft
// here is a coordinate, whereas canvas::kBoxLeft is a border flag; mixing them up compiles but
// draws the wrong thing.
constexpr double kBoxLeft = 1.0;
constexpr double kBoxWidth = 6.5;
constexpr double kBoxMargin = 0.10;
constexpr double kPageTopY = 1.25;
// A box starts with a row of kLid and goes on with rows of kOpen. Neither has a bottom line: the
// lid of the next box closes it, and where no box follows, a row with only a top border must be
// printed.
constexpr unsigned kLid = canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxTop;
constexpr unsigned kOpen = canvas::kBoxLeft | canvas::kBoxRight;

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string wholePercent(double value)
{
    return std::to_string(std::int64_t(roundHalfEven(value))) + "%";
}

// A box is made of tab stops with border lines; an empty row prints an
// empty cell into every stop.
void emptyRow(canvas::ReportCanvas& canvas)
{
    // The number of cells follows the stops in force, so the stops must be set before the call.
    // The row also moves the cursor down one line.
    for (int i = 0; i < canvas.tabCount(); ++i)
        canvas.printTab("");
    canvas.newLine();
}

// Replaces all earlier stops, so a caller that needs its former columns must set them again
// afterwards.
void oneStop(canvas::ReportCanvas& canvas, unsigned lines, canvas::Justify justify = canvas::Justify::Left,
    double width = kBoxWidth)
{
    canvas.clearTabs();
    canvas.setTab(kBoxLeft, justify, width, kBoxMargin, lines, 0);
}

// A row of stops; the first at the box's left edge, the others after it.
struct Stop {
    canvas::Justify justify;
    double width;
    unsigned lines;
};

void stops(canvas::ReportCanvas& canvas, std::initializer_list<Stop> row, double margin = kBoxMargin)
{
    canvas.clearTabs();
    bool first = true;
    for (const Stop& stop : row) {
        canvas.setTab(first ? kBoxLeft : canvas::kAfterPrevious, stop.justify, stop.width, margin, stop.lines, 0);
        first = false;
    }
}

// Prints one report for either a candidate or a class, from top to bottom, with the canvas cursor,
// pen, font and tab stops as shared state. Methods leave these changed, so each sets what it needs
// before printing. The run, node and subject are held by reference and must outlive the object.
class NarrativePage {
public:
    NarrativePage(BreakdownRun& run, TExamInfo& node, const NarrativeSubject& subject)
        : m_run(run), m_canvas(run.canvas), m_node(node), m_subject(subject),
          m_header(reportFont(run.context.settings.HeaderFont)), m_body(reportFont(run.context.settings.BodyFont))
    {
        // The label stays empty for a candidate's report and for a field number outside the
        // lookups, so the subscript is never out of range.
        if (subject.group && run.options.ClassField > 0
            && std::size_t(run.options.ClassField) <= run.info().Lookups.size())
            m_classLabel = run.info().Lookups[std::size_t(run.options.ClassField - 1)].Label;
    }

    void print()
    {
        auto& canvas = m_canvas;
        m_run.pictures.draw(canvas, "logo", 0, 0, 0, 0);
        canvas.setLinesPerInch(5);
        canvas.setY(kPageTopY);
        canvas.newLine();
        printTitle();
        printQuestionCount();
        canvas.setLinesPerInch(6);
        printScoreBoxes();
        printBreakdownHeading();
        if (!m_node.Children.empty()) {
            // A child's place in the reported node's tree, depth first, so
            // a sibling's sub-tests do not shift the next child's averages.
            int position = 1;
            // With child A at 2 and its two sub-tests at 3 and 4, child B is at 5, not 3. The
            // argument of value_or is evaluated on every pass, so the fallback counter advances
            // even when the index is found. The position only selects the averages in class mode.
            for (TExamInfo& child : m_node.Children)
                printSubjectArea(child, ExamTreeIndex(*m_run.context.exam, child).value_or(++position));
        } else {
            printSubjectArea(m_node, 1);
        }
        canvas.setPenWidth(0.03);
        // Nothing follows the last subject area to close it, so a row with only a top border draws
        // the bottom line.
        oneStop(canvas, canvas::kBoxTop);
        emptyRow(canvas);
        canvas.clearTabs();
        canvas.setLinesPerInch(0);
    }

private:
    // In class mode the candidate may be null, so code that dereferences it must stay behind this
    // test.
    bool classMode() const { return m_subject.group != nullptr; }

    void printTitle()
    {
        auto& canvas = m_canvas;
        canvas.setFont(m_header);
        canvas.setPenWidth(0.03);
        oneStop(canvas, kLid, canvas::Justify::Center);
        emptyRow(canvas);
        oneStop(canvas, kOpen, canvas::Justify::Center);
        for (int i = 0; i < 6; ++i)
            emptyRow(canvas);
        canvas.setBold(true);
        // The field label is put in capitals but the class name keeps its case: label "Region" and
        // class "North" give "REGION North FEEDBACK REPORT".
        const std::string report = classMode()
            ? upper(m_classLabel) + " " + (m_subject.group->name.empty() ? "<Not Specified>" : m_subject.group->name)
                + " FEEDBACK REPORT"
            : "EXAMINATION FEEDBACK REPORT";
        for (const std::string& line : {m_run.options.Title, m_run.context.exam->ExamName, report}) {
            canvas.printTab(line);
            canvas.newLine();
        }
        emptyRow(canvas);
    }

    void printQuestionCount()
    {
        auto& canvas = m_canvas;
        canvas.setFont(m_body);
        canvas.setPenWidth(0.03);
        canvas.setBold(true);
        oneStop(canvas, kLid);
        emptyRow(canvas);
        oneStop(canvas, kOpen);
        int testQuestions = 0;
        const ScoringList& list = m_run.context.scoring;
        for (int q = 1; q <= scoring::recordCount(list); ++q)
            if (const TQuestionScoring* record = scoring::recordAt(list, q); record && record->TestQuestion)
                ++testQuestions;
        std::string text = "The examination included " + std::to_string(m_node.ResponseCount) + " questions";
        canvas.printTab(text);
        canvas.newLine();
        // The note needs both at least one test question and the setting switched off; the same
        // setting is handed to the question walk.
        if (testQuestions > 0 && !m_run.context.settings.IncludeTestQns) {
            canvas.printTab(std::to_string(testQuestions) + " of the questions included were for validation purposes only");
            canvas.newLine();
        }
        emptyRow(canvas);
    }

    // Dereferences without a check, so callers must first make sure that one of the two pointers
    // is set, as printScoreBoxes does with haveCompared.
    const TCandidateInfo& compared() const
    {
        return *(m_subject.comparedWith ? m_subject.comparedWith : m_subject.candidate);
    }

    void printScoreBoxes()
    {
        auto& canvas = m_canvas;
        canvas.setFont(m_header);
        canvas.setPenWidth(0.03);
        canvas.setBold(true);
        const auto& options = m_run.options;
        const bool haveCompared = m_subject.comparedWith || m_subject.candidate;
        // Group 0 stands for the subject's own score and has its own box layout, which is why the
        // loop over the other groups starts at 1. Position 1 in the calls below is the reported
        // node itself.
        if (options.Groups[0]) {
            if (classMode()) {
                printScoreBox("AVERAGE EXAMINATION SCORE",
                    wholePercent(haveCompared ? m_run.means.mean(compared(), 0, 1) : 0));
                printScoreBox(m_classLabel + " AVERAGE EXAMINATION SCORE", wholePercent(classAverage(1)));
            } else {
                const TExamScoreEntry* own = m_run.entry(*m_subject.candidate, 1);
                // Choice 0 prints the raw score, 2 the grade, and other values the weighted score
                // as a percentage. Without an entry the result is 0, or an empty text for the
                // grade.
                switch (options.CandidateScore) {
                case 0:
                    printScoreBox("OVERALL EXAMINATION SCORE",
                        std::to_string(std::int64_t(roundHalfEven(own ? own->Raw : 0))));
                    break;
                case 2: printScoreBox("OVERALL EXAMINATION RESULT", own ? own->Grade.str() : std::string()); break;
                default: printScoreBox("OVERALL EXAMINATION SCORE", wholePercent(own ? own->Weighted : 0)); break;
                }
            }
        }
        for (int group = 1; group < kComparisonGroups; ++group) {
            if (!options.Groups[std::size_t(group)])
                continue;
            // Trimming removes the leading space that remains when the group has no label text.
            const std::string label =
                TrimLeftStr(upper(ComparisonBoxLabel(group, m_run.info().Lookups)) + " AVERAGE EXAMINATION SCORE");
            printScoreBox(label, wholePercent(haveCompared ? m_run.means.mean(compared(), group, 1) : 0));
        }
        if (classMode()) {
            printScoreBox(m_classLabel + " HIGHEST SCORE", wholePercent(m_subject.group->highest));
            printScoreBox(m_classLabel + " LOWEST SCORE", wholePercent(m_subject.group->lowest));
        }
    }

    // Positions are 1-based while the sums start at index 0. A sum of 240 over 3 candidates gives
    // 80; an empty class or a position outside the sums gives 0 rather than a bad division or
    // read.
    double classAverage(int position) const
    {
        const TClassInfo& group = *m_subject.group;
        if (group.count == 0 || position < 1 || std::size_t(position) > group.sum.size())
            return 0;
        return group.sum[std::size_t(position - 1)] / group.count;
    }

    double overallAverage(int position) const
    {
        const ClassTotals* overall = m_subject.overall;
        if (!overall || overall->count == 0 || position < 1 || std::size_t(position) > overall->sum.size())
            return 0;
        return overall->sum[std::size_t(position - 1)] / overall->count;
    }

    // A box takes three rows: lid, text and a blank row. When fewer than four lines are left, the
    // previous box gets its bottom line first, then the page turns and the font, pen and start
    // height are set again.
    void printScoreBox(const std::string& label, const std::string& value)
    {
        auto& canvas = m_canvas;
        const auto twoStops = [&](unsigned lines) {
            stops(canvas, {{canvas::Justify::Left, 5.5, lines}, {canvas::Justify::Right, 1.0, lines}});
        };
        if (canvas.linesLeft() < 4) {
            twoStops(canvas::kBoxTop);
            emptyRow(canvas);
            canvas.newPage();
            canvas.setFont(m_header);
            canvas.setPenWidth(0.03);
            canvas.setBold(true);
            canvas.setY(kPageTopY);
            canvas.newLine();
        }
        const std::string text = upper(label);
        double size = m_header.size;
        canvas.setFontSize(size);
        // The limit of 5.3 is the 5.5 column less its margin of 0.10 on both sides. A label that
        // is too wide is tried one size smaller each time, such as 14, 13, 12, until it fits or
        // the size is down to 1.
        while (size > 1 && canvas.textWidth(text) > 5.3)
            canvas.setFontSize(--size);
        twoStops(kLid);
        emptyRow(canvas);
        twoStops(kOpen);
        canvas.printTab(text);
        // Restored before the value is printed, so only the label shrinks and the scores of all
        // boxes keep the same size.
        canvas.setFontSize(m_header.size);
        canvas.printTab(value);
        canvas.newLine();
        emptyRow(canvas);
    }

    void printBreakdownHeading()
    {
        auto& canvas = m_canvas;
        canvas.setFont(m_body);
        canvas.setPenWidth(0.03);
        canvas.setBold(true);
        oneStop(canvas, kLid);
        emptyRow(canvas);
        oneStop(canvas, kOpen);
        if (classMode()) {
            canvas.printTab("BREAKDOWN OF " + upper(m_classLabel) + " PERFORMANCE BY SUBJECT AREAS");
            canvas.newLine();
        } else {
            const TSystemRec& settings = m_run.context.settings;
            canvas.printTab("BREAKDOWN OF INDIVIDUAL PERFORMANCE BY SUBJECT AREAS");
            canvas.newLine();
            canvas.printTab(settings.CandNoLabel + ": " + m_subject.candidate->CandNo);
            canvas.newLine();
            if (m_run.options.ShowCandidateName) {
                canvas.printTab(settings.CandNameLabel + ": " + m_subject.candidate->CandName);
                canvas.newLine();
            }
        }
        emptyRow(canvas);
        canvas.setFont(m_body);
    }

    // For a class, the share is taken over all its candidates, so void answers count against it:
    // 18 correct among 24 candidates gives 75%. The counters were filled by PrintClassBreakdowns
    // through the same question walk.
    std::string statusOf(int question, int paper, const TPaperScoring& block) const
    {
        if (classMode()) {
            const TClassInfo& group = *m_subject.group;
            const int correct = std::size_t(question) < group.correct.size() ? group.correct[std::size_t(question)] : 0;
            return wholePercent(group.count ? double(correct) * 100 / group.count : 0.0) + " answered correctly";
        }
        switch (m_run.answerOf(*m_subject.candidate, question, paper, block)) {
        case BreakdownRun::Answer::Correct: return "Correct";
        case BreakdownRun::Answer::Incorrect: return "Incorrect";
        default: return "Void";
        }
    }

    // The first stop has only a left line and the second only a right one, so number and status
    // look like one cell of 2.5, matching the subject column above. The third holds the feedback
    // text.
    void questionStops()
    {
        m_canvas.clearTabs();
        m_canvas.setTab(kBoxLeft, canvas::Justify::Left, 0.5, 0.05, canvas::kBoxLeft, 0);
        m_canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Left, 2.0, 0.05, canvas::kBoxRight, 0);
        m_canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Left, 4.0, 0.05, kOpen, 0);
    }

    // Redraws the outer frame of the block from `top` down to where the
    // block stands now.
    void closeFrame(double top)
    {
        auto& canvas = m_canvas;
        const double bottom = canvas.y();
        canvas.setY(top);
        canvas.setPenWidth(0.03);
        oneStop(canvas, kLid);
        emptyRow(canvas);
        oneStop(canvas, kOpen);
        const int page = canvas.pageNumber();
        // The small tolerance keeps a rounding difference in the height from adding a row, and the
        // page test ends the loop if a row turns the page.
        while (canvas.y() < bottom - 1e-6 && canvas.pageNumber() == page)
            emptyRow(canvas);
        canvas.setPenWidth(0.01);
    }

    // Walks the questions twice: first to count them, for the sentence on top and the space
    // estimate, then to print them. An area without countable questions prints nothing at all.
    void printSubjectArea(TExamInfo& node, int position)
    {
        auto& canvas = m_canvas;
        int questions = 0;
        int right = 0;
        m_run.forEachSingleAnswerQuestion(node, [&](int q, int paper, const TPaperScoring& block) {
            ++questions;
            if (!classMode() && m_run.answerOf(*m_subject.candidate, q, paper, block) == BreakdownRun::Answer::Correct)
                ++right;
        });
        if (questions == 0)
            return;
        // The estimate allows two lines per question and 16 for the headings, so 10 questions ask
        // for 36 lines. Longer feedback can still overrun it, and the walk below has its own page
        // break for that.
        if (canvas.linesLeft() < 2 * questions + 16) {
            canvas.setPenWidth(0.03);
            stops(canvas, {{canvas::Justify::Left, 5.5, canvas::kBoxTop}, {canvas::Justify::Right, 1.0, canvas::kBoxTop}});
            emptyRow(canvas);
            canvas.newPage();
            canvas.setFont(m_body);
            canvas.setPenWidth(0.01);
            canvas.setY(kPageTopY);
            canvas.newLine();
        }
        canvas.setPenWidth(0.01);
        // Not constant, because a page break among the questions moves it: closeFrame must only
        // frame the part on the current page.
        double top = canvas.y();
        const auto leftRight = [&](double second, unsigned lines) {
            stops(canvas, {{canvas::Justify::Left, 2.5, lines}, {canvas::Justify::Right, second, lines}});
        };
        leftRight(4.0, kLid);
        emptyRow(canvas);
        leftRight(4.0, kOpen);
        canvas.printTab("");
        canvas.printTab(questions == 1 ? std::string("One question was included for this subject area")
                                       : NumberWord(questions, true) + " questions were included for this subject area");
        canvas.newLine();
        emptyRow(canvas);
        if (classMode()) {
            // The subject column keeps its width and the remaining 4.0 is split in two, for the
            // class average and the overall average. The first column is left without a top line
            // so that it reads as one tall cell.
            stops(canvas, {{canvas::Justify::Left, 2.5, kOpen}, {canvas::Justify::Right, 2.0, kLid},
                              {canvas::Justify::Right, 2.0, kLid}});
            emptyRow(canvas);
            stops(canvas, {{canvas::Justify::Left, 2.5, kOpen}, {canvas::Justify::Right, 2.0, kOpen},
                              {canvas::Justify::Right, 2.0, kOpen}});
            canvas.printTab("");
            canvas.printTab(m_classLabel + " Average " + formatFixed(classAverage(position), 1) + "%");
            canvas.printTab("Overall Average " + formatFixed(overallAverage(position), 1) + "%");
        } else {
            stops(canvas, {{canvas::Justify::Left, 2.5, kOpen}, {canvas::Justify::Right, 4.0, kLid}});
            emptyRow(canvas);
            stops(canvas, {{canvas::Justify::Left, 2.5, kOpen}, {canvas::Justify::Right, 4.0, kOpen}});
            canvas.printTab("");
            canvas.printTab("You answered " + NumberWord(right, false) + " of these questions correctly");
        }
        canvas.newLine();
        emptyRow(canvas);

        canvas.setBold(true);
        // The subject name is laid over the left column, whose cells were printed empty. The
        // cursor returns to the top of the block, goes two lines down for the name and then back
        // to this height, so a wrapped name does not shift the rows that follow.
        const double below = canvas.y();
        canvas.setY(top);
        canvas.newLine();
        canvas.newLine();
        canvas::MemoBuffer name;
        name.setBounds(kBoxLeft + 0.02, kBoxLeft + 2.48);
        name.setJustify(canvas::Justify::Center);
        name.setText(upper(node.ExamName));
        name.printAll(canvas);
        canvas.setY(below);
        canvas.setBold(false);
        canvas.setBold(true);

        stops(canvas, {{canvas::Justify::Left, 2.5, kLid}, {canvas::Justify::Left, 4.0, kLid}});
        emptyRow(canvas);
        stops(canvas, {{canvas::Justify::Left, 2.5, kOpen}, {canvas::Justify::Left, 4.0, kOpen}});
        canvas.printTab("");
        canvas.printTab("Objective Overview");
        canvas.newLine();
        canvas.setBold(false);
        emptyRow(canvas);

        questionStops();
        // Starts again at 1 for each subject area; it is the number shown unless the options ask
        // for the exam's own numbering.
        int running = 1;
        m_run.forEachSingleAnswerQuestion(node, [&](int q, int paper, const TPaperScoring& block) {
            if (canvas.linesLeft() < 10) {
                emptyRow(canvas);
                const double reached = canvas.y();
                canvas.setPenWidth(0.03);
                oneStop(canvas, canvas::kBoxTop);
                emptyRow(canvas);
                // Drawing the bottom line moved the cursor down, and closeFrame takes the cursor
                // as the end of the block, so the height is put back first.
                canvas.setY(reached);
                closeFrame(top);
                canvas.newPage();
                canvas.setFont(m_body);
                canvas.setPenWidth(0.01);
                canvas.setY(kPageTopY);
                // Taken before the blank row is printed, so the frame on the new page includes
                // that row.
                top = canvas.y();
                questionStops();
                emptyRow(canvas);
            }
            printQuestion(q, paper, block, running++);
        });
        emptyRow(canvas);
        closeFrame(top);
        questionStops();
    }

    // The texts are printed first, because only then is the wrapped height known. The cursor then
    // goes back to the start of the row, and empty cells draw the side lines for that many lines:
    // feedback of three lines gives three bordered rows, and the next question starts below them.
    void printQuestion(int q, int paper, const TPaperScoring& block, int running)
    {
        auto& canvas = m_canvas;
        canvas.setFont(m_body);
        questionStops();
        const double rowY = canvas.y();
        canvas.printTab("Q" + std::to_string(m_run.options.ExamQnNos ? q : running));
        canvas.printTab(statusOf(q, paper, block));
        int height = 1;
        // Feedback is stored by exam question number, not by the running number shown. A question
        // beyond the end of the list gets an empty cell and one line.
        if (int(m_run.feedback.size()) < q) {
            canvas.printTab("");
        } else {
            const std::string& line = m_run.feedback[std::size_t(q - 1)];
            canvas::MemoBuffer memo;
            // The feedback stop runs from 3.5 to 7.5, so these bounds leave 0.1 free at each side
            // line.
            memo.setBounds(3.6, 7.4);
            memo.setJustify(canvas::Justify::Block);
            if (line.find("\\rtf1") != std::string::npos)
                memo.setRtf(line);
            else
                memo.setText(line);
            if (memo.empty())
                memo.setText(" ");
            // At least one row is needed for the number and status, even if the text needs no
            // lines.
            height = std::max(1, memo.linesNeeded(canvas));
            memo.printAll(canvas);
        }
        canvas.setY(rowY);
        for (int i = 0; i < height; ++i) {
            canvas.printTab("");
            canvas.printTab("");
            canvas.printTab("");
            canvas.newLine();
        }
    }

    BreakdownRun& m_run;
    canvas::ReportCanvas& m_canvas;
    TExamInfo& m_node;
    // A reference to the caller's object; the braced temporary in PrintClassBreakdowns lives until
    // its call returns, which is long enough.
    const NarrativeSubject& m_subject;
    canvas::Font m_header;
    canvas::Font m_body;
    std::string m_classLabel;
};

} // namespace

// Words cover 0 to 9, so 0 reads "none" and 3 with a capital reads "Three"; 10 and above, and
// negative counts, come out as digits. The capital is computed from the first letter, which
// requires each word to start with a lower-case letter.
std::string NumberWord(int count, bool capital)
{
    static constexpr std::array<const char*, 10> kWords{"none", "one", "two", "three", "four", "five", "six",
        "seven", "eight", "nine"};
    if (count < 0 || count >= 10)
        return std::to_string(count);
    std::string word = kWords[std::size_t(count)];
    if (capital)
        word[0] = char(word[0] - 'a' + 'A');
    return word;
}

void PrintNarrativeBreakdown(BreakdownRun& run, TExamInfo& node, int position, const NarrativeSubject& subject)
{
    (void)position; // the subject areas are the node's children, or the node itself
    // Without a candidate or a group there is nothing to report and no page is started. The check
    // also guarantees that outside class mode the candidate can be dereferenced.
    if (!subject.candidate && !subject.group)
        return;
    NarrativePage(run, node, subject).print();
}

} // namespace km
