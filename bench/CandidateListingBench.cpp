// The Candidate Listing of 3200 and 32000 scored candidates printed to PDF
// through the report run: pages per second for the whole run (scoring,
// sorting, drawing, writing), and the heap at each page start, to show that
// printing keeps no page and no per-line state (flat in the candidate count)
// beside the scored list the report is drawn from. The floor draws the same
// pages' texts, boxes and shading straight with cairo and pango; the ratio
// is the whole run's time to the floor's.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Clock.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/CandidateListLayouts.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/ReportTable.h"
#include "reports/printed/StandardReportWriters.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Shell.h"

#include "BenchSupport.h"
#include "PdfFloor.h"
#include "ReportRunProbe.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

using namespace km;

constexpr int kQuestions = 60;
// The run may take this many times the floor's time.
constexpr double kLimit = 3.0;

using bench::FixedClock;
using bench::NoMessages;
using bench::NoShell;
using bench::PageProbe;
using bench::heapInUse;

void BM_CandidateListingToPdf(benchmark::State& state)
{
    const int candidates = int(state.range(0));
    TSystemRec settings;
    settings.OpenReportFiles = false;
    const TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, kQuestions)});
    const ScoringList scoring = test::ScoringListBuilder(sheet.Info).singles(kQuestions).build();
    auto root = test::ExamTreeBuilder("Maths", 1, kQuestions).subTest("Algebra", 1, 30).subTest("Geometry", 31, 30)
                    .build();
    root->ColumnHeading = "Maths";
    std::mt19937 random(7);
    std::vector<CandidateRow> rows;
    for (int i = 0; i < candidates; ++i) {
        CandidateRow row;
        row.CandNo = std::to_string(100000 + i);
        row.CandName = "Candidate number " + std::to_string(i);
        std::string responses(kQuestions, ' ');
        for (char& c : responses)
            c = char('A' + random() % 5);
        row.Responses = responses;
        rows.push_back(std::move(row));
    }
    MemoryCandidateRows table(std::move(rows));

    // Number, name, raw, weighted, grade, the sub-tests' raw scores, rank;
    // sorted by raw score.
    ini::MemIniFile settingsFile;
    ListingLayout layout;
    layout.SortOrder = kSortByRawScore;
    for (const int field : {1, 2, 3, 4, 6, 9, 15, 21}) {
        TFieldPlacement column;
        column.FieldNo = field;
        column.Width = std::int16_t(field == 2 ? 180 : 60);
        layout.Columns.push_back(column);
    }
    SaveListingLayout(settingsFile, 0, layout);
    const ReportWriters writers = StandardReportWriters(settingsFile);

    km::canvas::PangoFontMetrics metrics;
    NoMessages messages;
    NoShell shell;
    ReportServices services{messages, shell, metrics, metrics.catalog()};
    FixedClock clock;
    const auto target = bench::benchPdf("km-listing-bench-");

    TReportOptions options;
    ReportJob job = bench::pdfFileJob(kCandidateListingReport, "Candidate Listing", options, writers, target);

    int pages = 0;
    std::size_t listHeap = 0;
    std::size_t growth = 0;
    double seconds = 0;
    double fastest = 1e9; // the run judged against the floor: the least disturbed
    for (auto _ : state) {
        PageProbe probe;
        ReportRunContext context(settings, scoring, *root, sheet, table, probe, clock);
        context.responseFileName = "Maths";
        const std::size_t before = heapInUse();
        const auto start = std::chrono::steady_clock::now();
        const ReportOutcome outcome = runReportJob(context, job, services);
        const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += run;
        fastest = std::min(fastest, run);
        if (!outcome.file)
            state.SkipWithError("the PDF was not written");
        pages = outcome.result.pagesDrawn;
        listHeap = probe.secondPageHeap > before ? probe.secondPageHeap - before : 0;
        growth = probe.highest - probe.secondPageHeap;
    }
    std::filesystem::remove(target);
    const double peakRss = bench::residentKilobytes("VmHWM:");

    // The floor: the same pages, taken from a run to the screen outside the
    // clock and drawn straight into PDF; of its two passes (as the report
    // has two runs) the faster counts.
    bench::PageCapture::Seconds floors{1e9, 1e9};
    for (int pass = 0; pass < 2; ++pass) {
        bench::PageCapture capture(target);
        PageProbe probe;
        ReportRunContext context(settings, scoring, *root, sheet, table, probe, clock);
        context.responseFileName = "Maths";
        bench::runToPageSink(context, job, services, capture);
        const auto passSeconds = capture.finish();
        floors.layout = std::min(floors.layout, passSeconds.layout);
        floors.glyphs = std::min(floors.glyphs, passSeconds.glyphs);
    }
    state.counters["pages"] = pages;
    state.counters["layout_floor_pages_per_s"] = double(pages) / floors.layout;
    state.counters["glyph_floor_pages_per_s"] = double(pages) / floors.glyphs;
    state.counters["peak_rss_MB"] = peakRss / 1024.0;
    bench::reportRatio(state, "candidate listing to PDF", fastest / floors.floor(), kLimit);
    // Wall time (the figure asked for) and, for a loaded machine, CPU time.
    state.counters["pages_per_s"] = double(pages) * double(state.iterations()) / seconds;
    state.counters["pages_per_cpu_s"] =
        benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Heap held at the second page beyond the start: the scored list.
    state.counters["list_heap_kB"] = double(listHeap) / 1024.0;
    // Heap added between the second page and the highest later page start.
    state.counters["print_growth_kB"] = double(growth) / 1024.0;
}

BENCHMARK(BM_CandidateListingToPdf)->Arg(3200)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

KM_BENCHMARK_MAIN();
