// Validating 32000 candidates of 2400 single-answer responses each, as the
// editor model does for every accepted or imported sheet, against one plain
// read of the same rows (number, name and RESPONSES memo) from the real
// candidate table. The figure is Validate / Read.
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

#include <memory>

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
    for (auto _ : state) {
        int errors = 0;
        for (bool more = table.first(); more && !table.eof(); more = table.next()) {
            model.candNo = table.text("CandNo");
            model.candName = table.text("CandName");
            model.setResponses(table.memo("Responses"));
            model.showPaper(1);
            errors += km::CheckRecord(model);
        }
        benchmark::DoNotOptimize(errors);
    }
    state.SetItemsProcessed(state.iterations() * km::kMaxCandidates);
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Validate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
