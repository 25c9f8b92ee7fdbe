// The block of one position in the Item Analysis report: heading, key
// figures, thirds table, pentile histogram, answer frequencies, certainty
// marking or per-letter discrimination, and the discrimination diagram.
#include "reports/printed/ItemAnalysisBlock.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/Histogram.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace km {

namespace {

// Draws the Item Analysis blocks, one position at a time. ItemAnalysisWalk::block() decides
// whether a position prints, breaks the page, renews the statistics when the sub-test changes, and
// then calls the drawing methods. These take y0, the top of the block, and place their tables at
// line offsets from it, so a table that is switched off does not shift its neighbours in the upper
// part. The methods share N, m_totals and the page's run, which change with the sub-test, and
// keyFigures() must come before certaintyTable(), which prints the m_mean it leaves.
constexpr int kShade = 15;

// One tab stop; the defaults let a list give just a width, as in {U / 14}, for a left-aligned,
// unshaded column.
struct Stop {
    double width;
    canvas::Justify justify = canvas::Justify::Left;
    int shade = 0;
};

// Replaces all tab stops. The last stop in the list is set repeatLast times in total, so six stops
// with repeatLast 4 make nine columns.
void setTabs(canvas::ReportCanvas& canvas, std::initializer_list<Stop> stops, int repeatLast = 1)
{
    canvas.clearTabs();
    std::size_t i = 0;
    for (const Stop& s : stops) {
        // The index is raised before the comparison, so it equals the size exactly at the last
        // stop.
        const int times = ++i == stops.size() ? repeatLast : 1;
        for (int k = 0; k < times; ++k)
            canvas.setTab(canvas::kAfterPrevious, s.justify, s.width, 0, canvas::kBoxNone, s.shade);
    }
    canvas.restartTabs();
}

// One text per tab stop, so an empty string holds the place of a column that stays blank.
void cells(canvas::ReportCanvas& canvas, std::initializer_list<std::string> texts)
{
    for (const std::string& t : texts)
        canvas.printTab(t);
}

std::string fixed(double value, int decimals)
{
    return formatFixed(value, decimals);
}

// A divisor of zero prints as 0.0 instead of dividing; 3 of 8 prints as 37.5.
std::string percent(double count, double divisor)
{
    return fixed(divisor > 0 ? 100 * count / divisor : 0, 1);
}

// The mean and deviation of the raw scores of the candidates counted on a
// sub-test, for a block whose statistics were run on that sub-test.
TExamStatistics rawTotals(const TCandReportList& list, const TExamInfo& node, bool divideByN)
{
    double n = 0;
    double sum = 0;
    double squares = 0;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TExamScoreEntry* e = list[i].findScore(node.ScoreIndex);
        // A candidate without an entry for this sub-test, or who did not take it, must not enter
        // n, or the mean would be pulled down.
        if (!e || !e->Taken)
            continue;
        n += 1;
        sum += e->Raw;
        squares += double(e->Raw) * e->Raw;
    }
    TExamStatistics t;
    if (n > 0)
        t.MeanRaw = float(sum / n);
    // With one candidate and the n - 1 form the divisor is 0, and with none it is -1; both skip
    // the division below and leave the deviation at its initial value.
    const double divisor = divideByN ? n : n - 1;
    if (divisor > 0) {
        // Scores 2, 4 and 6 give a sum of 12 and squares of 56, so 56 - 144 / 3 = 8; divided by n
        // - 1 = 2 the variance is 4 and the deviation 2. The max keeps a tiny negative rounding
        // result away from the square root.
        t.VarianceRaw = float(std::max(0.0, (squares - sum * sum / n) / divisor));
        t.SDRaw = std::sqrt(t.VarianceRaw);
    }
    return t;
}

// (upper count - lower count) / upper group size of one answer.
double discrimination(const ItemStats& stats, int L, std::size_t slot)
{
    // Group 0 is the upper group and group 2 the lower. With 12 and 3 answers and an upper group
    // of 20 the index is 0.45. The caller must make sure that the upper group is not empty.
    return (double(stats.groupResponses(L, 0).Count[slot]) - stats.groupResponses(L, 2).Count[slot])
           / stats.upperGroupSize();
}

} // namespace

