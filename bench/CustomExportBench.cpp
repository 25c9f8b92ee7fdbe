// The custom export of 32000 candidates (60 questions, two sub-tests):
// reading and scoring them, sorting by number and writing one delimited
// record each through the replacement file, against the floor of writing
// the same bytes with one write and one fsync. The figure asked for is a
// ratio of at most 3.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/reporting/ReportFields.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomExport.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace km;

constexpr int kQuestions = 60;
constexpr int kCandidates = 32000;
constexpr double kLimit = 3;

class NoMessages final : public MessageService {
public:
    int show(MessageType, std::string_view, MessageButtons, HelpContext) override { return mrOk; }
};

class FixedClock final : public Clock {
public:
    LocalDateTime now() const override { return {2009, 3, 3, 14, 5, 0, 0}; }
};

// Notes when the records start: the first "Analysing Candidate" hint comes
// once the candidates are scored and sorted.
class RecordsStart final : public Progress {
public:
    void hint(std::string_view text) override
    {
        if (!started && text.rfind("Analysing Candidate", 0) == 0) {
            started = true;
            at = std::chrono::steady_clock::now();
        }
    }
    void gaugeShow(int) override {}
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override {}
    void pump() override {}
    bool cancelled() const override { return false; }

    bool started = false;
    std::chrono::steady_clock::time_point at;
};

// One write of the whole file and one fsync, as bare as it gets.
double syncedWriteSeconds(const std::filesystem::path& file, const std::string& bytes)
{
    return bench::fastestSeconds([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ::fsync(fd);
        ::close(fd);
        return written;
    }, 3);
}

void BM_CustomExport(benchmark::State& state)
{
    TSystemRec settings;
    const TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, kQuestions)});
    const ScoringList scoring = test::ScoringListBuilder(sheet.Info).singles(kQuestions).build();
    auto root = test::ExamTreeBuilder("Maths", 1, kQuestions).subTest("Algebra", 1, 30).subTest("Geometry", 31, 30)
                    .build();
    PrepareExamTree(*root, &sheet, root->ResponseCount);
    std::mt19937 random(7);
    std::vector<CandidateRow> rows;
    for (int i = 0; i < kCandidates; ++i) {
        CandidateRow row;
        row.CandNo = std::to_string(500000 - i);
        row.CandName = i % 10 == 0 ? "Smith, Candidate " + std::to_string(i) : "Candidate " + std::to_string(i);
        std::string responses(kQuestions, ' ');
        for (char& c : responses)
            c = char('A' + random() % 5);
        row.Responses = responses;
        rows.push_back(std::move(row));
    }
    MemoryCandidateRows table(std::move(rows));

    // Number, name, then raw, weighted, standard score and grade of the exam
    // and of both sub-tests.
    const auto fields = BuildReportFieldList(*root, &sheet, "Candidate Number", "Candidate Name", true, false);
    CustomExportRequest request;
    for (const int field : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 15, 16, 17, 18})
        request.columns.push_back(fields.at(std::size_t(field - 1)));
    request.candidateChoice = kChoiceAll;
    request.fieldNames = true;
    const auto folder = std::filesystem::current_path();
    request.exportFile = folder / ("km-custom-export-bench-" + std::to_string(::getpid()) + ".exp");
    const auto floorFile = folder / ("km-custom-export-floor-" + std::to_string(::getpid()) + ".exp");

    NoMessages messages;
    NullProgress progress;
    FixedClock clock;
    double recordsSeconds = 0;
    double exportSeconds = 0;
    double floorSeconds = 0;
    double scoringSeconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        RecordsStart records;
        ReportRunContext context(settings, scoring, *root, sheet, table, records, clock);
        const auto start = std::chrono::steady_clock::now();
        const CustomExportResult result = RunCustomExport(context, request, messages);
        const auto end = std::chrono::steady_clock::now();
        exportSeconds = std::chrono::duration<double>(end - start).count();
        recordsSeconds = std::chrono::duration<double>(end - records.at).count();
        if (result.failed || result.written.size() != 1)
            state.SkipWithError("the export was not written");
        state.PauseTiming();
        std::ifstream in(request.exportFile, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        bytes = written.size();
        floorSeconds = syncedWriteSeconds(floorFile, written);
        // The scoring step alone, which every export of scores must make.
        ReportRunContext again(settings, scoring, *root, sheet, table, progress, clock);
        TCandReportList list;
        const auto scored = std::chrono::steady_clock::now();
        ExportCandidates(again, list, kChoiceAll, false);
        scoringSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scored).count();
        state.ResumeTiming();
    }
    std::filesystem::remove(request.exportFile);
    std::filesystem::remove(floorFile);
    state.counters["bytes"] = double(bytes);
    state.counters["export_s"] = exportSeconds;
    state.counters["floor_s"] = floorSeconds;
    state.counters["scoring_s"] = scoringSeconds;
    state.counters["peak_rss_MB"] = bench::residentKilobytes("VmHWM:") / 1e3;
    // The records and the file alone, from the first record to the file
    // renamed into place, against the same floor.
    state.counters["records_s"] = recordsSeconds;
    state.counters["records_ratio"] = recordsSeconds / floorSeconds;
    bench::reportRatio(state, "Custom export", exportSeconds / floorSeconds, kLimit);
}

BENCHMARK(BM_CustomExport)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

KM_BENCHMARK_MAIN();
