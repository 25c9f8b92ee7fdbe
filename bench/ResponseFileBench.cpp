// Opening then saving a response file of 32000 candidates with 2400
// responses each, against a plain copy of its three files, in one run.
//
// The file is a real candidate table with its production index and memo
// file, saved once as a response file. Two opens are measured: the
// container's alone (unpacked, then saved at close), and the workspace's
// whole open as File > Open runs it (unpacked, columns checked, opened
// exclusively, packed, ordered) followed by the close's save. The save at close is durable (its
// files are synced before they replace the old ones), so the plain copy is
// measured twice: as it is, and with its three copies synced. Each figure is
// the median of a few rounds, the rounds taken in turn, with the page cache
// written back before each measurement so none pays for another's writes.
#include "fixtures/ContainerBuilder.h"
#include "fixtures/ExamFixtures.h"
#include "foundation/services/Clock.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/ModelLimits.h"
#include "model/resfile/ResFileNames.h"
#include "model/resfile/ResponseFileLoad.h"
#include "model/resfile/ResponseFileSave.h"
#include "model/scoring/ScoringList.h"
#include "platform/UniqueFd.h"
#include "support/TempRoot.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kResponses = 2400;
constexpr int kRounds = 9;
// Of File > Open then close to the synced copy of the three files.
constexpr double kOpenLimit = 2;

class Answers final : public km::MessageService {
public:
    int show(km::MessageType, std::string_view text, km::MessageButtons, km::HelpContext) override
    {
        throw std::runtime_error("unexpected message: " + std::string(text));
    }
};

// A working table already closed, as the window leaves it for the save.
class ClosedTable final : public km::WorkingTable {
public:
    bool isOpen() const override { return false; }
    void deselectAll() override {}
    void close() override {}
    void reopen() override {}
};

struct BigFile {
    km::test::TempRoot root;
    km::ResponseFilePaths paths = km::ResponseFilePaths::of(root / "data" / "BIG.RES");
    std::filesystem::path copies = root / "copies";
    km::TSystemRec sys; // with the sheet the file was captured on registered

    BigFile()
    {
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "sheets");
        root.write("sheets/TEST.sdn", km::test::SheetDefinitionBuilder().text());
        sys.DatabaseFolder = root / "sheets/";
        Answers messages;
        km::NullProgress progress;
        km::LoadSheetData(sys, {messages, progress}, 1);
        std::filesystem::create_directories(copies);
        km::test::writeCandidateTable(paths.dbf, km::kMaxCandidates, kResponses);
        km::TExamInfo tree;
        tree.ExamName = "Big";
        tree.DecodeFile = "TEST.dec";
        tree.FirstResponse = 1;
        tree.ResponseCount = static_cast<std::int32_t>(kResponses);
        km::TScoringHeader header;
        header.PaperCount = 1;
        header.Papers[0] = {.Style = 1, .QuestionCount = static_cast<std::uint16_t>(kResponses)};
        km::ScoringList list;
        list.assign(header, std::vector<km::TQuestionScoring>(kResponses, km::TQuestionScoring{.ItemCount = 5}));
        ClosedTable table;
        km::SaveDataFile(paths, {tree, list, km::FileState{}}, table);
        std::printf("response file: %.1f MB table, %.1f MB index, %.1f MB memo\n", megabytes(paths.res),
                    megabytes(paths.rsx), megabytes(paths.rst));
    }

    static double megabytes(const std::filesystem::path& file)
    {
        return static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    }
};

BigFile& bigFile()
{
    static BigFile file;
    return file;
}

std::vector<double> g_copy, g_syncedCopy, g_loadSave, g_loadPart, g_openSave, g_openPart;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes back whatever the previous measurement left dirty, untimed.
void settle()
{
    ::sync();
}

void syncFile(const std::filesystem::path& file)
{
    km::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        throw std::runtime_error("cannot sync " + file.string());
}