// Starts with the whole exam's totals and candidate count; subTestStatistics() replaces both when
// a question has its own sub-test. U is the printable width, and the column widths are fractions
// of it.
ItemAnalysisWalk::ItemAnalysisWalk(canvas::ReportCanvas& canvas, ItemAnalysisPage& page)
    : m_canvas(canvas), m_page(page), U(canvas.printableWidth()), m_totals(page.run.totals),
      N(page.run.stats.candidateCount())
{
}

// A single-answer question has as many answers as its block has parts, while a part of a multiple
// question has three. The page-break estimate and the tables take the count from here, so they
// stay in step.
int ItemAnalysisWalk::letterCount(const PositionPlace& place) const
{
    return place.single ? place.block->Parts : 3;
}

// Measures from y0, not from the current line, and may move up as well as down. The distance uses
// the current font's line height, so a changed font size has to be restored first.
void ItemAnalysisWalk::gotoLine(double y0, double lines)
{
    m_canvas.setY(y0 + lines * m_canvas.lineHeight());
    m_canvas.setX(m_canvas.leftMargin());
    m_canvas.restartTabs();
}

// Positions that are invalid, have no scored items, lie outside the exam or are unused parts
// return before anything is drawn. They also leave m_first alone, so the first block really
// printed still counts as the first.
void ItemAnalysisWalk::block(int L)
{
    ReportRunContext& context = m_page.context;
    const TReportOptions& options = m_page.options;
    const PositionPlace place = placeOfPosition(context, L);
    if (!place.valid())
        return;
    const TQuestionScoring* record = scoring::recordAt(context.scoring, place.question);
    if (!record || record->ItemCount == 0 || !isExamMember(context, L, place))
        return;
    if (!place.single && !IsPartInUse(context.scoring, L, *place.block))
        return;

    // A first part with five letters and the diagram on needs 11 + 5 + 2 = 18 lines, and a new
    // page begins when fewer than 19 are left.
    int needed = place.firstPart ? 11 : 10;
    if (options.Discrimination)
        needed += letterCount(place) + 2;
    // No break per question in point-biserial order (1), where the parts of a question are
    // scattered, nor before the first block, which would leave a page holding just the title.
    const bool questionBreak = place.firstPart && options.BreakEveryQ && options.IASortOrder != 1 && !m_first;
    if (m_canvas.linesLeft() < needed + 1 || questionBreak) {
        m_canvas.newPage();
        PrintItemAnalysisTitle(m_canvas, m_page);
    }
    m_first = false;

    const bool excludedTest = isExcludedTestQuestion(context, place.question);
    // The statistics are renewed here, before the summary line or any table reads them. The other
    // parts of the question then use the same figures.
    if (place.firstPart) {
        subTestStatistics(place.question);
        if (options.IASortOrder != 1 && !excludedTest && !place.single && place.parts > 1) {
            printQuestionSummaryLine(place.question, place);
            m_canvas.newLine();
        }
    }

    // Taken after the summary line, so the tables placed relative to y0 do not run over it.
    const double y0 = m_canvas.y();
    heading(place);
    const std::string& keyText = m_page.run.key;
    // A position past the end of the key text counts as '*', and so prints as withdrawn.
    const char key = std::size_t(L) <= keyText.size() ? keyText[std::size_t(L) - 1] : '*';
    if (key == '*' || (!place.single && key == context.sheet.Info.DontKnowChar) || excludedTest) {
        const double size = m_canvas.font().size;
        m_canvas.setFontSize(20);
        m_canvas.newLine();
        m_canvas.newLine();
        setTabs(m_canvas, {{U / 14}, {U * 0.8}});
        cells(m_canvas, {"", excludedTest ? "Test Question" : "Withdrawn"});
        // The size goes back before gotoLine(), which would otherwise measure ten lines of the
        // large font.
        m_canvas.setFontSize(size);
        gotoLine(y0, 10);
        return;
    }

    keyFigures(L, place, key);
    if (N > 0) {
        if (options.Thirds)
            thirdsTable(L, y0);
        if (options.Fifths)
            pentileHistogram(L, y0);
        if (options.AnswerFreq)
            frequencyTable(L, place, y0);
        // The certainty table and the letter indices use the same lines of the block, so at most
        // one is drawn. The indices also need the frequency table, whose header names their
        // letters, and a filled upper group, by which they are divided.
        if (options.CMScores)
            certaintyTable(L, y0);
        else if (options.ShowItemDiscrim && options.AnswerFreq && place.single && m_page.run.stats.upperGroupSize() > 0)
            letterDiscrimination(L, place, y0);
    }
    // The tables leave the cursor at different heights, so it is set to a fixed line before the
    // next block.
    gotoLine(y0, 11);
    if (options.Discrimination && N > 0)
        discriminationDiagram(L, place, y0, key);
}

