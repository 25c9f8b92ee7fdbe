// The Performance Breakdown of 32000 scored candidates printed to PDF
// through the report run, in each style: pages per second for the whole run
// (scoring, comparison means, drawing, writing) and the heap at every page
// start, to show that printing keeps nothing per page or per candidate
// beyond the scored list. The floor draws the same pages' texts, boxes,
// shading, lines and bars straight with cairo and pango; the ratio is the
// whole run's time to the floor's.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Shell.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/breakdown/BreakdownOptions.h"
#include "reports/printed/StandardReportWriters.h"

#include "BenchSupport.h"
#include "PdfFloor.h"
#include "ReportRunProbe.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace km;

constexpr int kQuestions = 40;
constexpr int kCandidates = 32000;
// The run may take this many times the floor's time.
constexpr double kLimit = 3.0;

using bench::FixedClock;
using bench::NoMessages;
using bench::NoShell;
using bench::PageProbe;
using bench::heapInUse;

void BM_BreakdownToPdf(benchmark::State& state)
{
    const int style = int(state.range(0));
    TSystemRec settings;
    settings.OpenReportFiles = false;
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, kQuestions)});
    sheet.Info.Lookups.resize(2);
    sheet.Info.Lookups[0].Label = "Class";
    sheet.Info.Lookups[0].Narrative = true;
    sheet.Info.Lookups[1].Label = "School";
    const ScoringList scoring = test::ScoringListBuilder(sheet.Info).singles(kQuestions).build();
    auto root = test::ExamTreeBuilder("Maths", 1, kQuestions).subTest("Algebra", 1, 20).subTest("Geometry", 21, 20)
                    .build();
    root->ColumnHeading = "Maths";
    root->WeightedHigh = kQuestions;
    std::mt19937 random(7);
    std::vector<CandidateRow> rows;
    for (int i = 0; i < kCandidates; ++i) {
        CandidateRow row;
        row.CandNo = std::to_string(100000 + i);
        row.CandName = "Candidate number " + std::to_string(i);
        std::string responses(kQuestions, ' ');
        for (char& c : responses)
            c = char('A' + random() % 5);
        row.Responses = responses;
        row.User[0] = "Class " + std::to_string(i % 40);
        row.User[1] = "School " + std::to_string(i % 7);
        rows.push_back(std::move(row));
    }
    MemoryCandidateRows table(std::move(rows));

    ini::MemIniFile settingsFile;
    settingsFile.writeInteger("Performance Breakdown", "Report Style", style);
    for (const char* group : {"AllCands", "User1", "User2", "User21"})
        settingsFile.writeBool("Performance Breakdown", group, true);
    const ReportWriters writers = StandardReportWriters(settingsFile);

    km::canvas::PangoFontMetrics metrics;
    NoMessages messages;
    NoShell shell;
    ReportServices services{messages, shell, metrics, metrics.catalog()};
    FixedClock clock;
    const auto target = bench::benchPdf("km-breakdown-bench-");

    TReportOptions options;
    ReportJob job = bench::pdfFileJob(kPerformanceBreakdownReport, "Performance Breakdown", options, writers, target);

    int pages = 0;
    std::size_t listHeap = 0;
    std::size_t growth = 0;
    double seconds = 0;
    for (auto _ : state) {
        PageProbe probe;
        ReportRunContext context(settings, scoring, *root, sheet, table, probe, clock);
        context.responseFileName = "Maths";
        const std::size_t before = heapInUse();
        const auto start = std::chrono::steady_clock::now();
        const ReportOutcome outcome = runReportJob(context, job, services);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.file)
            state.SkipWithError("the PDF was not written");
        pages = outcome.result.pagesDrawn;
        listHeap = probe.secondPageHeap > before ? probe.secondPageHeap - before : 0;
        growth = probe.highest - probe.secondPageHeap;
    }
    std::filesystem::remove(target);
    const double peakRss = bench::residentKilobytes("VmHWM:");

    // The floor: the same pages, taken from a run to the screen outside the
    // clock and drawn straight into PDF.
    bench::PageCapture capture(target);
    {
        PageProbe probe;
        ReportRunContext context(settings, scoring, *root, sheet, table, probe, clock);
        context.responseFileName = "Maths";
        bench::runToPageSink(context, job, services, capture);
    }
    const auto floors = capture.finish();
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = double(pages) * double(state.iterations()) / seconds;
    state.counters["layout_floor_pages_per_s"] = double(pages) / floors.layout;
    state.counters["glyph_floor_pages_per_s"] = double(pages) / floors.glyphs;
    state.counters["list_heap_kB"] = double(listHeap) / 1024.0;
    // Heap added between the second page and the highest later page start.
    state.counters["print_growth_kB"] = double(growth) / 1024.0;
    state.counters["peak_rss_MB"] = peakRss / 1024.0;
    bench::reportRatio(state, "performance breakdown to PDF", seconds / double(state.iterations()) / floors.floor(),
        kLimit);
}

BENCHMARK(BM_BreakdownToPdf)
    ->ArgName("style")
    ->DenseRange(kBreakdownBarChart, kBreakdownSubtest)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

KM_BENCHMARK_MAIN();
