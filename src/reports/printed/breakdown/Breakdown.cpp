// The Performance Breakdown report: the run, the comparison groups and the
// bar-chart and tabular styles with their candidate header.
#include "reports/printed/breakdown/Breakdown.h"

#include "reports/printed/breakdown/BreakdownRun.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/MarkingCore.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/canvas/MemoBuffer.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/correctanswers/CorrectAnswersRun.h"
#include "reports/Histogram.h"
#include "reports/PageFrame.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <cstdint>

namespace km {

namespace {

// Scores the reported exam with its sub-tests, works out the comparison groups' mean percentages
// and prints a breakdown for each included candidate in the chosen style.
// PrintPerformanceBreakdown() collects what the styles share in one BreakdownRun: canvas, options,
// flattened exam tree, means, statistics and feedback lines. PrintBreakdownByStyle() then picks
// the style, while class reports take a path of their own. Positions are 1-based places in the
// flattened tree, so nodes, means and score entries must all follow that one order. The means are
// built from the complete scored list, before any page is printed.
constexpr double kChartLeft = 0.75;
constexpr double kChartWidth = 7.0;
constexpr double kChartTop = 2.0;
constexpr double kTitleY = 1.25;
constexpr int kMarkerKinds = 16; // 8 squares, then 8 circles

canvas::Font arial(double size)
{
    canvas::Font font;
    font.name = "Arial";
    font.size = size;
    return font;
}

void printCentred(canvas::ReportCanvas& canvas, std::string_view text)
{
    canvas.printCenter(canvas.pageWidth() / 2, text);
}

std::string cut(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

// One comparison-group marker: a square or a circle of one line height whose
// bottom sits on `baseline`, filled with the group's hatch.
void DrawMeanMarker(canvas::ReportCanvas& canvas, int marker, double x, double baseline)
{
    const double size = canvas.lineHeight();
    canvas.setBrushColor(canvas::kBlack);
    // Markers eight apart share a hatch and differ only in shape: marker 1 is a square and marker
    // 9 a circle with the same style.
    canvas.setBrushStyle(HistStyleTable[std::size_t(marker % 8)].style);
    if (marker % kMarkerKinds < 8)
        canvas.rectangle(x - size / 2, baseline - size, x + size / 2, baseline);
    else
        canvas.ellipse(x - size / 2, baseline - size, x + size / 2, baseline);
}

// The caption starts exactly at the marker's right edge; the gap between them is the leading space
// in ComparisonLegendCaption()'s text.
void DrawLegendEntry(canvas::ReportCanvas& canvas, int marker, const std::string& caption)
{
    const double size = canvas.lineHeight();
    DrawMeanMarker(canvas, marker, kChartLeft + size / 2, canvas.y());
    canvas.printLeft(kChartLeft + size, caption);
    canvas.newLine();
}

// --- Candidate header ---------------------------------------------------------

void PrintCandidateHeader(BreakdownRun& run, const TCandidateInfo& candidate, ScoreRange range)
{
    auto& canvas = run.canvas;
    const TSystemRec& settings = run.context.settings;
    const double right = canvas.pageWidth() - canvas.rightMargin();
    canvas.newLine();
    canvas.printLeft(canvas.leftMargin(), settings.CandNoLabel + ": " + candidate.CandNo);
    // The fields after the number alternate between the right and left margin. The number has
    // taken the left, so the next one goes right, unless the name fills that place and ends the
    // line.
    bool nextRight = true;
    if (run.options.ShowCandidateName && !TrimStr(candidate.CandName).empty()) {
        canvas.printRight(right, settings.CandNameLabel + ": " + candidate.CandName);
        canvas.newLine();
        nextRight = false;
    }
    // Set while a line holds only its left field, so that an odd field at the end still gets its
    // line break.
    bool pendingLeft = false;
    const auto& lookups = run.info().Lookups;
    // Bounded by both lists, because a candidate may hold fewer values than the sheet has lookup
    // fields.
    for (std::size_t i = 0; i < lookups.size() && i < candidate.UserFields.size(); ++i) {
        if (!lookups[i].Feedback)
            continue;
        const std::string text = lookups[i].Label + ": " + candidate.UserFields[i];
        if (nextRight) {
            canvas.printRight(right, text);
            canvas.newLine();
            pendingLeft = false;
        } else {
            canvas.printLeft(canvas.leftMargin(), text);
            pendingLeft = true;
        }
        nextRight = !nextRight;
    }
    if (pendingLeft)
        canvas.newLine();
    canvas.newLine();

    // Position 1 is the reported exam itself, the root of the flattened tree. Without an entry the
    // score prints as 0.00 and has no percentage.
    const TExamScoreEntry* own = run.entry(candidate, 1);
    const float raw = own ? own->Raw : 0;
    std::string score = run.options.YourScoreLabel + ": " + formatFixed(raw, 2);
    if (own && own->Maximum != own->Minimum) {
        const double minimum = settings.AllowNegativePercent ? 0.0 : double(own->Minimum);
        // A second test is needed because the minimum may now be 0: a range of -10 to 0 passes the
        // first test but would divide by zero here.
        if (own->Maximum != minimum)
            score += " (" + formatFixed((raw - minimum) * 100 / (double(own->Maximum) - minimum), 2) + "%)";
    }
    canvas.printLeft(canvas.leftMargin(), score);
    if (run.info().CM) {
        // A negative value stands for no result and prints as n/a.
        const float cm = own ? own->CMPercent : -1;
        canvas.printRight(right, cm < 0 ? std::string("Certainty Marking Score: n/a")
                                        : "Certainty Marking Score: " + formatFixed(cm, 2) + "%");
    }
    canvas.newLine();
    canvas.newLine();

    // The mean and deviation are measured against the range handed in, not against the one in the
    // candidate's own entry.
    const double minimum = settings.AllowNegativePercent ? 0.0 : double(range.minimum);
    const double span = double(range.maximum) - minimum;
    // Group 0 is the group of all candidates, so the overall mean and deviation appear only when
    // it is switched on.
    if (run.options.Groups[0] && span != 0) {
        const double mean = run.stats.MeanRaw;
        canvas.printLeft(canvas.leftMargin(), run.options.MeanScoreLabel + ": " + formatFixed(mean, 1) + " ("
                + formatFixed((mean - minimum) * 100 / span, 2) + "%)");
        std::string deviation = formatFixed(run.stats.SDRaw, 1);
        // Pads short numbers on the left to six characters, so "5.2" gets three blanks in front.
        if (deviation.size() < 6)
            deviation.insert(0, 6 - deviation.size(), ' ');
        // A deviation is a distance, so it is divided by the span without taking off the minimum,
        // unlike the mean above.
        canvas.printRight(right, run.options.DeviationLabel + ": " + deviation + " ("
                + formatFixed(double(run.stats.SDRaw) * 100 / span, 2) + "%)");
        canvas.newLine();
        canvas.newLine();
    }
}

// --- Style 0: bar chart -------------------------------------------------------

void PrintBarChartBreakdown(BreakdownRun& run, int position, const TCandidateInfo& candidate)
{
    auto& canvas = run.canvas;
    canvas.setFont(arial(12));
    canvas.setY(kTitleY);
    printCentred(canvas, "Candidate Performance Breakdown");
    canvas.newLine();
    printCentred(canvas, cut("Candidate No.: " + candidate.CandNo, 47));
    canvas.newLine();
    if (run.options.ShowCandidateName) {
        printCentred(canvas, cut("Candidate Name: " + candidate.CandName, 66));
        canvas.newLine();
    }

    const int count = int(run.nodes.size());
    // Each legend entry takes a sixth of a unit from the 8 units of height, and all nodes share
    // the rest. Six entries and seven nodes give (8 - 1) / 7 = 1 per bar. The lower limit of 1
    // avoids dividing by zero.
    const double barHeight = (8.0 - run.options.legendCount() / 6.0) / std::max(count, 1);
    const double clipRight = canvas.pageWidth() - canvas.rightMargin();
    double y = kChartTop;
    for (int n = 1; n <= count; ++n) {
        // On sheets with sub-test selections only the bar at the given position is drawn. This
        // style is called with position 1 for the whole exam, so that is the total. A skipped node
        // does not move y on.
        if (run.context.sheet.Selections && n != position)
            continue;
        const TExamInfo& node = *run.nodes[std::size_t(n - 1)];
        const double lh = canvas.lineHeight();
        canvas.setBrushStyle(canvas::BrushStyle::Clear);
        canvas.setPenWidth(0.02);
        canvas.setPenColor(canvas::kBlack);
        // A percentage of 0 or less has no bar to draw and is shown as a plain line on the axis.
        const float percent = WeightedPercent(candidate, node);
        if (percent > 0)
            // A score above the maximum would run off the page: the bar
            // stops at the printable edge.
            canvas.rectangle(kChartLeft, y, std::min(kChartLeft + percent / 100.0 * kChartWidth, clipRight),
                y + barHeight);
        else
            canvas.line(kChartLeft, y, kChartLeft, y + barHeight);
        // Puts the marker in the middle of the bar, as it stands one line height above its
        // baseline. With a line height of 0.2 and a bar of 1.0 the baseline is 0.6 below the bar's
        // top, and the marker covers 0.4 to 0.6.
        const double markerLine = y + (lh + barHeight) / 2;
        // Counts only the groups that are switched on. The legend loop at the end counts the same
        // way, and the two must stay alike or the legend would name the wrong markers.
        int marker = 0;
        for (int group = 0; group < kComparisonGroups; ++group) {
            if (!run.options.Groups[std::size_t(group)])
                continue;
            // Uses the same scale as the bars: a mean of 50 lands at 0.75 + 3.5 = 4.25.
            const double x = kChartLeft + run.means.mean(candidate, group, n) / 100.0 * kChartWidth;
            DrawMeanMarker(canvas, marker, x, markerLine);
            marker = (marker + 1) % kMarkerKinds;
        }
        canvas.setY(y + barHeight - lh / 2);
        canvas.printLeft(kChartLeft + lh / 2, node.ExamName);
        y += barHeight;
    }

    const std::string subject = "Subject Area";
    canvas.setFontRotation(90);
    // The text is turned to run upwards, so it has to start half its length below the middle of
    // the chart. For a chart from 2 to 8 and a text 1 long it starts at 5.5 and ends at 4.5,
    // centred on 5.
    canvas.setY(kChartTop + (canvas.textWidth(subject) + (y - kChartTop)) / 2);
    canvas.printLeft(0.5, subject);
    canvas.setFontRotation(0);

    canvas.setFont(arial(10));
    canvas.setPenWidth(0.02);
    canvas.line(kChartLeft, y, kChartLeft + kChartWidth, y);
    for (int i = 0; i <= 10; ++i) {
        // The step of 0.7 is a tenth of kChartWidth and has to change with it, or the scale no
        // longer fits the bars.
        const double x = kChartLeft + 0.7 * i;
        canvas.line(x, y, x, y + 0.1);
        canvas.setY(y + 0.25);
        canvas.printCenter(x, std::to_string(i * 10));
    }
    canvas.setFont(arial(12));
    canvas.setY(y + 0.5);
    // 4.25 is the middle of the chart, kChartLeft plus half of kChartWidth.
    canvas.printCenter(4.25, "Candidate Percentage Score");
    for (int i = 0; i < 3; ++i)
        canvas.newLine();

    int marker = 0;
    for (int group = 0; group < kComparisonGroups; ++group) {
        if (!run.options.Groups[std::size_t(group)])
            continue;
        DrawLegendEntry(canvas, marker, ComparisonLegendCaption(group, run.info().Lookups));
        marker = (marker + 1) % kMarkerKinds;
    }
}

// --- Style 1: tabular ---------------------------------------------------------

class TabularBreakdown {
public:
    // Keeps references only, so the run, node and candidate must outlive the object. The range,
    // part flag and column count get their real values in print().
    TabularBreakdown(BreakdownRun& run, TExamInfo& node, const TCandidateInfo& candidate)
        : m_run(run), m_canvas(run.canvas), m_node(node), m_candidate(candidate), m_info(run.info())
    {
    }

    // Goes over the response positions twice: first to see whether a Part column is needed, which
    // decides the layout, then to print a row per position. The layout must be settled before
    // pageTop(), which already draws the first column's heading.
    void print()
    {
        const ScoringList& list = m_run.context.scoring;
        const std::string key = BuildAnswerKeyText(list, m_run.context.sheet);
        m_range = m_run.rangeOf(m_node, m_candidate);
        const ResponseRange responses = ExamResponseRange(m_node, m_info, m_run.context.papers);
        // One paper with several parts per question is enough to give the whole table a Part
        // column, also for rows of single-answer papers.
        m_multiPart = false;
        for (int p = responses.first; p <= responses.last; ++p) {
            const int paper = ScoringPaperOfResponse(m_info, p);
            if (paper != kNoPaper && !m_run.context.papers.SingleAnswer[std::size_t(paper)]
                && m_run.context.papers.PartsPerQuestion(paper + 1) > 1) {
                m_multiPart = true;
                break;
            }
        }
        // The plain table is 0.7 + 0.75 + 0.75 = 2.2 wide, so three side by side take 6.6. Each
        // optional column adds 0.6 or 0.9, which leaves room for two.
        m_columns = m_multiPart || m_run.options.ShowCorrectAnswers || m_info.CM ? 2 : 3;
        pageTop();

        int lastPaper = -1;
        int row = 0;
        for (int p = responses.first; p <= responses.last; ++p) {
            const int paper = ScoringPaperOfResponse(m_info, p);
            if (paper == kNoPaper)
                continue;
            const TPaperScoring* block = PaperScoringOfIndex(list, paper);
            const TPaperSpec* spec = PaperSpecOfIndex(m_info, paper);
            if (!block || !spec)
                continue;
            const bool single = IsSingleAnswerSpec(*spec);
            const int question = QuestionOfResponse(single, *block, p);
            const TQuestionScoring* record = scoring::recordAt(list, question);
            if (!record || record->ItemCount == 0
                || scoring::excludedTestQuestion(*record, m_run.context.settings.IncludeTestQns))
                continue;
            // When the exam's responses are not contiguous, the range from first to last also
            // covers questions of other exams, which are left out here.
            if (!responses.contiguous && !m_node.isSelected(question))
                continue;
            const int parts = single ? 1 : std::max<int>(spec->Parts, 1);
            // The distance from the paper's first response, modulo the parts, gives the 1-based
            // part. With a first response of 11 and 3 parts, position 15 is 4 further on and so is
            // part 2.
            const int part = single ? 1 : (p - 1 - (m_run.context.papers.FirstResponse[std::size_t(paper)] - 1)) % parts + 1;
            if (lastPaper != -1 && paper != lastPaper && (m_info.PaperCount > 1 || m_info.hasSubTestParts())) {
                // Pretends to be in the last column, so that nextColumn() starts a new page for
                // the new paper.
                m_column = m_columns;
                nextColumn(paper);
                row = 0;
            }
            if (lastPaper != paper)
                m_paper = paper;
            lastPaper = paper;
            if (parts > 1 && part == 1) {
                // A question with parts is begun only where all its parts fit, with two lines to
                // spare, so it is not split between columns.
                if (m_canvas.linesLeft() < parts + 2)
                    nextColumn(paper);
                m_canvas.newLine();
            } else if (parts == 1 && row % 5 == 0) {
                // Rows without parts stand in groups of five with a blank line before each. A
                // group needs six lines and is begun only with at least nine left, which keeps it
                // together.
                if (m_canvas.linesLeft() < 9)
                    nextColumn(paper);
                m_canvas.newLine();
            }
            // Counts printed rows only, so skipped questions do not upset the groups of five.
            ++row;
            printRow(p, paper, *block, single, part, parts, key);
            if (m_canvas.linesLeft() < 2)
                nextColumn(paper);
        }
    }

private:
    double columnLeft() const
    {
        // m_column starts at 1. With a printable width of 7.5 and three columns, the second begins
        // 2.5 to the right of the margin.
        return m_canvas.leftMargin() + m_canvas.printableWidth() / m_columns * (m_column - 1);
    }

    void pageTop()
    {
        m_canvas.setFont(reportFont(m_run.context.settings.BodyFont));
        printCentred(m_canvas, m_node.ExamName);
        m_canvas.newLine();
        PrintCandidateHeader(m_run, m_candidate, m_range);
        m_canvas.setFont(reportFont(m_run.context.settings.BodyFont));
        // Remembered below the candidate header, so that later columns on the page start at the
        // same height as the first.
        m_top = m_canvas.y();
        m_column = 1;
        columnHeader(m_paper);
    }

    // Moves one column to the right or, after the last one, to a new page. m_paper must be set
    // before pageTop(), which takes the paper for its heading from there.
    void nextColumn(int paper)
    {
        ++m_column;
        if (m_column > m_columns) {
            m_canvas.newPage();
            m_paper = paper;
            pageTop();
            return;
        }
        m_canvas.setY(m_top);
        columnHeader(paper);
    }

    void columnHeader(int paper)
    {
        auto& canvas = m_canvas;
        canvas.setX(columnLeft());
        if (m_column == 1 && (m_info.PaperCount > 1 || m_info.hasSubTestParts())) {
            canvas.setBold(true);
            const std::string name = m_info.PaperCount > 1
                ? " Paper " + std::to_string(paper + 1)
                : " " + m_run.context.papers.PaperNames[std::size_t(paper)];
            canvas.printLeft(canvas.leftMargin(), name);
            canvas.setBold(false);
        }
        canvas.newLine();
        canvas.newLine();
        if (m_column == 1 && m_run.context.sheet.Versions) {
            canvas.setBold(true);
            canvas.printRight(canvas.pageWidth() - canvas.rightMargin(),
                "Exam Version " + std::to_string(m_candidate.Versions[std::size_t(paper)]));
            canvas.setBold(false);
            canvas.newLine();
            canvas.newLine();
        }
        canvas.clearTabs();
        // Only the first stop has a fixed place, the left edge of the current column; the others
        // follow on from it. The stops must therefore be set again for each column.
        const auto tab = [&](double width, bool first) {
            canvas.setTab(first ? columnLeft() : canvas::kAfterPrevious, canvas::Justify::Center, width, 0.01,
                canvas::kBoxNone, 0);
        };
        tab(0.7, true);
        if (m_multiPart)
            tab(0.6, false);
        tab(0.75, false);
        tab(0.75, false);
        if (m_run.options.ShowCorrectAnswers)
            tab(0.6, false);
        if (m_info.CM)
            tab(0.9, false);
        canvas.setBold(true);
        // Takes six texts in a fixed order and steps over those whose column is switched off. The
        // conditions must match those of the tab stops above and of printRow(), or the cells slip
        // into the wrong columns.
        const auto headingRow = [&](std::initializer_list<const char*> cells) {
            auto cell = cells.begin();
            canvas.printTab(*cell++);
            if (m_multiPart)
                canvas.printTab(*cell);
            ++cell;
            canvas.printTab(*cell++);
            canvas.printTab(*cell++);
            if (m_run.options.ShowCorrectAnswers)
                canvas.printTab(*cell);
            ++cell;
            if (m_info.CM)
                canvas.printTab(*cell);
            canvas.newLine();
        };
        headingRow({"Question", "", "Your", "", "Correct", "Certainty"});
        headingRow({"Number", "Part", "Response", "Correct", "Answer", "Level"});
        canvas.setBold(false);
    }

    // Prints one cell for each stop that columnHeader() set, under the same conditions. Cells
    // without a value are still printed as empty text to keep the later ones in place.
    void printRow(int p, int paper, const TPaperScoring& block, bool single, int part, int parts,
        const std::string& key)
    {
        auto& canvas = m_canvas;
        const ScoringList& list = m_run.context.scoring;
        // A part that is not in use leaves a blank line, so the parts after it keep their
        // distance.
        if (!single && !IsPartInUse(list, p, block)) {
            canvas.newLine();
            return;
        }
        const int version = m_candidate.Versions[std::size_t(paper)];
        // Where the candidate's answer stands in his version of the exam. The printed question
        // number and the key character still go by p.
        const int versioned = VersionedResponsePosition(single, block, list, version, p);
        std::string number;
        // Only the first part of a question carries its number; the number cell of the other parts
        // stays empty.
        if (part == 1) {
            const int question = QuestionOfResponse(single, block, p);
            int printed = PrintedQuestionNumber(m_run.context.sheet, m_run.context.papers, paper + 1, &m_node,
                std::nullopt, question);
            // Without sub-test parts the numbers start again at 1 in each paper: a printed number
            // of 43 with an offset of 41 becomes 3.
            if (!m_info.hasSubTestParts())
                printed = printed - m_run.context.papers.Offsets[std::size_t(paper)] + 1;
            number = std::to_string(printed);
        }
        canvas.printTab(number);
        // Part 1 becomes A and part 3 becomes C. A single-answer row in a table with a Part column
        // gets an empty cell.
        if (m_multiPart)
            canvas.printTab(parts > 1 ? std::string(1, char('A' + (part - 1))) : std::string());
        const std::string_view responses = m_candidate.ResponseCodes;
        canvas.printTab(std::string(1, StripResponseFlag(m_candidate.responseAt(versioned))));
        // Positions count from 1 and the text from 0. A position beyond the key reads as a blank
        // instead of running past its end.
        const char keyChar = p >= 1 && p <= int(key.size()) ? key[std::size_t(p - 1)] : ' ';
        // A star in the key withdraws the question, and on papers with parts so does the
        // don't-know character. No right or wrong is then worked out, and the answer cell stays
        // empty.
        if (keyChar == '*' || (!single && keyChar == m_info.DontKnowChar)) {
            canvas.printTab("Withdrawn");
            if (m_run.options.ShowCorrectAnswers)
                canvas.printTab("");
        } else {
            const bool correct = IsCorrectAnswer(list, m_info, responses, version, single, paper,
                single ? versioned : p, m_run.scoring);
            canvas.printTab(correct ? "Yes" : "No");
            if (m_run.options.ShowCorrectAnswers)
                canvas.printTab(single ? std::string(1, keyChar) : std::string());
        }
        // The certainty mark stands CMOffset places after the answer it belongs to, so it is found
        // from the same versioned position.
        if (m_info.CM)
            canvas.printTab(std::string(1, StripResponseFlag(m_candidate.responseAt(m_node.CMOffset + versioned))));
        canvas.newLine();
    }

    BreakdownRun& m_run;
    canvas::ReportCanvas& m_canvas;
    TExamInfo& m_node;
    const TCandidateInfo& m_candidate;
    const TSheetDefInfo& m_info;
    ScoreRange m_range;
    bool m_multiPart = false;
    int m_columns = 3;
    int m_column = 1;
    // Index from 0 of the paper that pageTop() names in its heading.
    int m_paper = 0;
    double m_top = 0;
};


// --- Style 3: feedback ----------------------------------------------------------

std::string percentCell(double value, ScoreRange range)
{
    // An empty range has no percentage, so the cell stays blank instead of dividing by zero. A
    // value of 15 in a range of 0 to 20 gives "(75.00%)".
    if (range.maximum == range.minimum)
        return {};
    return "(" + formatFixed((value - range.minimum) * 100 / (double(range.maximum) - range.minimum), 2) + "%)";
}

// Prints the common text, then the questions the candidate got wrong with their feedback, then a
// table of maximum, mean and own score for the exam and its sub-tests. Each part can run over a
// page end, so each checks the space itself and repeats the candidate header through pageTop.
void PrintFeedbackBreakdown(BreakdownRun& run, TExamInfo& node, const TCandidateInfo& candidate)
{
    auto& canvas = run.canvas;
    const auto& context = run.context;
    const TBreakdownOptions& options = run.options;
    const ScoreRange range = run.rangeOf(node, candidate);
    TExamInfo& reported = *context.exam;
    const auto pageTop = [&] {
        canvas.setFont(reportFont(context.settings.BodyFont));
        printCentred(canvas, reported.ExamName);
        canvas.newLine();
        PrintCandidateHeader(run, candidate, range);
    };
    pageTop();
    const double right = canvas.pageWidth() - canvas.rightMargin();
    // Leaves room for the label with a three-digit number, so the feedback texts all start at the
    // same place.
    const double labelWidth = canvas.textWidth(options.QuestionLabel + " 999");
    const std::vector<std::string>& feedback = run.feedback;

    canvas::MemoBuffer common;
    common.setBounds(canvas.leftMargin(), right);
    common.setJustify(canvas::Justify::Left);
    common.setText(options.CommonText);
    if (!options.CommonText.empty()) {
        common.printAll(canvas);
        canvas.newLine();
        canvas.newLine();
    }

    // The questions the candidate did not answer correctly, with their
    // feedback; only on single-answer papers.
    const ScoringList& list = context.scoring;
    const TSheetDefInfo& info = run.info();
    const QuestionRange questions = ExamQuestionRange(node, info, list);
    // Compared by address: a candidate with a sub-test selection gets no question list when the
    // node printed is the whole reported exam.
    const bool listed = candidate.SubTestSelection.empty() || &node != &reported;
    // The end is exclusive and question numbers start at 1, so the last question that has a record
    // is recordCount itself.
    const int end = std::min(questions.end, scoring::recordCount(list) + 1);
    for (int q = questions.first; listed && q < end; ++q) {
        const int paper = ScoringPaperOfQuestion(info, q);
        if (paper == kNoPaper)
            continue;
        const TPaperSpec* spec = PaperSpecOfIndex(info, paper);
        const TPaperScoring* block = PaperScoringOfIndex(list, paper);
        const TQuestionScoring* record = scoring::recordAt(list, q);
        if (!spec || !block || !record || !IsSingleAnswerSpec(*spec) || !IsQuestionInExam(node, context.papers, questions, q)
            || scoring::excludedTestQuestion(*record, context.settings.IncludeTestQns))
            continue;
        const int version = candidate.Versions[std::size_t(paper)];
        // The question's position is translated into the candidate's exam version, since his
        // answer is looked up there.
        const int at = VersionedResponsePosition(true, *block, list, version, ResponseOfQuestion(true, *block, q));
        if (IsCorrectAnswer(list, info, candidate.ResponseCodes, version, true, paper, at, run.scoring))
            continue;
        if (canvas.linesLeft() < 5) {
            canvas.newPage();
            pageTop();
        }
        canvas.printLeft(canvas.leftMargin(), options.QuestionLabel + " " + std::to_string(q));
        // Question q has its feedback in line q - 1. Questions beyond the last line are listed
        // with their number only.
        if (q <= int(feedback.size())) {
            const std::string& line = feedback[std::size_t(q - 1)];
            canvas::MemoBuffer memo;
            memo.setBounds(canvas.leftMargin() + labelWidth + 0.1, right);
            memo.setJustify(canvas::Justify::Block);
            // The marker decides per line, so formatted and plain feedback can be mixed.
            if (line.find("\\rtf1") != std::string::npos)
                memo.setRtf(line);
            else
                memo.setText(line.empty() ? std::string(" ") : line);
            memo.printAll(canvas);
        }
        canvas.newLine();
    }

    // 3.8 is the width of the number columns, 1.0 + 1.4 + 1.4 in the heading and 1.0 + 0.6 + 0.8 +
    // 0.6 + 0.8 in the rows. The name column takes the rest.
    const double width = canvas.printableWidth() - 3.8;
    // Prints the heading and leaves the row tabs set. Each heading of 1.4 stands over a pair of
    // cells, a score of 0.6 and its percentage of 0.8.
    const auto tableHeader = [&] {
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), canvas::Justify::Left, width, 0, canvas::kBoxNone, 0);
        for (const double stop : {1.0, 1.4, 1.4})
            canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, stop, 0, canvas::kBoxNone, 0);
        canvas.setBold(true);
        canvas.printTab("");
        canvas.printTab(options.MaximumScoreLabel);
        canvas.printTab(options.MeanScoreLabel);
        canvas.printTab(options.YourScoreLabel);
        canvas.newLine();
        canvas.setBold(false);
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), canvas::Justify::Left, width, 0, canvas::kBoxNone, 0);
        for (const double stop : {1.0, 0.6, 0.8, 0.6, 0.8})
            canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, stop, 0, canvas::kBoxNone, 0);
    };
    // Moves the table to a new page if its rows and some spare lines do not fit. Only direct
    // children are counted, so a deeper tree still relies on the check before each row.
    if (canvas.linesLeft() < int(reported.Children.size()) + 10) {
        canvas.newPage();
        pageTop();
    } else {
        canvas.newLine();
        canvas.newLine();
    }
    tableHeader();
    const auto& selection = candidate.SubTestSelection;
    // Ties each node to a place in the selection text. With examIndex 0 and the selection "101",
    // the exam's own row has counter 0 and is dropped, and the first and third nodes after it are
    // printed. Without a selection all rows appear.
    int counter = context.examIndex;
    for (std::size_t n = 0; n < run.nodes.size(); ++n, ++counter) {
        TExamInfo& row = *run.nodes[n];
        if (!selection.empty()
            && !(counter >= 1 && int(selection.size()) >= counter && selection[std::size_t(counter - 1)] == '1'))
            continue;
        ScoreRange rowRange = run.rangeOf(row, candidate);
        // Percentages are then measured from a score of 0, as in the candidate header.
        if (context.settings.AllowNegativePercent)
            rowRange.minimum = 0;
        if (canvas.linesLeft() < 5) {
            canvas.newPage();
            pageTop();
            tableHeader();
        }
        const TExamScoreEntry* own = run.entry(candidate, int(n) + 1);
        const double raw = own ? own->Raw : 0.0;
        canvas.printTab(row.ColumnHeading);
        canvas.printTab(formatGeneral(rowRange.maximum, 15));
        canvas.printTab(formatFixed(row.MeanScore, 2));
        canvas.printTab(percentCell(row.MeanScore, rowRange));
        canvas.printTab(formatFixed(raw, 2));
        canvas.printTab(percentCell(raw, rowRange));
        canvas.newLine();
    }
    canvas.clearTabs();
}