void ItemAnalysisWalk::subTestStatistics(int question)
{
    ReportRunContext& context = m_page.context;
    TExamInfo& exam = *context.exam;
    TExamInfo& sub = SubTestOfQuestion(exam, context.papers, question);
    // Nothing is recomputed for exams not marked FromItemVault, or while consecutive questions
    // stay in one sub-test.
    if (!exam.FromItemVault || &sub == m_subTest)
        return;
    m_subTest = &sub;
    ItemReportRun& run = m_page.run;
    const bool byN = m_page.options.StandardDeviation;
    // The candidates are sorted again by their score on the sub-test before compute() receives the
    // list.
    run.list.SetScoreExam(sub.ScoreIndex);
    run.list.Sort();
    // KR-20 of the sub-test comes from its own number-correct variance.
    ItemStatsRun again;
    again.singleCorrect = run.singleCorrect;
    again.totalVariance = numberCorrectVariance(run.list, sub, context.examIndex, byN);
    again.keepResponseOrder = true;
    again.groupPercent = m_page.options.ThirdsProportion;
    run.stats.compute(itemStatsSource(context), run.list, sub, again);
    // N and the totals must follow the new statistics: the percentages divide by N, and the point
    // biserial and the question correlation are worked out from m_totals.
    N = run.stats.candidateCount();
    m_totals = rawTotals(run.list, sub, byN);
}

void ItemAnalysisWalk::printQuestionSummaryLine(int question, const PositionPlace& place)
{
    const ReportRunContext& context = m_page.context;
    QuestionMoments m = m_page.run.stats.questionMoments(question, m_totals, m_page.options.StandardDeviation);
    int k = 0;
    const TQuestionScoring* record = scoring::recordAt(context.scoring, question);
    // Counts back from the question's last position: with last position 12 and four parts the
    // first is 9.
    const int firstPosition = ResponseOfQuestion(false, *place.block, question) - place.parts + 1;
    // Counts the parts that are in use and whose value is not -1. Values is read from index 1 on,
    // and parts beyond kMaxItemsPerQuestion share its last entry.
    for (int part = 0; part < place.parts && record; ++part)
        if (IsPartInUse(context.scoring, firstPosition + part, *place.block)
            && record->Values[std::size_t(std::min(part + 1, kMaxItemsPerQuestion))] != -1)
            ++k;
    // Turns the question's mean and deviation into figures per counted part: a mean of 2.4 over
    // three parts prints as 0.800. The correlation does not depend on this scale and stays as it
    // is, and with no counted part nothing is divided.
    if (k > 0) {
        m.mean /= k;
        m.deviation /= k;
    }
    SetStatisticsTabs(m_canvas, true);
    const bool bold = m_canvas.font().bold;
    m_canvas.setBold(true);
    cells(m_canvas, {"Question:   Mean: " + fixed(m.mean, 3), "St. Dev.: " + fixed(m.deviation, 3), "",
                        "Corr.: " + fixed(m.correlation, 3)});
    m_canvas.setBold(bold);
}

void ItemAnalysisWalk::heading(const PositionPlace& place)
{
    const ReportRunContext& context = m_page.context;
    std::string text;
    // With several papers the number restarts in each block: question 45 of a block that begins at
    // 41 is printed as Question 5.
    if (context.sheet.Info.Papers.size() > 1)
        text = "Paper " + std::to_string(place.paper + 1) + " Question "
               + std::to_string(place.question - place.block->FirstQuestion + 1);
    else
        text = "Question "
               + std::to_string(PrintedQuestionNumber(context.sheet, context.papers, place.paper + 1, context.exam,
                   std::nullopt, place.question));
    if (!place.single && place.parts > 1)
        text += std::string(" Part ") + partLetter(place);
    const canvas::Font kept = m_canvas.font();
    m_canvas.setBold(true);
    m_canvas.setUnderline(true);
    m_canvas.setX(m_canvas.leftMargin());
    m_canvas.print(text);
    m_canvas.setBold(kept.bold);
    m_canvas.setUnderline(kept.underline);
    m_canvas.newLine();
}

