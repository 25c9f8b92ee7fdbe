// Searching a response file of 32000 candidates with 2400 responses each,
// against the bare minimum of the same job: the memo file read once into
// memory and scanned for the byte an error search looks for.
//
// The error search finds nothing here (the fixture's responses hold no
// invalid mark), so it reads every candidate's responses; the name search
// and the wizard's filter look for the last candidate, so they test every
// row. All run on a warm page cache over the table opened once.
#include "fixtures/ContainerBuilder.h"
#include "model/resfile/ResFileNames.h"
#include "model/sheet/ModelLimits.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"
#include "workspace/search/CandidateSearch.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kResponses = 2400;

struct BigTable {
    km::test::TempRoot root;
    km::ResponseFilePaths paths = km::ResponseFilePaths::of(root / "BIG.RES");
    km::dbase::Table table;
    std::vector<char> buffer;

    BigTable() : table(open(paths)) {}

    static km::dbase::Table open(const km::ResponseFilePaths& paths)
    {
        km::test::writeCandidateTable(paths.dbf, km::kMaxCandidates, kResponses);
        return km::dbase::Table::open(paths.dbf);
    }
};

BigTable& bigTable()
{
    static BigTable table;
    return table;
}

void BM_FloorReadMemoFileAndScan(benchmark::State& state)
{
    auto& t = bigTable();
    // The buffer is made once, so the figure is the read and the scan.
    t.buffer.resize(static_cast<std::size_t>(std::filesystem::file_size(t.paths.dbt)));
    for (auto _ : state) {
        km::UniqueFd fd(::open(t.paths.dbt.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            throw std::runtime_error("cannot open the memo file");
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(t.paths.dbt));
        std::size_t done = 0;
        while (done < size) {
            const auto n = ::read(fd.get(), t.buffer.data() + done, size - done);
            if (n <= 0)
                throw std::runtime_error("cannot read the memo file");
            done += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(std::memchr(t.buffer.data(), '>', size));
    }
}
BENCHMARK(BM_FloorReadMemoFileAndScan)->Unit(benchmark::kMillisecond);

void BM_ErrorSearchThroughEveryCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    km::QuickSearchOptions options;
    options.mode = km::kSearchError;
    for (auto _ : state) {
        if (km::FindCandidate(t.table, options, true, false))
            throw std::runtime_error("the fixture has no errors");
    }
}
BENCHMARK(BM_ErrorSearchThroughEveryCandidate)->Unit(benchmark::kMillisecond);

void BM_NameSearchForTheLastCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    km::QuickSearchOptions options;
    options.mode = km::kSearchName;
    options.text = "name 32000";
    options.exactMatch = true;
    for (auto _ : state) {
        if (!km::FindCandidate(t.table, options, false, false))
            throw std::runtime_error("the last candidate was not found");
    }
}
BENCHMARK(BM_NameSearchForTheLastCandidate)->Unit(benchmark::kMillisecond);

void BM_WizardFilterOnTheName(benchmark::State& state)
{
    auto& t = bigTable();
    const km::SelectionCriterion criterion{{"Name", "CandName"}, km::Comparison::Equal, "Name 32000", {}};
    for (auto _ : state) {
        if (km::FilterCandidates(t.table, criterion).size() != 1)
            throw std::runtime_error("the filter should find one candidate");
    }
}
BENCHMARK(BM_WizardFilterOnTheName)->Unit(benchmark::kMillisecond);

void BM_WizardInvertsEveryCandidate(benchmark::State& state)
{
    auto& t = bigTable();
    std::vector<std::uint32_t> all;
    for (bool on = t.table.first(); on; on = t.table.next())
        all.push_back(t.table.recordNo());
    for (auto _ : state)
        benchmark::DoNotOptimize(km::ChangeSelection(t.table, all, km::SelectionChange::Invert));
}
BENCHMARK(BM_WizardInvertsEveryCandidate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
