// The Response Analysis report.
#include "reports/printed/ResponseAnalysis.h"

#include "foundation/text/Numbers.h"
#include "model/exam/PaperInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDefinition.h"
#include "reports/statistics/ItemStatsReports.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <cmath>

namespace km {

namespace {

// Prints a block for each response position that counts: a heading row, a stacked bar of the
// answers given, and a row of percentages ending in the question's correlation. The candidates are
// scored and analysed once, and one writer then walks the positions in order, reading the shared
// run that it refers to but does not own. For each block the tab stops are set first, since they
// decide how many letter columns both rows have and where the bar starts. The page break is
// decided between blocks, and the new page repeats the title.
constexpr double kBar = 3.0;
constexpr double kGap = 0.05;

class ResponseAnalysisWriter {
public:
    ResponseAnalysisWriter(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
        std::uint8_t choice, const TReportOptions& options, ItemReportRun& run)
        : m_canvas(canvas), m_context(context), m_caption(caption), m_choice(choice), m_options(options), m_run(run),
          N(run.candidates)
    {
        // The widths are measured in the font now set on the canvas, so the body font must be set
        // before the writer is made.
        U = canvas.printableWidth();
        W1 = canvas.textWidth("999M");
        W2 = canvas.textWidth("Multi");
        W3 = canvas.textWidth("Blank");
        W4 = canvas.textWidth("100.0");
        W5 = canvas.textWidth("Corr.");
    }

    void title()
    {
        m_canvas.home();
        m_canvas.setFont(reportFont(m_context.settings.BodyFont));
        m_canvas.printCenter(m_canvas.leftMargin() + m_canvas.printableWidth() / 2,
            m_caption + testQuestionsSuffix(m_context));
        m_canvas.newLine();
        PrintExamStatistics(m_canvas, m_context,
            {N, m_run.range.minimum, m_run.range.maximum, m_run.totals.MeanRaw, m_run.totals.SDRaw, m_run.kr20,
                m_choice, true, {}});
        m_canvas.newLine();
    }

    void entry(int L)
    {
        const PositionPlace place = placeOfPosition(m_context, L);
        if (!place.valid())
            return;
        const TQuestionScoring* record = scoring::recordAt(m_context.scoring, place.question);
        if (!record || record->ItemCount == 0 || !isExamMember(m_context, L, place))
            return;
        if (!place.single && !IsPartInUse(m_context.scoring, L, *place.block))
            return;
        // Positions count from 1 and the key from 0; a position past the key's end reads as '*'
        // and is skipped below.
        const char key = std::size_t(L) <= m_run.key.size() ? m_run.key[std::size_t(L) - 1] : '*';
        if (key == '*' || (!place.single && key == m_context.sheet.Info.DontKnowChar)
            || isExcludedTestQuestion(m_context, place.question))
            return;
        // The figure belongs to the question, so every part of it shows the same one.
        const double correlation =
            m_run.stats.questionMoments(place.question, m_run.totals, m_options.StandardDeviation).correlation;

        const double barX = tabs();
        // Without candidates the shares and bar lengths would divide by zero.
        if (N < 1)
            return;
        const int letters = place.single ? place.block->Parts : 3;
        // C is the last count slot in use: slots 1 and 2 are Multi and Blank, and letters start at
        // 3. Five letters give 7, a part's three give 5.
        const int C = place.single ? letters + 2 : 5;
        const auto& counts = m_run.stats.freqCounts(L);
        const auto& order = m_run.stats.freqOrder(L);
        // A letter column is shown while there is room; on papers of more
        // than six letters only for letters that were given.
        const auto shown = [&](int c) { return !(letters > 6 && counts[std::size_t(c) - 1] == 0); };

        m_canvas.printTab(label(place));
        m_canvas.printTab("Multi");
        m_canvas.printTab("Blank");
        int printed = 0;
        for (int c = 3; c <= C && printed < m_count; ++c)
            if (shown(c)) {
                m_canvas.printTab(
                    std::string(1, ResponseLetter(m_context.sheet.Info, place.single, order[std::size_t(c) - 3])));
                ++printed;
            }
        // Blank cells use up the unused letter stops so that what follows lands in its own column:
        // with 8 columns and 5 letters, 3 blanks.
        for (; printed < m_count; ++printed)
            m_canvas.printTab("");
        // This cell passes over the bar's stop, which bar fills by drawing.
        m_canvas.printTab("");
        m_canvas.printTab("Corr.");
        m_canvas.newLine();

        bar(barX, counts, C);

        m_canvas.printTab("");
        m_canvas.printTab(share(counts[0]));
        m_canvas.printTab(share(counts[1]));
        printed = 0;
        // The same test and limit as in the heading row keep each share under its letter.
        for (int c = 3; c <= C && printed < m_count; ++c)
            if (shown(c)) {
                m_canvas.printTab(share(counts[std::size_t(c) - 1]));
                ++printed;
            }
        for (; printed < m_count; ++printed)
            m_canvas.printTab("");
        m_canvas.printTab("");
        // A correlation within 0.001 of -1 is shown as no figure.
        m_canvas.printTab(std::fabs(correlation + 1) < 0.001 ? std::string("--") : formatFixed(correlation, 2));
        m_canvas.newLine();
        if (m_canvas.linesLeft() < 5) {
            m_canvas.newPage();
            title();
        }
    }

private:
    // Sets the entry's stops; gives where the bar's stop begins.
    double tabs()
    {
        m_canvas.clearTabs();
        double x = m_canvas.leftMargin();
        // x repeats the sum of the stop widths, because the bar is drawn by position and not by
        // tab.
        const auto stop = [&](double width) {
            m_canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center, width, 0, canvas::kBoxNone, 0);
            x += width;
        };
        stop(W1 + kGap);
        stop(W2 + kGap);
        stop(W3 + kGap);
        // The room left after the bar, Corr. and their three gaps, divided by the width of a
        // letter column and rounded to a whole number: 7.2 gives 7.
        m_count = int(roundHalfEven((U - x - (kBar + W5 + 3 * kGap)) / (W4 + kGap)));
        for (int i = 0; i < m_count; ++i)
            stop(W4 + kGap);
        m_count = std::max(m_count, 0);
        const double barX = x;
        stop(kBar + 2 * kGap);
        stop(W5 + kGap);
        m_canvas.restartTabs();
        return barX;
    }