// The first three group counts are right answers and the next three wrong ones, in both cases from
// the upper group down to the lower.
void ItemAnalysisWalk::keyFigures(int L, const PositionPlace& place, char key)
{
    const ItemReportRun& run = m_page.run;
    const TReportOptions& options = m_page.options;
    const auto& g = run.stats.groupCounts(L);
    const double s = double(g[0]) + g[1] + g[2];
    const double w = double(g[3]) + g[4] + g[5];
    double facility = 0;
    m_mean = 0;
    if (N > 0) {
        // A part's mean is built from its counts: with 40 candidates, 30 right at 1 point and 8
        // wrong at -1, the mean is (30 - 8) / 40 = 0.55 and the facility 0.75. A single-answer
        // question takes both from the sums gathered per question.
        if (!place.single) {
            facility = s / N;
            m_mean = (s * place.block->CorrectScore + w * place.block->IncorrectScore) / N;
        } else {
            facility = run.stats.questionSums(place.question).SumFacility / N;
            m_mean = run.stats.questionSums(place.question).SumScore / N;
        }
    }
    setTabs(m_canvas, {{U / 14}, {U * 0.22}, {U / 12, canvas::Justify::Right}, {U * 0.03}, {U / 15},
                          {U / 12, canvas::Justify::Right}}, 4);
    const auto line = [&](const std::string& label, const std::string& value, bool end = true) {
        cells(m_canvas, {"", label, value});
        if (end)
            m_canvas.newLine();
    };
    if (options.MeanAsFV)
        line("Facility Value (FV):", fixed(facility * 100, 1) + "%");
    else if (run.singleCorrect)
        line("Mean Score:", fixed(m_mean, 3));
    const int G = run.stats.upperGroupSize();
    if (options.ItemDisc && G > 0) {
        char label[16];
        std::snprintf(label, sizeof label, "%2.2d", int(options.ThirdsProportion));
        // Right answers of the upper group less those of the lower, over the upper group's size:
        // (18 - 6) / 20 prints as 0.600.
        line(std::string(label) + "% Item Discrimination:", fixed((double(g[0]) - g[2]) / G, 3));
    }
    if (options.PointBiser && N > 0 && run.singleCorrect)
        line("Point Biserial:",
            fixed(run.stats.pointBiserial(L, m_totals.SDRaw, options.StandardDeviation), 3));
    // This last line is left open, as block() sets the position for whatever follows.
    line(run.singleCorrect ? "Correct Answer:" : "Highest Scoring Response:", std::string(1, key), false);
}

void ItemAnalysisWalk::thirdsTable(int L, double y0)
{
    const ItemReportRun& run = m_page.run;
    const bool single = run.singleCorrect;
    const auto& g = run.stats.groupCounts(L);
    gotoLine(y0, 0); // beside the heading and the key figures
    // Used twice with the same widths, shaded for the titles and plain for the rows, so the
    // columns line up. Without a single correct answer just the Right column is set.
    const auto header = [&](int shade) {
        setTabs(m_canvas, {{U / 14}, {U / 5}, {U / 12, canvas::Justify::Right}, {U / 20},
                              {U / 15, canvas::Justify::Left, shade}, {U / 12, canvas::Justify::Right, shade}},
            single ? 4 : 1);
    };
    header(kShade);
    cells(m_canvas, {"", "", "", "", "Thirds", "Right"});
    if (single)
        cells(m_canvas, {"Wrong", "R-W", "Void"});
    m_canvas.newLine();
    header(0);
    // The group size is rounded half to even: 50 candidates at 25 percent give 12.5, which becomes
    // 12.
    const double groupDivisor = roundHalfEven(N * m_page.options.ThirdsProportion / 100.0);
    // Void is what right and wrong leave over: 60.0 right and 30.0 wrong give R-W 30.0 and Void
    // 10.0.
    const auto row = [&](const std::string& label, double right, double wrong, double divisor) {
        const double r = divisor > 0 ? 100 * right / divisor : 0;
        const double wr = divisor > 0 ? 100 * wrong / divisor : 0;
        cells(m_canvas, {"", "", "", "", label, fixed(r, 1)});
        if (single)
            cells(m_canvas, {fixed(wr, 1), fixed(r - wr, 1), fixed(100 - r - wr, 1)});
        m_canvas.newLine();
    };
    const double s = double(g[0]) + g[1] + g[2];
    row("% All", s, double(g[3]) + g[4] + g[5], N);
    row("Upper", g[0], g[3], groupDivisor);
    row("Lower", g[2], g[5], groupDivisor);
    if (single) {
        cells(m_canvas, {"", "", "", "", "Facility", percent(s, N)});
        m_canvas.newLine();
    }
}

