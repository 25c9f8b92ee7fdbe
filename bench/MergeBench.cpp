// Merging and comparing two response files of 32000 candidates with 2400
// responses each, against the floor of reading both files' tables and memo
// files with read() and writing the result row by row with write().
#include "model/resfile/ResponseFileWorkspace.h"
#include "workspace/import/ResponseMerge.h"

#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Shell.h"
#include "foundation/services/YesNoToAll.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/scores/ExamScoresTable.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/dbase/Table.h"
#include "reports/PrintSetup.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "reports/printed/CompareReport.h"
#include "BenchSupport.h"
#include "foundation/services/Progress.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kCandidates = 32000;
constexpr std::size_t kResponses = 2400;
// The most a merge or a comparison may take, in passes of the floor.
constexpr double kLimit = 3;

// A saved response file of `rows` candidates numbered from `from`.
void makeFile(km::test::Workspace& ws, const std::string& name, int from, int rows)
{
    auto document = ws.create(name);
    document->scoringList = km::test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
    const std::string responses(kResponses, 'A');
    auto& table = document->table();
    for (int i = from; i < from + rows; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%06d", i);
        table.append();
        table.setText("CandNo", number);
        table.setMemo("Responses", responses);
        table.post();
    }
    document->SaveDataFile();
}

std::size_t readWhole(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(1 << 20);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += std::size_t(got);
    ::close(fd);
    return total;
}

// The floor: both open files' table and memo bytes read, then `rows` rows of
// `rowBytes` written one write() each.
double floorSeconds(const std::vector<fs::path>& inputs, const fs::path& output, int rows, std::size_t rowBytes)
{
    const double fastest = km::bench::fastestSeconds(
        [&] {
            std::size_t bytes = 0;
            for (const auto& file : inputs)
                bytes += readWhole(file);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string row(rowBytes, 'x');
            for (int i = 0; i < rows; ++i)
                bytes += std::size_t(::write(fd, row.data(), row.size()));
            ::close(fd);
            return bytes;
        },
        [&] { fs::remove(output); }, 3);
    fs::remove(output);
    return fastest;
}

std::vector<fs::path> workingFiles(km::ResponseDocument& a, km::ResponseDocument& b)
{
    return {a.paths().dbf, a.paths().dbt, b.paths().dbf, b.paths().dbt};
}

