// Loading a sheet definition with the largest coded list the model accepts
// (32767 values, each with an export value) against reading the same file
// and splitting it into lines, measured in the same run. The figure asked
// for is a ratio of at most 3.
#include "BenchSupport.h"

#include "fixtures/ExamFixtures.h"
#include "model/sheet/SheetDef.h"
#include "model/sheet/SheetDefReader.h"
#include "platform/UniqueFd.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kValues = 32767;
constexpr double kLimit = 3;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string padded(int n)
{
    std::string digits = std::to_string(n);
    return std::string(5 - digits.size(), '0') + digits;
}

fs::path writeDefinition()
{
    const fs::path folder = fs::temp_directory_path() / ("km-sheetdef-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> values;
    std::vector<std::string> exported;
    for (int i = 1; i <= kValues; ++i) {
        values.push_back("Examination centre " + padded(i));
        exported.push_back("C" + padded(i));
    }
    const std::string text = km::test::SheetDefinitionBuilder().codedLookup("Centre", values, exported).text();
    std::ofstream(folder / "BIG.sdn", std::ios::binary) << text;
    return folder;
}

// The least any reader must do: one read of the whole file, then the start
// and length of every line.
std::size_t readAndSplit(const fs::path& file)
{
    km::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    ::fstat(fd.get(), &st);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    std::vector<std::string_view> lines;
    const char* p = bytes.data();
    const char* const end = p + got;
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        lines.emplace_back(p, static_cast<std::size_t>(stop - p));
        p = stop + 1;
    }
    benchmark::DoNotOptimize(lines.data());
    return lines.size();
}

// The best of `rounds` reads and splits run back to back, so the floor keeps
// its own memory warm: run between loads, it would pay for the pages the
// loads' frees hand back to the system, and look slower than it is.
double bestSplit(const fs::path& file, int rounds, std::size_t& lines)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        lines = readAndSplit(file);
        best = std::min(best, seconds(start));
    }
    return best;
}

void BM_LoadLargestCodedList(benchmark::State& state)
{
    // Freed memory stays with the process, for both sides alike: on a
    // virtual machine a page fault costs microseconds, and the pages the
    // allocator happens to give back between runs would decide the figure.
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const fs::path folder = writeDefinition();
    const fs::path file = folder / "BIG.sdn";
    std::size_t lines = 0;
    // Best of many on both sides: on a shared machine a run of 50 is often
    // not long enough to hold one undisturbed load.
    double split = bestSplit(file, 100, lines);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        km::TSheetDef sheet("BIG.sdn");
        km::LoadSheetDefinition(sheet, folder);
        best = std::min(best, seconds(start));
        if (sheet.Info.Lookups.empty() || sheet.Info.Lookups.front().ValueTexts.size() != kValues + 2)
            state.SkipWithError("the coded list did not load whole");
        benchmark::DoNotOptimize(sheet);
    }
    split = std::min(split, bestSplit(file, 100, lines));
    const double ratio = best / split;
    const double peakMiB = km::bench::residentKilobytes("VmHWM:") / 1024;
    std::printf("%ju bytes, %zu lines: load %.3f ms, read and split %.3f ms, ratio %.2f (limit %.0f), "
                "peak RSS %.1f MiB\n",
                static_cast<std::uintmax_t>(fs::file_size(file)), lines, best * 1e3, split * 1e3, ratio, kLimit,
                peakMiB);
    state.counters["load_ms"] = best * 1e3;
    state.counters["split_ms"] = split * 1e3;
    state.counters["peak_rss_MiB"] = peakMiB;
    km::bench::reportRatio(state, "sheet definition load", ratio, kLimit);
    fs::remove_all(folder);
}

} // namespace

// A fixed count, so the library's trial runs with fewer loads are never judged.
BENCHMARK(BM_LoadLargestCodedList)->Iterations(200)->Unit(benchmark::kMillisecond);
KM_BENCHMARK_MAIN();
