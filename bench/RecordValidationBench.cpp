// Validating 32000 candidates of 2400 single-answer responses each, as the
// editor model does for every accepted or imported sheet. Read walks the same
// rows (number, name and RESPONSES memo) through the table layer; the floor
// is plain reads of the table's two files with one vectorised pass over their
// bytes, measured in the same run, and Validate prints its ratio to it.
#include "BenchSupport.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/ModelLimits.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"
#include "model/resfile/CandidateTable.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/editor/ResponseInfoCheck.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct BigTable {
    km::test::TempRoot root;
    km::TSheetDef sheet = km::test::sheetWithPapers({km::test::paperSpec(1, 5, km::kMaxResponses)});
    std::unique_ptr<km::TExamInfo> exam = km::test::ExamTreeBuilder("Master", 1, km::kMaxResponses).build();
    km::TPaperInfo papers = km::test::paperLayout(*exam, sheet);
    km::ScoringList scoring = km::test::ScoringListBuilder(sheet.Info).singles(km::kMaxResponses, 5).build();
    km::TSystemRec settings;
    std::filesystem::path path = root / "CANDS.DBF";

    BigTable()
    {
        km::CreateCandidateTable(path, sheet);
        auto table = km::dbase::Table::open(path);
        // A marked sheet: answers A to E, a few blanks and one multiple mark.
        std::string responses(km::kMaxResponses, 'A');
        for (int i = 0; i < km::kMaxCandidates; ++i) {
            for (std::size_t p = 0; p < responses.size(); ++p)
                responses[p] = "ABCDE"[(static_cast<std::size_t>(i) * 7 + p * 13) % 5];
            for (std::size_t p = static_cast<std::size_t>(i) % 97; p < responses.size(); p += 401)
                responses[p] = ' ';
            responses[static_cast<std::size_t>(i) % responses.size()] = '>';
            table.append();
            table.setText("CandNo", std::to_string(100000000 + i));
            table.setText("CandName", "Candidate " + std::to_string(i));
            table.setMemo("Responses", responses);
            table.post();
        }
    }
};

BigTable& big()
{
    static BigTable table;
    return table;
}

// Of Validate to the floor.
constexpr double kLimit = 5;

// The bare work: every byte of the table and its memo file read with plain
// reads into one reused buffer, and each byte looked at once.
std::uint64_t plainReads(const std::filesystem::path& table)
{
    static std::vector<unsigned char> buffer(std::size_t(1) << 20);
    std::uint64_t sum = 0;
    for (const auto& file : {table, std::filesystem::path(table).replace_extension(".DBT")}) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + file.string());
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            sum += km::bench::vectorByteSum(buffer.data(), static_cast<std::size_t>(got));
        ::close(fd);
    }
    return sum;
}

void Read(benchmark::State& state)
{
    auto& b = big();
    auto table = km::dbase::Table::open(b.path, km::dbase::OpenMode::SharedReadOnly);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (bool more = table.first(); more && !table.eof(); more = table.next()) {
            bytes += table.text("CandNo").size() + table.text("CandName").size();
            bytes += table.memo("Responses").size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * km::kMaxCandidates);
}

void Validate(benchmark::State& state)
{
    auto& b = big();
    auto table = km::dbase::Table::open(b.path, km::dbase::OpenMode::SharedReadOnly);
    const km::EditorSetup setup{b.sheet, b.papers, *b.exam, &b.scoring, b.settings};
    km::CandidateEditorModel model(setup, km::EditorMode::Edit);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int errors = 0;
        for (bool more = table.first(); more && !table.eof(); more = table.next()) {
            model.candNo = table.text("CandNo");
            model.candName = table.text("CandName");
            model.setResponses(table.memo("Responses"));
            model.showPaper(1);
            errors += km::CheckRecord(model);
        }
        benchmark::DoNotOptimize(errors);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * km::kMaxCandidates);
    const double floor = km::bench::fastestSeconds([&] { return plainReads(b.path); });
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["best_ms"] = best * 1e3;
    km::bench::reportRatio(state, "validate", best / floor, kLimit);
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Validate)->Unit(benchmark::kMillisecond)->Iterations(24);

} // namespace

KM_BENCHMARK_MAIN();