// The chart is a square eight lines high against the right margin, starting one line above y0. The
// line height is read before the font shrinks, so the geometry follows the body font.
void ItemAnalysisWalk::pentileHistogram(int L, double y0)
{
    const TReportOptions& options = m_page.options;
    const double lh = m_canvas.lineHeight();
    const double side = 8 * lh;
    const double right = m_canvas.pageWidth() - m_canvas.rightMargin() - 0.01;
    const double left = right - side;
    const double top = y0 - lh;
    const double bottom = top + side;
    const double plotLeft = left + m_canvas.textWidth("100") + 0.06;
    const double plotTop = top + lh / 2;
    // Printed values are staggered over two rows and need more room under the plot than the plain
    // numbers 1 to 5.
    const double plotBottom = bottom - lh * (options.FifthValues ? 2 : 1.2);
    const double plotHeight = plotBottom - plotTop;
    const canvas::Pen pen = m_canvas.pen();
    const canvas::Brush brush = m_canvas.brush();
    const canvas::Font font = m_canvas.font();
    m_canvas.setFontSize(font.size * 0.8);
    m_canvas.setBrush({canvas::kWhite, canvas::BrushStyle::Clear});
    m_canvas.rectangle(plotLeft, plotTop, right, plotBottom);
    // The value scale: ten divisions, every second one labelled.
    for (int d = 0; d <= 10; ++d) {
        const double y = plotBottom - plotHeight * d / 10;
        m_canvas.line(plotLeft - 0.03, y, plotLeft, y);
        if (d % 2 == 0)
            m_canvas.printXY(plotLeft - 0.04 - m_canvas.textWidth(std::to_string(d * 10)), y + lh / 4,
                std::to_string(d * 10));
    }
    const double slot = (right - plotLeft) / 5;
    // The histograms' colours and fills; an index past a table takes its last entry.
    const canvas::Color colour = histColour(std::min<int>(options.FifthBarColour, int(HistColourTable.size()) - 1));
    const canvas::BrushStyle style = histStyle(std::min<int>(options.FifthBarStyle, int(HistStyleTable.size()) - 1));
    const auto& fifths = m_page.run.stats.pentileCounts(L);
    for (int i = 0; i < 5; ++i) {
        // A fifth is taken as exactly N * 0.2 candidates, whole or not. With 52 candidates it is
        // 10.4, so 11 right answers give 105.8 percent: the label shows that value while the bar
        // stops at 100.
        const double value = N > 0 ? 100 * fifths[std::size_t(i)] / (N * 0.2) : 0;
        const double bar = std::min(100.0, std::max(0.0, roundHalfEven(value)));
        // The bar fills the middle 60 percent of its slot, leaving a gap on both sides.
        const double x0 = plotLeft + slot * (i + 0.2);
        const double x1 = plotLeft + slot * (i + 0.8);
        m_canvas.setBrush({colour, style});
        if (bar > 0)
            m_canvas.rectangle(x0, plotBottom - plotHeight * bar / 100, x1, plotBottom);
        std::string label = std::to_string(i + 1);
        double labelY = plotBottom + lh * 0.8;
        if (options.FifthValues) {
            char text[32];
            std::snprintf(text, sizeof text, "%2.1f", value);
            label = text;
            if (i % 2 == 1)
                labelY += lh * 0.7; // staggered so neighbours do not run together
        }
        m_canvas.printXY(plotLeft + slot * (i + 0.5) - m_canvas.textWidth(label) / 2, labelY, label);
    }
    // Pen, brush and font go back to what they were, since the tables drawn next measure their
    // lines by the current font.
    m_canvas.setFont(font);
    m_canvas.setPen(pen);
    m_canvas.setBrush(brush);
}

