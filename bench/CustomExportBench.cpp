// The custom export of 32000 candidates (60 questions, two sub-tests):
// reading and scoring them, sorting by number and writing one delimited
// record each through the replacement file, against the floor of writing
// the same bytes with one write and one fsync. The figure asked for is a
// ratio of at most 3.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/reporting/ReportFields.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomExport.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace km;

constexpr int kQuestions = 60;
constexpr int kCandidates = 32000;
constexpr double kLimit = 3;

class FixedClock final : public Clock {
public:
    LocalDateTime now() const override { return {2009, 3, 3, 14, 5, 0, 0}; }
};

// Notes when each part of the export ends, from what it shows: the
// scoring hides its gauge as it ends each walk of the candidates, the gauge
// of the records appears once the columns are planned, the first
// "Analysing Candidate" hint once the candidates are put in order (their
// records are made and written after, side by side), "Export Complete."
// once the file is renamed into place, and the closing box before the
// candidates are freed.
class PartClock final : public Progress {
public:
    using Time = std::chrono::steady_clock::time_point;
    void hint(std::string_view text) override
    {
        if (text.rfind("Analysing Candidate", 0) == 0 && ++analysing == 1)
            ordered = now();
        if (text == "Export Complete.")
            written = now();
    }
    void gaugeShow(int maximum) override
    {
        if (maximum == 100)
            planned = now();
    }
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override
    {
        if (planned == Time())
            scored = now();
    }
    void pump() override {}
    bool cancelled() const override { return false; }

    static Time now() { return std::chrono::steady_clock::now(); }

    int analysing = 0;
    Time scored;
    Time planned;
    Time ordered;
    Time written;
};

class ClosingBox final : public MessageService {
public:
    int show(MessageType, std::string_view, MessageButtons, HelpContext) override
    {
        shown = PartClock::now();
        return mrOk;
    }
    PartClock::Time shown;
};

