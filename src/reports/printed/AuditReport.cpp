// The Audit Report: the question columns of each block, the page heading,
// the styled cells and the candidate lines.
#include "reports/printed/AuditReport.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDefinition.h"
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"
#include "reports/PageFrame.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportGridDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace km {

namespace {

using canvas::Justify;

// Any other choice limits the report to the selected rows. Candidates who are registered but not
// scanned are left out under both.
constexpr std::uint8_t kAllWhoAttended = 1;
constexpr int kHeadingShade = 5;
constexpr int kRowShade = 10;
constexpr double kCellMargin = 0.02;
constexpr int kLinesForACandidate = 6;

// One question column of a block: a response position of the exam.
struct AuditColumn {
    // Counted from 1 over the exam's responses, and also the number printed above the column.
    int position = 0;
    int paper = 0; // 0-based
    bool single = true;
    // Stays blank where the key text is shorter than the position.
    char key = ' ';
};

// What a candidate line needs of the row, read once per row and block.
struct AuditRow {
    std::string candNo;
    std::string responses;
    PaperVersions versions{};
    float raw = 0;
};

// Holds the state of one report. PrintAuditReport fills the layout, range and key first; takeBlock
// then chooses the columns, and the print methods read them from block. The references must
// outlive the run.
struct AuditRun {
    AuditRun(canvas::ReportCanvas& theCanvas, ReportRunContext& theContext, const std::string& theTitle,
        std::uint8_t theChoice)
        : canvas(theCanvas), context(theContext), title(theTitle), choice(theChoice),
          scoring(ExamScoreOptionsFrom(theContext.settings).Scoring)
    {
    }

    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const std::string& title;
    std::uint8_t choice;
    AuditOptions options;
    ScoringSettings scoring;
    bool versions = false;     // the sheet's versions are in use
    bool versionStyle = false; // scores under every version
    // The versions run from 1 to lastSlot + 2, so a last slot of 1 means versions 1, 2 and 3; -1
    // rules out the version style.
    int lastSlot = -1;         // v
    // The part of the printable width given to the question columns; the leading cells take the
    // rest.
    double share = 0.75;       // p
    int columns = 1;           // k
    double columnWidth = 0;    // c
    ResponseRange range;
    std::string key;           // the answer key, one character per position
    int certaintyOffset = 0;
    std::vector<AuditColumn> block;
    // Taken from the last column added to the block; it decides which character the legend names
    // for withdrawn questions.
    bool lastPaperTrueFalse = false;
    // Raw scores by row, worked out in the first block and reused after it.
    std::vector<std::optional<std::pair<float, bool>>> rawByRow;

    double a() const { return canvas.printableWidth(); }

    // Sets the unboxed tabs of the body lines. The widths fill the page: 0.15 + 0.1 + 0.75 without
    // versions, 0.15 + 0.125 + 0.1 + 0.625 with them. The version style needs no question columns
    // and stops after the leading ones.
    void setAuditTabs()
    {
        canvas.clearTabs();
        const auto left = [this](double width, unsigned lines = canvas::kBoxNone, double margin = 0) {
            canvas.setTab(canvas::kAfterPrevious, Justify::Left, width, margin, lines, 0);
        };
        left(0.15 * a());
        if (versions)
            left(0.125 * a());
        left(0.1 * a());
        canvas.setTabShade(0);
        if (versionStyle)
            return;
        // A rule stands left of columns 0, 5, 10 and so on, to guide the eye in groups of five.
        // Tabs are set for a full block even when the last block has fewer columns.
        for (int c = 0; c < columns; ++c)
            left(columnWidth, c % 5 == 0 ? canvas::kBoxLeft : canvas::kBoxNone, kCellMargin);
    }

