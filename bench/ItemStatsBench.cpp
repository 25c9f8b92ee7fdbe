// Item statistics at full scale: 32000 scored candidates of a 2400-position
// exam (a single-answer paper with three versions, a true/false paper of
// four parts, sub-tests under both). Prints the time of one run, its ratio
// (and limit) to one vectorised pass that only sums the same candidates'
// response bytes, measured in the same run, and the peak resident size of
// the process while the statistics run (the scored candidates included).
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "foundation/services/ParallelRuns.h"
#include "model/scoring/CandidateInfo.h"
#include "reports/statistics/ItemStats.h"

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>
#include <fstream>
#include <random>

namespace km {
namespace {

constexpr int kCandidates = 32000;
constexpr int kHalf = 1200;
constexpr int kParts = 4;
// Of the run to one vectorised pass over the responses.
constexpr double kLimit = 25;

struct BenchFile {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    TCandReportList candidates;
    double variance = 0;
};

std::unique_ptr<BenchFile> makeFile()
{
    auto f = std::make_unique<BenchFile>();
    const int singles = kHalf;
    const int trueFalse = kHalf / kParts;
    f->sheet = test::sheetWithPapers({test::paperSpec(1, 5, kHalf), test::paperSpec(0, kParts, kHalf)});
    f->sheet.Info.Lookups.resize(1);
    f->sheet.Info.Lookups[0].VersionPaper = 1;
    test::ScoringListBuilder builder(f->sheet.Info);
    builder.block(1).IncorrectScore = -0.5f;
    for (int q = 0; q < singles; ++q) {
        builder.single({0, 0, 0, 0, 0});
        builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
        builder.last().VersionQuestion[0] = static_cast<std::uint16_t>((q + 1) % singles + 1);
        builder.last().VersionQuestion[1] = static_cast<std::uint16_t>((q + 2) % singles + 1);
    }
    for (int q = 0; q < trueFalse; ++q)
        builder.trueFalse({1, 0, static_cast<float>(q % 2), 1});
    f->list = builder.build();

    f->root = test::ExamTreeBuilder("Master", 1, 2 * kHalf)
                  .paper("Paper 1", 1, 1, kHalf)
                  .subTest("First", 1, kHalf / 2)
                  .subTest("Second", 1 + kHalf / 2, kHalf / 2)
                  .paper("Paper 2", 2, kHalf + 1, kHalf, kParts)
                  .subTest("Parts", kHalf + 1, kHalf)
                  .build();
    f->root->FirstQuestion = 1;
    f->root->QuestionCount = singles + trueFalse;
    PrepareExamTree(*f->root, &f->sheet, f->root->ResponseCount);
    f->layout = test::paperLayout(*f->root, f->sheet);

    std::mt19937 rng(12);
    std::vector<CandidateRow> rows(kCandidates);
    for (int i = 0; i < kCandidates; ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        row.CandNo = std::to_string(100000 + i);
        row.User[0] = std::to_string(1 + i % 3);
        const double ability = std::uniform_real_distribution<double>(0.2, 0.9)(rng);
        std::uniform_real_distribution<double> unit(0, 1);
        row.Responses.reserve(2 * kHalf);
        for (int p = 0; p < kHalf; ++p)
            row.Responses += unit(rng) < ability ? char('A' + p % 5) : "ABCDE <>"[rng() % 8];
        for (int p = 0; p < kHalf; ++p)
            row.Responses += "TFTF D"[rng() % 6];
    }
    MemoryCandidateRows table(std::move(rows));
    ReportContext context;
    context.Scoring = &f->list;
    context.Table = &table;
    context.SheetDef = &f->sheet;
    context.Root = f->root.get();
    context.Papers = &f->layout;
    ExamScoreArgs args(*f->root, *f->root, f->sheet);
    args.CandidateChoice = kChoiceAll;
    CalculateExamScores(context, f->candidates, args);
    f->variance = args.Stats.VarianceCorrect;
    f->candidates.SetGroupField(-1);
    f->candidates.SetScoreExam(f->root->ScoreIndex);
    f->candidates.SetSortOrder(kSortByRawScore);
    f->candidates.Sort();
    return f;
}

BenchFile& file()
{
    static std::unique_ptr<BenchFile> made = makeFile();
    return *made;
}

// One vectorised pass over every candidate's response bytes: the least any
// figure of these statistics must do is read each response once.
std::uint64_t byteSum(const TCandReportList& list)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < list.Count(); ++i)
        sum += bench::vectorByteSum(list[i].ResponseCodes.data(), list[i].ResponseCodes.size());
    return sum;
}

double floorSeconds(const TCandReportList& list)
{
    return bench::fastestSeconds([&] { return byteSum(list); });
}

double residentMegabytes(const std::string& key)
{
    return bench::residentKilobytes(key) / 1024;
}

// The run on state.range(0) cores; the limit holds for one core, where the
// run is the plain pass, and the figure on four is shown beside it.
void BM_ItemStatistics(benchmark::State& state)
{
    const unsigned workers = static_cast<unsigned>(state.range(0));
    const WorkerCountScope scope(workers);
    BenchFile& f = file();
    const ItemStatsSource source{f.list, f.sheet, *f.root, f.layout, 0, ScoringSettings{}, nullptr};
    ItemStatsRun run;
    run.totalVariance = f.variance;
    const double floor = floorSeconds(f.candidates);
    auto stats = std::make_unique<ItemStats>();
    // The peak is taken from here: the scored candidates and the run, not
    // the making of the fixture.
    const double before = residentMegabytes("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    // The fastest run, as the floor is the fastest of its passes.
    double seconds = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        stats->compute(source, f.candidates, *f.root, run);
        seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(stats->kr20());
    }
    state.counters["floor_ms"] = floor * 1000;
    state.counters["run_ms"] = seconds * 1000;
    state.counters["workers"] = workers;
    if (workers == 1)
        bench::reportRatio(state, "item statistics", seconds / floor, kLimit);
    else
        state.counters["ratio"] = seconds / floor;
    state.counters["kr20"] = stats->kr20();
    state.counters["resident_before_MB"] = before;
    state.counters["peak_MB"] = residentMegabytes("VmHWM:");
}
BENCHMARK(BM_ItemStatistics)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
} // namespace km

KM_BENCHMARK_MAIN();