// Merging a file into another of as many other candidates: 64000 rows result.
void MergeTwoBigFiles(benchmark::State& state)
{
    km::test::Workspace ws;
    makeFile(ws, "Source.res", 0, kCandidates);
    auto source = ws.open("Source.res", km::OpenMode::Merge);
    for (auto _ : state) {
        state.PauseTiming();
        makeFile(ws, "Target.res", kCandidates, kCandidates);
        auto target = ws.open("Target.res");
        const double floor = floorSeconds(workingFiles(*target, *source), ws.root / "floor.out", 2 * kCandidates,
                                          kResponses + 100);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        km::MergeServices services{ws.messages, ws.progress, [](const std::string&) { return km::kYesNoAnswerNo; },
                                   "Candidate Number"};
        std::int32_t counter = 0;
        const auto outcome = km::MergeRecords(*target, *source, counter, services);
        const double merge = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (outcome.merged != kCandidates)
            state.SkipWithError("not every candidate was merged");
        state.counters["merge_s"] = merge;
        state.counters["floor_s"] = floor;
        km::bench::reportRatio(state, "MergeRecords", merge / floor, kLimit);
        state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
        state.PauseTiming();
        target->CloseUnchanged();
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MergeTwoBigFiles)->Iterations(1)->Unit(benchmark::kSecond);

class Quiet final : public km::MessageService {
public:
    int show(km::MessageType, std::string_view, km::MessageButtons, km::HelpContext) override
    {
        return 1;
    }
};

class NoShell final : public km::Shell {
public:
    bool open(std::string_view) override { return true; }
};

// Notes when the report pumps the window's events: after each candidate's
// rows, and now and then while the files are scored.
class RowClock final : public km::Progress {
public:
    using Time = std::chrono::steady_clock::time_point;
    void hint(std::string_view) override {}
    void gaugeShow(int) override {}
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override {}
    void pump() override { pumps.push_back(std::chrono::steady_clock::now()); }
    bool cancelled() const override { return false; }

    // When the first of the last `rows` candidates was drawn.
    Time firstOfLast(std::size_t rows) const { return pumps.size() >= rows ? pumps[pumps.size() - rows] : Time(); }

    std::vector<Time> pumps;
};

double secondsBetween(RowClock::Time from, RowClock::Time to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Comparing two files of the same candidates, one differing in every
// response, scores only: 64000 rows printed to a text file.
void CompareTwoBigFiles(benchmark::State& state)
{
    km::test::Workspace ws;
    makeFile(ws, "One.res", 0, kCandidates);
    makeFile(ws, "Two.res", 0, kCandidates);
    auto one = ws.open("One.res", km::OpenMode::Merge);
    auto two = ws.open("Two.res", km::OpenMode::Merge);
    km::DbaseCandidateRows oneRows(one->table());
    km::DbaseCandidateRows twoRows(two->table());
    km::SystemClock clock;
    km::canvas::PangoFontMetrics metrics;
    Quiet messages;
    NoShell shell;
    km::ReportServices services{messages, shell, metrics, metrics.catalog()};
    km::CompareOptions options;
    options.responses = false;
    const auto output = ws.root / "compare.txt";
    for (auto _ : state) {
        state.PauseTiming();
        const double floor = floorSeconds(workingFiles(*one, *two), ws.root / "floor.out", 2 * kCandidates, 80);
        state.ResumeTiming();
        RowClock rows;
        km::NullProgress progress;
        km::ReportRunContext first(ws.sys, one->scoringList, *one->ExamTree, *one->SheetDef, oneRows, rows, clock);
        km::ReportRunContext second(ws.sys, two->scoringList, *two->ExamTree, *two->SheetDef, twoRows, progress, clock);
        first.responseFileName = "One";
        second.responseFileName = "Two";
        km::ReportJob job;
        job.writer = [&](km::canvas::ReportCanvas& canvas, km::ReportRunContext& context, const std::string&,
                         std::uint8_t, km::TReportOptions&) {
            km::WriteCompareReport(canvas, context, second, options, false);
        };
        job.setup.device = km::OutputDevice::File;
        job.setup.format = km::kFormatText;
        job.setup.file = output;
        job.directFormats = km::reportDialogFormats();
        // The scoring of both files alone, to tell it from the printing.
        const auto scoring = std::chrono::steady_clock::now();
        for (auto* context : {&first, &second}) {
            km::ReportContext scores;
            context->fillScoreContext(scores);
            km::TCandReportList list;
            km::ExamScoreArgs args(context->root, context->root, context->sheet);
            args.CandidateChoice = km::kChoiceAttended;
            km::CalculateExamScores(scores, list, args);
        }
        const double score = secondsBetween(scoring, std::chrono::steady_clock::now());
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = km::runReportJob(first, job, services);
        const auto end = std::chrono::steady_clock::now();
        const double compare = secondsBetween(start, end);
        if (!outcome.file || rows.pumps.size() < std::size_t(kCandidates)) {
            state.SkipWithError("the report was not written");
            break;
        }
        // The parts: both files scored side by side and paired, every
        // candidate's rows drawn (one pump each, every candidate being in
        // both files), then the candidates freed, the last page written and
        // the file synced; the drawing and what follows it in floors.
        const auto firstRow = rows.firstOfLast(kCandidates);
        const double toRows = secondsBetween(start, firstRow);
        const double draw = secondsBetween(firstRow, rows.pumps.back());
        const double finish = secondsBetween(rows.pumps.back(), end);
        state.counters["pages"] = outcome.result.pagesDrawn;
        state.counters["compare_s"] = compare;
        state.counters["floor_s"] = floor;
        state.counters["score_s"] = score;
        state.counters["scored_and_paired_s"] = toRows;
        state.counters["draw_s"] = draw;
        state.counters["finish_s"] = finish;
        state.counters["drawn_ratio"] = (draw + finish) / floor;
        std::printf("Compare parts: scored and paired %.1f ms (both scored alone one after the other %.1f), rows "
                    "drawn %.1f ms, freed and finished %.1f ms; the drawing and after it %.2f floors of %.1f ms\n",
                    toRows * 1e3, score * 1e3, draw * 1e3, finish * 1e3, (draw + finish) / floor, floor * 1e3);
        km::bench::reportRatio(state, "Compare", compare / floor, kLimit);
        state.counters["peak_rss_MB"] = km::bench::residentKilobytes("VmHWM:") / 1e3;
    }
}
BENCHMARK(CompareTwoBigFiles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

KM_BENCHMARK_MAIN();
