// Merging a response file of 32000 candidates with 2400 responses each into
// an empty file of the same exam, against the floor of reading the source's
// table and memo files with plain reads and writing the same bytes to two
// new files with plain writes (no table layer, no sync: the merge syncs
// nothing either).
#include "model/resfile/ResponseFileWorkspace.h"
#include "workspace/import/ResponseMerge.h"

#include "fixtures/ScoringFixtures.h"
#include "foundation/YesNoToAll.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kCandidates = 32000;
constexpr std::size_t kResponses = 2400;
// The most the merge may take, in passes of the floor.
constexpr double kLimit = 3;

// Reads `from` whole with plain reads and writes its bytes to `to`; the
// number of bytes.
std::size_t copyPlain(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        throw std::runtime_error("cannot open the floor's files");
    std::vector<char> bytes(std::filesystem::file_size(from));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto got = ::read(in, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            throw std::runtime_error("cannot read the floor's file");
        done += static_cast<std::size_t>(got);
    }
    for (std::size_t put = 0; put < bytes.size();) {
        const auto wrote = ::write(out, bytes.data() + put, bytes.size() - put);
        if (wrote <= 0)
            throw std::runtime_error("cannot write the floor's file");
        put += static_cast<std::size_t>(wrote);
    }
    ::close(in);
    ::close(out);
    return bytes.size();
}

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
        const auto table = source->table().path();
        auto memo = table;
        memo.replace_extension(".DBT");
        const auto scratch = std::filesystem::temp_directory_path() / "km-merge-floor";
        const double floor = km::bench::fastestSeconds([&] {
            return copyPlain(table, scratch.string() + ".DBF") + copyPlain(memo, scratch.string() + ".DBT");
        }, 3);
        std::filesystem::remove(scratch.string() + ".DBF");
        std::filesystem::remove(scratch.string() + ".DBT");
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
        km::bench::reportRatio(state, "MergeRecords", merge / floor, kLimit);
        state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
        state.PauseTiming();
        target->SaveAtClose(ws.messages);
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MergeBigFile)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

KM_BENCHMARK_MAIN();
