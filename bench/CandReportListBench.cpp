// A full file's report list: 32000 candidates with 2400 responses and a
// master exam of sixteen papers, built and sorted by score and by number.
#include "model/scores/CandReportList.h"
#include "model/sheet/ModelLimits.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kNodes = 17; // a master exam and sixteen papers

void fill(km::TCandReportList& list)
{
    for (int i = 0; i < km::kMaxCandidates; ++i) {
        auto& c = list.Emplace();
        c.CandNo = std::to_string(100000 + (i * 7919) % km::kMaxCandidates);
        c.CandName = "Candidate " + std::to_string(i);
        c.ResponseCodes.assign(km::kMaxResponses, 'A');
        c.Attended = true;
        c.sizeScores(kNodes);
        for (int k = 1; k <= kNodes; ++k)
            c.score(k).Raw = static_cast<float>((i * 31 + k) % 201 - 50) / 2.0f;
    }
}

// Bytes one candidate's record holds, the response string and the score
// entries included.
double bytesPerCandidate(const km::TCandReportList& list)
{
    const km::TCandidateInfo& c = list[0];
    return static_cast<double>(sizeof(c) + c.ResponseCodes.capacity()
                               + c.Scores.capacity() * sizeof(km::TExamScoreEntry));
}

void BM_BuildAndSortByRawScore(benchmark::State& state)
{
    double perCandidate = 0;
    for (auto _ : state) {
        km::TCandReportList list;
        fill(list);
        list.SetSortOrder(km::kSortByRawScore);
        list.Sort();
        perCandidate = bytesPerCandidate(list);
        benchmark::DoNotOptimize(list[0]);
    }
    state.counters["bytes_per_candidate"] = perCandidate;
    state.counters["list_MiB"] = perCandidate * km::kMaxCandidates / (1024.0 * 1024.0);
}
BENCHMARK(BM_BuildAndSortByRawScore)->Unit(benchmark::kMillisecond);

void BM_SortByNumberAndLookUp(benchmark::State& state)
{
    km::TCandReportList list;
    fill(list);
    list.SetSortOrder(km::kSortByNumber);
    for (auto _ : state) {
        list.Sort();
        benchmark::DoNotOptimize(list.IndexOfKey("100123"));
    }
}
BENCHMARK(BM_SortByNumberAndLookUp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
