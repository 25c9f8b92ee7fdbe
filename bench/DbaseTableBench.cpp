// Appending and packing a full candidate table against plain file writes and copies.
#include "platform/ReplacementFile.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"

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
        const double plain = plainWrites(folder, recordSize, 68 + 9 * 48 + 1);

        start = Clock::now();
        {
            Table t = Table::open(path);
            t.pack();
            t.close();
        }
        const double pack = seconds(start);
        const double copy = plainCopy(path, folder / "CANDS.DBT");

        appendRatio = append / plain;
        packRatio = pack / copy;
        std::printf("append+close %.3f s, plain writes %.3f s, ratio %.2f; "
                    "pack %.3f s, plain copy %.3f s, ratio %.2f\n",
                    append, plain, appendRatio, pack, copy, packRatio);
    }
    state.counters["append_ratio"] = appendRatio;
    state.counters["pack_ratio"] = packRatio;
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_AppendAndPackCandidates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
