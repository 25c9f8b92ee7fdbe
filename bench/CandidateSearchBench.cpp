// Searching a response file of 32000 candidates with 2400 responses each,
// each search against the bare minimum of its job measured in the same run,
// with no project layer:
// - the error search reads every candidate's responses; its floor is the
//   memo file read once into memory and scanned with memchr for the byte
//   the search looks for;
// - the name search and the wizard's filter look for the last candidate, so
//   they test every row; their floor is one memmem (with letter case, so
//   less than a search without it) over the same rows, held in memory as
//   the open table holds them;
// - inverting every candidate's selection writes each row through; its floor
//   is one pwrite of each of the same rows into a copy of the table file.
//
// The error search finds nothing here (the fixture's responses hold no
// invalid mark). All run on a warm page cache over the table opened once.
// No limit was asked for; each is a guard against regression set a little
// above the ratios seen when it was set, on a busy shared machine: error
// search 1.1 to 2.0, name search 4.0 to 5.0, filter 1.7 to 3.1, invert 2.0
// to 3.1 (each post also writes the header's count and date).
#include "BenchSupport.h"

#include "fixtures/ContainerBuilder.h"
#include "model/resfile/ResFileNames.h"
#include "model/sheet/ModelLimits.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"
#include "workspace/search/CandidateSearch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kResponses = 2400;
// The fixture's name of the last candidate, as the table stores it.
constexpr std::string_view kLastName = "Name 32000";

constexpr double kErrorSearchLimit = 3;
constexpr double kNameSearchLimit = 7;
constexpr double kFilterLimit = 5;
constexpr double kInvertLimit = 4.5;

void readWhole(const std::filesystem::path& file, std::vector<char>& into)
{
    km::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw std::runtime_error("cannot open " + file.string());
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
    into.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::read(fd.get(), into.data() + done, size - done);
        if (n <= 0)
            throw std::runtime_error("cannot read " + file.string());
        done += static_cast<std::size_t>(n);
    }
}

std::size_t u16le(const std::vector<char>& bytes, std::size_t at)
{
    return std::size_t(static_cast<unsigned char>(bytes[at])) | std::size_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

struct BigTable {
    km::test::TempRoot root;
    km::ResponseFilePaths paths = km::ResponseFilePaths::of(root / "BIG.RES");
    km::dbase::Table table;
    // The table file's bytes and where its rows lie in them (the dBase
    // header gives its own size at 8 and the row size at 10).
    std::vector<char> tableFile;
    std::size_t headerSize = 0;
    std::size_t rowSize = 0;
    std::vector<char> memoBuffer;

    BigTable() : table(open(paths))
    {
        readWhole(paths.dbf, tableFile);
        headerSize = u16le(tableFile, 8);
        rowSize = u16le(tableFile, 10);
        if (headerSize + km::kMaxCandidates * rowSize > tableFile.size())
            throw std::runtime_error("the table file is shorter than its rows");
    }

    static km::dbase::Table open(const km::ResponseFilePaths& paths)
    {
        km::test::writeCandidateTable(paths.dbf, km::kMaxCandidates, kResponses);
        return km::dbase::Table::open(paths.dbf);
    }

    std::string_view rows() const { return {tableFile.data() + headerSize, km::kMaxCandidates * rowSize}; }
};

BigTable& bigTable()
{
    static BigTable table;
    return table;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of the benchmark's fixed iterations of `run`.
template <class Run>
double fastestIteration(benchmark::State& state, Run run)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        run();
        best = std::min(best, since(start));
    }
    return best;
}

void report(benchmark::State& state, const char* what, double seconds, double floor, double limit)
{
    state.counters["run_ms"] = seconds * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["peak_rss_MiB"] = km::bench::residentKilobytes("VmHWM:") / 1024;
    km::bench::reportRatio(state, what, seconds / floor, limit);
}

