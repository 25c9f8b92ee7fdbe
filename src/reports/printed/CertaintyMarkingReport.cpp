// The Certainty Marking Report.
#include "reports/printed/CertaintyMarkingReport.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/ListedCandidates.h"
#include "reports/printed/CertaintyMarkingOptions.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <cmath>

namespace km {

namespace {

constexpr int kHeadingShade = 10;
constexpr int kBandShade = 10;
constexpr double kCellMargin = 0.01;
// A row takes one line, but a new page starts as soon as fewer than five are left.
constexpr int kLinesForAnotherCandidate = 5;
// High, Mean and Low take three lines; with the bonus shown, a blank line and two lines of notes
// follow, which makes six. Adding a line to the summary means raising this too.
constexpr int kLinesForTheSummary = 6;
// The percentage score, the certainty-marking result and the five shares; heading texts, candidate
// rows and summary rows must all fill these seven in the same order.
constexpr int kValueColumns = 7;

std::string whole(double value)
{
    return std::to_string(roundToInt(value));
}

std::string percentText(double value)
{
    return whole(value) + "%";
}

// Every other body line shaded, by the line number on the page.
void bandShade(canvas::ReportCanvas& canvas)
{
    canvas.setTabShade(canvas.lineNum() % 2 == 1 ? kBandShade : 0);
}

// Holds references only, so it must not outlive the call that builds it. Its heading also sets the
// tabs for the rows below it.
struct CertaintyMarkingPage {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const std::string& title;
    const TReportOptions& options;
    bool showRaw;

    double a() const { return canvas.printableWidth(); }

    // In 48ths of the printable width, the number takes 8, the bonus mark 1, the name 15 and the
    // seven value columns 24 together, which fills the line exactly. Without the bonus column the
    // last 48th stays empty.
    void setTabs(canvas::Justify first, canvas::Justify values, unsigned lines, int shade)
    {
        canvas.clearTabs();
        canvas.setTab(canvas::kAfterPrevious, first, a() / 6, kCellMargin, lines, shade);
        if (options.ShowBonus)
            canvas.setTab(canvas::kAfterPrevious, first, a() / 48, kCellMargin, lines, shade);
        canvas.setTab(canvas::kAfterPrevious, first, 15 * a() / 48, kCellMargin, lines, shade);
        for (int c = 0; c < kValueColumns; ++c)
            canvas.setTab(canvas::kAfterPrevious, values, a() / 14, kCellMargin, lines, shade);
    }

    // Each text goes to the next tab, so the texts must match the tabs set, with an empty string
    // for a blank cell.
    void cells(std::initializer_list<std::string> texts)
    {
        for (const std::string& text : texts)
            canvas.printTab(text);
    }