// Any style number not listed gets the bar chart. That style and the sub-test style find their
// node by position, so node and position must name the same exam.
void PrintBreakdownByStyle(BreakdownRun& run, TExamInfo& node, int position, const TCandidateInfo& candidate)
{
    switch (run.options.ReportStyle) {
    case kBreakdownTabular: TabularBreakdown(run, node, candidate).print(); break;
    case kBreakdownFeedback: PrintFeedbackBreakdown(run, node, candidate); break;
    case kBreakdownNarrative: PrintNarrativeBreakdown(run, node, position, {&candidate, nullptr, nullptr, &candidate}); break;
    case kBreakdownSubtest: PrintSubtestBreakdown(run, position, candidate); break;
    default: PrintBarChartBreakdown(run, position, candidate); break;
    }
}

// A selection too short to reach the exam lets the candidate pass: "10" passes for exam 3 but not
// for exam 2. An exam index of 0 or less switches the filter off.
bool passesSubTestFilter(const TCandidateInfo& candidate, int examIndex, bool trimmed)
{
    if (examIndex <= 0)
        return true;
    const std::string selection = trimmed ? TrimStr(candidate.SubTestSelection) : candidate.SubTestSelection.str();
    return int(selection.size()) < examIndex || selection[std::size_t(examIndex - 1)] == '1';
}

} // namespace

