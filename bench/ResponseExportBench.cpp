// File > Export Responses at full scale: 32000 candidates of a 2400-question
// exam with two sub-tests, as responses and as scores, written to a file
// and synced, against the floor of writing the same bytes with one write
// and one fsync (measured in the same run, no project layer). The figure
// asked for is a ratio of at most 3.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScores.h"
#include "platform/ByteSink.h"
#include "reports/exports/ExportRecordWriter.h"
#include "reports/exports/ResponseExport.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace {

using namespace km;

constexpr int kQuestions = 2400;
constexpr int kCandidates = 32000;
constexpr double kLimit = 3;

struct Scene {
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, kQuestions)});
    ScoringList scoring = test::ScoringListBuilder(sheet.Info).singles(kQuestions).build();
    std::unique_ptr<TExamInfo> root = test::ExamTreeBuilder("Exam", 1, kQuestions)
                                          .subTest("First", 1, kQuestions / 2)
                                          .subTest("Second", kQuestions / 2 + 1, kQuestions / 2)
                                          .build();
    MemoryCandidateRows rows;

    Scene()
    {
        std::mt19937 rng(59);
        const char* choices = "ABCDE ";
        for (int i = 0; i < kCandidates; ++i) {
            CandidateRow row;
            row.CandNo = std::to_string(100000 + i);
            row.CandName = "Candidate " + std::to_string(i);
            row.Responses.resize(kQuestions);
            for (auto& c : row.Responses)
                c = choices[rng() % 6];
            rows.rows().push_back(std::move(row));
        }
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

const std::filesystem::path& outPath()
{
    static const auto path = std::filesystem::temp_directory_path() / "km-response-export-bench.exp";
    return path;
}

int openOut()
{
    const int fd = ::open(outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create the export file");
    return fd;
}

// The export through the project's run, into a file that is then synced.
std::size_t exportOnce(const ResponseExportOptions& options)
{
    auto& s = scene();
    ResponseExportJob job{s.scoring, s.sheet, *s.root, {}, options, {}, {}, {}};
    const int fd = openOut();
    FileSink file(fd, outPath());
    ExportLineSink lines(file);
    NullProgress progress;
    WriteResponseExport(job, s.rows, lines, progress);
    lines.flush();
    ::fsync(fd);
    const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    ::close(fd);
    return size;
}

// The floor: the same bytes with one write and one fsync.
std::size_t writeSynced(const std::string& bytes)
{
    const int fd = openOut();
    for (std::size_t put = 0; put < bytes.size();) {
        const auto wrote = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (wrote <= 0)
            throw std::runtime_error("cannot write the floor's file");
        put += static_cast<std::size_t>(wrote);
    }
    ::fsync(fd);
    ::close(fd);
    return bytes.size();
}

// Starts the process's peak resident figure afresh, so that each export's
// peak is its own and not the floor's of the run before (Linux 4.0 on).
void resetPeakResident()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto wrote = ::write(fd, "5", 1);
    ::close(fd);
}

void BM_ResponseExport(benchmark::State& state)
{
    ResponseExportOptions options;
    options.Content = state.range(0) ? ResponseExportContent::Scores : ResponseExportContent::Responses;
    options.AllExams = true;
    scene();
    resetPeakResident();
    double best = 1e9;
    for (auto _ : state)
        best = std::min(best, bench::fastestSeconds([&] { return exportOnce(options); }, 1));
    // The export's own peak, before the floor holds its bytes in memory.
    state.counters["peak_rss_MB"] = bench::residentKilobytes("VmHWM:") / 1e3;
    // The bytes the export wrote, read back once, for the floor.
    std::string bytes(std::filesystem::file_size(outPath()), '\0');
    {
        const int fd = ::open(outPath().c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    const double floor = bench::fastestSeconds([&] { return writeSynced(bytes); }, 3);
    std::filesystem::remove(outPath());
    state.counters["export_s"] = best;
    state.counters["floor_s"] = floor;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    bench::reportRatio(state, state.range(0) ? "Export scores" : "Export responses", best / floor, kLimit);
}
BENCHMARK(BM_ResponseExport)->ArgName("scores")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond);

} // namespace

KM_BENCHMARK_MAIN();