    // The columns of the block starting at `position`; gives the position
    // the next block starts at.
    int takeBlock(int position)
    {
        block.clear();
        const TSheetDefInfo& info = context.sheet.Info;
        const ScoringList& list = context.scoring;
        const QuestionRange questions = range.contiguous ? QuestionRange{} : QuestionRange{false, 1, 1};
        // Skipped positions move the start of the next block but take no column. With 40 columns
        // and positions 1 to 100 all kept, the calls return 41, 81 and 101, and 101 lies past the
        // range and ends the report.
        for (; position <= range.last && int(block.size()) < columns; ++position) {
            const int paper = PaperOfResponse(info, position);
            const TPaperSpec* spec = PaperSpecOfIndex(info, paper);
            const TPaperScoring* scores = PaperScoringOfIndex(list, paper);
            // Positions without a paper or its scoring get no column. The print methods rely on
            // this when they dereference PaperScoringOfIndex unchecked.
            if (!spec || !scores)
                continue;
            const bool single = IsSingleAnswerSpec(*spec);
            const int question = QuestionOfResponse(single, *scores, position);
            // Entry 0 of the list is not taken as a question, so with a count of 51 the questions
            // 1 to 50 pass.
            if (question < 1 || std::size_t(question) >= list.count())
                continue;
            if (list.question(std::size_t(question)).ItemCount == 0)
                continue;
            // Needed just for a range with gaps, where positions of other exams may lie between
            // the first and the last.
            if (!range.contiguous && !IsQuestionInExam(*context.exam, context.papers, questions, question))
                continue;
            // Positions count from 1 and the text from 0, so position 1 reads key[0].
            const char keyChar = std::size_t(position) <= key.size() ? key[std::size_t(position - 1)] : ' ';
            block.push_back({position, paper, single, keyChar});
            lastPaperTrueFalse = !single;
        }
        return position;
    }

    std::string titleText() const
    {
        std::string text = title;
        if (context.settings.AllowTestQns)
            text += context.settings.IncludeTestQns ? " (all questions)" : " (test questions excluded)";
        if (context.sheet.Info.CM)
            text += " showing certainty marking scores";
        return text;
    }

    // Draws one of two headings and leaves the tabs ready for candidate lines, so it must follow
    // each new page. Outside the version style it also prints the numbers and key of the current
    // block, which takeBlock must have filled.
    void printPage()
    {
        canvas.home();
        canvas.setFont(reportFont(context.settings.BodyFont));
        canvas.printCenter(canvas.leftMargin() + a() / 2, titleText());
        canvas.newLine();
        PrintExamTitle(canvas, context);
        canvas.newLine();
        canvas.clearTabs();
        const auto boxed = [this](double width) {
            canvas.setTab(canvas::kAfterPrevious, Justify::Left, width, kCellMargin, canvas::kBoxAll, kHeadingShade);
        };
        if (versionStyle) {
            canvas.printCenter(canvas.leftMargin() + a() / 2, "Candidates' Scores for each Version of the Test");
            canvas.newLine();
            canvas.newLine();
            // The candidate number, the version and one column per version: with lastSlot 1 that
            // is 2 + 3 = 5, hence lastSlot + 4.
            for (int i = 0; i < lastSlot + 4; ++i)
                boxed(0.125 * a());
            canvas.printTab(context.settings.CandNoLabel);
            canvas.printTab("Version");
            for (int v = 1; v <= lastSlot + 2; ++v)
                canvas.printTab("Version " + std::to_string(v));
            canvas.newLine();
            canvas.newLine();
            canvas.clearTabs();
            // The same columns again without boxes, so the scores stand under their headings.
            for (int i = 0; i < lastSlot + 4; ++i)
                canvas.setTab(canvas::kAfterPrevious, Justify::Left, 0.125 * a(), kCellMargin, canvas::kBoxNone, 0);
            canvas.setTabShade(0);
            return;
        }
        boxed(0.15 * a());
        if (versions)
            boxed(0.125 * a());
        boxed(0.1 * a());
        // A single box spans the question columns, under the one heading "Responses".
        boxed(share * a());
        canvas.printTab(context.settings.CandNoLabel);
        if (versions)
            canvas.printTab("Version");
        canvas.printTab("Score");
        canvas.printTab("Responses");
        for (int i = 0; i < 3; ++i)
            canvas.newLine();
        // Must come before the question numbers, which read their horizontal positions from these
        // tabs.
        setAuditTabs();
        printQuestionNumbers();
        printKeyRow();
        printLegend();
    }

