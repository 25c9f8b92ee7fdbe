// A full file's report list: 32000 candidates with 2400 responses and a
// master exam of sixteen papers, built and sorted by score and by number.
// The floor builds the same records into one reserved vector and std::sorts
// their rounded scores.
#include "BenchSupport.h"

#include "model/scores/CandReportList.h"
#include "model/sheet/ModelLimits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kNodes = 17; // a master exam and sixteen papers

void fillRecord(km::TCandidateInfo& c, int i)
{
    c.CandNo = std::to_string(100000 + (i * 7919) % km::kMaxCandidates);
    c.CandName = "Candidate " + std::to_string(i);
    c.ResponseCodes = std::string(km::kMaxResponses, 'A');
    c.Attended = true;
    c.sizeScores(kNodes);
    for (int k = 1; k <= kNodes; ++k)
        c.score(k).Raw = static_cast<float>((i * 31 + k) % 201 - 50) / 2.0f;
}

void fill(km::TCandReportList& list)
{
    list.Reserve(km::kMaxCandidates);
    for (int i = 0; i < km::kMaxCandidates; ++i)
        fillRecord(list.Emplace(), i);
}

// Bytes one candidate's record holds, the response string and the score
// entries included.
double bytesPerCandidate(const km::TCandReportList& list)
{
    const km::TCandidateInfo& c = list[0];
    return static_cast<double>(sizeof(c) + c.ResponseCodes.size()
                               + c.Scores.size() * sizeof(km::TExamScoreEntry));
}

// The bare work: the same records in one reserved vector, then the rounded
// scores (each worked out once) sorted highest first with std::sort.
std::size_t floorPass()
{
    std::vector<km::TCandidateInfo> records;
    records.reserve(km::kMaxCandidates);
    for (int i = 0; i < km::kMaxCandidates; ++i)
        fillRecord(records.emplace_back(), i);
    std::vector<std::pair<double, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        keys.emplace_back(-std::nearbyint(static_cast<double>(records[i].Scores[1].Raw)), i);
    std::sort(keys.begin(), keys.end());
    return keys.front().second;
}

void BM_BuildAndSortByRawScore(benchmark::State& state)
{
    double perCandidate = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            km::TCandReportList list;
            fill(list);
            list.SetSortOrder(km::kSortByRawScore);
            list.Sort();
            perCandidate = bytesPerCandidate(list);
            benchmark::DoNotOptimize(list[0]);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double floor = km::bench::fastestSeconds(floorPass, 3);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["best_ms"] = best * 1e3;
    km::bench::reportRatio(state, "build and sort by raw score", best / floor, 3);
    state.counters["peak_RSS_MiB"] = km::bench::residentKilobytes("VmHWM:") / 1024.0;
    state.counters["bytes_per_candidate"] = perCandidate;
    state.counters["list_MiB"] = perCandidate * km::kMaxCandidates / (1024.0 * 1024.0);
}
BENCHMARK(BM_BuildAndSortByRawScore)->Unit(benchmark::kMillisecond)->Iterations(6);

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

KM_BENCHMARK_MAIN();
