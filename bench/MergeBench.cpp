// Merging a response file of 32000 candidates with 2400 responses each into
// an empty file of the same exam, against the floor of reading every row of
// the source table once (number, name and responses).
#include "model/resfile/ResponseFileWorkspace.h"
#include "workspace/import/ResponseMerge.h"

#include "fixtures/ScoringFixtures.h"
#include "foundation/YesNoToAll.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kCandidates = 32000;
constexpr std::size_t kResponses = 2400;

void MergeBigFile(benchmark::State& state)
{
    km::test::Workspace ws;
    auto make = [&](const std::string& name, int rows) {
        auto document = ws.create(name);
        document->scoringList = km::test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        const std::string responses(kResponses, 'A');
        auto& table = document->table();
        for (int i = 0; i < rows; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%06d", i);
            table.append();
            table.setText("CandNo", number);
            table.setMemo("Responses", responses);
            table.post();
        }
        document->SaveDataFile();
    };
    make("Source.res", kCandidates);
    auto source = ws.open("Source.res", km::OpenMode::Merge);
    for (auto _ : state) {
        const double floor = km::bench::fastestSeconds([&] {
            auto& table = source->table();
            std::size_t bytes = 0;
            for (bool more = table.first(); more; more = table.next())
                bytes += table.text("CandNo").size() + table.text("CandName").size() + table.memo("Responses").size();
            return bytes;
        }, 3);
        state.PauseTiming();
        make("Target.res", 0);
        auto target = ws.open("Target.res");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        km::MergeServices services{ws.messages, ws.progress, [](const std::string&) { return km::kYesNoAnswerNo; },
                                   "Candidate Number"};
        std::int32_t counter = 0;
        const auto outcome = km::MergeRecords(*target, *source, counter, services);
        const double merge = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (outcome.merged != kCandidates)
            state.SkipWithError("not every candidate was merged");
        state.counters["merge_s"] = merge;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = merge / floor;
        state.PauseTiming();
        target->SaveAtClose(ws.messages);
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MergeBigFile)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