    // PrintCertaintyMarkingPage.
    void heading()
    {
        PrintListingTitle(canvas, context, title, options);
        PrintExamTitle(canvas, context);
        canvas.newLine();
        // The two heading lines share one box: this one draws its top edge and sides, the second
        // its sides and bottom edge.
        setTabs(canvas::Justify::Left, canvas::Justify::Center, canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxTop,
            kHeadingShade);
        cells({""});
        if (options.ShowBonus)
            cells({""});
        cells({"", "%", showRaw ? "CM" : "% CM", "Sure", "Sure", "Unsure", "Unsure", "No CM"});
        canvas.newLine();
        setTabs(canvas::Justify::Left, canvas::Justify::Center,
            canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxBottom, kHeadingShade);
        cells({context.settings.CandNoLabel});
        if (options.ShowBonus)
            cells({"*"});
        cells({context.settings.CandNameLabel, "Correct", "Score", "Correct", "Wrong", "Correct", "Wrong", "Resp."});
        canvas.newLine();
        // Leaves unboxed, unshaded tabs with right-aligned values in force. The candidate loop
        // sets no tabs of its own, so it depends on this being the last step.
        setTabs(canvas::Justify::Left, canvas::Justify::Right, canvas::kBoxNone, 0);
    }
};

// Without a score entry the row keeps its defaults: no percentage, a certainty-marking percentage
// of -1 that keeps it out of the statistics, and zero shares, which print as 0%.
CertaintyMarkingRow rowOf(const TCandidateInfo& candidate, int scoreIndex, const std::optional<ScoreRange>& range)
{
    CertaintyMarkingRow row;
    const TExamScoreEntry* entry = candidate.findScore(scoreIndex);
    if (!entry)
        return row;
    // The caller passes no range when minimum and maximum are equal, so the divisor is never zero
    // here. With a range of -10 to 40, a raw score of 15 gives 25 * 100 / 50 = 50.
    if (range)
        row.percent = (double(entry->Raw) - range->minimum) * 100 / (double(range->maximum) - range->minimum);
    row.cmPercent = entry->CMPercent;
    row.cmRaw = entry->CMDetail().CMRaw;
    const TCertaintyMarkDetail& detail = entry->CMDetail();
    // This order is that of the heading's last five columns and of the statistics from
    // kCMFirstShare on; change all three together.
    row.shares = {detail.CorrectMostSure, detail.WrongMostSure, detail.CorrectOther, detail.WrongOther,
        detail.NoCertainty};
    return row;
}

} // namespace

// Compares the result with the regression line of certainty marking on percentage score. With
// means 60 and 50, deviations 20 and 10 and r = 0.5, a score of 80 predicts 0.5 * 10 / 20 * 20 +
// 50 = 55; e is about 8.66, so the bonus starts at about 59.33.
bool CertaintyMarkingStatistics::earnsBonus(const CertaintyMarkingRow& row) const
{
    // sdPercent stays 0 when the statistics stop before the regression, so this test also covers
    // too few candidates or a missing percentage, besides preventing a division by zero.
    if (!(sdPercent > 0) || !row.percent || row.cmPercent < 0 || !mean[kCMPercentScore] || !mean[kCMPercent])
        return false;
    const double predicted = r * sdCM / sdPercent * (*row.percent - *mean[kCMPercentScore]) + *mean[kCMPercent];
    return row.cmPercent >= predicted + 0.5 * e;
}

CertaintyMarkingStatistics ComputeCertaintyMarkingStatistics(const std::vector<CertaintyMarkingRow>& rows)
{
    CertaintyMarkingStatistics st;
    // With no candidate counted, the High row therefore shows 0% under the shares, while Mean and
    // Low stay blank there.
    for (int c = kCMFirstShare; c < kCMColumns; ++c)
        st.high[std::size_t(c)] = 0.0;
    std::array<double, kCMColumns> sums{};
    int withPercent = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const CertaintyMarkingRow& row : rows) {
        if (row.cmPercent < 0)
            continue;
        ++st.n;
        std::array<std::optional<double>, kCMColumns> values{row.percent, row.cmPercent, row.cmRaw};
        for (std::size_t s = 0; s < row.shares.size(); ++s)
            values[kCMFirstShare + s] = row.shares[s];
        for (std::size_t c = 0; c < values.size(); ++c) {
            if (!values[c])
                continue;
            const double v = *values[c];
            st.high[c] = st.high[c] ? std::max(*st.high[c], v) : v;
            st.low[c] = st.low[c] ? std::min(*st.low[c], v) : v;
            sums[c] += v;
        }
        sy += row.cmPercent;
        syy += row.cmPercent * row.cmPercent;
        if (row.percent) {
            ++withPercent;
            sx += *row.percent;
            sxx += *row.percent * *row.percent;
            sxy += *row.percent * row.cmPercent;
        }
    }
    if (st.n == 0)
        return st;
    // The percentage score may be missing from some rows, so its mean has its own divisor; the
    // other columns have a value in every counted row.
    for (std::size_t c = 0; c < sums.size(); ++c)
        if (c != kCMPercentScore || withPercent > 0)
            st.mean[c] = sums[c] / (c == kCMPercentScore ? withPercent : st.n);
    // The regression needs every candidate's percentage score.
    const double n = st.n;
    if (st.n < 2 || withPercent != st.n)
        return st;
    // Rounding can leave a tiny negative difference when all scores are equal; the floor at zero
    // keeps the square roots below from giving NaN.
    const double spreadX = std::max(0.0, n * sxx - sx * sx);
    const double spreadY = std::max(0.0, n * syy - sy * sy);
    // The sums give the sample deviation without a second pass. For 50, 70 and 90, the spread is 3
    // * 15500 - 210 * 210 = 2400, and 2400 / 6 = 400 gives 20.
    st.sdPercent = std::sqrt(spreadX / (n * (n - 1)));
    st.sdCM = std::sqrt(spreadY / (n * (n - 1)));
    const double root = std::sqrt(spreadX * spreadY);
    // If either score has no spread, the correlation would be 0 / 0; it is taken as 0.
    st.r = root == 0 ? 0 : (n * sxy - sx * sy) / root;
    // Rounding can push r just past 1 in size, where the root would be NaN; the error is then 0.
    st.e = std::fabs(st.r) <= 1 ? st.sdCM * std::sqrt(1 - st.r * st.r) : 0;
    return st;
}

