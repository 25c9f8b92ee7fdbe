// Building the candidate table's tags against std::sort of the same keys,
// exact seeks on the table against std::lower_bound over those sorted keys,
// and appending rows whose keys sort before every key held (a merge into a
// file of higher numbers) against std::sort of the tag's keys once.
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace km::dbase;
namespace fs = std::filesystem;

namespace {

// The append run starts with this many rows and adds as many again, so its tag ends with 64000
// keys.
constexpr int kRows = 32000;
// The most each may take, in passes of its floor.
constexpr double kBuildLimit = 2;
constexpr double kSeekLimit = 2;
constexpr double kAppendLimit = 3;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Fills text with blanks to the fixed width of a key, so that two parts joined line up: "Group 7"
// becomes 20 characters before the 50 of the name follow. Longer text would be cut, but the
// numbers made here have at most 14 characters for a field of 32.
std::string padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

// The order matters: keys[0] to keys[3] in the build run are gathered in the same order, kTags[0]
// is the tag the seeks use, and the append run takes the first two because its table has no USER
// fields.
const std::vector<TagDef> kTags = {
    {"CandNo", "CandNo", true, true},
    {"CandName", "CandName", false, false},
    {"USER1", "USER1+CandName", false, false},
    {"USER2", "USER2+CandName", false, false},
};

// Fills a table that has no tags, then times three things apart: the sort of the keys, the
// building of the index over the same rows, and one seek for each number held. Gathering keys,
// padding probes and shuffling stay outside the timed stretches.
void BM_BuildTagsAndSeek(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("km-index-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "CANDS.DBF";
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::logical("Selected"), FieldDef::character("CandName", 50),
                         FieldDef::integer("Scanned"), FieldDef::character("USER1", 20), FieldDef::character("USER2", 20)});
    // A fixed seed gives the same rows on each run, so figures of different runs can be compared.
    std::mt19937 random(5);
    std::vector<std::string> numbers;
    {
        Table t = Table::open(path);
        for (int row = 0; row < kRows; ++row) {
            // Eight random digits may repeat, so the row number is added to make each candidate
            // number unique; each seek then has exactly one row to find.
            numbers.push_back(std::to_string(random() % 90000000 + 10000000) + "-" + std::to_string(row));
            t.append();
            t.setText("CandNo", numbers.back());
            // Only 5000 names are drawn for 32000 rows, so the name tag must cope with many equal
            // keys, about six rows to a name.
            t.setText("CandName", "Candidate " + std::to_string(random() % 5000));
            t.setText("USER1", "Group " + std::to_string(random() % 40));
            t.setText("USER2", "Centre " + std::to_string(random() % 7));
            t.post();
        }
        t.close();
    }
    Table t = Table::open(path);
    double buildRatio = 0;
    double seekRatio = 0;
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
        // Keeps the compiler from dropping the sort as work without a result.
        benchmark::DoNotOptimize(keys);

        start = Clock::now();
        ProductionIndex index(t, folder / "CANDS.MDX", kTags, false);
        const double build = seconds(start);
        buildRatio = build / sort;