// The memo file read whole (into a buffer made once) and scanned for '>'.
const void* readMemoAndScan(BigTable& t)
{
    readWhole(t.paths.dbt, t.memoBuffer);
    return std::memchr(t.memoBuffer.data(), '>', t.memoBuffer.size());
}

// The rows scanned for the last candidate's name.
const void* scanRowsForLastName(const BigTable& t)
{
    const auto rows = t.rows();
    return ::memmem(rows.data(), rows.size(), kLastName.data(), kLastName.size());
}

void BM_ErrorSearchThroughEveryCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    km::QuickSearchOptions options;
    options.mode = km::kSearchError;
    const double seconds = fastestIteration(state, [&] {
        if (km::FindCandidate(t.table, options, true, false))
            throw std::runtime_error("the fixture has no errors");
    });
    const double floor = km::bench::fastestSeconds([&] { return readMemoAndScan(t); });
    report(state, "error search", seconds, floor, kErrorSearchLimit);
}
BENCHMARK(BM_ErrorSearchThroughEveryCandidate)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_NameSearchForTheLastCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    km::QuickSearchOptions options;
    options.mode = km::kSearchName;
    options.text = "name 32000";
    options.exactMatch = true;
    const double seconds = fastestIteration(state, [&] {
        if (!km::FindCandidate(t.table, options, false, false))
            throw std::runtime_error("the last candidate was not found");
    });
    const double floor = km::bench::fastestSeconds([&] { return scanRowsForLastName(t); }, 20);
    report(state, "name search", seconds, floor, kNameSearchLimit);
}
BENCHMARK(BM_NameSearchForTheLastCandidate)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_WizardFilterOnTheName(benchmark::State& state)
{
    auto& t = bigTable();
    const km::SelectionCriterion criterion{{"Name", "CandName"}, km::Comparison::Equal, std::string(kLastName), {}};
    const double seconds = fastestIteration(state, [&] {
        if (km::FilterCandidates(t.table, criterion).size() != 1)
            throw std::runtime_error("the filter should find one candidate");
    });
    const double floor = km::bench::fastestSeconds([&] { return scanRowsForLastName(t); }, 20);
    report(state, "wizard filter", seconds, floor, kFilterLimit);
}
BENCHMARK(BM_WizardFilterOnTheName)->Iterations(50)->Unit(benchmark::kMillisecond);

// Each row written where it lies in a copy of the table file, one pwrite a
// row, as a post writes it through.
std::size_t writeEveryRow(const BigTable& t, int fd)
{
    const auto rows = t.rows();
    for (std::size_t at = 0; at < rows.size(); at += t.rowSize)
        if (::pwrite(fd, rows.data() + at, t.rowSize, static_cast<off_t>(t.headerSize + at))
            != static_cast<ssize_t>(t.rowSize))
            throw std::runtime_error("cannot write a row of the copy");
    return rows.size();
}

void BM_WizardInvertsEveryCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    std::vector<std::uint32_t> all;
    for (bool on = t.table.first(); on; on = t.table.next())
        all.push_back(t.table.recordNo());
    const double seconds = fastestIteration(
        state, [&] { benchmark::DoNotOptimize(km::ChangeSelection(t.table, all, km::SelectionChange::Invert)); });
    // The copy is made a row at a time, as the table was: a file made in
    // one large write sits in the page cache in large pieces, and a small
    // write into one of them costs about twice as much here, which would
    // flatter the table.
    const auto copy = t.root / "PLAIN.DBF";
    km::UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || ::pwrite(fd.get(), t.tableFile.data(), t.headerSize, 0) != static_cast<ssize_t>(t.headerSize))
        throw std::runtime_error("cannot write the copy of the table");
    writeEveryRow(t, fd.get());
    const double floor = km::bench::fastestSeconds([&] { return writeEveryRow(t, fd.get()); }, 3);
    report(state, "invert selection", seconds, floor, kInvertLimit);
}
BENCHMARK(BM_WizardInvertsEveryCandidate)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

KM_BENCHMARK_MAIN();