const TSheetDefInfo& BreakdownRun::info() const
{
    return context.sheet.Info;
}

int BreakdownRun::userFields() const
{
    // At most four, because keyOf() and the group labels know four field bits.
    return std::min<int>(int(info().Lookups.size()), 4);
}

// Takes a 1-based position. Callers must expect null, both for a position outside the tree and for
// a candidate without that score.
const TExamScoreEntry* BreakdownRun::entry(const TCandidateInfo& candidate, int position) const
{
    if (position < 1 || position > int(nodes.size()))
        return nullptr;
    return candidate.findScore(nodes[std::size_t(position - 1)]->ScoreIndex);
}

ScoreRange BreakdownRun::rangeOf(TExamInfo& node, const TCandidateInfo& candidate) const
{
    return CandidateScoreRange(context.scoring, context.sheet, context.root, node, context.papers, &candidate,
        scoring);
}

// Lists a node before its children and each child's whole branch before the next child, so
// position 1 is the node itself. The pointers lead into the tree, whose Children must not change
// while the list is in use.
std::vector<TExamInfo*> FlattenExamTree(TExamInfo& node)
{
    std::vector<TExamInfo*> nodes;
    const auto walk = [&nodes](auto& self, TExamInfo& at) -> void {
        // Nodes beyond the limit are left out without notice, so a very large tree gives a shorter
        // list.
        if (nodes.size() >= std::size_t(kMaxTreePositions))
            return;
        nodes.push_back(&at);
        for (TExamInfo& child : at.Children)
            self(self, child);
    };
    walk(walk, node);
    return nodes;
}