        // The seeks need a tag on the table itself, added only after the build has been timed. It
        // is left and deleted again below, so the table goes back to its natural order.
        t.addTag(kTags[0]);
        t.setTag("CandNo");
        // Until now the numbers stand in the order of the rows; shuffled, the seeks jump about
        // both the tag and the table.
        std::shuffle(numbers.begin(), numbers.end(), random);
        start = Clock::now();
        int found = 0;
        for (const std::string& number : numbers)
            found += t.seek(number) ? 1 : 0;
        const double seek = seconds(start);
        seekMs = seek * 1000;
        t.setNaturalOrder();
        t.deleteTag("CandNo");
        // The floor: the same lookups by std::lower_bound in the sorted keys.
        std::vector<std::string> probes;
        // The sorted keys are padded to 32 characters, so an unpadded probe would never equal one.
        // The padding is done before the clock starts.
        for (const std::string& number : numbers)
            probes.push_back(padded(number, 32));
        start = Clock::now();
        int hits = 0;
        for (const std::string& key : probes) {
            // lower_bound gives the first key not less than the probe, which may be the end or a
            // different key; both tests are needed to count an exact match.
            const auto at = std::lower_bound(keys[0].begin(), keys[0].end(), key);
            hits += at != keys[0].end() && *at == key ? 1 : 0;
        }
        const double lookups = seconds(start);
        benchmark::DoNotOptimize(hits);
        seekRatio = seek / lookups;
        std::printf("build 4 tags %.1f ms, std::sort %.1f ms, ratio %.2f (limit %.0f); %d exact seeks %.1f ms, "
                    "lower_bound %.1f ms, ratio %.2f (limit %.0f)\n",
                    build * 1000, sort * 1000, buildRatio, kBuildLimit, found, seekMs, lookups * 1000, seekRatio,
                    kSeekLimit);
    }
    for (const auto& [name, ratio, limit] : {std::tuple{"build", buildRatio, kBuildLimit},
                                             std::tuple{"seek", seekRatio, kSeekLimit}}) {
        km::bench::reportRatio(state, name, ratio, limit);
        state.counters[std::string(name) + "_ratio"] = ratio;
        state.counters[std::string(name) + "_limit"] = limit;
    }
    // One pair of plain names cannot hold two results, so only the counters named after build and
    // seek are kept.
    state.counters.erase("ratio");
    state.counters.erase("limit");
    state.counters["seek_ms"] = seekMs;
    state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
    t.close();
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_BuildTagsAndSeek)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rows appended whose candidate numbers sort before all 32000 held, with a
// seek for each first, as a merge makes them; the floor writes the same
// rows with one write() each and sorts the tag's 64000 keys once with
// std::sort.
void BM_AppendKeysBeforeAllHeld(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("km-index-append-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "CANDS.DBF";
    // CandName is tagged too but never filled in, so all its keys are equal blanks.
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::character("CandName", 50)}, {kTags[0], kTags[1]});
    {
        Table t = Table::open(path);
        t.beginBatch();
        for (int row = 0; row < kRows; ++row) {
            t.append();
            // The held numbers run from 500000 to 531999 and the new ones from 100000 to 131999.
            // All have six digits, so their order as text is their order as numbers, and each new
            // key sorts before each held one.
            t.setText("CandNo", std::to_string(500000 + row));
            t.post();
        }
        t.endBatch();
    }
    double ratio = 0;
    for (auto _ : state) {
        Table t = Table::open(path);
        t.setTag("CandNo");
        t.beginBatch();
        const auto start = Clock::now();
        for (int row = 0; row < kRows; ++row) {
            const std::string number = std::to_string(100000 + row);
            // A hit would mean that the two ranges overlap, and the run would no longer measure
            // new keys going in front.
            if (t.seek(number))
                state.SkipWithError("a new number was found");
            t.append();
            t.setText("CandNo", number);
            t.post();
        }
        // The clock stops before the batch ends, so the figure covers the seeks, appends and
        // posts, not endBatch.
        const double append = seconds(start);
        t.endBatch();
        std::vector<std::string> keys;
        // 7 and 64000 share no factor, so row * 7 % 64000 takes each value from 0 to 63999 once,
        // out of order: row 9142 gives 63994 and row 9143 gives 1. The sort gets as many distinct
        // keys as the tag holds, of the same width.
        for (int row = 0; row < 2 * kRows; ++row)
            keys.push_back(padded(std::to_string(100000 + row * 7 % (2 * kRows)), 32));
        const double floor = km::bench::fastestSeconds([&] {
            const int fd = ::open((folder / "PLAIN.DBF").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // One record's bytes: the deletion flag, then the two fields of 32 and 50, 83 in all.
            const std::string row(1 + 32 + 50, ' ');
            std::size_t written = 0;
            for (int r = 0; r < kRows; ++r)
                written += std::size_t(::write(fd, row.data(), row.size()));
            ::close(fd);
            // Each of the three passes sorts a fresh copy; sorting keys itself would hand the
            // later passes keys already in order.
            auto copy = keys;
            std::sort(copy.begin(), copy.end());
            return written + copy.size();
        }, [&] { fs::remove(folder / "PLAIN.DBF"); }, 3);
        ratio = append / floor;
        std::printf("%d appends before every key held %.1f ms, plain row writes and std::sort of the tag's keys "
                    "%.1f ms, ratio %.2f (limit %.0f)\n",
                    kRows, append * 1000, floor * 1000, ratio, kAppendLimit);
        t.close();
        fs::remove(path);
        fs::remove(folder / "CANDS.MDX");
    }
    km::bench::reportRatio(state, "appends before every key", ratio, kAppendLimit);
    state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
    fs::remove_all(folder);
}
// One iteration only: the pass fills the table with the new numbers and then removes its files,
// while the table is made once, before the loop.
BENCHMARK(BM_AppendKeysBeforeAllHeld)->Iterations(1)->Unit(benchmark::kMillisecond);

KM_BENCHMARK_MAIN();
