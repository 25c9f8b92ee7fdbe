// Building the candidate table's tags against std::sort of the same keys, and exact seeks.
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace km::dbase;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 32000;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

const std::vector<TagDef> kTags = {
    {"CandNo", "CandNo", true, true},
    {"CandName", "CandName", false, false},
    {"USER1", "USER1+CandName", false, false},
    {"USER2", "USER2+CandName", false, false},
};

void BM_BuildTagsAndSeek(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("km-index-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "CANDS.DBF";
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::logical("Selected"), FieldDef::character("CandName", 50),
                         FieldDef::integer("Scanned"), FieldDef::character("USER1", 20), FieldDef::character("USER2", 20)});
    std::mt19937 random(5);
    std::vector<std::string> numbers;
    {
        Table t = Table::open(path);
        for (int row = 0; row < kRows; ++row) {
            numbers.push_back(std::to_string(random() % 90000000 + 10000000) + "-" + std::to_string(row));
            t.append();
            t.setText("CandNo", numbers.back());
            t.setText("CandName", "Candidate " + std::to_string(random() % 5000));
            t.setText("USER1", "Group " + std::to_string(random() % 40));
            t.setText("USER2", "Centre " + std::to_string(random() % 7));
            t.post();
        }
        t.close();
    }
    Table t = Table::open(path);
    double buildRatio = 0;
    double seekMs = 0;
    for (auto _ : state) {
        // The same keys, padded as the index holds them, sorted in memory.
        std::vector<std::vector<std::string>> keys(4);
        for (bool ok = t.first(); ok; ok = t.next()) {
            const std::string name = padded(t.text("CandName"), 50);
            keys[0].push_back(padded(t.text("CandNo"), 32));
            keys[1].push_back(name);
            keys[2].push_back(padded(t.text("USER1"), 20) + name);
            keys[3].push_back(padded(t.text("USER2"), 20) + name);
        }
        auto start = Clock::now();
        for (auto& k : keys)
            std::sort(k.begin(), k.end());
        const double sort = seconds(start);
        benchmark::DoNotOptimize(keys);

        start = Clock::now();
        ProductionIndex index(t, folder / "CANDS.MDX", kTags, false);
        const double build = seconds(start);
        buildRatio = build / sort;

        t.addTag(kTags[0]);
        t.setTag("CandNo");
        std::shuffle(numbers.begin(), numbers.end(), random);
        start = Clock::now();
        int found = 0;
        for (const std::string& number : numbers)
            found += t.seek(number) ? 1 : 0;
        seekMs = seconds(start) * 1000;
        t.setNaturalOrder();
        t.deleteTag("CandNo");
        std::printf("build 4 tags %.1f ms, std::sort %.1f ms, ratio %.2f; %d exact seeks %.1f ms\n",
                    build * 1000, sort * 1000, buildRatio, found, seekMs);
    }
    state.counters["build_ratio"] = buildRatio;
    state.counters["seek_ms"] = seekMs;
    t.close();
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_BuildTagsAndSeek)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
