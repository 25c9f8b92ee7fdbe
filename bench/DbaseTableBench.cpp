// Appending and packing a full candidate table, each against its floor
// measured in the same run: the appends against plain write() calls of the
// same bytes row by row; a pack with nothing to drop (what every open of a
// response file does) against reading both files with read(); a pack that
// drops rows against a synced copy of both files, as a safe save makes it.
#include "platform/ReplacementFile.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace km::dbase;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 32000;
constexpr std::size_t kResponses = 2400;
// The most each may take, in passes of its floor.
constexpr double kAppendLimit = 3;
constexpr double kPackInPlaceLimit = 4;
constexpr double kPackLimit = 3;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

fs::path scratchFolder()
{
    const fs::path folder = fs::temp_directory_path() / ("km-dbase-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string responses(int row)
{
    std::string bytes(kResponses, '\0');
    for (std::size_t i = 0; i < kResponses; ++i)
        bytes[i] = static_cast<char>(0x80 | ((row + static_cast<int>(i)) % 96));
    return bytes;
}

void writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            throw std::runtime_error("write failed");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The same bytes as the table and memo file, written row by row with plain
// write() calls and no table logic.
double plainWrites(const fs::path& folder, std::size_t recordSize, std::size_t headerSize)
{
    // Into new files, as the table was made: freeing the last round's
    // blocks is no part of the writes.
    fs::remove(folder / "PLAIN.DBF");
    fs::remove(folder / "PLAIN.DBT");
    const auto start = Clock::now();
    km::UniqueFd table(::open((folder / "PLAIN.DBF").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    km::UniqueFd memo(::open((folder / "PLAIN.DBT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    std::vector<char> header(headerSize, 0);
    writeAll(table.get(), header.data(), header.size());
    std::vector<char> memoHeader(512, 0);
    writeAll(memo.get(), memoHeader.data(), memoHeader.size());
    std::vector<char> record(recordSize, ' ');
    std::vector<char> block(5 * 512, 0);
    for (int row = 0; row < kRows; ++row) {
        const std::string data = responses(row);
        std::copy(data.begin(), data.end(), block.begin() + 8);
        writeAll(memo.get(), block.data(), block.size());
        writeAll(table.get(), record.data(), record.size());
    }
    table.reset();
    memo.reset();
    return seconds(start);
}

// Both files read whole with read(), as the floor of a pack that finds
// nothing to change.
double plainReads(const fs::path& table, const fs::path& memo)
{
    const auto start = Clock::now();
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t sum = 0;
    for (const fs::path& from : {table, memo}) {
        km::UniqueFd in(::open(from.c_str(), O_RDONLY));
        for (ssize_t n; (n = ::read(in.get(), buffer.data(), buffer.size())) > 0;)
            sum += buffer[0];
    }
    benchmark::DoNotOptimize(sum);
    return seconds(start);
}

// A copy of both files as a safe save makes it: temporary, synced, renamed.
double plainCopy(const fs::path& table, const fs::path& memo)
{
    const auto start = Clock::now();
    for (const fs::path& from : {table, memo}) {
        km::ReplacementFile out(from.parent_path() / ("COPY" + from.extension().string()));
        km::UniqueFd in(::open(from.c_str(), O_RDONLY));
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n <= 0)
                break;
            out.sink().write(std::span(buffer.data(), static_cast<std::size_t>(n)));
        }
        out.commit();
    }
    return seconds(start);
}

void BM_AppendAndPackCandidates(benchmark::State& state)
{
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "CANDS.DBF";
    double appendRatio = 0;
    double packInPlaceRatio = 0;
    double packRatio = 0;
    for (auto _ : state) {
        fs::remove(path);
        Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::logical("Selected"),
                             FieldDef::character("CandName", 50), FieldDef::binary("Responses"),
                             FieldDef::integer("Scanned"), FieldDef::character("USER1", 20),
                             FieldDef::character("USER2", 20), FieldDef::character("USER3", 20),
                             FieldDef::character("USER4", 20)});
        auto start = Clock::now();
        std::size_t recordSize = 0;
        {
            Table t = Table::open(path);
            for (int row = 0; row < kRows; ++row) {
                t.append();
                t.setText("CandNo", std::to_string(100000 + row));
                t.setLogical("Selected", false);
                t.setText("CandName", "Candidate " + std::to_string(row));
                t.setMemo("Responses", responses(row));
                t.setInteger("Scanned", 0);
                t.setText("USER1", "Group " + std::to_string(row % 17));
                t.setText("USER2", "Centre");
                t.setText("USER3", std::to_string(row % 5));
                t.setText("USER4", "x");
                t.post();
            }
            recordSize = 1;
            for (const FieldDef& f : t.fields())
                recordSize += f.length;
            t.close();
        }
        const double append = seconds(start);
        const double plain = km::bench::fastestSeconds([&] { return plainWrites(folder, recordSize, 68 + 9 * 48 + 1); }, 2);

        const fs::path memo = folder / "CANDS.DBT";
        ::sync();
        start = Clock::now();
        {
            Table t = Table::open(path);
            t.pack();
            t.close();
        }
        const double packInPlace = seconds(start);
        const double reads = km::bench::fastestSeconds([&] { return plainReads(path, memo); }, 3);

        // Every tenth row deleted (not timed), then the pack that drops them.
        {
            Table t = Table::open(path);
            for (std::uint32_t r = 10; r <= t.recordCount(); r += 10) {
                t.goTo(r);
                t.deleteRecord();
            }
            t.close();
        }
        ::sync();
        start = Clock::now();
        {
            Table t = Table::open(path);
            t.pack();
            t.close();
        }
        const double pack = seconds(start);
        ::sync();
        const double copy = plainCopy(path, memo);

        appendRatio = append / plain;
        packInPlaceRatio = packInPlace / reads;
        packRatio = pack / copy;
        std::printf("append+close %.3f s, plain writes %.3f s, ratio %.2f (limit %.0f); "
                    "pack in place %.3f s, plain reads %.3f s, ratio %.2f (limit %.0f); "
                    "pack dropping rows %.3f s, synced copy %.3f s, ratio %.2f (limit %.0f)\n",
                    append, plain, appendRatio, kAppendLimit, packInPlace, reads, packInPlaceRatio,
                    kPackInPlaceLimit, pack, copy, packRatio, kPackLimit);
    }
    // Three ratios of one run, each under its own name.
    const struct {
        const char* name;
        double ratio;
        double limit;
    } figures[] = {{"append", appendRatio, kAppendLimit},
                   {"pack_in_place", packInPlaceRatio, kPackInPlaceLimit},
                   {"pack", packRatio, kPackLimit}};
    for (const auto& figure : figures) {
        km::bench::reportRatio(state, figure.name, figure.ratio, figure.limit);
        state.counters[std::string(figure.name) + "_ratio"] = figure.ratio;
        state.counters[std::string(figure.name) + "_limit"] = figure.limit;
    }
    state.counters.erase("ratio");
    state.counters.erase("limit");
    state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_AppendAndPackCandidates)->Iterations(1)->Unit(benchmark::kMillisecond);
KM_BENCHMARK_MAIN();
