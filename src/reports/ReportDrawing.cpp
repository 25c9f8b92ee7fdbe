// The shared report drawing routines.
#include "reports/ReportDrawing.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/PageFrame.h"
#include "reports/ReportRunContext.h"

#include <cmath>

namespace km {

namespace {

// Scores and score limits closer than 0.001 count as equal. The same tolerance decides whether a
// score range is wide enough to divide by.
constexpr double kSameScore = 0.001;

// Half the printable width is measured from the left margin, so a change of margin moves the
// middle with it.
double pageMiddle(const canvas::ReportCanvas& canvas)
{
    return canvas.leftMargin() + canvas.printableWidth() / 2;
}

void leftTab(canvas::ReportCanvas& canvas, double width, canvas::Justify justify = canvas::Justify::Left)
{
    canvas.setTab(canvas::kAfterPrevious, justify, width, 0, canvas::kBoxNone, 0);
}

// An order without a field name gives an empty string, which ListingTitleText takes as the sign to
// leave out " - by ".
std::string sortFieldName(const ReportRunContext& context, std::uint8_t order)
{
    switch (order) {
    case kSortByNumber: return context.settings.CandNoLabel;
    case kSortByName: return context.settings.CandNameLabel;
    case kSortByRawScore: return "Raw Score";
    case kSortByWeightedScore: {
        const TExamInfo& exam = *context.exam;
        // The weighted score is called a percentage only when both limits of the exam match 0 and
        // 100; limits of 0 and 50 give "Weighted Score".
        const bool percentage =
            std::fabs(exam.WeightedLow) <= kSameScore && std::fabs(exam.WeightedHigh - 100) <= kSameScore;
        return percentage ? "Percentage Score" : "Weighted Score";
    }
    default: return {};
    }
}

} // namespace

void PrintExamTitle(canvas::ReportCanvas& canvas, const ReportRunContext& context)
{
    canvas.printCenter(pageMiddle(canvas), context.exam->ExamName);
    canvas.newLine();
}

std::string ListingTitleText(const ReportRunContext& context, const std::string& title, const TReportOptions& options)
{
    std::string text = title;
    const std::string field = sortFieldName(context, options.CandSortOrder);
    if (!field.empty())
        text += " - by " + field;
    // With test questions allowed, the title says whether they are counted: "Results" sorted by
    // raw score becomes "Results - by Raw Score (Test Questions Excluded)" when they are not.
    if (context.settings.AllowTestQns)
        text += context.settings.IncludeTestQns ? " (All Questions)" : " (Test Questions Excluded)";
    return text;
}

void PrintListingTitle(canvas::ReportCanvas& canvas, const ReportRunContext& context, const std::string& title,
    const TReportOptions& options)
{
    canvas.home();
    // The font is not put back, so the body font stays in force for whatever the caller draws
    // next.
    canvas.setFont(reportFont(context.settings.BodyFont));
    canvas.printCenter(pageMiddle(canvas), ListingTitleText(context, title, options));
    canvas.newLine();
}

ScoreRange ChosenExamScoreRange(ReportRunContext& context)
{
    TExamInfo& exam = *context.exam;
    // A paper number of 0 falls back to paper 1. The choice is written into the run's shared paper
    // layout before the range is calculated from it, and it stays set after the call.
    context.papers.CurrentPaper = std::uint16_t(exam.PaperNo == 0 ? 1 : exam.PaperNo);
    return CandidateScoreRange(context.scoring, context.sheet, context.root, exam, context.papers, nullptr,
        ExamScoreOptionsFrom(context.settings).Scoring);
}

void SetStatisticsTabs(canvas::ReportCanvas& canvas, bool reliability)
{
    canvas.clearTabs();
    // The label is measured in the current font, so the caller must have set the font and its
    // weight already. With a printable width of 7 and a label of 0.5, the first tab is 0.5 + 0.25
    // * 6.5 = 2.125 wide.
    const double w = canvas.textWidth("Exam:  ");
    const double a = canvas.printableWidth() - w;
    leftTab(canvas, w + 0.25 * a);
    if (reliability) {
        leftTab(canvas, 0.27 * a);
        leftTab(canvas, 0.23 * a);
        leftTab(canvas, 0.14 * a, canvas::Justify::Center);
        leftTab(canvas, 0.14 * a, canvas::Justify::Right);
    } else {
        leftTab(canvas, 0.4 * a);
        leftTab(canvas, 0.3 * a);
    }
}

void PrintExamStatistics(canvas::ReportCanvas& canvas, const ReportRunContext& context,
    const ExamStatisticsLine& line)
{
    // This is the zero point of the percentages below. For limits of -20 and 80 and a mean of 30,
    // it gives 30 / 80 = 37.5% when negative percentages are allowed and 50 / 100 = 50.0% when
    // they are not.
    const double minimum = context.settings.AllowNegativePercent ? 0.0 : line.minimum;
    PrintExamTitle(canvas, context);
    if (line.subtitle) {
        canvas.printCenter(pageMiddle(canvas), *line.subtitle);
        canvas.newLine();
    }
    canvas.newLine();
    const bool wasBold = canvas.font().bold;
    // Bold goes on before the tabs are set, because SetStatisticsTabs measures its label in the
    // current font.
    canvas.setBold(true);
    SetStatisticsTabs(canvas, line.reliability);

    std::string mean = "Exam:   Mean: " + formatFixed(line.mean, 1);
    std::string deviation = "St. Dev.: " + formatFixed(line.deviation, 2);
    const double range = line.maximum - minimum;
    // When the limits coincide the percentages are left out, which avoids a division by zero. The
    // mean is taken relative to the minimum, while the deviation is a spread and needs only the
    // scale.
    if (std::fabs(range) > kSameScore) {
        mean += " (" + formatFixed((line.mean - minimum) / range * 100, 1) + "%)";
        deviation += " (" + formatFixed(line.deviation / range * 100, 2) + "%)";
    }
    canvas.printTab(mean);
    canvas.printTab(deviation);
    canvas.printTab("Candidates: " + std::to_string(line.count));
    if (line.reliability && HasSingleCorrectAnswers(context.scoring, context.sheet.Info)) {
        canvas.printTab("KR20: " + formatFixed(line.kr20, 3));
        // The square root needs a KR20 of at most 1, and values at or beyond either end get no
        // SEM. A deviation of 10 with a KR20 of 0.84 gives 10 * 0.4 = 4.00.
        if (line.kr20 > 0 && line.kr20 < 1)
            canvas.printTab("SEM: " + formatFixed(line.deviation * std::sqrt(1 - line.kr20), 2));
    }
    canvas.newLine();
    // Other choices print no trailer, and no new line follows the trailer, so the caller starts
    // its own.
    if (line.choice == kChoiceSelected)
        canvas.print("Selected Candidates Only");
    else if (line.choice == kChoiceAll)
        canvas.print("Absentee Candidates Included");
    canvas.setBold(wasBold);
}

} // namespace km