double plainCopy(BigFile& f, bool synced)
{
    std::filesystem::remove_all(f.copies);
    std::filesystem::create_directories(f.copies);
    settle();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& from : {f.paths.res, f.paths.rsx, f.paths.rst}) {
        const auto to = f.copies / from.filename();
        std::filesystem::copy_file(from, to);
        if (synced)
            syncFile(to);
    }
    if (synced)
        syncFile(f.copies);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double loadThenSave(BigFile& f)
{
    km::TSystemRec settings;
    km::NullProgress progress;
    Answers messages;
    settle();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<km::TExamInfo> tree;
    km::TSheetDef* sheet = nullptr;
    km::FileState fileState;
    km::ScoringList list;
    if (!km::LoadResponseFile(settings, {messages, progress}, f.paths.res, tree, sheet, fileState, list))
        throw std::runtime_error("the file did not open");
    ClosedTable table;
    const auto mid = std::chrono::steady_clock::now();
    km::SaveDataFile(f.paths, {*tree, list, fileState}, table);
    g_loadPart.push_back(std::chrono::duration<double>(mid - start).count());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double openThenSave(BigFile& f)
{
    km::NullProgress progress;
    Answers messages;
    const km::SystemClock clock;
    settle();
    const auto start = std::chrono::steady_clock::now();
    auto document = km::OpenResponseFile(f.sys, {messages, progress, clock, {}}, f.paths.res, km::OpenMode::Operator);
    if (!document || document->RecordCount != static_cast<std::int32_t>(km::kMaxCandidates))
        throw std::runtime_error("the file did not open whole");
    const auto mid = std::chrono::steady_clock::now();
    document->SaveAtClose(messages);
    document.reset();
    g_openPart.push_back(std::chrono::duration<double>(mid - start).count());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void record(benchmark::State& state, std::vector<double>& into, double seconds)
{
    into.push_back(seconds);
    state.SetIterationTime(seconds);
}

void BM_PlainCopyOfTheThreeFiles(benchmark::State& state)
{
    for (auto _ : state)
        record(state, g_copy, plainCopy(bigFile(), false));
}

void BM_PlainCopySynced(benchmark::State& state)
{
    for (auto _ : state)
        record(state, g_syncedCopy, plainCopy(bigFile(), true));
}

void BM_LoadThenSave(benchmark::State& state)
{
    for (auto _ : state)
        record(state, g_loadSave, loadThenSave(bigFile()));
}

void BM_OpenThenSaveAtClose(benchmark::State& state)
{
    for (auto _ : state)
        record(state, g_openSave, openThenSave(bigFile()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Rounds in turn, so a busy moment of the machine falls on every kind.
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_PlainCopyOfTheThreeFiles", BM_PlainCopyOfTheThreeFiles)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PlainCopySynced", BM_PlainCopySynced)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LoadThenSave", BM_LoadThenSave)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_OpenThenSaveAtClose", BM_OpenThenSaveAtClose)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double copy = median(g_copy), synced = median(g_syncedCopy), loadSave = median(g_loadSave);
    if (copy > 0 && synced > 0 && loadSave > 0) {
        std::printf("medians: plain copy %.1f ms, synced copy %.1f ms, load then save %.1f ms (load %.1f ms)\n",
                    copy * 1e3, synced * 1e3, loadSave * 1e3, median(g_loadPart) * 1e3);
        std::printf("load then save / plain copy:        %.2f\n", loadSave / copy);
        std::printf("load then save / synced plain copy: %.2f (the save is durable, so this is the figure)\n",
                    loadSave / synced);
    }
    bool passed = false;
    if (const double openSave = median(g_openSave); synced > 0 && openSave > 0) {
        std::printf("File > Open then close: %.1f ms (open %.1f ms)\n", openSave * 1e3, median(g_openPart) * 1e3);
        std::printf("open then save at close / synced plain copy: %.2f (limit %.0f)\n", openSave / synced, kOpenLimit);
        const double bestOpen = *std::min_element(g_openSave.begin(), g_openSave.end());
        const double bestSynced = *std::min_element(g_syncedCopy.begin(), g_syncedCopy.end());
        std::printf("best of the rounds: open then close %.1f ms, synced copy %.1f ms; ratio %.2f (limit %.0f)\n",
                    bestOpen * 1e3, bestSynced * 1e3, bestOpen / bestSynced, kOpenLimit);
        passed = openSave / synced > kOpenLimit;
    }
    std::printf("peak resident size: %.1f MB\n", km::bench::residentKilobytes("VmHWM:") / 1e3);
    return passed ? 1 : 0;
}