    // Passes over the two or three cells before the first question column; their number must agree
    // with setAuditTabs.
    void skipLeadingCells()
    {
        canvas.printTab({});
        if (versions)
            canvas.printTab({});
        canvas.printTab({});
    }

    // Prints response positions rather than question numbers; the question is looked up merely to
    // mark test questions with (T).
    void printQuestionNumbers()
    {
        // Tabs count from 0: the candidate number and score take 0 and 1, and the version cell,
        // when present, pushes the first question to tab 3.
        const int firstColumn = versions ? 3 : 2;
        skipLeadingCells();
        for (std::size_t c = 0; c < block.size(); ++c) {
            const AuditColumn& column = block[c];
            const TPaperScoring& scores = *PaperScoringOfIndex(context.scoring, column.paper);
            const int question = QuestionOfResponse(column.single, scores, column.position);
            const bool test = context.scoring.question(std::size_t(question)).TestQuestion;
            printRotatedInColumn(canvas, canvas.tab(firstColumn + int(c)).position, columnWidth,
                std::to_string(column.position) + (test ? " (T)" : ""));
            // The rotated text is drawn at a fixed place, so an empty cell is printed to move on
            // to the next column.
            canvas.printTab({});
        }
        canvas.newLine();
    }

    // The key characters use the same tabs as the responses, so each stands directly above the
    // answers it is compared with.
    void printKeyRow()
    {
        canvas.printTab("Correct");
        if (versions)
            canvas.printTab({});
        canvas.printTab({});
        for (const AuditColumn& column : block)
            canvas.printTab(std::string(1, column.key));
        canvas.newLine();
        canvas.newLine();
    }

    void printLegend()
    {
        // One legend serves the whole block, so the paper type of its last column decides between
        // the don't-know character and the asterisk.
        const char withdrawn = lastPaperTrueFalse ? context.sheet.Info.DontKnowChar : '*';
        canvas.printLeft(canvas.leftMargin(),
            std::string("A '") + withdrawn + "' in the correct response denotes the question is withdrawn.");
        if (context.settings.AllowTestQns) {
            canvas.newLine();
            canvas.printLeft(canvas.leftMargin(),
                std::string("(T) following the response number indicates a test question.") +
                    (context.settings.IncludeTestQns ? "" : "  (Test questions are excluded from the raw score.)"));
        }
        canvas.newLine();
        canvas.newLine();
        setAuditTabs();
    }

    // Shared by answers and certainty marks, so both flag a double mark in any case and a missing
    // one just when StopOnMissing is set.
    bool erroneousBold(char c) const
    {
        return c == kMultipleResponse || (c == kMissingResponse && context.settings.StopOnMissing);
    }