// The counts hold multiple answers first, blanks second and then the letters in the order of
// freqOrder(). Column c therefore shows counts[c - 1], and its letter is order[c - 3].
void ItemAnalysisWalk::frequencyTable(int L, const PositionPlace& place, double y0)
{
    const ReportRunContext& context = m_page.context;
    const auto& counts = m_page.run.stats.freqCounts(L);
    const auto& order = m_page.run.stats.freqOrder(L);
    const int parts = letterCount(place);
    // At most eight columns: Multi, Blank, five letters and Rest. Four letters give six columns,
    // and a part of a multiple question has five.
    const int C = place.single ? std::min(parts + 2, 8) : 5;
    gotoLine(y0, m_page.options.CMScores ? 5 : 6);
    setTabs(m_canvas, {{U / 14}, {U / 1.5, canvas::Justify::Center, kShade}});
    cells(m_canvas, {"", "% Answer Frequency"});
    m_canvas.newLine();
    setTabs(m_canvas, {{U / 14}, {U / 12, canvas::Justify::Right}}, 9);
    double rest = 0;
    // Rest gathers the letters after the fifth: with eight letters it adds counts[7] to counts[9].
    for (int slot = 6; slot <= parts && place.single; ++slot)
        rest += counts[std::size_t(slot) + 1];
    // With more than six letters, a letter nobody chose loses its column. Titles and percentages
    // must both ask this test, or they would stand under the wrong heading.
    const auto shown = [&](int c) {
        const int slot = c - 2;
        if (!place.single && slot > 3)
            return false;
        return !(parts > 6 && counts[std::size_t(c) - 1] == 0);
    };
    cells(m_canvas, {"", "Multi", "Blank"});
    for (int c = 3; c <= std::min(C, 7); ++c)
        if (shown(c))
            m_canvas.printTab(
                std::string(1, ResponseLetter(context.sheet.Info, place.single, order[std::size_t(c) - 3])));
    if (C >= 8 && rest > 0)
        m_canvas.printTab("Rest");
    m_canvas.newLine();
    cells(m_canvas, {"", percent(counts[0], N), percent(counts[1], N)});
    for (int c = 3; c <= std::min(C, 7); ++c)
        if (shown(c))
            m_canvas.printTab(percent(counts[std::size_t(c) - 1], N));
    if (C >= 8 && rest > 0)
        m_canvas.printTab(percent(rest, N));
    m_canvas.newLine();
}

void ItemAnalysisWalk::certaintyTable(int L, double y0)
{
    const TCMPositionStats& cm = m_page.run.stats.cmStats(L);
    gotoLine(y0, 8);
    setTabs(m_canvas, {{U / 14}, {U / 12, canvas::Justify::Right, kShade}}, 8);
    cells(m_canvas, {"", "CM", "%", "% CM", "Sure", "Sure", "Unsure", "Unsure", "No CM"});
    m_canvas.newLine();
    cells(m_canvas, {"", "Analysis", "Correct", "Score", "Correct", "Wrong", "Correct", "Wrong", "Resp."});
    m_canvas.newLine();
    setTabs(m_canvas, {{U / 14}, {U / 12, canvas::Justify::Right}}, 8);
    const auto pc = [](double v) { return fixed(roundHalfEven(v), 0) + "%"; };
    // A negative CMPercent marks a score that does not exist and prints as n/a.
    cells(m_canvas, {"", "", pc(m_mean * 100), cm.CMPercent < 0 ? std::string("n/a") : pc(cm.CMPercent),
                        pc(cm.CorrectTop), pc(cm.WrongTop), pc(cm.CorrectLower), pc(cm.WrongLower), pc(cm.NoCM)});
    m_canvas.newLine();
}

void ItemAnalysisWalk::letterDiscrimination(int L, const PositionPlace& place, double y0)
{
    const ItemStats& stats = m_page.run.stats;
    const int parts = letterCount(place);
    const int C = std::min(parts + 2, 8);
    gotoLine(y0, 8);
    m_canvas.newLine();
    setTabs(m_canvas, {{U / 14}, {U / 6}, {U / 12, canvas::Justify::Right}}, C + 2);
    cells(m_canvas, {"", "Discrimination Index"});
    // The letters stand in the answer-frequency table's order.
    for (int j = 1; j <= C - 2; ++j) {
        // freqOrder() gives a response index, while the group counts are held by slot, so the
        // index has to be converted first.
        const std::size_t slot = std::size_t(responseSlot(stats.freqOrder(L)[std::size_t(j) - 1]));
        m_canvas.printTab(fixed(discrimination(stats, L, slot), 3));
    }
    m_canvas.newLine();
}