float WeightedPercent(const TCandidateInfo& candidate, const TExamInfo& node)
{
    const TExamScoreEntry* entry = candidate.findScore(node.ScoreIndex);
    // A node without a weighted maximum counts as 0 rather than dividing by it.
    if (!entry || node.WeightedHigh == 0)
        return 0;
    // Takes no minimum off: 30 of a weighted 40 gives 75. The result can lie below 0 or above 100,
    // which the bar chart allows for.
    return entry->Weighted / node.WeightedHigh * 100;
}

// Each bit of group stands for one user field, read from field 4 down. Group 5 gives "C and A" and
// group 7 "C, B and A" for fields labelled A, B and C. Group 0 gives an empty text.
std::string ComparisonBoxLabel(int group, const std::vector<TLookupSpec>& fields)
{
    std::vector<std::string> labels;
    for (int field = 4; field >= 1; --field)
        if (group & (1 << (field - 1)))
            labels.push_back(std::size_t(field) <= fields.size() ? fields[std::size_t(field - 1)].Label : "");
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            out += i + 1 == labels.size() ? " and " : ", ";
        out += labels[i];
    }
    return out;
}

std::string ComparisonLegendCaption(int group, const std::vector<TLookupSpec>& fields)
{
    if (group == 0)
        return " Mean Score of All Candidates";
    return " Mean Score of Candidates with Same " + ComparisonBoxLabel(group, fields);
}