    // PrintAuditResponse: italic when the response is not the key, bold
    // for a double mark or (when capture stops on them) a missing one,
    // underlined when changed by hand.
    void printResponse(const AuditRow& row, const AuditColumn& column)
    {
        // The version belongs to the column's paper, as a candidate may have different versions on
        // different papers. The column's position is translated to the place of the same question
        // in that version, so the key above it holds for every candidate.
        const int version = row.versions[std::size_t(column.paper)];
        const TPaperScoring& scores = *PaperScoringOfIndex(context.scoring, column.paper);
        const int at = VersionedResponsePosition(column.single, scores, context.scoring, version, column.position);
        // A position outside the stored text is read as no response instead of indexing past its
        // end.
        const char stored = at >= 1 && std::size_t(at) <= row.responses.size() ? row.responses[std::size_t(at - 1)]
                                                                                : kNoResponse;
        // The plain character is compared and printed, while stored is kept because the change by
        // hand is read from it.
        char shown = responseCharacter(stored);
        bool bold = false;
        bool matches = false;
        if (IsValidAnswer(context.scoring, context.sheet.Info, row.responses, version, column.single, column.paper,
                at, scoring)) {
            // With key B, a valid B prints upright and a valid C in italics. In the other branch
            // matches stays false, so an answer that is not valid is italic too.
            matches = shown == column.key;
        } else {
            // A double or missing mark is never a valid answer; it is
            // flagged in bold, and a missing one shown only when capture
            // stops on missing marks.
            bold = erroneousBold(shown);
            if (shown == kMissingResponse && !bold)
                shown = ' ';
        }
        printStyled(std::string(1, shown), bold, !matches, isChangedByHand(stored));
    }

    // Finds the answer's place in the candidate's version and adds the offset: with 60 responses
    // in the root exam, the mark for position 12 is read at 72. There is no key for it, so it is
    // never italic.
    void printCertaintyMark(const AuditRow& row, const AuditColumn& column)
    {
        const int version = row.versions[std::size_t(column.paper)];
        const TPaperScoring& scores = *PaperScoringOfIndex(context.scoring, column.paper);
        const int at =
            VersionedResponsePosition(column.single, scores, context.scoring, version, column.position) +
            certaintyOffset;
        const char stored = at >= 1 && std::size_t(at) <= row.responses.size() ? row.responses[std::size_t(at - 1)]
                                                                                : kNoResponse;
        const char mark = responseCharacter(stored);
        printStyled(std::string(1, mark), erroneousBold(mark), false, isChangedByHand(stored));
    }

    // Restores the whole font afterwards, so that the style of one cell does not carry over to the
    // next.
    void printStyled(const std::string& text, bool bold, bool italic, bool underline)
    {
        const canvas::Font before = canvas.font();
        canvas.setBold(bold);
        canvas.setItalic(italic);
        canvas.setUnderline(underline);
        canvas.printTab(text);
        canvas.setFont(before);
    }

    // A block within one paper shows that paper's version, and one reaching from one paper into
    // another shows the first and last, such as "1 / 3". A version below 1 leaves the cell blank,
    // even if the other paper has a good one.
    std::string versionCell(const AuditRow& row) const
    {
        // Without any columns the paper of the range's first position stands in for the block.
        const int firstPaper = block.empty() ? PaperOfResponse(context.sheet.Info, range.first) : block.front().paper;
        const int lastPaper = block.empty() ? firstPaper : block.back().paper;
        const auto of = [&row](int paper) {
            return paper >= 0 && paper < kMaxPapers ? row.versions[std::size_t(paper)] : 0;
        };
        if (versionStyle || firstPaper == lastPaper)
            return of(firstPaper) >= 1 ? std::to_string(of(firstPaper)) : std::string();
        if (of(firstPaper) >= 1 && of(lastPaper) >= 1)
            return std::to_string(of(firstPaper)) + " / " + std::to_string(of(lastPaper));
        return {};
    }

    // Scores the row as if it had the given versions. answered comes back beside the score, and
    // readRow uses it to drop candidates without answers.
    float rawScoreAs(const AuditRow& row, const PaperVersions& versionsUsed, bool& answered)
    {
        return RawScore(row.responses, context.scoring, context.sheet.Info, answered, versionsUsed, context.papers,
            *context.exam, scoring);
    }