void ItemAnalysisWalk::discriminationDiagram(int L, const PositionPlace& place, double y0, char key)
{
    const ReportRunContext& context = m_page.context;
    const ItemStats& stats = m_page.run.stats;
    const TReportOptions& options = m_page.options;
    const int n = letterCount(place);
    const int G = stats.upperGroupSize();
    gotoLine(y0, (options.CMScores ? 12 : 6) + (options.AnswerFreq ? 4 : 0));
    // The axis starts where the first six tab stops end, so x0 must be changed together with their
    // widths.
    const double x0 = m_canvas.leftMargin() + U / 14 + 2 * U / 20 + 3 * U / 12;
    const double x1 = x0 + U / 5 + U / 15 + 2 * U / 12 - U / 20;
    m_canvas.clearTabs();
    for (const Stop& s : {Stop{U / 14}, Stop{U / 20, canvas::Justify::Left, kShade},
             Stop{U / 12, canvas::Justify::Center, kShade}, Stop{U / 12, canvas::Justify::Center, kShade},
             Stop{U / 12, canvas::Justify::Center, kShade}, Stop{U / 20, canvas::Justify::Left, kShade},
             Stop{x1 - x0, canvas::Justify::Center, kShade}})
        m_canvas.setTab(canvas::kAfterPrevious, s.justify, s.width, 0, canvas::kBoxNone, s.shade);
    m_canvas.restartTabs();
    cells(m_canvas, {"", "", "P", "R", "M", "", ""});
    m_canvas.printLeft(x0, "-2");
    m_canvas.printCenter(x0 + (x1 - x0) / 4, "-1");
    m_canvas.printCenter(x0 + (x1 - x0) / 2, "0");
    m_canvas.printCenter(x0 + (x1 - x0) * 3 / 4, "1");
    m_canvas.printRight(x1, "2");
    m_canvas.newLine();
    setTabs(m_canvas, {{U / 14}, {U / 20, canvas::Justify::Right}, {U / 12, canvas::Justify::Right}}, 3);
    const auto& counts = stats.freqCounts(L);
    // The letters follow the frequency order, and their counts start at index 2, after the
    // multiple and blank answers.
    for (int j = 1; j <= n; ++j) {
        const int index = stats.freqOrder(L)[std::size_t(j) - 1];
        const std::size_t slot = std::size_t(responseSlot(index));
        const char letter = ResponseLetter(context.sheet.Info, place.single, index);
        const double P = N >= 1 ? double(counts[std::size_t(j) + 1]) / N : 0;
        const double R = G >= 1 ? discrimination(stats, L, slot) : 0;
        double weighted = 0;
        double count = 0;
        // The M column is the mean weighted score of the candidates who gave this answer, summed
        // over all three groups; an answer nobody gave shows a dash.
        for (int g = 0; g < 3; ++g) {
            weighted += stats.groupResponses(L, g).SumWeighted[slot];
            count += stats.groupResponses(L, g).Count[slot];
        }
        count = roundHalfEven(count);
        cells(m_canvas, {"", std::string(1, letter), N >= 1 ? fixed(P, 3) : "-", G >= 1 ? fixed(R, 3) : "-",
                            count >= 1 ? fixed(weighted / count, 1) : "-"});
        // The axis runs from -2 to 2, so an index of 0.5 puts the marker at (0.5 + 2) / 4 = 0.625
        // of its length. The text gives the percentage and letter, with a star for the key: "42 B
        // *".
        if (G >= 1 && P > 0) {
            std::string marker = fixed(roundHalfEven(100 * P), 0) + " " + letter;
            if (letter == key)
                marker += " *";
            m_canvas.printLeft(x0 + (x1 - x0) * (R + 2) / 4, marker);
        }
        m_canvas.newLine();
    }
    cells(m_canvas, {"", "Void", fixed((double(counts[0]) + counts[1]) / std::max(N, 1), 3), "", ""});
    m_canvas.newLine();
    gotoLine(y0, (options.CMScores ? n + 15 : n + 9) + (options.AnswerFreq ? 4 : 0));
}

} // namespace km