ComparisonMeans::ComparisonMeans(const TCandReportList& list, const std::vector<TExamInfo*>& nodes, int userFields,
    const std::array<bool, kComparisonGroups>& groups)
    : m_userFields(userFields), m_positions(nodes.size())
{
    // Worked out once per candidate and then added to every group he counts in.
    std::vector<float> percents(nodes.size());
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TCandidateInfo& candidate = list[i];
        for (std::size_t n = 0; n < nodes.size(); ++n)
            percents[n] = WeightedPercent(candidate, *nodes[n]);
        for (int group = 0; group < kComparisonGroups; ++group) {
            // Leaves out groups that are switched off or need a field the sheet does not have.
            // mean() finds no bucket for them and returns 0.
            if (!groups[std::size_t(group)] || ComparisonGroupHighestField(group) > m_userFields)
                continue;
            // Candidates with equal values in the group's fields share a bucket. Group 0 uses no
            // field, so its key is empty and one bucket holds everybody.
            Sums& sums = m_buckets[std::size_t(group)][keyOf(candidate, group)];
            if (sums.sum.empty())
                sums.sum.assign(nodes.size(), 0.0);
            ++sums.count;
            for (std::size_t n = 0; n < nodes.size(); ++n)
                sums.sum[n] += percents[n];
        }
    }
}