    void printCandidate(const AuditRow& row)
    {
        // Shades the lines with odd numbers. The value is taken once, before printing moves the
        // line number, so that a certainty line gets the shade of its answers.
        const int shade = canvas.lineNum() % 2 == 1 ? kRowShade : 0;
        canvas.setTabShade(shade);
        canvas.setBold(false);
        canvas.setUnderline(false);
        canvas.printTab(row.candNo);
        if (versions)
            canvas.printTab(versionCell(row));
        if (versionStyle) {
            // Clamped because the result indexes the versions array, and a position outside the
            // papers could give an index outside it.
            const int firstPaper = std::clamp(PaperOfResponse(context.sheet.Info, range.first), 0, kMaxPapers - 1);
            for (int v = 1; v <= lastSlot + 2; ++v) {
                // Each column scores the candidate with one version on all papers. On a one-paper
                // test, a candidate with version 1 and raw score 21 who would get 34 as version 2
                // shows 21.00 underlined and 34.00 in bold.
                PaperVersions all;
                all.fill(v);
                bool answered = false;
                const float score = rawScoreAs(row, all, answered);
                printStyled(formatFixed(score, 2), score > row.raw, false, v == row.versions[std::size_t(firstPaper)]);
            }
            canvas.newLine();
            return;
        }
        canvas.printTab(formatFixed(row.raw, 2));
        for (const AuditColumn& column : block)
            printResponse(row, column);
        canvas.newLine();
        // The certainty marks go on a second line, each under its answer, with the leading cells
        // left empty.
        if (context.sheet.Info.CM) {
            canvas.setTabShade(shade);
            skipLeadingCells();
            for (const AuditColumn& column : block)
                printCertaintyMark(row, column);
            canvas.newLine();
        }
        canvas.setTabShade(0);
    }

    // The row's fields and raw score; none when he is not to be printed.
    std::optional<AuditRow> readRow(std::size_t ordinal)
    {
        CandidateRowSource& rows = context.candidates;
        // The cheap tests on scan state and selection come first, so that rows not to be printed
        // are neither read in full nor scored.
        if (rows.scanned() == std::int32_t(ScannedState::Registered))
            return std::nullopt;
        if (!rows.selected() && choice != kAllWhoAttended)
            return std::nullopt;
        AuditRow row;
        // Papers for which no lookup field gives a version count as version 1.
        row.versions.fill(1);
        std::string selection;
        const auto& lookups = context.sheet.Info.Lookups;
        for (std::size_t i = 0; i < lookups.size() && i < std::size_t(kMaxLookups); ++i) {
            const TLookupSpec& lookup = lookups[i];
            if (lookup.VersionPaper >= 1 && lookup.VersionPaper <= kMaxPapers) {
                // Lookup i is stored in user field i + 1. Text that is not a number gives version
                // 0, which versionCell shows as blank.
                const auto value = parseIntStr(rows.userField(int(i) + 1));
                row.versions[std::size_t(lookup.VersionPaper - 1)] = value ? int(*value) : 0;
            } else if (lookup.Selection) {
                selection = rows.userField(int(i) + 1);
            }
        }
        const int index = context.examIndex;
        // The selection holds one character per exam, counted from 1: with "101" and exam 2 the
        // character is 0 and the candidate is left out. A text too short to reach the exam does
        // not exclude him, and index 0 skips the test.
        if (index > 0 && int(selection.size()) >= index && selection[std::size_t(index - 1)] != '1')
            return std::nullopt;
        row.responses = rows.responses();
        // The cache grows as the walk meets new rows; the places of rows rejected earlier stay
        // empty.
        if (ordinal >= rawByRow.size())
            rawByRow.resize(ordinal + 1);
        // Scoring is done in the first block that reaches the row; later blocks reuse the result,
        // including the answered flag that leaves a candidate out.
        if (!rawByRow[ordinal]) {
            bool answered = false;
            const float raw = rawScoreAs(row, row.versions, answered);
            rawByRow[ordinal] = std::make_pair(raw, answered);
        }
        if (!rawByRow[ordinal]->second)
            return std::nullopt;
        row.raw = rawByRow[ordinal]->first;
        row.candNo = rows.candNo();
        return row;
    }

