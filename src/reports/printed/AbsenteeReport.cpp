// The Absentee Report. One walk over the table gathers the listed lines and
// the centres; the runs are then drawn centre by centre in table order.
#include "reports/printed/AbsenteeReport.h"

#include "model/exam/ResponseCodes.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/PageFrame.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportGridDrawing.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace km {

namespace {

constexpr std::uint8_t kAbsenteeSelected = 0;
constexpr std::uint8_t kAbsenteeAll = 1;
constexpr int kHeadingShade = 15;
// Checked once, before a row's first line: the row starts a new page when fewer than six lines are
// left, so its findings are not begun at the very foot of a page.
constexpr int kLinesForARow = 6;
// Room for the largest closing part of a grouped run: a blank line, three centre counts, another
// blank line and three totals, 1 + 3 + 1 + 3 = 8.
constexpr int kLinesForTheCounts = 8;

enum class Finding { Absent, Unexpected, MissingPaper };

struct FoundLine {
    Finding finding;
    std::string text;
};

// The lines of one table row, with the centre it belongs to.
struct FoundRow {
    std::string centre;
    std::string candNo;
    std::string candName;
    std::vector<FoundLine> lines;
};

// Used twice in a report: one instance for the run being drawn and one that sums the runs for the
// closing totals.
struct Counts {
    int absent = 0;
    int missing = 0;
    int unexpected = 0;

    // Counts lines, not candidates: a row with papers 1 and 3 blank adds 2 to missing, while an
    // absent or unexpected row has a single line and adds 1.
    void add(const FoundRow& row)
    {
        for (const FoundLine& line : row.lines) {
            if (line.finding == Finding::Absent)
                ++absent;
            else if (line.finding == Finding::Unexpected)
                ++unexpected;
            else
                ++missing;
        }
    }
};

// With first 41 and count 3 the positions 41, 42 and 43 are read, and the first one holding
// anything but the no-response or missing code ends the test with false. A count of zero gives
// true.
bool paperLeftBlank(const std::string& responses, int first, int count)
{
    for (int p = first; p < first + count; ++p) {
        const char c = responseAt(responses, p);
        if (c != kNoResponse && c != kMissingResponse)
            return false;
    }
    return true;
}

// Reads the row the table stands on, so it must be called during the walk. The two special scan
// states give one line and return before the responses are looked at; an empty result means there
// is nothing to report.
std::vector<FoundLine> linesOfRow(const CandidateRowSource& rows, const TPaperInfo& papers)
{
    const std::int32_t scanned = rows.scanned();
    if (scanned == std::int32_t(ScannedState::Registered))
        return {{Finding::Absent, "No paper scanned"}};
    if (scanned == std::int32_t(ScannedState::Unregistered))
        return {{Finding::Unexpected, "Unexpected paper"}};
    std::vector<FoundLine> lines;
    const std::string responses = rows.responses();
    // Bounded by kMaxPapers as well as PaperCount, so slot stays within 1 to kMaxPapers. The paper
    // arrays are read from slot 1: m = 0 reads slot 1 and is reported as "Paper 1".
    for (int m = 0; m < int(papers.PaperCount) && m < kMaxPapers; ++m) {
        const std::size_t slot = std::size_t(m + 1);
        // A paper without questions in this exam is passed over, since its absence says nothing
        // about the candidate.
        if (papers.ExamQuestions[slot] == 0)
            continue;
        if (paperLeftBlank(responses, papers.FirstResponse[slot], papers.Responses[slot]))
            lines.push_back({Finding::MissingPaper, "Paper " + std::to_string(m + 1) + " missing"});
    }
    return lines;
}

struct Gathered {
    std::vector<FoundRow> rows;
    std::vector<std::string> centres; // sorted; empty when not grouped
};

// Does all the reading of the table, so that the drawing can go through the result once per
// centre. Cancelling ends the walk early and returns the rows found up to then.
Gathered gather(ReportRunContext& context, std::uint8_t choice, const TReportOptions& options, bool grouped)
{
    Gathered found;
    CandidateRowSource& rows = context.candidates;
    std::set<std::string> centres;
    // A centre named in the options is the sole entry, put in before the walk so that it gets its
    // page even when no row belongs to it. Rows of other centres are still gathered and are
    // dropped while drawing.
    if (grouped && !options.CentreNo.empty())
        centres.insert(options.CentreNo);
    RowWalk walk(rows);
    for (bool more = rows.first(); more; more = rows.next()) {
        if (context.runProgress.cancelled())
            break;
        if (grouped || choice == kAbsenteeAll || rows.selected()) {
            const std::string centre = grouped ? rows.userField(options.CentreField) : std::string();
            // Done before the row's findings are known, so a centre whose candidates all attended
            // in full still gets a page.
            if (grouped && options.CentreNo.empty())
                centres.insert(centre);
            std::vector<FoundLine> lines = linesOfRow(rows, context.papers);
            if (!lines.empty())
                found.rows.push_back({centre, rows.candNo(), rows.candName(), std::move(lines)});
        }
        context.progress.pump();
    }
    // The set has removed duplicates and sorted the centres as text, so "10" comes before "9".
    found.centres.assign(centres.begin(), centres.end());
    return found;
}

struct AbsenteePage {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const std::string& title;
    const TReportOptions& options;