std::string ComparisonMeans::keyOf(const TCandidateInfo& candidate, int group) const
{
    // Length-prefixed values, so no value can run into the next.
    std::string key;
    // The values "12" and "3" give "2:121:3", while "1" and "23" give "1:12:23"; simply joined,
    // both would read "123".
    for (int field = 1; field <= 4; ++field)
        if (group & (1 << (field - 1))) {
            const auto& value = candidate.UserFields[std::size_t(field - 1)];
            key += std::to_string(value.size()) + ':' + value;
        }
    return key;
}

// Finds the bucket the candidate himself belongs to, so the result is the mean of those who share
// his values. An unknown group, position or bucket gives 0, which the chart draws at the axis.
float ComparisonMeans::mean(const TCandidateInfo& candidate, int group, int position) const
{
    if (group < 0 || group >= kComparisonGroups || position < 1 || std::size_t(position) > m_positions)
        return 0;
    const auto& buckets = m_buckets[std::size_t(group)];
    const auto found = buckets.find(keyOf(candidate, group));
    if (found == buckets.end() || found->second.count == 0)
        return 0;
    return float(found->second.sum[std::size_t(position - 1)] / found->second.count);
}

void PrintPerformanceBreakdown(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& reportOptions, const ini::CustomIniFile& settings)
{
    (void)caption;
    (void)reportOptions;
    TBreakdownOptions options;
    LoadBreakdownOptions(settings, context.sheet, options);
    // Set after the options are loaded, so that loading cannot replace it.
    options.CommonText = commonFeedbackText(context);

    canvas.setSectionTop(canvas.topMargin());
    canvas.home();
    canvas.setFont(reportFont(context.settings.BodyFont));
    context.cancel.clear();

    TExamInfo& reported = *context.exam;
    const std::vector<TExamInfo*> nodes = FlattenExamTree(reported);
    ReportContext scores;
    context.fillScoreContext(scores);
    TCandReportList list;
    ExamScoreArgs args(context.root, reported, context.sheet);
    // Scores all who attended, even if only selected candidates are printed, so that means and
    // statistics cover the whole group. The caller's choice is applied later, in include.
    args.CandidateChoice = kChoiceAttended;
    args.PopulationSD = options.StandardDeviation;
    // The styles also look up scores of the sub-tests, which are nodes of the flattened tree.
    args.Recurse = true;
    CalculateExamScores(scores, list, args);
    if (options.Order != kKeepTableOrder) {
        list.SetGroupField(0);
        list.SetSortOrder(options.Order);
        list.Sort();
    }
    if (list.Count() == 0)
        return;

    // Class reports exist only for the narrative style and need a field to form the classes by;
    // otherwise the normal run per candidate follows.
    const bool classMode = options.ClassReport && options.ReportStyle == kBreakdownNarrative && options.ClassField > 0;
    const int userFields = std::min<int>(int(context.sheet.Info.Lookups.size()), 4);
    const ComparisonMeans means(list, nodes, userFields, options.Groups);
    // Filled by position, so the values must keep the order of the members of BreakdownRun.
    BreakdownRun run{canvas, context, options, nodes, means, args.Stats, ExamScoreOptionsFrom(context.settings).Scoring,
        {}, {}};
    if (!options.Logo.empty())
        run.pictures.load("logo", FileDecode(options.Logo));
    // Only these two styles are given feedback lines; for the others the list stays empty.
    if (options.ReportStyle == kBreakdownNarrative || options.ReportStyle == kBreakdownFeedback)
        run.feedback = questionFeedbackLines(context);
    const auto include = [&](const TCandidateInfo& candidate) {
        return (candidateChoice == kChoiceAttended || candidate.Selected)
            && passesSubTestFilter(candidate, context.examIndex, classMode);
    };
    if (classMode) {
        PrintClassBreakdowns(run, list, include);
        return;
    }

    // On sheets with selections these styles print each chosen sub-test separately. The bar chart
    // and the feedback style still take the exam as a whole.
    const bool perChild = context.sheet.Selections
        && (options.ReportStyle == kBreakdownTabular || options.ReportStyle == kBreakdownNarrative
            || options.ReportStyle == kBreakdownSubtest);
    int printed = 0;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (context.runProgress.cancelled())
            return;
        const TCandidateInfo& candidate = list[i];
        if (!include(candidate))
            continue;
        // Counts printed candidates rather than list places, so those left out cause no empty
        // pages and the first one starts without a break.
        if (printed++ > 0)
            canvas.newPage();
        if (!perChild) {
            PrintBreakdownByStyle(run, reported, 1, candidate);
            continue;
        }
        int drawn = 0;
        int childIndex = 0;
        for (TExamInfo& child : reported.Children) {
            ++childIndex;
            const auto& selection = candidate.SubTestSelection;
            // A selection too short for this child counts as not chosen, the opposite of
            // passesSubTestFilter().
            if (int(selection.size()) < childIndex || selection[std::size_t(childIndex - 1)] != '1')
                continue;
            if (drawn++ > 0)
                canvas.newPage();
            // The place in the tree is asked for instead of derived from childIndex, because
            // grandchildren come in between: if the first child has two children, the second
            // stands at position 5, not 3.
            PrintBreakdownByStyle(run, child, ExamTreeIndex(reported, child).value_or(1), candidate);
        }
    }
}

// The writer is made from the settings file, from which PrintPerformanceBreakdown() loads its own
// options; the report options passed to it are not used.
const ReportDefinition kPerformanceBreakdownReportDefinition{
    .number = kPerformanceBreakdownReport,
    .caption = "Performance Breakdown",
    .shortName = "breakdown",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::PerformanceBreakdown,
    .headingFollowsOptions = true,
    .makeWriter = WriterOverSettings<PrintPerformanceBreakdown>
};

} // namespace km
