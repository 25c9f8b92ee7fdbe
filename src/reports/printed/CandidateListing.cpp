// The Candidate Listing report.
#include "reports/printed/CandidateListing.h"

#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/CandidateListLayouts.h"
#include "reports/printed/ListedCandidates.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <optional>
#include <vector>

namespace km {

namespace {

// Prints the listing as rows of tab cells, one cell per column of the first stored layout.
// PrintCandidateListing loads that layout into the options, obtains the candidate list and its
// statistics, builds the two-row headings and hands them to a ListingRun. The run walks the list
// once, starting pages, leaving out candidates who do not qualify, working out ranks on the way
// and closing groups with a count. Headings and placements are matched by index, so both must be
// complete and in the same order before the first page is printed.
constexpr int kHeadingShade = 15;
constexpr double kCellMargin = 0.01;
constexpr double kClosingLineX = 0.5;
// With this many lines left or fewer, the next candidate starts a new page. The remainder leaves
// room for the closing count and its two line advances.
constexpr int kLinesForAnotherCandidate = 4;
// Scores are shown with two decimals: the listing has no decimals setting.
constexpr int kListingDecimals = 2;

// The node `remaining` places after `node` in depth-first order.
const TExamInfo* nodeAt(const TExamInfo& node, int& remaining)
{
    // The counter is shared by the whole recursion and drops by one for each node passed. With a
    // root whose children are A, which has a child A1, and B, a count of 2 passes the root and A
    // and stops at A1. A count beyond the last node gives null.
    if (remaining == 0)
        return &node;
    --remaining;
    for (const TExamInfo& child : node.Children)
        if (const TExamInfo* found = nodeAt(child, remaining))
            return found;
    return nullptr;
}

bool sortedByScore(std::uint8_t order)
{
    return order == kSortByRawScore || order == kSortByWeightedScore;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length test comes first because the sizes are unsigned: a text shorter than the suffix
    // would otherwise produce a huge start position.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string centreOf(const TCandidateInfo& candidate, std::int32_t field)
{
    // User fields are numbered from 1; a number outside the candidate's fields gives an empty
    // text. The body uses this for user-field columns as well as for the centre.
    if (field < 1 || field > std::int32_t(candidate.UserFields.size()))
        return {};
    return candidate.UserFields[std::size_t(field - 1)].str();
}

// The state of one printing run. It holds references, so the canvas, context, title and options
// must outlive it, and headings must have one entry per placement because printPage uses the same
// index for both.
struct ListingRun {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const std::string& title;
    const TReportOptions& options;
    std::uint8_t choice;
    bool withCertaintyMarking;
    ExamStatisticsLine statistics;
    std::vector<ListingColumnHeading> headings;

    bool isRank(const TFieldPlacement& column) const
    {
        // The user-field test comes first, so a user-field column is not taken for a rank whatever
        // its field number describes.
        return column.UserField == 0 &&
            DescribeReportColumn(context.root, column.FieldNo, withCertaintyMarking).kind == ReportColumnKind::Rank;
    }

    void setTabs(unsigned lines, int shade)
    {
        canvas.clearTabs();
        const double a = canvas.printableWidth();
        for (const TFieldPlacement& column : options.Placements) {
            const auto justify = column.Kind == kScoreField ? canvas::Justify::Right : canvas::Justify::Left;
            // Each cell follows the previous one and takes its percentage of the printable width:
            // a 20 percent column gets a fifth of it. Score columns are right-justified so that
            // their decimals line up.
            canvas.setTab(canvas::kAfterPrevious, justify, a * column.WidthPercent / 100.0, kCellMargin, lines,
                shade);
        }
    }

    // PrintListingPage: title, statistics with the centre as subtitle, the
    // two shaded heading rows; the body tabs stay set.
    void printPage(const std::string& centreHeading)
    {
        PrintListingTitle(canvas, context, title, options);
        // A copy takes the subtitle, so one page's centre does not stay behind in the run's
        // statistics.
        ExamStatisticsLine line = statistics;
        if (!centreHeading.empty())
            line.subtitle = centreHeading;
        PrintExamStatistics(canvas, context, line);
        canvas.newLine();
        const bool ranked = sortedByScore(options.CandSortOrder);
        // Without a score order the rank column stays empty but keeps its
        // cell, so the columns after it stay under their own headings.
        setTabs(canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxTop, kHeadingShade);
        for (std::size_t c = 0; c < headings.size(); ++c)
            canvas.printTab(isRank(options.Placements[c]) && !ranked ? std::string() : headings[c].exam);
        canvas.newLine();
        setTabs(canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxBottom, kHeadingShade);
        for (std::size_t c = 0; c < headings.size(); ++c)
            canvas.printTab(isRank(options.Placements[c]) && !ranked ? std::string() : headings[c].kind);
        canvas.newLine();
        // The candidate rows rely on these plain tabs, which is why printBody sets none of its
        // own.
        setTabs(canvas::kBoxNone, 0);
    }

    std::string centreHeading(const TCandidateInfo& candidate) const
    {
        // Grouping by centre takes the number from the candidate and has priority over a single
        // chosen centre, whose number comes from the options.
        if (options.ByCentre)
            return options.CentreLabel + " " + centreOf(candidate, options.CentreField);
        if (!options.CentreNo.empty())
            return options.CentreLabel + " " + options.CentreNo;
        return {};
    }

    void printClosingCount(const std::string& centre, int count)
    {
        canvas.newLine();
        canvas.printLeft(kClosingLineX,
            "Candidates at " + options.CentreLabel + " " + centre + ": " + std::to_string(count));
        canvas.newLine();
    }

    bool printed(const TCandidateInfo& candidate) const
    {
        // Attendance matters only when the choice is neither the selected nor all candidates.
        if (!(choice == kChoiceSelected || choice == kChoiceAll || candidate.Attended))
            return false;
        const std::size_t index = std::size_t(context.examIndex);
        // The chosen subtest's flag is at position examIndex - 1. With examIndex 2, a selection of
        // "10" leaves the candidate out, while "1" is too short to say anything and keeps him.
        // Index 0 skips the test.
        if (index > 0 && candidate.SubTestSelection.size() >= index && candidate.SubTestSelection[index - 1] != '1')
            return false;
        return options.CentreNo.empty() || centreOf(candidate, options.CentreField) == options.CentreNo;
    }

    // PrintListingBody.
    void printBody(const TCandReportList& list, const ScoreRange& range)
    {
        const bool grouped = options.ByCentre || !options.CentreNo.empty();
        const bool ranked = sortedByScore(options.CandSortOrder);
        const int scoreIndex = context.exam->ScoreIndex;
        // isRank describes the column anew on each call, so the answers are worked out once here
        // and not again for every candidate.
        std::vector<bool> rankColumn;
        for (const TFieldPlacement& column : options.Placements)
            rankColumn.push_back(isRank(column));
        // Starts above the highest score in the range, so that the first ranked candidate differs
        // from it and gets rank 1 even with a full score.
        double previousScore = range.maximum + 0.1;
        int position = 0;
        int rank = 0;
        int lineCount = 0;
        // A single centre keeps its own number for the closing line.
        std::string previousCentre = options.ByCentre ? std::string() : options.CentreNo;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            if (context.runProgress.cancelled())
                break;
            const TCandidateInfo& candidate = list[i];
            const std::string heading = centreHeading(candidate);
            if (i == 0)
                printPage(heading);
            const std::string centre = centreOf(candidate, options.CentreField);
            // An empty previous centre causes no page change, which covers the first candidate,
            // whose page has just been started.
            const bool centreChanged =
                options.ByCentre && options.CentreNo.empty() && !previousCentre.empty() && centre != previousCentre;
            if (canvas.linesLeft() <= kLinesForAnotherCandidate || centreChanged) {
                // The closing line must come before the new page and still name the previous
                // centre. lineCount restarts with each page, so the count covers the lines of that
                // page.
                if (grouped)
                    printClosingCount(previousCentre, lineCount);
                canvas.newPage();
                printPage(heading);
                lineCount = 0;
            }
            if (options.ByCentre)
                previousCentre = centre;
            if (!printed(candidate))
                continue;
            for (std::size_t c = 0; c < options.Placements.size(); ++c) {
                const TFieldPlacement& column = options.Placements[c];
                if (column.UserField > 0) {
                    canvas.printTab(centreOf(candidate, column.UserField));
                } else if (rankColumn[c]) {
                    if (!ranked) {
                        canvas.printTab({});
                        // Moves on to the next column, not to the next candidate; the empty cell
                        // printed before it keeps the following cells in place.
                        continue;
                    }
                    // Counted only here, after the filter above, so candidates left out of the
                    // listing take up no rank.
                    ++position;
                    // A candidate without an entry for the chosen exam is ranked as if he had
                    // scored 0.
                    const TExamScoreEntry* entry = candidate.findScore(scoreIndex);
                    const double score = !entry ? 0.0
                        : options.CandSortOrder == kSortByRawScore ? double(entry->Raw)
                                                                   : double(entry->Weighted);
                    // Ties share the position of their first candidate: scores 40, 38, 38, 35 give
                    // ranks 1, 2, 2, 4. Only neighbouring rows are compared, so the list has to be
                    // in the order of the same score.
                    if (score != previousScore)
                        rank = position;
                    canvas.printTab(std::to_string(rank));
                    previousScore = score;
                } else {
                    canvas.printTab(ReportColumnText(candidate, context.root, column.FieldNo, kListingDecimals,
                        withCertaintyMarking));
                }
            }
            canvas.newLine();
            ++lineCount;
        }
        if (grouped)
            printClosingCount(previousCentre, lineCount);
    }
};

} // namespace

ListingColumnHeading listingColumnHeading(const TFieldPlacement& column, const TExamInfo& root,
    bool withCertaintyMarking)
{
    const ReportColumnInfo info = DescribeReportColumn(root, column.FieldNo, withCertaintyMarking);
    if (column.UserField > 0 || info.kind == ReportColumnKind::None || info.kind == ReportColumnKind::Number ||
        info.kind == ReportColumnKind::Name)
        return {{}, column.Caption};
    if (info.kind == ReportColumnKind::Rank) {
        // Splits the caption in two, so "Maths Rank" becomes "Maths" above "Rank". A caption
        // without the suffix goes whole into the upper row.
        const std::string suffix = " Rank";
        const std::string exam =
            endsWith(column.Caption, suffix) ? column.Caption.substr(0, column.Caption.size() - suffix.size())
                                             : column.Caption;
        return {exam, "Rank"};
    }
    // Nodes are numbered from 1 with the root first, whereas nodeAt counts the nodes to pass, so
    // node 1 becomes 0 and finds the root.
    int remaining = info.node - 1;
    const TExamInfo* node = nodeAt(root, remaining);
    if (!node)
        return {{}, column.Caption};
    const std::string& exam = node->ExamName;
    switch (info.kind) {
    case ReportColumnKind::Raw: return {exam, "Raw Score"};
    case ReportColumnKind::Weighted: return {exam, isPercentageRange(*node) ? "Percentage" : "Weighted Score"};
    case ReportColumnKind::Standard: return {exam, "Std. Score"};
    case ReportColumnKind::Grade: {
        const std::string& scheme = node->GradeScheme.SchemeName;
        // A scheme name of nothing but blanks counts as missing; any other name is shown
        // untrimmed.
        return {exam, TrimStr(scheme).empty() ? std::string("Grade") : scheme};
    }
    case ReportColumnKind::Maximum: return {exam, "Max. Score"};
    case ReportColumnKind::CMRaw: return {exam, "Raw CM Score"};
    case ReportColumnKind::CMPercent: return {exam, "% CM Score"};
    default: return {exam, column.Caption}; // the minimum shows its whole caption
    }
}

void PrintCandidateListing(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options, const ini::CustomIniFile& settings)
{
    const bool withCertaintyMarking = context.sheet.Info.CM;
    // The layout has to be loaded before BeginCandidateListing, so that the options passed there
    // already hold its sort order and columns.
    LoadFirstListingLayout(settings,
        BuildReportFieldList(context.root, &context.sheet, context.settings.CandNoLabel,
            context.settings.CandNameLabel, false, withCertaintyMarking),
        options);
    ListedCandidates listed;
    BeginCandidateListing(canvas, context, candidateChoice, options, listed);
    // Refers into listed, which must therefore stay alive until printBody has finished.
    const TCandReportList& list = listed.list;

    const ScoreRange range = ChosenExamScoreRange(context);
    ListingRun run{canvas, context, title, options, candidateChoice, withCertaintyMarking, {}, {}};
    run.statistics.count = context.exam->CandidatesScored;
    run.statistics.minimum = range.minimum;
    run.statistics.maximum = range.maximum;
    run.statistics.mean = listed.statistics.MeanRaw;
    run.statistics.deviation = listed.statistics.SDRaw;
    run.statistics.choice = candidateChoice;
    // Must follow the loading of the placements and come before printBody, whose first page
    // already prints these headings.
    for (const TFieldPlacement& column : options.Placements)
        run.headings.push_back(listingColumnHeading(column, context.root, withCertaintyMarking));
    run.printBody(list, range);
}

// A namespace-level const is private to its source file by default; the extern declaration in the
// included header is what makes this one visible to others. The designated initializers must keep
// the order in which ReportDefinition declares its members.
const ReportDefinition kCandidateListingReportDefinition{
    .number = kCandidateListingReport,
    .caption = "Candidate Listing",
    .shortName = "candidates",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = true,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::AttendedOrAbsent,
    .options = ReportOptionsKind::CandidateListing,
    .makeWriter = WriterOverSettings<PrintCandidateListing>
};

} // namespace km
