// Exam score calculation at full scale: 32000 candidates of a 2400-response
// exam with a 10-node tree (two papers of both styles, versions, sub-tests
// of both kinds), with and without certainty marking. Prints the time on one
// worker and its ratio to one vectorised pass that only sums every response
// byte of the same candidates (measured in the same run); the time on one
// and on four workers measured side by side, and the speed-up; the heap the
// candidate list takes and the most the calculation held at once; the
// plain reference on 1000 candidates; and the same calculation reading a
// real 32000-row table beside the time of reading its files once and of
// walking its rows alone. The process holds one file's rows at a time, the
// responses of all rows in one block, and fails past 300 MB resident.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScores.h"
#include "support/scores/ExamScoresReference.h"
#include "model/scores/ExamScoresTable.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/text/ItemArena.h"
#include "platform/dbase/Table.h"

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "FullScaleExam.h"
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace km {
namespace {

constexpr int kCandidates = 32000;
constexpr int kReferenceCandidates = 1000;
// The most the calculation may take, in passes of the floor.
constexpr double kLimit = 10;
// Four workers must take at most this share of one worker's time.
constexpr unsigned kWorkers = 4;
constexpr double kSpeedUpLimit = 1.0 / 3.0;
constexpr double kMostResidentMB = 300;

// The rows of a file as the benchmark holds them: every row's responses in
// one block, the few texts a row has in small strings.
class BlockRows final : public CandidateRowSource {
public:
    void add(std::string candNo, std::string candName, std::int32_t scanned, std::string user1, std::string user2,
             std::string_view responses)
    {
        m_candNo.push_back(std::move(candNo));
        m_candName.push_back(std::move(candName));
        m_scanned.push_back(scanned);
        m_user1.push_back(std::move(user1));
        m_user2.push_back(std::move(user2));
        m_responses.append(responses);
        m_ends.push_back(m_responses.size());
    }
    void reserve(std::size_t rows, std::size_t bytes)
    {
        m_responses.reserve(bytes);
        m_ends.reserve(rows);
    }
    std::string_view responsesOf(std::size_t at) const
    {
        const std::size_t from = at == 0 ? 0 : m_ends[at - 1];
        return std::string_view(m_responses).substr(from, m_ends[at] - from);
    }
    const std::string& block() const noexcept { return m_responses; }

    std::size_t rowCount() const override { return m_ends.size(); }
    void beginWalk() override {}
    void endWalk() noexcept override {}
    bool first() override
    {
        m_at = 0;
        return !m_ends.empty();
    }
    bool next() override { return ++m_at < m_ends.size(); }
    std::uint32_t rowId() const override { return static_cast<std::uint32_t>(m_at + 1); }
    std::int32_t scanned() const override { return m_scanned[m_at]; }
    bool selected() const override { return true; }
    std::string candNo() const override { return m_candNo[m_at]; }
    std::string candName() const override { return m_candName[m_at]; }
    std::string responses() const override { return std::string(responsesOf(m_at)); }
    std::string userField(int number) const override
    {
        return number == 1 ? m_user1[m_at] : number == 2 ? m_user2[m_at] : std::string();
    }
    bool holdsRows() const override { return true; }
    void heldChoices(std::vector<RowChoice>& choices) override
    {
        choices.resize(m_ends.size());
        for (std::size_t at = 0; at < choices.size(); ++at)
            choices[at] = {static_cast<std::uint32_t>(at + 1), m_scanned[at], true, responsesOf(at).size()};
    }
    void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const override
    {
        const std::size_t at = rowId - 1;
        row.CandNo = m_candNo[at];
        row.CandName = m_candName[at];
        row.Scanned = m_scanned[at];
        row.Selected = true;
        row.Responses = responsesOf(at);
        for (std::size_t k = 0; k < std::min<std::size_t>(userFields, kMaxLookups); ++k)
            row.User[k] = k == 0 ? std::string_view(m_user1[at]) : k == 1 ? std::string_view(m_user2[at])
                                                                           : std::string_view();
    }

private:
    std::vector<std::string> m_candNo;
    std::vector<std::string> m_candName;
    std::vector<std::int32_t> m_scanned;
    std::vector<std::string> m_user1;
    std::vector<std::string> m_user2;
    std::string m_responses;
    std::vector<std::size_t> m_ends;
    std::size_t m_at = 0;
};

struct BenchFile : bench::FullScaleExam {
    BlockRows rows;
};

BenchFile makeFile(bool certainty, int candidates)
{
    BenchFile f;
    bench::makeFullScaleExam(f, certainty);
    std::mt19937 rng(12);
    f.rows.reserve(static_cast<std::size_t>(candidates), static_cast<std::size_t>(candidates) * kMaxResponses);
    std::string responses;
    for (int i = 0; i < candidates; ++i) {
        bench::fullScaleResponses(rng, f, responses);
        f.rows.add(std::to_string(100000 + i), "Candidate " + std::to_string(i), i % 50 == 0 ? 1 : 0,
                   std::to_string(1 + i % 3), i % 2 ? "Class 1" : "Class 2", responses);
    }
    return f;
}

// The one file held at a time: asking for the other kind lets this one go
// first.
BenchFile& file(bool certainty, int candidates = kCandidates)
{
    static std::unique_ptr<BenchFile> held;
    static bool heldCertainty = false;
    if (!held || heldCertainty != certainty || static_cast<int>(held->rows.rowCount()) != candidates) {
        held.reset();
        held = std::make_unique<BenchFile>(makeFile(certainty, candidates));
        heldCertainty = certainty;
    }
    return *held;
}

// The floor: one vectorised pass summing every response byte of the same
// candidates where they lie.
std::uint64_t byteSum(const BlockRows& rows)
{
    return bench::vectorByteSum(rows.block().data(), rows.block().size());
}

double floorSeconds(const BlockRows& rows)
{
    return bench::fastestSeconds([&] { return byteSum(rows); });
}

// The process's peak resident size, shown and held to its limit.
void reportPeakResident(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = static_cast<double>(usage.ru_maxrss) / 1e3;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_limit_MB"] = kMostResidentMB;
    if (peak > kMostResidentMB) {
        bench::limitPassed() = true;
        std::fprintf(stderr, "peak resident size %.0f MB is past its limit %.0f MB\n", peak, kMostResidentMB);
    }
}

// Starts the peak resident size (VmHWM) again from the current size.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

using Calculate = void (*)(ReportContext&, TCandReportList&, ExamScoreArgs&);

void calculate(BenchFile& f, CandidateRowSource& rows, TCandReportList& candidates, Calculate way = CalculateExamScores)
{
    ReportContext context;
    context.Scoring = &f.list;
    context.Table = &rows;
    context.SheetDef = &f.sheet;
    context.Root = f.root.get();
    context.Papers = &f.layout;
    ExamScoreArgs args(*f.root, *f.root, f.sheet);
    args.CandidateChoice = kChoiceAll;
    way(context, candidates, args);
    benchmark::DoNotOptimize(args.Stats);
}

void BM_ByteSumFloor(benchmark::State& state)
{
    const auto& f = file(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(byteSum(f.rows));
    state.counters["candidates"] = kCandidates;
}
BENCHMARK(BM_ByteSumFloor)->Unit(benchmark::kMillisecond);

double secondsOf(BenchFile& f, CandidateRowSource& rows)
{
    const auto start = std::chrono::steady_clock::now();
    TCandReportList candidates;
    calculate(f, rows, candidates);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the list's records alone take to make, as the calculation makes
// them on one worker (a record, its two user fields, its eleven entries
// per candidate set aside in the list's blocks, then their responses; then
// each made there), without reading a row or scoring: the part of the
// time the record type sets, shown beside the calculation. Then what
// freeing them takes.
struct RecordSeconds {
    double make = 0;
    double free = 0;
};

RecordSeconds listSeconds(const BlockRows& rows)
{
    constexpr std::size_t kEntries = 11;
    constexpr std::size_t kFields = 2;
    RecordSeconds seconds;
    auto start = std::chrono::steady_clock::now();
    {
        TCandReportList list;
        const auto count = rows.rowCount();
        list.Reserve(count);
        std::vector<std::size_t> items(count);
        std::vector<TUserFieldText*> fields(count);
        std::vector<TExamScoreEntry*> entries(count);
        std::vector<char*> responses(count);
        for (std::size_t i = 0; i < count; ++i) {
            items[i] = list.AddRoom();
            fields[i] = static_cast<TUserFieldText*>(list.AllotBytes(kFields * sizeof(TUserFieldText)));
            entries[i] = static_cast<TExamScoreEntry*>(
                list.AllotBytes(kEntries * sizeof(TExamScoreEntry), alignof(TExamScoreEntry)));
        }
        for (std::size_t i = 0; i < count; ++i)
            responses[i] = static_cast<char*>(list.AllotBytes(rows.responsesOf(i).size()));
        for (std::size_t i = 0; i < count; ++i) {
            auto& record = list.MakeAt(items[i]);
            record.UserFields.placeIn(fields[i], kFields);
            const auto codes = rows.responsesOf(i);
            std::copy(codes.begin(), codes.end(), responses[i]);
            record.ResponseCodes.view(responses[i], codes.size());
            record.Scores.placeIn(entries[i], kEntries);
        }
        benchmark::DoNotOptimize(list.Count());
        seconds.make = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
    }
    seconds.free = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds;
}

// On one worker, against the floor.
void BM_CalculateExamScores(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0);
    const WorkerCountScope oneWorker(1);
    const double floor = floorSeconds(f.rows);

    // The heap the list takes, and the most memory the calculation held at
    // any time (the list and its working tables), measured outside the
    // timed runs and from a process that keeps no list's blocks: what is
    // allocated and what is mapped on its own both count.
    ReleaseKeptArenaBlocks();
    malloc_trim(0);
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd + ArenaBlockBytes();
    };
    const auto before = heapInUse();
    const double residentBefore = bench::residentKilobytes("VmRSS:");
    resetPeakResident();
    double listBytes = 0;
    double peakBytes = 0;
    double firstSeconds = 0;
    {
        TCandReportList candidates;
        const auto start = std::chrono::steady_clock::now();
        calculate(f, f.rows, candidates);
        firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        listBytes = static_cast<double>(heapInUse() - before);
        peakBytes = (bench::residentKilobytes("VmHWM:") - residentBefore) * 1e3;
    }

    // The fastest run against the fastest floor, as every other figure is
    // taken: the time the code itself needs, which the host's noise only
    // ever adds to. The mean is shown beside it.
    double total = 0;
    double fastest = 1e9;
    double records = 1e9;
    double freed = 1e9;
    for (auto _ : state) {
        const double seconds = secondsOf(f, f.rows);
        total += seconds;
        fastest = std::min(fastest, seconds);
        const auto made = listSeconds(f.rows);
        records = std::min(records, made.make);
        freed = std::min(freed, made.free);
    }
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["fastest_ms"] = fastest * 1e3;
    state.counters["mean_ms"] = perRun * 1e3;
    state.counters["records_alone_ms"] = records * 1e3;
    state.counters["records_free_ms"] = freed * 1e3;
    bench::reportRatio(state, "CalculateExamScores", fastest / floor, kLimit);
    state.counters["list_MB"] = listBytes / 1e6;
    // The first calculation in the process, its memory not yet taken from
    // the system: what a user's first report waits on. Shown, not held to
    // the limit.
    state.counters["first_run_ms"] = firstSeconds * 1e3;
    state.counters["calc_peak_MB"] = peakBytes / 1e6;
    reportPeakResident(state);
}
BENCHMARK(BM_CalculateExamScores)->ArgName("certainty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// What four workers give on this machine at this moment: the speed-up of
// arithmetic alone, split as the calculation splits its candidates. On a
// machine shared with other work it stays well below four, and the
// calculation cannot do better than it.
double machineSpeedUp()
{
    constexpr std::size_t kItems = 1 << 12;
    const auto spin = [] {
        std::vector<std::uint64_t> out(kItems);
        ParallelSlices(kItems, 64, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                std::uint64_t x = i;
                for (int k = 0; k < 20000; ++k)
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                out[i] = x;
            }
        });
        return out.back();
    };
    double one = 0;
    {
        const WorkerCountScope workers(1);
        one = bench::fastestSeconds(spin, 3);
    }
    const WorkerCountScope workers(kWorkers);
    return one / bench::fastestSeconds(spin, 3);
}

// What four workers give on this machine at this moment for reading
// memory: the floor's pass over the responses, split as the calculation
// splits its candidates. A pass that moves every response through memory
// gains no more than this from four workers.
double memorySpeedUp(const BlockRows& rows)
{
    const auto& block = rows.block();
    const auto sum = [&] {
        std::vector<std::uint64_t> sums(SliceCount(block.size(), block.size() / 64));
        ParallelSlices(block.size(), block.size() / 64, [&](std::size_t slice, std::size_t begin, std::size_t end) {
            sums[slice] = bench::vectorByteSum(block.data() + begin, end - begin);
        });
        std::uint64_t total = 0;
        for (const auto s : sums)
            total += s;
        return total;
    };
    double one = 0;
    {
        const WorkerCountScope workers(1);
        one = bench::fastestSeconds(sum, 3);
    }
    const WorkerCountScope workers(kWorkers);
    return one / bench::fastestSeconds(sum, 3);
}

// One worker and four side by side, each the fastest of its runs: the
// share of one worker's time that four take, beside what the machine
// gives four workers at all, for arithmetic and for reading memory.
void BM_CalculateOnFourWorkers(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0);
    double one = 1e9;
    double four = 1e9;
    for (auto _ : state) {
        {
            const WorkerCountScope workers(1);
            one = std::min(one, secondsOf(f, f.rows));
        }
        const WorkerCountScope workers(kWorkers);
        four = std::min(four, secondsOf(f, f.rows));
    }
    state.counters["one_worker_ms"] = one * 1e3;
    state.counters["four_workers_ms"] = four * 1e3;
    state.counters["speed_up"] = one / four;
    state.counters["machine_speed_up"] = machineSpeedUp();
    state.counters["memory_speed_up"] = memorySpeedUp(f.rows);
    bench::reportRatio(state, "CalculateExamScores on four workers", four / one, kSpeedUpLimit);
    reportPeakResident(state);
}
BENCHMARK(BM_CalculateOnFourWorkers)->ArgName("certainty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReferenceOn1000(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0, kReferenceCandidates);
    for (auto _ : state) {
        TCandReportList candidates;
        calculate(f, f.rows, candidates, CalculateExamScoresReference);
    }
    state.counters["candidates"] = kReferenceCandidates;
}
BENCHMARK(BM_ReferenceOn1000)->ArgName("certainty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FastOn1000(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0, kReferenceCandidates);
    for (auto _ : state) {
        TCandReportList candidates;
        calculate(f, f.rows, candidates);
    }
    state.counters["candidates"] = kReferenceCandidates;
}
BENCHMARK(BM_FastOn1000)->ArgName("certainty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same calculation reading a real table, beside one read of its files,
// and on one worker and four beside the same rows in memory and the floor.
void BM_CalculateFromTable(benchmark::State& state)
{
    auto& f = file(false);
    const auto folder = std::filesystem::temp_directory_path() / "km-exam-scores-bench";
    std::filesystem::create_directories(folder);
    const auto path = folder / "WORK.DBF";
    using dbase::FieldDef;
    dbase::Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::character("CandName", 50),
                                FieldDef::logical("Selected"), FieldDef::integer("Scanned"),
                                FieldDef::binary("Responses"), FieldDef::character("USER1", 20),
                                FieldDef::character("USER2", 20)});
    {
        auto table = dbase::Table::open(path);
        auto& rows = f.rows;
        for (bool more = rows.first(); more; more = rows.next()) {
            table.append();
            table.setText("CandNo", rows.candNo());
            table.setText("CandName", rows.candName());
            table.setLogical("Selected", rows.selected());
            table.setInteger("Scanned", rows.scanned());
            table.setMemo("Responses", rows.responses());
            table.setText("USER1", rows.userField(1));
            table.setText("USER2", rows.userField(2));
            table.post();
        }
    }
    double readFiles = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> buffer(1 << 20);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
                bytes += static_cast<std::size_t>(in.gcount());
        }
        benchmark::DoNotOptimize(bytes);
        readFiles = std::min(readFiles, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double fromMemory = 1e9;
    for (int k = 0; k < 2; ++k)
        fromMemory = std::min(fromMemory, secondsOf(f, f.rows));

    double total = 0;
    double walk = 1e9;
    double tableOne = 1e9;
    double tableFour = 1e9;
    double memoryOne = 1e9;
    double memoryFour = 1e9;
    {
        auto table = dbase::Table::open(path, dbase::OpenMode::SharedReadOnly);
        DbaseCandidateRows rows(table);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            TCandReportList candidates;
            calculate(f, rows, candidates);
            total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // One worker and four, from the table and from the same rows in
        // memory, side by side (the fastest of two runs each).
        for (int k = 0; k < 2; ++k) {
            {
                const WorkerCountScope workers(1);
                tableOne = std::min(tableOne, secondsOf(f, rows));
                memoryOne = std::min(memoryOne, secondsOf(f, f.rows));
            }
            const WorkerCountScope workers(kWorkers);
            tableFour = std::min(tableFour, secondsOf(f, rows));
            memoryFour = std::min(memoryFour, secondsOf(f, f.rows));
        }
        // The rows alone, every column the calculation reads, after the
        // timed runs: what the table layer itself costs.
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t bytes = 0;
            for (bool more = rows.first(); more; more = rows.next())
                bytes += rows.responses().size() + rows.candNo().size() + rows.candName().size()
                    + rows.userField(1).size() + rows.userField(2).size() + static_cast<std::size_t>(rows.scanned())
                    + (rows.selected() ? 1 : 0);
            benchmark::DoNotOptimize(bytes);
            walk = std::min(walk, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::filesystem::remove_all(folder);
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["read_files_ms"] = readFiles * 1e3;
    state.counters["from_memory_ms"] = fromMemory * 1e3;
    state.counters["added_over_read"] = (perRun - fromMemory) / readFiles;
    state.counters["walk_rows_ms"] = walk * 1e3;
    const double floor = floorSeconds(f.rows);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["table_1w_ms"] = tableOne * 1e3;
    state.counters["table_4w_ms"] = tableFour * 1e3;
    state.counters["memory_1w_ms"] = memoryOne * 1e3;
    state.counters["memory_4w_ms"] = memoryFour * 1e3;
    state.counters["table_1w_floors"] = tableOne / floor;
    state.counters["table_4w_floors"] = tableFour / floor;
    state.counters["table_speed_up"] = tableOne / tableFour;
    reportPeakResident(state);
}
BENCHMARK(BM_CalculateFromTable)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace km

KM_BENCHMARK_MAIN();