void PrintCertaintyMarkingBody(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    const TReportOptions& options, const TCandReportList& list)
{
    ScoreRange range = ChosenExamScoreRange(context);
    // Moving the zero point lets scores below 0 come out negative: for a range of -10 to 40, a raw
    // score of -5 gives -12.5 instead of 10.
    if (context.settings.AllowNegativePercent)
        range.minimum = 0;
    // An exam without a score range has no percentage scale: its
    // percentage scores show "n/a" and earn no bonus.
    const std::optional<ScoreRange> scale =
        range.maximum != range.minimum ? std::optional<ScoreRange>(range) : std::nullopt;
    const int scoreIndex = context.exam->ScoreIndex;
    std::vector<CertaintyMarkingRow> rows;
    rows.reserve(list.Count());
    // Every row is built before printing starts, because each bonus depends on the statistics of
    // the whole list. rows[i] belongs to list[i], so the list must keep its order.
    for (std::size_t i = 0; i < list.Count(); ++i)
        rows.push_back(rowOf(list[i], scoreIndex, scale));
    const CertaintyMarkingStatistics st = ComputeCertaintyMarkingStatistics(rows);

    const bool showRaw = context.settings.CertaintyMarkSettings.ShowRaw;
    CertaintyMarkingPage page{canvas, context, title, options, showRaw};
    page.heading();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        // Cancelling ends only the candidate rows; the summary still prints, with figures for the
        // whole list.
        if (context.runProgress.cancelled())
            break;
        const TCandidateInfo& candidate = list[i];
        const CertaintyMarkingRow& row = rows[i];
        if (canvas.linesLeft() < kLinesForAnotherCandidate) {
            canvas.newPage();
            page.heading();
        }
        // Must follow the page break, since the shade depends on the line number the row finally
        // gets.
        bandShade(canvas);
        canvas.printTab(candidate.CandNo);
        // A copy, so that the bonus changes only the printed score and leaves the row as the
        // statistics saw it.
        std::optional<double> percent = row.percent;
        if (options.ShowBonus) {
            const bool bonus = st.earnsBonus(row);
            canvas.printTab(bonus ? "*" : "");
            // A bonus is only earned with a percentage present, so the value can be read without
            // another check.
            if (bonus)
                *percent += options.Bonus;
        }
        // An empty name label blanks the names but still uses up the tab, keeping the values in
        // their columns.
        canvas.printTab(context.settings.CandNameLabel.empty() ? std::string() : candidate.CandName.str());
        canvas.printTab(percent ? percentText(*percent) : "n/a");
        if (row.cmPercent < 0)
            canvas.printTab("n/a");
        else
            canvas.printTab(showRaw ? whole(row.cmRaw) : percentText(row.cmPercent));
        for (const double share : row.shares)
            canvas.printTab(percentText(share));
        canvas.newLine();
    }

    if (canvas.linesLeft() < kLinesForTheSummary) {
        canvas.newPage();
        page.heading();
    }
    const double a = canvas.printableWidth();
    canvas.clearTabs();
    canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Left, a / 6, 0, canvas::kBoxNone, 0);
    // One tab spans the bonus and name columns, a / 48 + 15 * a / 48 = a / 3, so that the summary
    // values line up with the candidates' values.
    canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, options.ShowBonus ? a / 3 : 15 * a / 48, 0,
        canvas::kBoxNone, 0);
    for (int c = 0; c < kValueColumns; ++c)
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, a / 14, 0, canvas::kBoxNone, 0);
    const int resultColumn = showRaw ? kCMRaw : kCMPercent;
    const auto summary = [&](const char* label, const std::array<std::optional<double>, kCMColumns>& values) {
        bandShade(canvas);
        canvas.printTab(label);
        canvas.printTab("");
        // A column without a value prints an empty cell, so the later ones keep their places.
        const auto cell = [&](int column, bool percentSign) {
            const std::optional<double>& value = values[std::size_t(column)];
            canvas.printTab(!value ? std::string() : percentSign ? percentText(*value) : whole(*value));
        };
        cell(kCMPercentScore, true);
        cell(resultColumn, !showRaw);
        for (int c = kCMFirstShare; c < kCMColumns; ++c)
            cell(c, true);
        canvas.newLine();
    };
    summary("High", st.high);
    summary("Mean", st.mean);
    summary("Low", st.low);

    if (options.ShowBonus) {
        canvas.setTabShade(0);
        canvas.clearTabs();
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Left, a / 6, 0, canvas::kBoxNone, 0);
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, 5 * a / 6, 0, canvas::kBoxNone, 0);
        canvas.newLine();
        canvas.printTab("");
        canvas.printTab("* " + formatGeneral(options.Bonus, 3) +
            " bonus points awarded for accuracy in certainty marking.");
        canvas.newLine();
        canvas.printTab("");
        canvas.printTab("High, Mean and Low scores do not include bonus points.");
        canvas.newLine();
    }
    canvas.setTabShade(0);
}

void PrintCertaintyMarkingReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings)
{
    // Clears the mode on every way out, exceptions included, as the options belong to the caller.
    // It sets false and does not restore an earlier value.
    struct ModeGuard {
        TReportOptions& options;
        ~ModeGuard() { options.CertaintyMarking = false; }
    } guard{options};
    // The mode and the options are set before the listing begins, because BeginCandidateListing is
    // given them.
    options.CertaintyMarking = true;
    options.ShowBonus = context.sheet.Info.CMBonus;
    LoadCertaintyMarkingOptions(settings, options);
    // Owns the list that the body reads by reference, so it has to live until the body returns.
    ListedCandidates listed;
    BeginCandidateListing(canvas, context, candidateChoice, options, listed);
    PrintCertaintyMarkingBody(canvas, context, title, options, listed.list);
}

const ReportDefinition kCertaintyMarkingReportDefinition{
    .number = kCertaintyMarkingReport,
    .caption = "Certainty Marking Report",
    .shortName = "Certainty Marking",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = false,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::CertaintyMarking,
    .makeWriter = WriterOverSettings<PrintCertaintyMarkingReport>
};

} // namespace km
