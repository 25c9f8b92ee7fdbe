// A small response file in memory and a small test report to drive the
// report frame: a statistics line and one line per candidate, a page each
// `perPage` candidates.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/CandidateInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/DocumentTestSupport.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/ReportCanvas.h"
#include "reports/ReportDrawing.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "support/FakeClock.h"
#include "support/RecordingProgress.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"

#include <memory>
#include <string>

namespace km::test {

// One object holds everything a report run reads and everything the test looks at afterwards.
// Members are initialised in the order they are declared, so the sheet must stay above the scoring
// built from its Info, and both above the context that takes them; the same goes for messages,
// shell and metrics ahead of services.
struct ReportScene {
    TSystemRec settings;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 10)});
    ScoringList scoring = ScoringListBuilder(sheet.Info).singles(10).build();
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).build();
    MemoryCandidateRows rows;
    RecordingProgress progress;
    FakeClock clock{LocalDateTime{2009, 3, 3, 14, 5, 0, 0}};
    ReportRunContext context{settings, scoring, *root, sheet, rows, progress, clock};
    ScriptedMessages messages;
    RecordingShell shell;
    canvas::PangoFontMetrics metrics;
    ReportServices services{messages, shell, metrics, metrics.catalog()};
    TReportOptions options;

    // The rows are filled in the body, after the context has been given them; zero candidates
    // leaves the table empty.
    explicit ReportScene(int candidates = 3)
    {
        context.responseFileName = "Maths";
        for (int i = 0; i < candidates; ++i) {
            CandidateRow row;
            row.CandNo = "C" + std::to_string(i + 1);
            row.CandName = "Candidate " + std::to_string(i + 1);
            row.Scanned = 0; // scanned: attended
            // Every row has ten responses: row 0 is ten Bs, row 3 is AAABBBBBBB, and row 10 starts
            // again at ten Bs, so the scores differ without running past the paper.
            row.Responses = std::string(std::size_t(i % 10), 'A') + std::string(std::size_t(10 - i % 10), 'B');
            rows.rows().push_back(row);
        }
    }

    // The job points at this scene's options, so it must not outlive the scene, and jobs made from
    // the same scene share whatever one of them changes there.
    ReportJob job(OutputDevice device, ReportWriter writer)
    {
        ReportJob j;
        j.number = kCandidateListingNumber;
        j.caption = "Test Listing";
        j.candidateChoice = kChoiceAttended;
        j.options = &options;
        j.writer = std::move(writer);
        j.setup.device = device;
        j.directFormats = reportDialogFormats();
        j.title = "Kestramark - Maths";
        return j;
    }

    static constexpr int kCandidateListingNumber = 4;
};

// Scores the candidates, prints the statistics line and one line each; a
// new page after every `perPage` lines. `onLine` runs before each line.
inline ReportWriter testListing(int perPage, std::function<void(int)> onLine = {})
{
    // Both values are captured by copy, because the writer is called after testListing has
    // returned and its arguments are gone.
    return [perPage, onLine](canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
               std::uint8_t choice, TReportOptions& options) {
        ReportContext scores;
        context.fillScoreContext(scores);
        // List and scores are local to the call, so running the same job again starts from empty
        // ones.
        TCandReportList list;
        ExamScoreArgs args(context.root, *context.exam, context.sheet);
        args.CandidateChoice = choice;
        args.Recurse = false;
        CalculateExamScores(scores, list, args);
        const auto& stats = args.Stats;
        PrintListingTitle(canvas, context, caption, options);
        const ScoreRange range = ChosenExamScoreRange(context);
        PrintExamStatistics(canvas, context,
            {int(list.Count()), range.minimum, range.maximum, stats.MeanRaw, stats.SDRaw, 0, choice, false, {}});
        canvas.newLine();
        for (std::size_t i = 0; i < list.Count(); ++i) {
            if (context.runProgress.cancelled())
                return;
            if (onLine)
                onLine(int(i));
            // With perPage 2 the breaks fall before indexes 2 and 4. The first test avoids a break
            // before any line, the second keeps zero from reaching the modulo and means no breaks.
            if (i > 0 && perPage > 0 && int(i) % perPage == 0)
                canvas.newPage();
            canvas.print(list[i].CandNo);
            canvas.newLine();
        }
    };
}

// The text of a PDF page by page (pdftotext -layout, whitespace collapsed).
inline std::vector<std::string> pdfPages(const std::filesystem::path& pdf)
{
    const std::string text = canvas::test::runCommand("pdftotext -layout '" + pdf.string() + "' -");
    // One page exists from the start, so text ahead of the first form feed has somewhere to go.
    std::vector<std::string> pages(1);
    bool blank = false;
    for (const char c : text) {
        if (c == '\f') {
            pages.emplace_back();
            blank = false;
        } else if (c == ' ' || c == '\n' || c == '\t') {
            blank = true;
        } else {
            // A blank is written only when another character follows it, so runs collapse to one
            // and no page starts or ends with a space.
            if (blank && !pages.back().empty())
                pages.back() += ' ';
            blank = false;
            pages.back() += c;
        }
    }
    // pdftotext closes each page with a form feed, which leaves an empty entry at the end. Blank
    // pages at the end go with it, while one in the middle stays and keeps the page numbers right.
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

// Every text drawn on a recorded page, in order, joined by " | ".
inline std::string pageTexts(const canvas::Page& page)
{
    std::string out;
    for (const auto& item : page.items) {
        // Items that are neither a text run nor a cell leave this null and are passed over.
        const canvas::TextRun* run = std::get_if<canvas::TextRun>(&item);
        if (const auto* cell = std::get_if<canvas::CellItem>(&item))
            run = &cell->text;
        if (run && !run->text.empty())
            out += (out.empty() ? "" : " | ") + run->text;
    }
    return out;
}

} // namespace km::test