double secondsBetween(PartClock::Time from, PartClock::Time to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One write of the whole file and one fsync, as bare as it gets: into a
// new file, the last round's removed untimed (the export's replacement
// file lets the file it replaces go off its path too).
double syncedWriteSeconds(const std::filesystem::path& file, const std::string& bytes)
{
    return bench::fastestSeconds(
        [&] {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            ::fsync(fd);
            ::close(fd);
            return written;
        },
        [&] { std::filesystem::remove(file); }, 3);
}

void BM_CustomExport(benchmark::State& state)
{
    TSystemRec settings;
    const TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, kQuestions)});
    const ScoringList scoring = test::ScoringListBuilder(sheet.Info).singles(kQuestions).build();
    auto root = test::ExamTreeBuilder("Maths", 1, kQuestions).subTest("Algebra", 1, 30).subTest("Geometry", 31, 30)
                    .build();
    PrepareExamTree(*root, &sheet, root->ResponseCount);
    std::mt19937 random(7);
    std::vector<CandidateRow> rows;
    for (int i = 0; i < kCandidates; ++i) {
        CandidateRow row;
        row.CandNo = std::to_string(500000 - i);
        row.CandName = i % 10 == 0 ? "Smith, Candidate " + std::to_string(i) : "Candidate " + std::to_string(i);
        std::string responses(kQuestions, ' ');
        for (char& c : responses)
            c = char('A' + random() % 5);
        row.Responses = responses;
        rows.push_back(std::move(row));
    }
    MemoryCandidateRows table(std::move(rows));

    // Number, name, then raw, weighted, standard score and grade of the exam
    // and of both sub-tests.
    const auto fields = BuildReportFieldList(*root, &sheet, "Candidate Number", "Candidate Name", true, false);
    CustomExportRequest request;
    for (const int field : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 15, 16, 17, 18})
        request.columns.push_back(fields.at(std::size_t(field - 1)));
    request.candidateChoice = kChoiceAll;
    request.fieldNames = true;
    const auto folder = std::filesystem::current_path();
    request.exportFile = folder / ("km-custom-export-bench-" + std::to_string(::getpid()) + ".exp");
    const auto floorFile = folder / ("km-custom-export-floor-" + std::to_string(::getpid()) + ".exp");

    NullProgress progress;
    FixedClock clock;
    // Each figure is the fastest of the passes: the machine is shared.
    double exportSeconds = 1e9;
    double unscoredSeconds = 1e9;
    double floorSeconds = 1e9;
    double aloneSeconds = 1e9;
    double scoringSeconds = 1e9;
    double planSeconds = 1e9;
    double orderSeconds = 1e9;
    double writeSeconds = 1e9;
    double freeSeconds = 1e9;
    const auto keepFastest = [](double& kept, double seconds) { kept = std::min(kept, seconds); };
    std::size_t bytes = 0;
    for (auto _ : state) {
        PartClock parts;
        ClosingBox messages;
        ReportRunContext context(settings, scoring, *root, sheet, table, parts, clock);
        const auto start = PartClock::now();
        const CustomExportResult result = RunCustomExport(context, request, messages);
        const auto end = PartClock::now();
        keepFastest(exportSeconds, secondsBetween(start, end));
        // All but the scoring within one pass: the fastest scoring and the
        // fastest export may come from different passes.
        keepFastest(unscoredSeconds, secondsBetween(parts.scored, end));
        keepFastest(scoringSeconds, secondsBetween(start, parts.scored));
        keepFastest(planSeconds, secondsBetween(parts.scored, parts.planned));
        keepFastest(orderSeconds, secondsBetween(parts.planned, parts.ordered));
        keepFastest(writeSeconds, secondsBetween(parts.ordered, parts.written));
        keepFastest(freeSeconds, secondsBetween(messages.shown, end));
        if (result.failed || result.written.size() != 1)
            state.SkipWithError("the export was not written");
        state.PauseTiming();
        std::ifstream in(request.exportFile, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        bytes = written.size();
        keepFastest(floorSeconds, syncedWriteSeconds(floorFile, written));
        // The scoring step alone, which every export of scores must make.
        ReportRunContext again(settings, scoring, *root, sheet, table, progress, clock);
        TCandReportList list;
        const auto scored = PartClock::now();
        ExportCandidates(again, list, kChoiceAll, false);
        keepFastest(aloneSeconds, secondsBetween(scored, PartClock::now()));
        state.ResumeTiming();
    }
    std::filesystem::remove(request.exportFile);
    std::filesystem::remove(floorFile);
    const double unscored = unscoredSeconds / floorSeconds;
    state.counters["bytes"] = double(bytes);
    state.counters["export_s"] = exportSeconds;
    state.counters["floor_s"] = floorSeconds;
    state.counters["peak_rss_MB"] = bench::residentKilobytes("VmHWM:") / 1e3;
    // The parts: the scoring (in the export, and timed alone), the columns
    // planned, the candidates put in order, the records made and written
    // as they are made, the files synced and renamed into place (the
    // candidates freed beside), and what is left to free after the closing
    // box.
    state.counters["scoring_s"] = scoringSeconds;
    state.counters["scoring_alone_s"] = aloneSeconds;
    state.counters["plan_s"] = planSeconds;
    state.counters["order_s"] = orderSeconds;
    state.counters["write_s"] = writeSeconds;
    state.counters["free_s"] = freeSeconds;
    // All but the scoring, in floors.
    state.counters["unscored_ratio"] = unscored;
    std::printf("Custom export parts: scoring %.1f ms (alone %.1f), planning %.1f ms, ordering %.1f ms, "
                "records and writing %.1f ms, freeing after %.1f ms; all but the scoring %.2f floors of %.1f ms\n",
        scoringSeconds * 1e3, aloneSeconds * 1e3, planSeconds * 1e3, orderSeconds * 1e3, writeSeconds * 1e3,
        freeSeconds * 1e3, unscored, floorSeconds * 1e3);
    bench::reportRatio(state, "Custom export", exportSeconds / floorSeconds, kLimit);
}

BENCHMARK(BM_CustomExport)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

KM_BENCHMARK_MAIN();
