// The Score Distribution Histogram report.
#include "reports/printed/ScoreDistribution.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/MemoBuffer.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/Histogram.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/HistogramOptions.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <map>

namespace km {

namespace {

// Turns each candidate's raw score into a percentage, counts the percentages into equal bands and
// draws one bar per band. PrintScoreDistribution() loads the options first, since they fix the
// number of bands, then has the scores calculated, takes each candidate's range from
// CandidateRanges and finds the band with ScoreBand(). The statistics line needs the mean and
// deviation from that calculation, and the chart starts where the line ends. A candidate without a
// score entry or with an empty range is counted in no band.
constexpr double kDescriptionLeft = 0.2;
constexpr double kDescriptionRight = 0.8;
constexpr int kLinesBeforeDescription = 4;

// The range a candidate's percentage is taken of: on sheets with sub-test
// selections it covers his chosen sub-tests, so it is worked out once per
// distinct choice; otherwise once for everybody.
class CandidateRanges {
public:
    explicit CandidateRanges(ReportRunContext& context) : m_context(context) {}

    // Returns a copy, so the caller can set the minimum to 0 without changing the stored range.
    ScoreRange of(const TCandidateInfo& candidate)
    {
        const std::string key = m_context.sheet.Selections ? candidate.SubTestSelection.str() : std::string();
        auto found = m_ranges.find(key);
        if (found == m_ranges.end())
            found = m_ranges
                        .emplace(key, CandidateScoreRange(m_context.scoring, m_context.sheet, m_context.root,
                                          *m_context.exam, m_context.papers, &candidate,
                                          ExamScoreOptionsFrom(m_context.settings).Scoring))
                        .first;
        return found->second;
    }

private:
    ReportRunContext& m_context;
    std::map<std::string, ScoreRange> m_ranges;
};

} // namespace

// With 20 bands the width is 5: 5 % falls in band 1, 5.1 % in band 2, and 120 % passes the whole
// loop and lands in band 20.
int ScoreBand(double percent, int bands) noexcept
{
    if (percent < 0)
        return 0;
    const double width = 100.0 / bands;
    for (int j = 1; j < bands; ++j)
        if (j * width >= percent)
            return j;
    return bands;
}

std::string ScoreBandLabel(int band, int bands)
{
    // Three significant digits first, then one decimal, as the classic fixed
    // format with a precision of 3 gives it.
    const double end = band * 100.0 / bands;
    // Band 1 of 3 ends at 33.333, which becomes 33.3 and prints as "33.3". Should the rounded text
    // not read back as a number, the unrounded end is used.
    return formatFixed(parseStoredFloat(formatGeneral(end, 3)).value_or(end), 1);
}

void PrintScoreDistribution(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings)
{
    LoadHistogramOptions(settings, options);
    const int bands = options.Bands;
    // Has room for indices 0 to 100, so the number of bands must not exceed 100.
    ScoreBandCounts counts{};
    // Serves the statistics line only; the bands use each candidate's own range.
    const ScoreRange examRange = ChosenExamScoreRange(context);

    canvas.setSectionTop(canvas.topMargin());
    canvas.home();
    canvas.setFont(reportFont(context.settings.BodyFont));
    std::string heading = title;
    if (context.settings.AllowTestQns)
        heading += context.settings.IncludeTestQns ? " (All Questions)" : " (Test Questions Excluded)";
    canvas.printCenter(canvas.leftMargin() + canvas.printableWidth() / 2, heading);
    canvas.newLine();

    context.cancel.clear();
    ReportContext scores;
    context.fillScoreContext(scores);
    TCandReportList list;
    ExamScoreArgs args(context.root, *context.exam, context.sheet);
    args.CandidateChoice = candidateChoice;
    args.PopulationSD = options.StandardDeviation;
    // Only the chosen exam's own score is looked up below, so scores of its sub-tests are not
    // asked for.
    args.Recurse = false;
    CalculateExamScores(scores, list, args);
    // The bands do not depend on the candidates' order, so the list is
    // counted as it stands.

    const bool negativeFromZero = context.settings.AllowNegativePercent;
    CandidateRanges ranges(context);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        // Leaves the loop but not the function: the statistics and the chart are still drawn, with
        // the counts so far.
        if (context.runProgress.cancelled())
            break;
        const TCandidateInfo& candidate = list[i];
        const TExamScoreEntry* entry = candidate.findScore(context.exam->ScoreIndex);
        if (!entry)
            continue;
        ScoreRange range = ranges.of(candidate);
        // Percentages then start at a score of 0. In a range of -20 to 40 a raw score of -10 gives
        // -25 % and goes to band 0; measured from -20 it would give 16.7 %.
        if (negativeFromZero)
            range.minimum = 0;
        // Tested after the minimum may have changed, because a maximum of 0 then also leaves
        // nothing to divide by.
        if (range.maximum == range.minimum)
            continue;
        // Multiplied before dividing, so a score on a band's end (1 of 20)
        // lands on it exactly.
        const double percent = (double(entry->Raw) - range.minimum) * 100 / (double(range.maximum) - range.minimum);
        ++counts[std::size_t(ScoreBand(percent, bands))];
    }