    std::string label(const PositionPlace& place) const
    {
        std::string text;
        // With several papers the number restarts in the block: question 23 of a block starting at
        // 21 prints as Q3.
        if (m_context.sheet.Info.Papers.size() > 1)
            text = "P" + std::to_string(place.paper + 1) + " Q"
                   + std::to_string(place.question - (place.block->FirstQuestion - 1));
        else
            text = std::to_string(PrintedQuestionNumber(m_context.sheet, m_context.papers, place.paper + 1,
                m_context.exam, std::nullopt, place.question));
        if (!place.single && place.parts > 1)
            text += partLetter(place);
        return text;
    }

    std::string share(double n) const { return formatFixed(100 * n / N, 1); }

    void bar(double barX, const std::array<std::uint16_t, kResponseSlots>& counts, int C)
    {
        const double lh = m_canvas.lineHeight();
        const double bottom = m_canvas.y() - 0.4 * lh;
        const double top = bottom - lh;
        const canvas::Brush kept = m_canvas.brush();
        double x0 = barX + kGap;
        // Segments join end to end in slot order. With 120 candidates, 30 answers are 3.0 * 30 /
        // 120 = 0.75 wide.
        for (int c = 1; c <= C && c <= kResponseSlots; ++c) {
            const double n = counts[std::size_t(c) - 1];
            if (n <= 0)
                continue;
            const double x1 = x0 + kBar * n / N;
            // A slot past the last colour keeps the brush that was set before it.
            if (c <= int(ResponseBarColours.size()))
                m_canvas.setBrush({ResponseBarColours[std::size_t(c) - 1], canvas::BrushStyle::Solid});
            m_canvas.rectangle(x0, top, x1, bottom);
            x0 = x1;
        }
        m_canvas.setBrush(kept);
    }

    canvas::ReportCanvas& m_canvas;
    ReportRunContext& m_context;
    const std::string& m_caption;
    std::uint8_t m_choice;
    const TReportOptions& m_options;
    ItemReportRun& m_run;
    int N;
    int m_count = 0;
    double U = 0;
    double W1 = 0;
    double W2 = 0;
    double W3 = 0;
    double W4 = 0;
    double W5 = 0;
};

} // namespace

void PrintResponseAnalysisReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
    std::uint8_t candidateChoice, TReportOptions& options)
{
    context.cancel.clear();
    canvas.setFont(reportFont(context.settings.BodyFont));
    ItemReportRun run;
    // A false result leaves the report empty, before any title.
    if (!scoreAndAnalyse(context, candidateChoice, options, true, run))
        return;
    const ResponseRange range = ExamResponseRange(*context.exam, context.sheet.Info, context.papers);
    ResponseAnalysisWriter writer(canvas, context, caption, candidateChoice, options, run);
    writer.title();
    // The clamp keeps L at 1 or above, as key[L - 1] needs, whatever range the exam has.
    for (int L = std::max(range.first, 1); L <= std::min(range.last, kMaxResponses); ++L)
        writer.entry(L);
}

// makeWriter ignores the ini file, since this writer takes no settings from it.
const ReportDefinition kResponseAnalysisReportDefinition{
    .number = kResponseAnalysisReport,
    .caption = "Response Analysis",
    .shortName = "response analysis",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::None,
    .makeWriter = [](const ini::CustomIniFile&) -> ReportWriter { return PrintResponseAnalysisReport; }
};

} // namespace km