    // Walks the whole table for one block of columns, so a long test prints the candidate list
    // once per block.
    void printBlock()
    {
        printPage();
        CandidateRowSource& rows = context.candidates;
        std::size_t ordinal = 0;
        // The ordinal advances with the table, also past rows that are not printed. A row
        // therefore has the same cache index in each block, as long as the table's order does not
        // change during the report.
        for (bool more = rows.first(); more; more = rows.next(), ++ordinal) {
            if (context.runProgress.cancelled())
                return;
            context.progress.pump();
            const std::optional<AuditRow> row = readRow(ordinal);
            if (!row)
                continue;
            // Tested before the candidate is begun, so that his answer line and certainty line
            // stay on one page.
            if (canvas.linesLeft() < kLinesForACandidate) {
                canvas.newPage();
                printPage();
            }
            printCandidate(*row);
        }
    }
};

} // namespace

void PrintAuditReport(canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& title,
    std::uint8_t candidateChoice, TReportOptions& /*options*/, const ini::CustomIniFile& settings)
{
    context.cancel.clear();
    AuditRun run(canvas, context, title, candidateChoice);
    run.options.LoadStyle(settings);
    canvas.setFont(reportFont(context.settings.BodyFont));
    // Without a scoring list there is neither key nor question to show, so the report ends before
    // reading the list's header.
    if (context.scoring.empty())
        return;
    run.versions = context.sheet.Versions;
    run.lastSlot = context.scoring.header().LastVersionSlot;
    // The style needs a sheet that uses versions and at least one version slot; otherwise the
    // choice falls back to the ordinary question columns.
    run.versionStyle = run.versions && run.options.Style == kAuditVersionScores && run.lastSlot >= 0;
    // The version cell takes 0.125 of the width, and the question columns give it up: 0.75 - 0.125
    // = 0.625.
    run.share = run.versions ? 0.625 : 0.75;
    run.columns = gridColumnCount(canvas, run.a() * run.share);
    // Spreads the share evenly over the columns: a width of 18 without versions leaves 13.5, and
    // 45 columns are then 0.3 wide each.
    run.columnWidth = run.a() * run.share / run.columns;
    run.range = ExamResponseRange(*context.exam, context.sheet.Info, context.papers);
    run.key = BuildAnswerKeyText(context.scoring, context.sheet);
    // Certainty marks follow all of the master exam's answers, whichever
    // node the report is on, as the scoring reads them.
    run.certaintyOffset = context.root.ResponseCount;

    // Held across all blocks, since printBlock moves the table's current row through the whole
    // table each time.
    RowWalk walk(context.candidates);
    int position = run.range.first;
    for (int blockNo = 0; position <= run.range.last; ++blockNo) {
        position = run.takeBlock(position);
        // Happens when the remaining positions were all skipped, and avoids a page without
        // columns. An empty first block is still printed, so the report shows its heading and
        // candidates.
        if (run.block.empty() && blockNo > 0)
            break;
        if (blockNo > 0)
            canvas.newPage();
        run.printBlock();
        // The version scores do not depend on the block's columns, so one pass holds the whole
        // report.
        if (run.versionStyle || context.runProgress.cancelled())
            break;
    }
}

// Unlike a report without stored options, this writer needs the settings file for its style, so
// the factory wraps the function together with the settings.
const ReportDefinition kAuditReportDefinition{
    .number = kAuditReport,
    .caption = "Audit Report",
    .shortName = "audit",
    .needsCandidates = true,
    .candidateChoice = true,
    .testQuestionChoice = true,
    .centreChoice = false,
    .examChoice = true,
    .candidateItems = CandidateChoiceItems::Attended,
    .options = ReportOptionsKind::Audit,
    .makeWriter = WriterOverSettings<PrintAuditReport>
};

} // namespace km