    ExamStatisticsLine line;
    line.count = context.exam->CandidatesScored;
    line.minimum = examRange.minimum;
    line.maximum = examRange.maximum;
    line.mean = args.Stats.MeanRaw;
    line.deviation = args.Stats.SDRaw;
    line.choice = candidateChoice;
    PrintExamStatistics(canvas, context, line);

    // Band 0 gets a bar only when somebody is in it. With 20 bands the chart has 20 series, or 21
    // with band 0, and the series number is shifted to start at 1 either way.
    const bool belowZero = counts[0] > 0;
    const int first = belowZero ? 0 : 1;
    THistogram chart;
    chart.SetValuesPerSeries(1);
    chart.SetSeriesCount(bands - first + 1);
    chart.top = canvas.y();
    chart.left = 0;
    chart.width = canvas.printableWidth();
    chart.height = canvas.pageHeight() / 2;
    chart.alternateLabelRows = true;
    // A label names the upper end of its band, so it belongs at the edge between bars. The left
    // edge of the first bar has no band of its own and takes originLabel.
    chart.labelsAtBarCentres = false;
    chart.valueAxisTitle = options.HistYTitle;
    chart.categoryAxisTitle = options.HistXTitle;
    chart.originLabel = belowZero ? "< 0" : "0.0";
    const canvas::Color colour = histColour(options.HistBarColour);
    const canvas::BrushStyle style = histStyle(options.HistBarStyle);
    // At least 1, since the loop divides by it. With 5, bands 5, 10, 15 and so on are labelled,
    // and band 0 if it is shown.
    const int every = std::max<int>(options.LabelsEvery, 1);
    for (int band = first; band <= bands; ++band) {
        const int series = band - first + 1;
        chart.SetValue(1, series, style, colour, counts[std::size_t(band)]);
        if (band % every == 0)
            chart.SetSeriesName(series, ScoreBandLabel(band, bands));
    }
    chart.Draw(canvas);

    for (int i = 0; i < kLinesBeforeDescription; ++i)
        canvas.newLine();
    if (!options.HistDescText.empty()) {
        canvas::MemoBuffer description;
        description.setText(options.HistDescText);
        description.setBounds(canvas.pageWidth() * kDescriptionLeft, canvas.pageWidth() * kDescriptionRight);
        description.setJustify(canvas::Justify::Center);
        description.printAll(canvas);
    }
}

// StandardReportWriters() calls makeWriter with the settings file and registers the result under
// this number; a definition without it gets no writer.
const ReportDefinition kHistogramReportDefinition{
    .number = kHistogramReport,
    .caption = "Score Distribution Histogram",
    .shortName = "distribution",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::Histogram,
    .makeWriter = WriterOverSettings<PrintScoreDistribution>
};

} // namespace km
