// A tabular report (50 rows of 8 boxed, shaded cells a page) rendered to PDF:
// pages per second on one core, and whether memory grows with the page count.
// The floor draws the same pages' texts, boxes and shading straight with
// cairo and pango; the ratio is the report's time to the floor's.
#include "BenchSupport.h"
#include "PdfFloor.h"

#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/PdfSink.h"
#include "platform/canvas/ReportRunner.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace km::canvas;

constexpr int kRowsPerPage = 50;
constexpr int kCellsPerRow = 8;
// The report may take this many times the floor's time.
constexpr double kLimit = 3.0;

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class SilentStatus final : public CanvasStatus {
public:
    void status(std::string_view) override {}
    void warning(std::string_view) override {}
    bool abortRequested() const override { return false; }
};

// Draws the tabular report into the sink; returns the highest resident size
// seen at a page start.
long renderTable(int pages, PageSink& sink, km::canvas::PangoFontMetrics& metrics)
{
    SilentStatus status;
    ReportRunner runner(metrics, status);
    long highest = 0;
    runner.settings.statusFormat = "Preparing Page %p";
    runner.onBeforePrint = [](ReportCanvas& c) { c.setMargins(0.5, 0.5, 0.5, 0.5); };
    runner.onPrintHeader = [&](ReportCanvas& c) {
        highest = std::max(highest, residentKb());
        c.setFont(Font{"Arial", 12, kBlack, true});
        c.printCenter(c.pageWidth() / 2, "Tabular Benchmark Report");
        c.setSectionTop(0.8);
    };
    runner.onPrintFooter = [](ReportCanvas& c) { c.printFooter("Page " + std::to_string(c.pageNumber()), Justify::Right); };
    runner.onPrint = [&](ReportCanvas& c) {
        c.setFont(Font{"Arial", 9});
        const double width = c.printableWidth() / kCellsPerRow;
        for (int i = 0; i < kCellsPerRow; ++i)
            c.setTab(kAfterPrevious, i == 0 ? Justify::Left : Justify::Right, width, 0.02, kBoxAll, i == 0 ? 15 : 0);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                c.newPage();
            for (int row = 0; row < kRowsPerPage; ++row) {
                c.setTabShade(row % 2 ? 10 : 0);
                c.printTab("Candidate " + std::to_string(page * kRowsPerPage + row + 1));
                for (int cell = 1; cell < kCellsPerRow; ++cell)
                    c.printTab(std::to_string((row * 7 + cell * 13 + page) % 1000) + "." + std::to_string(cell));
                c.newLine();
            }
        }
    };
    runner.run(sink);
    return highest;
}

long renderTable(int pages, const std::filesystem::path& target, km::canvas::PangoFontMetrics& metrics)
{
    PdfSink sink(target, metrics.catalog());
    return renderTable(pages, sink, metrics);
}

// The floors' seconds for the same pages: the faster of `passes` passes of
// each, as the report's fastest run is judged.
km::bench::PageCapture::Seconds floorSeconds(int pages, const std::filesystem::path& stem,
    km::canvas::PangoFontMetrics& metrics, int passes)
{
    km::bench::PageCapture::Seconds fastest{1e9, 1e9};
    for (int pass = 0; pass < passes; ++pass) {
        km::bench::PageCapture capture(stem);
        renderTable(pages, capture, metrics);
        const auto seconds = capture.finish();
        fastest.layout = std::min(fastest.layout, seconds.layout);
        fastest.glyphs = std::min(fastest.glyphs, seconds.glyphs);
    }
    return fastest;
}

void BM_TabularReportToPdf(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const auto target = std::filesystem::temp_directory_path() / ("km-canvas-bench-" + std::to_string(getpid()) + ".pdf");
    km::canvas::PangoFontMetrics metrics;
    renderTable(1, target, metrics); // fonts loaded before timing
    const long before = residentKb();
    long highest = 0;
    // The fastest run is judged: on a shared machine it is the least disturbed.
    double seconds = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        highest = std::max(highest, renderTable(pages, target, metrics));
        seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const long peak = peakKb();
    const double pdfKb = double(std::filesystem::file_size(target) / 1024);
    const auto floors = floorSeconds(pages, target, metrics, int(state.iterations()));
    const double floor = floors.floor();
    state.counters["pages_per_second"] = double(pages) / seconds;
    state.counters["layout_floor_pages_per_second"] = double(pages) / floors.layout;
    state.counters["glyph_floor_pages_per_second"] = double(pages) / floors.glyphs;
    state.counters["rss_growth_kb"] = double(std::max(0L, highest - before));
    state.counters["peak_rss_kb"] = double(peak);
    state.counters["pdf_kb"] = pdfKb;
    std::filesystem::remove(target);
    km::bench::reportRatio(state, "tabular report to PDF", seconds / floor, kLimit);
}

BENCHMARK(BM_TabularReportToPdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

KM_BENCHMARK_MAIN();