    // The widths 1/6, 1/2 and 1/3 add up to the printable width. Heading and body share them and
    // differ in box and shade alone, which keeps the lines under their headings.
    void setTabs(unsigned lines, int shade)
    {
        canvas.clearTabs();
        const double a = canvas.printableWidth();
        for (const double width : {a / 6, a / 2, a / 3})
            canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Left, width, 0, lines, shade);
    }

    // Must follow each new page that is to take candidate lines: it draws the heading and leaves
    // the unboxed body tabs set. Without a centre the centre line is left out.
    void print(const std::optional<std::string>& centre)
    {
        canvas.home();
        canvas.setFont(reportFont(context.settings.BodyFont));
        const double middle = canvas.leftMargin() + canvas.printableWidth() / 2;
        canvas.printCenter(middle, title);
        canvas.newLine();
        PrintExamTitle(canvas, context);
        if (centre) {
            canvas.printCenter(middle, options.CentreLabel + " " + *centre);
            canvas.newLine();
        }
        canvas.newLine();
        setTabs(canvas::kBoxAll, kHeadingShade);
        canvas.printTab(context.settings.CandNoLabel);
        canvas.printTab(context.settings.CandNameLabel);
        canvas.printTab({});
        canvas.newLine();
        setTabs(canvas::kBoxNone, 0);
    }
};

// A zero count prints nothing and takes no line, so a centre without findings shows just its
// heading.
void printCount(canvas::ReportCanvas& canvas, const std::string& text, int count)
{
    if (count <= 0)
        return;
    canvas.printLeft(canvas.leftMargin(), text + std::to_string(count));
    canvas.newLine();
}

} // namespace

void PrintAbsenteeReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& options)
{
    canvas.setSectionTop(canvas.topMargin());
    context.cancel.clear();
    // Centres are reported one by one only over all candidates.
    const bool grouped = (options.ByCentre || !options.CentreNo.empty()) && candidateChoice == kAbsenteeAll &&
        options.CentreField > 0;
    const Gathered found = gather(context, candidateChoice, options, grouped);

    AbsenteePage page{canvas, context, title, options};
    Counts total;
    // Draws one run over the gathered rows and adds its counts to the totals. The rows are
    // filtered again for each centre, which keeps table order within a centre without reading the
    // table twice.
    const auto runOver = [&](const std::optional<std::string>& centre, bool first) {
        if (!first)
            canvas.newPage();
        page.print(centre);
        Counts run;
        for (const FoundRow& row : found.rows) {
            if (centre && row.centre != *centre)
                continue;
            if (canvas.linesLeft() < kLinesForARow) {
                canvas.newPage();
                page.print(centre);
            }
            for (const FoundLine& line : row.lines) {
                canvas.printTab(row.candNo);
                canvas.printTab(row.candName);
                canvas.printTab(line.text);
                canvas.newLine();
            }
            run.add(row);
        }
        // Keeps the run's counts and the totals together. They are printed from the left margin,
        // so a page opened here needs no column heading.
        if (canvas.linesLeft() < kLinesForTheCounts)
            canvas.newPage();
        if (centre) {
            const std::string label = options.CentreLabel + " " + *centre + ": ";
            canvas.newLine();
            printCount(canvas, "Absent Candidates for " + label, run.absent);
            printCount(canvas, "Missing papers for " + label, run.missing);
            printCount(canvas, "Unexpected Candidates for " + label, run.unexpected);
        }
        total.absent += run.absent;
        total.missing += run.missing;
        total.unexpected += run.unexpected;
    };
    if (grouped) {
        for (std::size_t i = 0; i < found.centres.size(); ++i)
            runOver(found.centres[i], i == 0);
    } else {
        // Without a centre the filter lets each gathered row through, and the totals below are the
        // counts of this one run.
        runOver(std::nullopt, true);
    }
    canvas.newLine();
    printCount(canvas, "Total Absent Candidates: ", total.absent);
    printCount(canvas, "Total Missing Papers: ", total.missing);
    printCount(canvas, "Total Unexpected Candidates: ", total.unexpected);
}

// The factory ignores the settings file because this report has no stored options of its own; it
// hands back the plain function.
const ReportDefinition kAbsenteeReportDefinition{
    .number = kAbsenteeReport,
    .caption = "Absentee Report",
    .shortName = "absentees",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = false,
    .centreChoice = true,
    .examChoice = false,
    .candidateItems = CandidateChoiceItems::Registered,
    .options = ReportOptionsKind::None,
    .makeWriter = [](const ini::CustomIniFile&) -> ReportWriter { return PrintAbsenteeReport; }
};

} // namespace km
